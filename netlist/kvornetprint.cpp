// The netlist writer and the netlist conversion.
//
// Every line ends with "\r\n". A text that holds a blank (or is empty where a
// word must stand) is written between double quotes, which the reader takes
// off again. Every byte goes through kvor_out*; the writers stop at the first
// failed write.
#include <cstdlib>
#include <cstring>

#include "kvorrun.h"
#include "kvorcon.h"
#include "kvorio.h"
#include "kvorout.h"
#include "kvornet.h"

namespace {

// The format has no escape for a double quote: a text that begins with one
// would read back as a quoted text, and a quoted text ends at its first
// inner quote. Such a text is refused (after a message) rather than written
// so that it reads back as something else. Returns 1 when text can be written.
int writable(const u_int8_t* text, bool quoted)
{
    const char* s = reinterpret_cast<const char*>(text);
    if (s[0] != '"' && !(quoted && strchr(s, '"'))) return 1;
    kvor_error("Padsnet text {%s} holds a double quote that cannot be written back\r\n", s);
    return 0;
}

// Writes text, quoted when it holds a blank or, with quote_empty, is empty.
// A footprint (whole) is read back between its outer quotes, so it may hold
// quotes; every other text must be writable.
int out_text(const u_int8_t* text, bool quote_empty, bool whole = false)
{
    const char* s = reinterpret_cast<const char*>(text);
    bool quoted = kvor_space(text) || (quote_empty && !s[0]);
    if (!whole && !writable(text, quoted)) return 0;
    if (quoted) return kvor_outc('"') && kvor_outs(s) && kvor_outc('"');
    return kvor_outs(s);
}

// A node's component is quoted also when it holds a ".": unquoted, the
// reader would end the component at that "." and take the rest as the pin.
inline bool node_quoted(const u_int8_t* name)
{
    return kvor_space(name) || strchr(reinterpret_cast<const char*>(name), '.');
}

// The part names as the writer puts them, built once per netlist written:
// every name copied, already quoted where needed, into one block in part
// order, so that writing the nodes reads a small table instead of names
// spread over the heap.
struct PartNames {
    char* text = nullptr;         // the written forms, one after the other
    u_int32_t* start = nullptr;   // part k's form is text[start[k]..start[k + 1])
    u_int32_t count = 0;          // parts covered; 0 when there is no table
    ~PartNames()
    {
        free(text);
        free(start);
    }
};

// The table while it stands (kvor_padsnet_part_names_build); the writers on
// every thread only read it.
PartNames names_table;
PartNames* part_names = nullptr;

// Builds the table for the parts of the store; leaves it empty (the writer
// then takes the names from the store) when memory runs short.
void part_names_build(PartNames* t)
{
    u_int32_t n = kvor_padsnet_comp_count;
    if (!n || !kvor_padsnet_comp) return;
    size_t total = 0;
    for (u_int32_t k = 0; k < n; k++) {
        const u_int8_t* name = kvor_padsnet_comp[k].name;
        if (!name) return;
        // A name the writer must refuse goes the slow way, which says so.
        if (name[0] == '"' || (node_quoted(name) && strchr(reinterpret_cast<const char*>(name), '"'))) return;
        total += strlen(reinterpret_cast<const char*>(name)) + 2;
        if (total > 0xFFFFFFF0u) return;
    }
    t->text = static_cast<char*>(malloc(total ? total : 1));
    t->start = static_cast<u_int32_t*>(malloc((static_cast<size_t>(n) + 1) * sizeof *t->start));
    if (!t->text || !t->start) return;
    size_t at = 0;
    for (u_int32_t k = 0; k < n; k++) {
        const u_int8_t* name = kvor_padsnet_comp[k].name;
        size_t len = strlen(reinterpret_cast<const char*>(name));
        bool quote = node_quoted(name);
        t->start[k] = static_cast<u_int32_t>(at);
        if (quote) t->text[at++] = '"';
        memcpy(t->text + at, name, len);
        at += len;
        if (quote) t->text[at++] = '"';
    }
    t->start[n] = static_cast<u_int32_t>(at);
    t->count = n;
}

} // namespace

int kvor_padsnet_comp_print(KVOR_PADSNET_COMP* comp)
{
    if (!comp || !kvor_fo || !comp->name || !comp->footprint) return 0;
    // A part line that began with "#" would read back as a comment, one that
    // began with "*" as a section keyword: such a name is quoted too.
    if (comp->name[0] == '#' || comp->name[0] == '*') {
        if (!writable(comp->name, true)) return 0;
        if (!(kvor_outc('"') && kvor_outs(reinterpret_cast<const char*>(comp->name)) && kvor_outc('"'))) return 0;
    } else if (!out_text(comp->name, true)) {
        return 0;
    }
    if (comp->footprint[0] && !(kvor_outc(' ') && out_text(comp->footprint, false, true))) return 0;
    return kvor_outs("\r\n");
}

