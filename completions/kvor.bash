# bash completion for kvor                                  -*- shell-script -*-
# Installed as share/bash-completion/completions/kvor; needs bash-completion.

# The symbol names of the libraries among the arguments, one a line: the DEF
# and ALIAS names of a legacy library, the top-level symbols of a .kicad_sym
# file, those of every .kicad_sym file of a KiCad 10 library folder.
_kvor_symbols()
{
    local w f
    for w in "$@"; do
        case ${w,,} in
            *.lib)
                [[ -f $w && -r $w ]] &&
                    awk '$1 == "DEF" { print $2 } $1 == "ALIAS" { for (i = 2; i <= NF; i++) print $i }' "$w" 2>/dev/null
                ;;
            *.kicad_sym)
                [[ -f $w && -r $w ]] && _kvor_sym_names "$w"
                ;;
            *.kicad_symdir)
                if [[ -d $w ]]; then
                    for f in "$w"/*.kicad_sym; do
                        [[ -f $f && -r $f ]] && _kvor_sym_names "$f"
                    done
                fi
                ;;
        esac
    done
}

# The names of a .kicad_sym file's symbols: the lists `(symbol "NAME"` one
# level into the library (a tab, as KiCad 9 and 10 write them, or two blanks,
# as KiCad 6 to 8 did); the unit sub-symbols lie deeper.
_kvor_sym_names()
{
    sed -n -e 's/^\t(symbol "\(\([^"\\]\|\\.\)*\)".*/\1/p' -e 's/^  (symbol "\(\([^"\\]\|\\.\)*\)".*/\1/p' -- "$1" 2>/dev/null
}

_kvor()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --part)
            local IFS=$'\n' name
            for name in $(_kvor_symbols "${words[@]:1}"); do
                [[ $name == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
            done
            return
            ;;
        --sort | --format | --kicad | --color)
            local values
            case $prev in
                --sort) values='on off enable disable ON OFF' ;;
                --format) values='text json sarif junit github' ;;
                --kicad) values='9 10' ;;
                --color) values='auto always never' ;;
            esac
            COMPREPLY=($(compgen -W "$values" -- "$cur"))
            return
            ;;
        --rules | --exclude)
            return
            ;;
        --footprints)
            _filedir -d
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--part --debug --sort --help --version --changelog --man --todo --license
            --license-ru --check --in-place --kicad --lint --format --rules --exclude --no-warnings --strict
            --no-exceptions --footprints --fix --diff --color=' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # The mode and the files named before this word (an option's value is
    # no file).
    local i w mode="" files=()
    for ((i = 1; i < cword; i++)); do
        w=${words[i]}
        case $w in
            --check | --in-place | --lint | --diff) mode=$w ;;
            --part | --sort | --format | --kicad | --rules | --exclude | --footprints | --color) ((i++)) ;;
            -*) ;;
            *) files+=("$w") ;;
        esac
    done

    local libs='lib|kicad_sym|kicad_symdir'
    case $mode in
        --check | --in-place) _filedir "@($libs|net)" ;;
        --lint) _filedir "@($libs)" ;;
        --diff)
            if ((${#files[@]} < 2)); then
                _filedir "@($libs|net)"
            else
                _filedir '@(json|md|html)'
            fi
            ;;
        *)
            if ((${#files[@]} == 0)); then
                _filedir "@($libs|net)"
            else
                # The output: what the input converts to; pictures go into
                # a directory, a sheet or a page.
                case ${files[0],,} in
                    *.net) _filedir net ;;
                    *.lib) _filedir '@(lib|kicad_sym|svg|html)' ;;
                    *) _filedir '@(kicad_sym|kicad_symdir|svg|html)' ;;
                esac
            fi
            ;;
    esac
} &&
    complete -F _kvor kvor

# ex: filetype=sh
