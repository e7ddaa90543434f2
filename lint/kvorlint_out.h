// The output forms of the findings: the text lines that editors and
// terminals jump from, JSON Lines, SARIF 2.1.0 for code scanning, JUnit XML
// (one test case per symbol) and GitHub workflow commands. Text from a file
// is escaped for where it goes.
#pragma once

#include <string>
#include <vector>

#include "kvorlint.h"

enum { KVOR_LINT_TEXT = 0, KVOR_LINT_JSON, KVOR_LINT_SARIF, KVOR_LINT_JUNIT, KVOR_LINT_GITHUB };

// The form named name ("text", "json", "sarif", "junit", "github"), or -1.
int kvor_lint_format_find(const char* name);

// What a run checked, for the forms that list it (JUnit: every symbol).
struct KvorLintSymbolRef {
    std::string file, library, symbol;
};
struct KvorLintReport {
    std::vector<KvorLintSymbolRef> symbols;
    size_t files = 0;
};

// The findings (in the order given) in form format, appended to *out.
void kvor_lint_write(int format, const std::vector<KvorLintFinding>& findings, const KvorLintReport& rep,
                     std::string* out);

// The same in pieces, so that a run over many libraries writes each as it
// is done and keeps none: the head of the document, the findings of one
// library and its symbols (JUnit: a test suite of its own; *first true
// before the first piece), the tail. Together they give what
// kvor_lint_write gives for all the findings at once (JUnit: one suite per
// piece).
void kvor_lint_write_head(int format, std::string* out);
void kvor_lint_write_piece(int format, const std::vector<KvorLintFinding>& findings, const KvorLintReport& rep,
                           bool* first, std::string* out);
void kvor_lint_write_tail(int format, bool first, std::string* out);

// A piece made apart from the run (by a worker that does not know what
// went before it): made by kvor_lint_write_piece with *first false, of n
// findings. At its turn, the piece without its first bytes, as many as this
// returns, is what kvor_lint_write_piece would have made there; *first is
// updated.
size_t kvor_lint_piece_skip(int format, const std::string& piece, size_t n, bool* first);

// One finding as a text line, with its LF: FILE:LINE:COL: error|warning:
// RULE: MESSAGE [SYMBOL].
void kvor_lint_text_line(const KvorLintFinding& f, std::string* out);
