// The netlist reader: header, part list, nets section.
//
// Lines come whole from kvor_read_line (tabs as spaces, blanks folded), so no
// line is cut however many nodes it holds. A name, signal name, node
// component or pin that begins with a double quote runs to the closing quote,
// blanks included, and is kept without the quotes; a footprint is the rest of
// its part line, and one between quotes is kept without them. That is how
// the writer quotes texts with blanks, so its output reads back the same.
#include <cstdlib>
#include <cstring>

#include "kvorcon.h"
#include "kvorio.h"
#include "kvornet.h"

namespace {

// A text of at most KVOR_PADSNET_WORD bytes taken from a line.
struct Word {
    u_int8_t text[KVOR_PADSNET_WORD + 1];
    size_t len = 0;
    void clear()
    {
        len = 0;
        text[0] = 0;
    }
    void put(u_int8_t c)
    {
        if (len < KVOR_PADSNET_WORD) text[len++] = c;
        text[len] = 0;
    }
    char* str() { return reinterpret_cast<char*>(text); }
};

// Set when the line reader failed (no input file, or no memory for a line):
// the input then ends early and the read fails. Each thread's own.
thread_local bool line_nomem = false;

// Set once the place of a failure has been reported: a problem that the
// read goes on after is placed at once, since the reader moves on. Each
// thread's own.
thread_local bool where_done = false;

// Reports where the input failed, once per read.
void report_where()
{
    if (where_done) return;
    where_done = true;
    kvor_read_where();
}

// Fetches the next line into line: 1 for a line, 0 at the end of input.
int next_line(KVOR_LINE* line)
{
    int r = kvor_read_line(line);
    if (r < 0) {
        if (!line_nomem) kvor_error("Padsnet line read error\r\n");
        line_nomem = true;
        return 0;
    }
    return r;
}

inline bool line_empty(const KVOR_LINE* line) { return !line->buf || line->buf[0] == 0; }
inline void line_consume(KVOR_LINE* line)
{
    if (line->buf) line->buf[0] = 0;
}

size_t skip_blanks(const u_int8_t* t, size_t p)
{
    while (kvor_is_blank(t[p])) p++;
    return p;
}

// Fetches lines up to one whose first non-blank character is there and is
// not "#". Returns the position of that character, or -1 at the end of input.
long next_significant(KVOR_LINE* line)
{
    for (;;) {
        if (line_empty(line) && !next_line(line)) return -1;
        size_t p = skip_blanks(line->buf, 0);
        if (line->buf[p] != 0 && line->buf[p] != '#') return static_cast<long>(p);
        line_consume(line);
    }
}

// Takes the text that starts at position p: a quoted text (up to the closing
// quote, or the end of the line when none closes it) and whatever follows it
// up to the next blank, or a plain word up to the next blank. Returns the
// position after it.
size_t take_text(const u_int8_t* t, size_t p, Word* w)
{
    w->clear();
    if (t[p] == '"') {
        for (p++; t[p] && t[p] != '"'; p++) w->put(t[p]);
        if (t[p] == '"') p++;
    }
    for (; t[p] && !kvor_is_blank(t[p]); p++) w->put(t[p]);
    return p;
}

// As take_text after the blanks from p; *found tells whether a text was
// there at all.
size_t take_value(const u_int8_t* t, size_t p, Word* w, bool* found)
{
    p = skip_blanks(t, p);
    *found = t[p] != 0;
    return take_text(t, p, w);
}

// The footprint: the rest of the part line from position p, trailing blanks
// dropped. One that begins and ends with a double quote, as the writer
// quotes a footprint with blanks, is the text between them.
void take_footprint(const u_int8_t* t, size_t p, Word* w)
{
    p = skip_blanks(t, p);
    size_t end = p + strlen(reinterpret_cast<const char*>(t + p));
    while (end > p && kvor_is_blank(t[end - 1])) end--;
    if (end - p >= 2 && t[p] == '"' && t[end - 1] == '"') {
        p++;
        end--;
    }
    w->clear();
    for (; p < end; p++) w->put(t[p]);
}

// A line "*...*" that is none of the section keywords.
bool star_title(const u_int8_t* t)
{
    size_t n = strlen(reinterpret_cast<const char*>(t));
    while (n > 0 && kvor_is_blank(t[n - 1])) n--;
    if (n < 2 || t[0] != '*' || t[n - 1] != '*') return false;
    static const char* const keywords[] = {"*PADS-PCB*", "*PART*", "*NET*", "*SIGNAL*", "*END*"};
    for (const char* k : keywords)
        if (kvor_cmp(t, k, static_cast<size_t*>(nullptr))) return false;
    return true;
}

inline bool is_digit(u_int8_t c) { return c >= '0' && c <= '9'; }

// A pin of decimal digits only whose value fits an int becomes a number;
// every other pin (the empty one included) stays text.
bool pin_number(const Word& pin, u_int32_t* num)
{
    if (pin.len == 0) return false;
    u_int64_t v = 0;
    for (size_t i = 0; i < pin.len; i++) {
        if (!is_digit(pin.text[i])) return false;
        v = v * 10 + (pin.text[i] - '0');
        if (v > 0x7FFFFFFFu) return false;
    }
    *num = static_cast<u_int32_t>(v);
    return true;
}

// One node taken from a node line.
struct NodeText {
    Word comp;
    Word pin;
    bool dot;     // a "." stood between them
    size_t rest;  // where the line went on after the component, without "."
};

// Takes the node at position p (not a blank); returns the position after it.
size_t take_node(const u_int8_t* t, size_t p, NodeText* n)
{
    // Component: up to the next "." or the end of the line, blanks included;
    // a leading quoted text may hold a "." of its own.
    n->comp.clear();
    if (t[p] == '"') {
        for (p++; t[p] && t[p] != '"'; p++) n->comp.put(t[p]);
        if (t[p] == '"') p++;
    }
    for (; t[p] && t[p] != '.'; p++) n->comp.put(t[p]);
    n->dot = t[p] == '.';
    n->rest = p;
    if (n->dot) return take_text(t, p + 1, &n->pin);
    n->pin.clear();
    return p;
}

// The nodes of one node line. Reports the first problem while *result is 1.
// Nodes are taken a group at a time so that their parts are looked up
// together.
void read_nodes(const u_int8_t* t, const KVOR_PADSNET_SIGNAL& signal, u_int32_t* node_used, int* result)
{
    const size_t group = 16;
    NodeText node[group];
    u_int8_t* comp[group];
    int part[group];
    size_t p = skip_blanks(t, 0);
    while (t[p]) {
        size_t m = 0;
        for (; m < group && t[p]; m++) {
            p = skip_blanks(t, take_node(t, p, &node[m]));
            comp[m] = node[m].comp.text;
        }
        kvor_padsnet_comp_nums(comp, m, part);
        for (size_t i = 0; i < m; i++) {
            NodeText& n = node[i];
            if (!n.dot && *result) {
                kvor_error("Padsnet signal pin name {%s} read error\r\n", reinterpret_cast<const char*>(t + n.rest));
                report_where();
                *result = 0;
            }
            // A node without "." gets pin number 0.
            u_int32_t num = 0;
            u_int8_t* pin_text = nullptr;
            if (n.dot && !pin_number(n.pin, &num)) pin_text = n.pin.text;
            int ok = part[i] >= 0
                         ? kvor_padsnet_node_add(node_used, nullptr, static_cast<u_int32_t>(part[i]), pin_text, num)
                         : kvor_padsnet_node_add(node_used, n.comp.text, 0, pin_text, num);
            if (!ok && *result) {
                kvor_error("Padsnet signal {%s} node add error\r\n", reinterpret_cast<char*>(signal.name));
                report_where();
                *result = 0;
            }
        }
    }
}

} // namespace

