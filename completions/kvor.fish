# fish completion for kvor; installed as share/fish/vendor_completions.d/kvor.fish.

# The symbol names of the libraries on the command line, one a line: the DEF
# and ALIAS names of a legacy library, the top-level symbols of a .kicad_sym
# file (one tab in, as KiCad 9 and 10 write them, or two blanks, as KiCad 6
# to 8 did), those of every .kicad_sym file of a KiCad 10 library folder.
function __kvor_symbols
    for w in (commandline -opc)[2..-1]
        switch (string lower -- $w)
            case '*.lib'
                test -f $w -a -r $w
                and awk '$1 == "DEF" { print $2 } $1 == "ALIAS" { for (i = 2; i <= NF; i++) print $i }' $w 2>/dev/null
            case '*.kicad_sym'
                test -f $w -a -r $w
                and __kvor_sym_names $w
            case '*.kicad_symdir'
                test -d $w
                and for f in $w/*.kicad_sym
                    test -f $f -a -r $f
                    and __kvor_sym_names $f
                end
        end
    end
end

function __kvor_sym_names
    sed -n -e 's/^\t(symbol "\(\([^"\\]\|\\.\)*\)".*/\1/p' -e 's/^  (symbol "\(\([^"\\]\|\\.\)*\)".*/\1/p' -- $argv[1] 2>/dev/null
end

# The files of the given extensions (a regular expression of alternatives,
# in any letter case) and the directories that begin with the current word.
function __kvor_files --argument-names exts
    set -l tok (commandline -ct)
    for f in $tok*
        if test -d $f
            echo $f/
        else if string match -qri -- "\.($exts)\$" $f
            echo $f
        end
    end
end

# The files that the word being typed may name: by the mode (--check,
# --in-place, --lint, --diff) and, for a conversion, by the input.
function __kvor_file_candidates
    set -l mode
    set -l files
    set -l skip 0
    for w in (commandline -opc)[2..-1]
        if test $skip = 1
            set skip 0
            continue
        end
        switch $w
            case --check --in-place --lint --diff
                set mode $w
            case --part --sort --format --kicad --rules --exclude --footprints --color
                set skip 1
            case '-*'
            case '*'
                set -a files $w
        end
    end
    set -l libs 'lib|kicad_sym|kicad_symdir'
    switch "$mode"
        case --check --in-place
            __kvor_files "$libs|net"
        case --lint
            __kvor_files $libs
        case --diff
            if test (count $files) -lt 2
                __kvor_files "$libs|net"
            else
                __kvor_files 'json|md|html'
            end
        case '*'
            if test (count $files) -eq 0
                __kvor_files "$libs|net"
            else if string match -qri -- '\.net$' $files[1]
                __kvor_files net
            else if string match -qri -- '\.lib$' $files[1]
                __kvor_files 'lib|kicad_sym|svg|html'
            else
                __kvor_files 'kicad_sym|kicad_symdir|svg|html'
            end
    end
end

complete -c kvor -f
complete -c kvor -a '(__kvor_file_candidates)'

complete -c kvor -l part -x -a '(__kvor_symbols)' -d 'The symbol to create or edit through the dialogue'
complete -c kvor -l debug -d 'Echo every line read'
complete -c kvor -l sort -x -a 'on off enable disable ON OFF' -d 'Accepted; changes nothing'
complete -c kvor -l check -d 'List the files that are not in normal form; write nothing'
complete -c kvor -l in-place -d 'Normalise every file in place'
complete -c kvor -l kicad -x -a '9 10' -d 'The KiCad whose re-save and pictures kvor follows'
complete -c kvor -l lint -d 'Check libraries against the KiCad Library Convention'
complete -c kvor -l format -x -a 'text json sarif junit github' -d 'The report format of --lint'
complete -c kvor -l rules -x -d 'The rules that --lint checks'
complete -c kvor -l exclude -x -d 'The rules that --lint leaves out'
complete -c kvor -l no-warnings -d 'With --lint: leave the warnings out'
complete -c kvor -l strict -d 'With --lint: the strict check'
complete -c kvor -l no-exceptions -d 'With --lint: no exceptions to the rules'
complete -c kvor -l footprints -x -a '(__fish_complete_directories (commandline -ct))' -d 'With --lint: the footprint libraries'
complete -c kvor -l fix -d 'With --lint: mend what can be mended'
complete -c kvor -l diff -d 'Compare two files by meaning'
complete -c kvor -l color -x -a 'auto always never' -d 'With --diff: colour the report'
complete -c kvor -l help -d 'Print the usage and exit'
complete -c kvor -l version -d 'Print the version and exit'
complete -c kvor -l changelog -d 'Print the change log and exit'
complete -c kvor -l man -d 'Print the manual stub and exit'
complete -c kvor -l todo -d 'Print the to-do list and exit'
complete -c kvor -l license -d 'Print the licence and exit'
complete -c kvor -l license-ru -d 'Print the licence in Russian and exit'
