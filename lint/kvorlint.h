// lint/ checks symbol libraries held in the model (symbol/kvorsymlib.h)
// against the KiCad Library Conventions (klc.kicad.org): every symbol, unit
// and body style against every rule of one table, each rule a function of a
// unit of its own (kvorlint_RULE.cpp), the geometry they share in
// kvorlint_geo.h, the output forms (text, JSON Lines, SARIF, JUnit, GitHub
// workflow commands) in kvorlint_out.h.
//
// This header owns the records: a finding, a row of the rule table, the
// options, the input (the model and the bytes of its files), and the entry
// points. Nothing here reads a file or writes to the console; a caller (the
// command line, the library page, a fixer) reads the library through the
// existing readers and lints the model it holds, as often as it likes: a
// fixer edits the model and lints it again.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <string>
#include <vector>

#include "kvorsymlib.h"

// Severities, worse greater: the verdict of a rule on a symbol is the
// greatest severity of its findings there.
enum : u_int8_t { KVOR_LINT_NONE = 0, KVOR_LINT_WARNING = 1, KVOR_LINT_ERROR = 2 };

// What a finding points at, with the indexes into the model:
//   symbol:   lib.symbols[symbol_index]
//   property: ...properties[index]
//   pin:      ...units[unit_index].pins[index]
//   item:     ...units[unit_index].items[index]
//   unit:     ...units[unit_index]
//   file:     the file's bytes (line and column in them; symbol_index may
//             be KVOR_LINT_NO_INDEX)
enum : u_int8_t {
    KVOR_LINT_AT_SYMBOL = 0,
    KVOR_LINT_AT_PROPERTY,
    KVOR_LINT_AT_PIN,
    KVOR_LINT_AT_ITEM,
    KVOR_LINT_AT_UNIT,
    KVOR_LINT_AT_FILE,
};
constexpr size_t KVOR_LINT_NO_INDEX = static_cast<size_t>(-1);

struct KvorLintFinding {
    std::string file;        // the file as named to the linter (a folder's file: FOLDER/FILE)
    unsigned line = 0;       // from 1; 0 when the model knows none
    unsigned column = 0;     // from 1; 0 when the model knows none
    std::string symbol;      // the symbol's name as the file writes it (empty: the file itself)
    int unit = 0;            // the unit at fault (1...), 0 when the finding is not about one
    int body = 0;            // its body style (1 normal, 2 De Morgan), 0 when not about one
    unsigned rule = 0;       // index into kvor_lint_rules
    u_int8_t severity = KVOR_LINT_ERROR;
    std::string message;     // what is wrong and what is expected
    bool fixable = false;    // a fixer can mend it with the one value the convention prescribes
    u_int8_t at = KVOR_LINT_AT_SYMBOL;
    size_t symbol_index = KVOR_LINT_NO_INDEX;
    size_t unit_index = KVOR_LINT_NO_INDEX;
    size_t index = KVOR_LINT_NO_INDEX;  // property, pin or item index (see at)
};

struct KvorLintInput;
struct KvorLintOptions;

struct KvorLintCtx;  // what a rule sees (kvorlint_rule.h)

// One row of the rule table.
struct KvorLintRule {
    const char* number;   // "S4.1"
    const char* title;    // the convention's heading, in short
    u_int8_t severity;    // the worst severity the rule gives
    const char* url;      // its page on klc.kicad.org
    bool fixable;         // some of its findings can be fixed
    // Checks ctx.sym (reports through kvor_lint_report); null for a rule of
    // the file's bytes (G1.7), which kvor_lint_bytes checks.
    void (*check)(KvorLintCtx& ctx);
};
extern const KvorLintRule kvor_lint_rules[];
extern const size_t kvor_lint_rule_count;

// The index of the rule numbered number ("S4.1", any letter case), or -1.
int kvor_lint_rule_find(const std::string& number);

struct KvorLintOptions {
    std::vector<std::string> rules;    // only these (empty: all)
    std::vector<std::string> exclude;  // never these
    bool warnings = true;              // false: warnings are not reported
    bool strict = false;               // warnings fail too (kvor_lint_status)
    bool exceptions = true;            // private KLC_<rule>[_<detail>] properties hold a rule off
    std::string footprints;            // a folder of NAME.pretty libraries for S5.1 (empty: not checked)
};

// 1 when the rule of index r is to run under opt.
bool kvor_lint_rule_on(const KvorLintOptions& opt, unsigned r);

// One file of the input: its name as given (for the findings) and its bytes
// (the file's own, for G1.7; null when there are none).
struct KvorLintFile {
    std::string name;
    const char* data = nullptr;
    size_t size = 0;
};

// What is linted: the model, and the files it came from. file_of[k] is the
// index into files of the file that holds symbol k (a folder's files);
// empty when every symbol is in files[0].
struct KvorLintInput {
    const KvorSymLib* lib = nullptr;
    std::vector<KvorLintFile> files;
    std::vector<size_t> file_of;
    std::string library;  // the library's name (file name without its extension)
    // Read from a .kicad_sym file of a version older than
    // KVOR_SYM_VERSION_TILDE (kvorsym10.h), whose property value "~" KiCad 10
    // reads as empty (a later one, even older than KiCad 10's format, keeps it).
    bool older = false;
};

// The library's name of a path, as KvorLintInput::library holds it: its
// base name without its extension ("lib/Device.kicad_sym" -> "Device").
std::string kvor_lint_library_name(const std::string& path);

// Lints every symbol of in.lib, and every file's bytes, under opt: the
// findings appended to *out, in file and line order (then column, then rule
// order). 1; 0 when a rule could not do its work (the footprint folder
// cannot be read), after the findings of the others.
int kvor_lint(const KvorLintInput& in, const KvorLintOptions& opt, std::vector<KvorLintFinding>* out);

// Lints only symbol k of in.lib (appended to *out, unsorted), e.g. again
// after a fix of it.
void kvor_lint_symbol(const KvorLintInput& in, const KvorLintOptions& opt, size_t k,
                      std::vector<KvorLintFinding>* out);

// Lints the symbols ks[i] of in.lib, each into (*out)[i] (*out resized to
// ks.size(), each list replaced, unsorted): kvor_lint_symbol for many
// symbols with the library's index made once.
void kvor_lint_symbols(const KvorLintInput& in, const KvorLintOptions& opt, const std::vector<size_t>& ks,
                       std::vector<std::vector<KvorLintFinding>>* out);

// The rules of a file's bytes (G1.7) for in.files[f] (appended, unsorted).
void kvor_lint_bytes(const KvorLintInput& in, const KvorLintOptions& opt, size_t f,
                     std::vector<KvorLintFinding>* out);

// Sorts findings into file, line, column and rule order (files in the order
// of their first finding's appearance in in.files, when given).
void kvor_lint_sort(std::vector<KvorLintFinding>* findings);

// 1 when symbol sym holds rule number (e.g. "S4.1") off by a private
// property KLC_<number> or KLC_<number>_<detail> (its own or, for a derived
// symbol, its parent's).
bool kvor_lint_excepted(const KvorSymLib& lib, const KvorSymbol& sym, const char* number);

// The counts of a run, and the exit status they give: 1 when an error was
// found, or a warning under strict; 0 otherwise.
struct KvorLintCounts {
    size_t errors = 0, warnings = 0, symbols = 0, files = 0;
};
void kvor_lint_count(const std::vector<KvorLintFinding>& findings, KvorLintCounts* c);
int kvor_lint_status(const KvorLintCounts& c, const KvorLintOptions& opt);