int kvor_padsnet_comp_head(KVOR_LINE* line)
{
    if (!line) return 0;
    long p = next_significant(line);
    if (p < 0) return 1;
    if (!kvor_cmp(line->buf, "*PADS-PCB*", static_cast<size_t*>(nullptr))) {
        kvor_error("Wait *PADS-PCB*, readed {%s}\r\n", reinterpret_cast<char*>(line->buf + p));
        return 0;
    }
    line_consume(line);
    // Title lines enclosed in stars ("*board.net2 date*") may follow the
    // header; they carry nothing of the netlist.
    for (;;) {
        p = next_significant(line);
        if (p < 0) return 1;
        if (!star_title(line->buf + p)) break;
        line_consume(line);
    }
    // A netlist without parts: "*NET*" or "*END*" directly after the header.
    if (kvor_cmp(line->buf, "*NET*", static_cast<size_t*>(nullptr)) ||
        kvor_cmp(line->buf, "*END*", static_cast<size_t*>(nullptr)))
        return 1;
    if (!kvor_cmp(line->buf, "*PART*", static_cast<size_t*>(nullptr))) {
        kvor_error("Wait *PART*, readed {%s}\r\n", reinterpret_cast<char*>(line->buf));
        return 0;
    }
    line_consume(line);
    return 2;
}

int kvor_padsnet_comp_lines(KVOR_LINE* line, int (*take)(void* context, u_int8_t* name, u_int8_t* footprint),
                            void* context)
{
    if (!line || !take) return 0;
    int result = 1;
    Word name, footprint;
    for (;;) {
        if (!next_line(line)) return result;
        const u_int8_t* t = line->buf;
        if (t[0] == '#') {
            line_consume(line);
            continue;
        }
        if (kvor_cmp(t, "*NET*", static_cast<size_t*>(nullptr)) || kvor_cmp(t, "*END*", static_cast<size_t*>(nullptr)))
            return result;
        bool found;
        size_t q = take_value(t, 0, &name, &found);
        if (!found) {
            kvor_error("Padsnet component name {%s} read error\r\n", reinterpret_cast<const char*>(t));
            return 0;
        }
        take_footprint(t, q, &footprint);
        if (!take(context, name.text, footprint.text) && result) {
            kvor_error("Padsnet component {%s} add error\r\n", name.str());
            report_where();
            result = 0;
        }
        line_consume(line);
    }
}

