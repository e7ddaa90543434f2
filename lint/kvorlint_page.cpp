#include "kvorlint_page.h"

#include <vector>

#include "kvorlint.h"
#include "kvorpicconv.h"
#include "kvorsym10.h"

void kvor_lint_page_notes(const KvorSymLib& lib, KvorPicNotes* notes)
{
    KvorLintInput in;
    in.lib = &lib;
    in.files.push_back(KvorLintFile{});
    // A .kicad_sym file of a version whose "~" KiCad 10 reads as empty, as the linter reads it.
    in.older = kvor_pic_input_sym == 1 && lib.version < KVOR_SYM_VERSION_TILDE;
    KvorLintOptions opt;
    std::vector<KvorLintFinding> found;
    kvor_lint(in, opt, &found);
    notes->of.assign(lib.symbols.size(), {});
    for (const KvorLintFinding& f : found) {
        if (f.symbol_index >= lib.symbols.size() || f.rule >= kvor_lint_rule_count) continue;
        KvorPicNote n;
        n.rule = kvor_lint_rules[f.rule].number;
        n.link = kvor_lint_rules[f.rule].url;
        n.error = f.severity == KVOR_LINT_ERROR;
        n.message = f.message;
        n.at = f.at == KVOR_LINT_AT_PIN    ? KVOR_PIC_NOTE_PIN
               : f.at == KVOR_LINT_AT_ITEM ? KVOR_PIC_NOTE_ITEM
               : f.at == KVOR_LINT_AT_UNIT ? KVOR_PIC_NOTE_UNIT
                                           : KVOR_PIC_NOTE_SYMBOL;
        if (n.at != KVOR_PIC_NOTE_SYMBOL) {
            n.unit_index = f.unit_index;
            n.index = f.index;
        }
        notes->of[f.symbol_index].push_back(std::move(n));
    }
}
