#include "kvorlint_out.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

#include "kvorjson.h"
#include "kvorpicesc.h"

int kvor_lint_format_find(const char* name)
{
    static const char* const names[] = {"text", "json", "sarif", "junit", "github"};
    for (int i = 0; i < 5; i++)
        if (!strcmp(name, names[i])) return i;
    return -1;
}

namespace {

const char* severity_word(u_int8_t s) { return s == KVOR_LINT_ERROR ? "error" : "warning"; }

// Text for a terminal or a log line: control characters (a line end, an
// escape) written as blanks, so that one finding stays one line.
void plain(std::string* out, const std::string& s)
{
    size_t from = out->size();
    out->append(s);
    for (size_t i = from; i < out->size(); i++) {
        unsigned char ch = static_cast<unsigned char>((*out)[i]);
        if (ch < 0x20 || ch == 0x7F) (*out)[i] = ' ';
    }
}

void num(std::string* out, unsigned long v)
{
    char b[24];
    char* p = b + sizeof b;
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    out->append(p, static_cast<size_t>(b + sizeof b - p));
}

// A GitHub workflow command's property (esc_colon_comma) or message.
void gh(std::string* out, const std::string& s, bool prop)
{
    size_t run = 0;
    for (size_t i = 0; i < s.size(); i++) {
        char ch = s[i];
        const char* e = ch == '%'            ? "%25"
                        : ch == '\r'         ? "%0D"
                        : ch == '\n'         ? "%0A"
                        : prop && ch == ':'  ? "%3A"
                        : prop && ch == ','  ? "%2C"
                                             : nullptr;
        if (!e) continue;
        out->append(s, run, i - run);
        *out += e;
        run = i + 1;
    }
    out->append(s, run, std::string::npos);
}

void json_str(std::string* out, const std::string& s)
{
    *out += '"';
    kvor_json_esc(out, s, false);
    *out += '"';
}

std::string message_of(const KvorLintFinding& f)
{
    std::string m = f.message;
    if (!f.symbol.empty()) m += " [" + f.symbol + "]";
    return m;
}

// A file name as a URI reference relative to the working folder: the bytes
// outside the unreserved ones and "/" percent-encoded.
std::string uri(const std::string& path)
{
    std::string u;
    for (unsigned char c : path) {
        if (isalnum(c) || strchr("-._~/", c)) {
            u += static_cast<char>(c);
        } else {
            char b[4];
            snprintf(b, sizeof b, "%%%02X", c);
            u += b;
        }
    }
    return u;
}

void sarif_head(std::string* o)
{
    *o += "{\n  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n  \"version\": \"2.1.0\",\n"
          "  \"runs\": [\n    {\n      \"tool\": {\n        \"driver\": {\n          \"name\": \"kvor\",\n"
          "          \"informationUri\": \"https://klc.kicad.org/\",\n          \"rules\": [";
    for (size_t r = 0; r < kvor_lint_rule_count; r++) {
        const KvorLintRule& rule = kvor_lint_rules[r];
        *o += r ? ",\n" : "\n";
        *o += "            {\"id\": ";
        json_str(o, rule.number);
        *o += ", \"name\": ";
        json_str(o, rule.number);
        *o += ", \"shortDescription\": {\"text\": ";
        json_str(o, rule.title);
        *o += "}, \"helpUri\": ";
        json_str(o, rule.url);
        *o += ", \"defaultConfiguration\": {\"level\": \"";
        *o += severity_word(rule.severity);
        *o += "\"}}";
    }
    *o += "\n          ]\n        }\n      },\n      \"results\": [";
}

void sarif_result(const KvorLintFinding& f, bool first, std::string* o)
{
    *o += first ? "\n" : ",\n";
    *o += "        {\"ruleId\": ";
    json_str(o, kvor_lint_rules[f.rule].number);
    *o += ", \"ruleIndex\": ";
    num(o, f.rule);
    *o += ", \"level\": \"";
    *o += severity_word(f.severity);
    *o += "\", \"message\": {\"text\": ";
    json_str(o, message_of(f));
    *o += "}, \"locations\": [{\"physicalLocation\": {\"artifactLocation\": {\"uri\": ";
    json_str(o, uri(f.file));
    *o += "}, \"region\": {\"startLine\": ";
    num(o, f.line ? f.line : 1);
    *o += ", \"startColumn\": ";
    num(o, f.column ? f.column : 1);
    *o += "}}}]}";
}

void junit_suite(const std::vector<KvorLintFinding>& findings, const KvorLintReport& rep, std::string* o)
{
    std::map<std::pair<std::string, std::string>, std::vector<const KvorLintFinding*>> by;
    for (const KvorLintFinding& f : findings) by[{f.file, f.symbol}].push_back(&f);
    *o += "  <testsuite name=\"Symbol KLC Checks\" id=\"klc-sym\" tests=\"";
    num(o, rep.symbols.size());
    *o += "\" failures=\"";
    num(o, findings.size());
    *o += "\">\n";
    for (const KvorLintSymbolRef& s : rep.symbols) {
        *o += "    <testcase classname=\"Symbol KLC Checks\" name=\"";
        kvor_pic_esc(o, s.library + ":" + s.symbol);
        *o += "\" file=\"";
        kvor_pic_esc(o, s.file);
        auto it = by.find({s.file, s.symbol});
        if (it == by.end()) {
            *o += "\"/>\n";
            continue;
        }
        *o += "\">\n";
        for (const KvorLintFinding* f : it->second) {
            const KvorLintRule& r = kvor_lint_rules[f->rule];
            *o += "      <failure message=\"";
            kvor_pic_esc(o, std::string(r.number) + ": " + r.title);
            *o += "\" type=\"";
            *o += f->severity == KVOR_LINT_ERROR ? "FAILURE" : "WARNING";
            *o += "\">";
            std::string body = std::string(r.number) + ": " + r.title + "\n    " + r.url + "\n    " + f->file + ":";
            body += std::to_string(f->line) + ":" + std::to_string(f->column) + ": " + f->message;
            kvor_pic_esc(o, body);
            *o += "</failure>\n";
        }
        *o += "    </testcase>\n";
    }
    *o += "  </testsuite>\n";
}

}  // namespace