int kvor_padsnet_node_print(KVOR_PADSNET_NODE* node)
{
    if (!node || !kvor_fo) return 0;
    const u_int8_t* comp;
    if (node->type & KVOR_PADSNET_NAME_TEXT) {
        comp = node->name.text;
    } else if (node->type & KVOR_PADSNET_NAME_NUM) {
        // The table covers every part, each with a name: the part itself
        // need not be looked at.
        if (part_names && node->name.num < part_names->count) {
            u_int32_t a = part_names->start[node->name.num], b = part_names->start[node->name.num + 1];
            if (!kvor_out(part_names->text + a, b - a) || !kvor_outc('.')) return 0;
            comp = nullptr;
        } else if (node->name.num >= kvor_padsnet_comp_count || !kvor_padsnet_comp[node->name.num].name) {
            kvor_error("Node out of padsnet component buffer error,component number {%d},component count {%d}\r\n",
                       static_cast<int>(node->name.num), static_cast<int>(kvor_padsnet_comp_count));
            return 0;
        } else {
            comp = kvor_padsnet_comp[node->name.num].name;
        }
    } else {
        kvor_error("Node unknown component reference type {%d} error\r\n", node->type);
        return 0;
    }
    if (comp) {
        const char* c = reinterpret_cast<const char*>(comp);
        bool q = node_quoted(comp);
        if (!writable(comp, q)) return 0;
        if (!((!q || kvor_outc('"')) && kvor_outs(c) && (!q || kvor_outc('"')) && kvor_outc('.'))) return 0;
    }
    if (node->type & KVOR_PADSNET_PIN_TEXT) {
        if (!node->pin.text) return 0;
        return out_text(node->pin.text, false);
    }
    if (node->type & KVOR_PADSNET_PIN_NUM) return kvor_out_int(static_cast<int>(node->pin.num));
    kvor_error("Node unknown component reference type {%d} error\r\n", node->type);
    return 0;
}

int kvor_padsnet_signal_print(KVOR_PADSNET_SIGNAL* signal)
{
    if (!signal || !kvor_fo || !signal->name) return 0;
    if (!(kvor_outs("*SIGNAL* ") && out_text(signal->name, true) && kvor_outs("\r\n"))) return 0;
    int result = 1;
    for (u_int32_t i = 0; i < signal->ncount; i++) {
        if (static_cast<unsigned long long>(signal->node) + i >= kvor_padsnet_node_count) {
            kvor_error("Error, out of node buffer, signale name {%s},start node number {%d}, ignal nodes count "
                       "{%d},nodes total count {%d}\r\n",
                       reinterpret_cast<char*>(signal->name), static_cast<int>(signal->node),
                       static_cast<int>(signal->ncount), static_cast<int>(kvor_padsnet_node_count));
            result = 0;
            break;
        }
        if (!kvor_padsnet_node_print(&kvor_padsnet_node[signal->node + i])) result = 0;
        if (!kvor_outc(' ')) return 0;
        if ((i + 1) % 8 == 0 && !kvor_outs("\r\n")) return 0;
    }
    if (!kvor_outs("\r\n")) return 0;
    return result;
}

int kvor_padsnet_print_parts()
{
    int result = 1;
    if (!kvor_outs("*PADS-PCB*\r\n*PART*\r\n")) return 0;
    for (u_int32_t i = 0; i < kvor_padsnet_comp_count; i++) {
        if (!kvor_padsnet_comp_print(&kvor_padsnet_comp[i])) result = 0;
        if (!kvor_out_ok()) return 0;
    }
    if (!kvor_outs("\r\n*NET*\r\n")) return 0;
    return result;
}

void kvor_padsnet_part_names_build()
{
    kvor_padsnet_part_names_drop();
    part_names_build(&names_table);
    part_names = names_table.count ? &names_table : nullptr;
}

void kvor_padsnet_part_names_drop()
{
    part_names = nullptr;
    free(names_table.text);
    free(names_table.start);
    names_table.text = nullptr;
    names_table.start = nullptr;
    names_table.count = 0;
}

int kvor_padsnet_print()
{
    if (!kvor_fo) return 0;
    int result = kvor_padsnet_print_parts();
    if (!kvor_out_ok()) return 0;
    kvor_padsnet_part_names_build();
    for (u_int32_t i = 0; i < kvor_padsnet_signal_count; i++) {
        if (!kvor_padsnet_signal_print(&kvor_padsnet_signal[i])) result = 0;
        if (!kvor_out_ok()) break;
    }
    kvor_padsnet_part_names_drop();
    if (!kvor_out_ok()) return 0;
    if (!kvor_outs("*END*\r\n")) return 0;
    return result;
}

int kvor_padsnet_recover()
{
    // A large netlist file is converted on several threads when it can be;
    // when not, the input is read here as it stands (it may then already be
    // in memory).
    KvorWhole whole;
    int par = kvor_padsnet_recover_parallel(&whole);
    if (par >= 0) return par;
    int r = kvor_padsnet_read();
    int w = kvor_padsnet_print();
    int f = kvor_padsnet_free();
    return r && w && f;
}
