// What the rules share: the context one rule sees while it checks one
// symbol, the one report call, and the rules' functions (one unit each,
// kvorlint_RULE.cpp), which the table of kvorlint.cpp lists.
#pragma once

#include <string>
#include <vector>

#include "kvorlint.h"

// Everything a rule sees while it checks one symbol, and where it reports.
struct KvorLintCtx {
    const KvorSymLib* lib = nullptr;
    const KvorLintInput* in = nullptr;
    const KvorLintOptions* opt = nullptr;
    size_t k = 0;                     // the symbol's index
    const KvorSymbol* sym = nullptr;  // lib->symbols[k]
    const KvorSymbol* root = nullptr; // its root (itself, or its parent's root; null: missing)
    const KvorSymbol* parent = nullptr;  // its parent (null for a root or a missing one)
    bool is_parent = false;           // another symbol of the library extends this one
    unsigned rule = 0;                // the rule checking
    std::vector<KvorLintFinding>* out = nullptr;
};

// The report of one finding by the rule checking: at the symbol, or a
// property, pin, item or unit of it (unit_index and index as in
// KvorLintFinding; a pin or item of the root's units for a derived symbol).
// The line and column are those of the thing pointed at (the symbol's where
// the model has none). Nothing is reported for a warning when warnings are
// off, nor where the symbol's exception holds the rule off: KLC_<rule> for
// the whole rule, KLC_<rule>_<pin name> for that pin's findings.
void kvor_lint_report(KvorLintCtx& ctx, u_int8_t severity, u_int8_t at, size_t unit_index, size_t index,
                      const std::string& message, bool fixable = false);

// Shorthands of the report.
inline void kvor_lint_at_symbol(KvorLintCtx& c, u_int8_t sev, const std::string& m, bool fix = false)
{
    kvor_lint_report(c, sev, KVOR_LINT_AT_SYMBOL, KVOR_LINT_NO_INDEX, KVOR_LINT_NO_INDEX, m, fix);
}
inline void kvor_lint_at_property(KvorLintCtx& c, u_int8_t sev, size_t p, const std::string& m, bool fix = false)
{
    kvor_lint_report(c, sev, KVOR_LINT_AT_PROPERTY, KVOR_LINT_NO_INDEX, p, m, fix);
}
inline void kvor_lint_at_pin(KvorLintCtx& c, u_int8_t sev, size_t u, size_t p, const std::string& m, bool fix = false)
{
    kvor_lint_report(c, sev, KVOR_LINT_AT_PIN, u, p, m, fix);
}
inline void kvor_lint_at_item(KvorLintCtx& c, u_int8_t sev, size_t u, size_t i, const std::string& m, bool fix = false)
{
    kvor_lint_report(c, sev, KVOR_LINT_AT_ITEM, u, i, m, fix);
}

// The index of the property named name (exactly) of sym, or -1.
int kvor_lint_prop(const KvorSymbol& sym, const char* name);
// Its value, or "" when there is none.
const std::string& kvor_lint_prop_value(const KvorSymbol& sym, const char* name);

// The rules, by number.
void kvor_lint_EC01(KvorLintCtx& c);
void kvor_lint_EC02(KvorLintCtx& c);
void kvor_lint_EC03(KvorLintCtx& c);
void kvor_lint_G1_1(KvorLintCtx& c);
void kvor_lint_G1_10(KvorLintCtx& c);
void kvor_lint_G1_11(KvorLintCtx& c);
void kvor_lint_S3_1(KvorLintCtx& c);
void kvor_lint_S3_2(KvorLintCtx& c);
void kvor_lint_S3_3(KvorLintCtx& c);
void kvor_lint_S3_6(KvorLintCtx& c);
void kvor_lint_S4_1(KvorLintCtx& c);
void kvor_lint_S4_2(KvorLintCtx& c);
void kvor_lint_S4_3(KvorLintCtx& c);
void kvor_lint_S4_4(KvorLintCtx& c);
void kvor_lint_S4_5(KvorLintCtx& c);
void kvor_lint_S4_6(KvorLintCtx& c);
void kvor_lint_S5_1(KvorLintCtx& c);
void kvor_lint_S5_2(KvorLintCtx& c);
void kvor_lint_S6_1(KvorLintCtx& c);
void kvor_lint_S6_2(KvorLintCtx& c);
void kvor_lint_S7_1(KvorLintCtx& c);
void kvor_lint_S7_2(KvorLintCtx& c);