int kvor_padsnet_comp_read(u_int32_t* comp_used, KVOR_LINE* line)
{
    if (!comp_used || !line) return 0;
    int head = kvor_padsnet_comp_head(line);
    if (head != 2) return head;
    auto add = [](void* used, u_int8_t* name, u_int8_t* footprint) {
        return kvor_padsnet_comp_add(static_cast<u_int32_t*>(used), name, footprint);
    };
    return kvor_padsnet_comp_lines(line, add, comp_used);
}

int kvor_padsnet_signal_read(u_int32_t* signal_used, u_int32_t* node_used, KVOR_LINE* line)
{
    if (!signal_used || !node_used || !line) return 0;
    long p = next_significant(line);
    if (p < 0) return 1;
    if (kvor_cmp(line->buf, "*END*", static_cast<size_t*>(nullptr))) {
        line_consume(line);
        return 1;
    }
    if (!kvor_cmp(line->buf, "*NET*", static_cast<size_t*>(nullptr))) {
        kvor_error("Read error, wait *NET*, readed {%s}\r\n", reinterpret_cast<char*>(line->buf + p));
        return 0;
    }
    line_consume(line);
    int stop;
    return kvor_padsnet_signals_read(signal_used, node_used, line, &stop);
}

int kvor_padsnet_signals_read(u_int32_t* signal_used, u_int32_t* node_used, KVOR_LINE* line, int* stop)
{
    *stop = KVOR_PADSNET_STOP_OTHER;
    int result = 1;
    Word name;
    for (;;) {
        if (line_empty(line) && !next_line(line)) {
            *stop = KVOR_PADSNET_STOP_INPUT;
            return result;
        }
        const u_int8_t* t = line->buf;
        if (t[0] == '#') {
            line_consume(line);
            continue;
        }
        if (kvor_cmp(t, "*END*", static_cast<size_t*>(nullptr))) {
            line_consume(line);
            *stop = KVOR_PADSNET_STOP_END;
            return result;
        }
        size_t cur = 0;
        if (!kvor_cmp(t, "*SIGNAL*", &cur)) {
            if (result) {
                kvor_error("Wait *SIGNAL*, readed {%s}\r\n", reinterpret_cast<const char*>(t + cur));
                result = 0;
            }
            return result;
        }
        bool found;
        take_value(t, cur, &name, &found);
        if (!found) {
            kvor_error("Padsnet component name {%s} read error\r\n", reinterpret_cast<const char*>(t));
            return 0;
        }
        KVOR_PADSNET_SIGNAL signal;
        kvor_padsnet_signal_clear(&signal);
        signal.name = static_cast<u_int8_t*>(malloc(name.len + 1));
        if (!signal.name) {
            kvor_error("Padsnet signal name {%s} allocation error\r\n", name.str());
            return 0;
        }
        memcpy(signal.name, name.text, name.len + 1);
        signal.node = *node_used;
        line_consume(line);

        // Node lines up to the next "*SIGNAL*" or "*END*" line, which stays
        // in the buffer, or the end of the input.
        while (next_line(line)) {
            if (kvor_cmp(line->buf, "*SIGNAL*", static_cast<size_t*>(nullptr)) ||
                kvor_cmp(line->buf, "*END*", static_cast<size_t*>(nullptr)))
                break;
            read_nodes(line->buf, signal, node_used, &result);
            line_consume(line);
        }
        signal.ncount = *node_used - signal.node;
        if (!kvor_padsnet_signal_add(signal_used, &signal)) {
            if (result) {
                kvor_error("Padsnet signal {%s} add error\r\n", reinterpret_cast<char*>(signal.name));
                report_where();
                result = 0;
            }
            free(signal.name);
        }
    }
}

void kvor_padsnet_read_begin()
{
    line_nomem = false;
    where_done = false;
}

int kvor_padsnet_read_short() { return line_nomem ? 1 : 0; }

int kvor_padsnet_read()
{
    int result = 1;
    KVOR_LINE line;
    kvor_padsnet_read_begin();
    u_int32_t comp_used = kvor_padsnet_comp_count;
    u_int32_t signal_used = kvor_padsnet_signal_count;
    u_int32_t node_used = kvor_padsnet_node_count;
    if (!kvor_padsnet_comp_read(&comp_used, &line)) {
        kvor_error("Padsnet components read error\r\n");
        result = 0;
    }
    if (result && !kvor_padsnet_signal_read(&signal_used, &node_used, &line)) {
        kvor_error("Padsnet nets read error\r\n");
        result = 0;
    }
    if (result && (line_nomem || kvor_read_error())) result = 0;
    if (!result) report_where();
    kvor_padsnet_comp_count = comp_used;
    kvor_padsnet_signal_count = signal_used;
    kvor_padsnet_node_count = node_used;
    kvor_line_free(&line);
    return result;
}
