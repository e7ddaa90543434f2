// The convention findings a change adds or removes (kvor --diff --lint):
// each symbol of the comparison that was added, removed, renamed or changed
// is linted (lint/kvorlint.h) on each side where it exists, and the two
// lists of findings are compared. What the comparison finds is stored in
// the symbol's record (KvorDiffSymbol::lint_added, lint_removed) for every
// writer to read.
//
// Two findings are the same when they have the same rule, severity, unit
// and body style, and the same message once every point in it ("(0, 150)",
// in mil) is set aside: a pin or item that moved keeps the findings it had
// (the one off the grid before and after is still off it, and reported
// neither added nor removed), while a pin that moved onto or off the grid
// removes or adds one. Names and numbers stay in the message, so a pin
// renamed or renumbered is another pin. Equal findings are paired one to
// one: a second pin of the same fault is a finding of its own.
// The derived symbols that inherit a changed parent (KvorDiffSymbol::
// inheriting) and have no entry of their own are linted too, and what
// their findings gain or lose is listed under the parent's entry with the
// finding's symbol naming them (writers add it where it is not the entry's).
// The rules of a file's bytes (G1.7, line endings) are not about a symbol
// and are not compared.
#pragma once

#include <string>

#include "kvordiff.h"
#include "kvorlint.h"

// Lints the changed symbols of *d on both sides under opt and stores the
// findings added and removed in each symbol's record; sets d->linted.
// The sides (d->a, d->b) must still be there; a footprint folder
// (opt.footprints) is the caller's to check. 1; 0 after a message when
// memory ran out (it throws nothing).
int kvor_diff_lint(KvorDiff* d, const KvorLintOptions& opt);

// The key by which findings are matched (see above).
std::string kvor_diff_lint_key(const KvorLintFinding& f);

// A finding of entry s in words, as the reports write it: "S4.1: MESSAGE",
// with " [SYMBOL]" for a derived symbol's under its parent's entry.
std::string kvor_diff_lint_words(const KvorDiffSymbol& s, const KvorLintFinding& f);

// 1 when f is a derived symbol's finding under the entry of its parent s.
bool kvor_diff_lint_inherited(const KvorDiffSymbol& s, const KvorLintFinding& f);