void kvor_lint_text_line(const KvorLintFinding& f, std::string* out)
{
    plain(out, f.file);
    *out += ':';
    num(out, f.line);
    *out += ':';
    num(out, f.column);
    *out += ": ";
    *out += severity_word(f.severity);
    *out += ": ";
    *out += kvor_lint_rules[f.rule].number;
    *out += ": ";
    plain(out, f.message);
    if (!f.symbol.empty()) {
        *out += " [";
        plain(out, f.symbol);
        *out += ']';
    }
    *out += '\n';
}

void kvor_lint_write_head(int format, std::string* out)
{
    if (format == KVOR_LINT_SARIF) sarif_head(out);
    if (format == KVOR_LINT_JUNIT) *out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<testsuites>\n";
}

void kvor_lint_write_tail(int format, bool first, std::string* out)
{
    if (format == KVOR_LINT_SARIF) *out += first ? "]\n    }\n  ]\n}\n" : "\n      ]\n    }\n  ]\n}\n";
    if (format == KVOR_LINT_JUNIT) *out += "</testsuites>\n";
}

void kvor_lint_write_piece(int format, const std::vector<KvorLintFinding>& findings, const KvorLintReport& rep,
                           bool* first, std::string* out)
{
    if (format == KVOR_LINT_JUNIT) {
        junit_suite(findings, rep, out);
        *first = false;
        return;
    }
    for (const KvorLintFinding& f : findings) {
        if (format == KVOR_LINT_SARIF) {
            sarif_result(f, *first, out);
        } else if (format == KVOR_LINT_TEXT) {
            kvor_lint_text_line(f, out);
        } else if (format == KVOR_LINT_JSON) {
            *out += "{\"file\": ";
            json_str(out, f.file);
            *out += ", \"line\": ";
            num(out, f.line);
            *out += ", \"column\": ";
            num(out, f.column);
            *out += ", \"symbol\": ";
            json_str(out, f.symbol);
            if (f.unit) {
                *out += ", \"unit\": ";
                num(out, static_cast<unsigned long>(f.unit));
            }
            *out += ", \"rule\": ";
            json_str(out, kvor_lint_rules[f.rule].number);
            *out += ", \"severity\": \"";
            *out += severity_word(f.severity);
            *out += "\", \"message\": ";
            json_str(out, f.message);
            *out += f.fixable ? ", \"fixable\": true}\n" : ", \"fixable\": false}\n";
        } else {
            *out += "::";
            *out += severity_word(f.severity);
            *out += " file=";
            gh(out, f.file, true);
            *out += ",line=";
            num(out, f.line ? f.line : 1);
            *out += ",col=";
            num(out, f.column ? f.column : 1);
            *out += ",title=";
            gh(out, kvor_lint_rules[f.rule].number, true);
            *out += "::";
            gh(out, message_of(f), false);
            *out += '\n';
        }
        *first = false;
    }
}

size_t kvor_lint_piece_skip(int format, const std::string& piece, size_t n, bool* first)
{
    // Only SARIF's first result differs: no comma before it.
    size_t skip = format == KVOR_LINT_SARIF && *first && n && !piece.empty() && piece[0] == ',' ? 1 : 0;
    if (n || format == KVOR_LINT_JUNIT) *first = false;
    return skip;
}

void kvor_lint_write(int format, const std::vector<KvorLintFinding>& findings, const KvorLintReport& rep,
                     std::string* out)
{
    bool first = true;
    kvor_lint_write_head(format, out);
    kvor_lint_write_piece(format, findings, rep, &first, out);
    kvor_lint_write_tail(format, first, out);
}
