// G1: the general rules. G1.1 the characters of names, G1.7 the line ends
// of the file's own bytes, G1.10 nothing embedded, G1.11 the default font.
#include <cctype>
#include <cstring>
#include <string>

#include "kvorlint_rule.h"

void kvor_lint_G1_1(KvorLintCtx& c)
{
    for (unsigned char ch : c.sym->name)
        if (!isalnum(ch) && ch != '_' && ch != '-' && ch != '.' && ch != '+' && ch != ',') {
            kvor_lint_at_symbol(c, KVOR_LINT_ERROR,
                                "the symbol's name holds \"" + std::string(1, static_cast<char>(ch)) +
                                    "\"; names use letters, digits and \"_-.+,\" only");
            return;
        }
}

void kvor_lint_bytes(const KvorLintInput& in, const KvorLintOptions& opt, size_t f, std::vector<KvorLintFinding>* out)
{
    int r = kvor_lint_rule_find("G1.7");
    if (r < 0 || !kvor_lint_rule_on(opt, static_cast<unsigned>(r)) || f >= in.files.size()) return;
    const KvorLintFile& file = in.files[f];
    const void* cr = file.data ? memchr(file.data, '\r', file.size) : nullptr;
    if (!cr) return;
    size_t at = static_cast<size_t>(static_cast<const char*>(cr) - file.data);
    unsigned line = 1, col = 1;
    for (size_t i = 0; i <= at; i++) {
        char ch = file.data[i];
        if (ch == '\r') {
            KvorLintFinding x;
            x.file = file.name;
            x.line = line;
            x.column = col;
            x.rule = static_cast<unsigned>(r);
            x.severity = KVOR_LINT_ERROR;
            x.message = i + 1 < file.size && file.data[i + 1] == '\n'
                            ? "the file's lines end in CR LF; library files end their lines in LF alone"
                            : "the file holds a CR; library files end their lines in LF alone";
            x.fixable = true;
            x.at = KVOR_LINT_AT_FILE;
            out->push_back(std::move(x));
            return;
        }
        if (ch == '\n') {
            line++;
            col = 1;
        } else {
            col++;
        }
    }
}

void kvor_lint_G1_10(KvorLintCtx& c)
{
    if (c.sym->embedded_fonts)
        kvor_lint_at_symbol(c, KVOR_LINT_ERROR, "the symbol embeds its fonts; library symbols embed nothing", true);
}

void kvor_lint_G1_11(KvorLintCtx& c)
{
    const KvorSymbol& s = *c.sym;
    for (size_t i = 0; i < s.properties.size(); i++)
        if (s.properties[i].effects.has_face)
            kvor_lint_at_property(c, KVOR_LINT_ERROR, i,
                                  "the field \"" + s.properties[i].name + "\" uses the font \"" +
                                      s.properties[i].effects.face + "\"; library symbols use KiCad's default font",
                                  true);
    for (size_t u = 0; u < s.units.size(); u++)
        for (size_t i = 0; i < s.units[u].items.size(); i++) {
            const KvorSymItem& it = s.units[u].items[i];
            if ((it.kind == KVOR_SYM_TEXT || it.kind == KVOR_SYM_TEXT_BOX) && it.effects.has_face)
                kvor_lint_at_item(c, KVOR_LINT_ERROR, u, i,
                                  "the text uses the font \"" + it.effects.face +
                                      "\"; library symbols use KiCad's default font",
                                  true);
        }
}
