// What the rules ask of a symbol as a whole: power or graphic, its drawing
// (a derived symbol's is its root's), a property value as KiCad 10 holds it.
#pragma once

#include <string>

#include "kvorlint_rule.h"

// A power symbol: (power), its own or its root's.
bool kvor_lint_is_power(const KvorLintCtx& c);
// A graphic symbol: no pins at all, or the reference "#SYM".
bool kvor_lint_is_graphic(const KvorLintCtx& c);
// The symbol whose units draw c.sym (itself, or its root; null: none).
const KvorSymbol* kvor_lint_draw(const KvorLintCtx& c);
// A property value as KiCad 10 holds it: "~" is empty in a file of a
// version whose "~" KiCad 10 empties on reading (KvorLintInput::older).
std::string kvor_lint_value(const KvorLintCtx& c, const std::string& v);
// 1 when c.sym is the parent of another symbol of the library.
bool kvor_lint_is_parent(const KvorLintCtx& c);
