// The netlist conversion on several threads.
//
// The file is read into memory whole. This thread reads the header up to
// the line "*PART*" as the reader of the whole file does. The part list that
// follows, up to the first line that begins "*NET*", is cut at line starts;
// helper threads read its parts' lines, and this thread enters the parts
// into the part store and its name index in file order. Every node refers to
// its part through that store and index, which stay as they are from then on
// and are only read. The nets section after the line "*NET*" is cut before
// lines that begin "*SIGNAL*"; helper threads read the signals and nodes of
// their parts into stores of their own and write them into memory (the
// first helper task writes the part lines), and this thread writes those
// outputs in file order, then "*END*".
//
// Why the parts give the whole file's result. The part list: its reader
// keeps nothing from one part line to the next but the store, which takes
// the parts in file order here too. A part of it succeeds only when it read
// to its end without a word, without a "*NET*" or "*END*" line (where the
// whole file's reader would stop), without a NUL byte and with memory for
// every line; the line at the last cut must then be the "*NET*" line, at
// which the whole file's reader stops with the same parts in its store. The
// nets section: its reader keeps nothing from one signal to the next but
// the stores (the line reader only counts lines, which matter to messages
// alone), and a signal begins at a line "*SIGNAL* ...". At the start of the
// first part the whole file's reader has just taken the "*NET*" line, with
// no line pending, as the part's reader stands at its start. At a later cut
// the whole file's reader has read the part before to its last line: it
// holds the line "*SIGNAL* ..." at the cut as the next to look at, which is
// where the part's reader stands when it takes its first line. A part
// succeeds only when its reading stopped at its end (or, for the last part
// alone, at "*END*", after which the whole file's reader reads nothing
// either), said nothing, met no NUL byte and had memory for every line, and
// when its signals were written without a word; so every part before it did
// read its lines as the whole file's reader does, and so does it. The nodes
// refer to the one part store and the node writer looks at nothing else but
// the table of part names, built before the helpers start; the signals of a
// part refer to its own node store. So each part's output is the whole
// file's writer's output for those signals, and the result is 1 as there.
// The node and signal counts of all parts together are kept well below the
// stores' limit, which the whole file's stores would meet. A part that fails
// says only that this reasoning does not hold (or that memory ran out); the
// whole file then decides, read again from the bytes in memory.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "kvorcon.h"
#include "kvorio.h"
#include "kvorout.h"
#include "kvorpar.h"
#include "kvornet.h"
#include "kvorstore.h"

size_t kvor_padsnet_par_min = 1u << 20;
size_t kvor_padsnet_par_piece = 0;
unsigned kvor_padsnet_par_threads = 0;

namespace {

// Most nodes and signals of all parts together: well below the 32-bit
// capacity of a store.
constexpr unsigned long long kMaxRecords = 0xF0000000ull;

struct Context {
    size_t last;  // index of the last part; the first part is the part list
    std::atomic<unsigned long long> nodes{0};
    std::atomic<unsigned long long> signals{0};
};

// A line of the reader, released with it.
struct Line {
    KVOR_LINE line;
    ~Line() { kvor_line_free(&line); }
};

// This thread's messages are dropped while it lives (and counted).
struct Quiet {
    int old = kvor_con_quiet;
    Quiet() { kvor_con_quiet = 1; }
    ~Quiet() { kvor_con_quiet = old; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
};

// Reads and writes the signals of one part on this thread: its output in
// memory. 1 on success (see above). The first part writes the part lines, read
// before.
int convert_piece(KvorParPiece* p, size_t index, void* context)
{
    Context* c = static_cast<Context*>(context);
    unsigned long said = kvor_con_dropped;
    kvor_out_memory();
    int ok = 1;
    if (index == 0) {
        ok = kvor_padsnet_print_parts();
    } else {
        kvor_read_memory(p->data, p->size);
        kvor_padsnet_read_begin();
        Line line;
        u_int32_t signals = 0, nodes = 0;
        int stop = KVOR_PADSNET_STOP_OTHER;
        ok = kvor_padsnet_signals_read(&signals, &nodes, &line.line, &stop);
        kvor_padsnet_signal_count = signals;
        kvor_padsnet_node_count = nodes;
        if (stop == KVOR_PADSNET_STOP_OTHER || (stop == KVOR_PADSNET_STOP_END && index != c->last)) ok = 0;
        if (kvor_padsnet_read_short() || kvor_read_error()) ok = 0;
        if (c->nodes.fetch_add(nodes) + nodes > kMaxRecords || c->signals.fetch_add(signals) + signals > kMaxRecords)
            ok = 0;
    }
    for (u_int32_t i = 0; ok && i < kvor_padsnet_signal_count; i++)
        if (!kvor_padsnet_signal_print(&kvor_padsnet_signal[i])) ok = 0;
    if (!kvor_out_ok() || kvor_con_dropped != said) ok = 0;
    kvor_padsnet_node_free();
    kvor_padsnet_signal_free();
    p->out = kvor_out_memory_take(&p->out_size);
    kvor_read_reset();
    kvor_out_reset();
    return ok;
}

// The parts read from the part lines of each part of the part list, their
// texts of malloc, until the store takes them over in order.
struct PartLists {
    std::vector<std::vector<std::pair<u_int8_t*, u_int8_t*>>> lists;
    u_int32_t used = 0;  // parts in the store
    ~PartLists()
    {
        for (auto& l : lists)
            for (auto& p : l) {
                free(p.first);
                free(p.second);
            }
    }
};

// Keeps a copy of a part read on a helper.
int keep_part(void* context, u_int8_t* name, u_int8_t* footprint)
{
    auto* list = static_cast<std::vector<std::pair<u_int8_t*, u_int8_t*>>*>(context);
    u_int8_t* n = kvor_strdup(name);
    u_int8_t* f = kvor_strdup(footprint);
    try {
        if (n && f) {
            list->emplace_back(n, f);
            return 1;
        }
    } catch (...) {
    }
    free(n);
    free(f);
    return 0;
}

// Reads the part lines of one part of the part list on this thread. 1 when
// it read them all to its end without a word.
int read_part_lines(KvorParPiece* p, size_t index, void* context)
{
    PartLists* c = static_cast<PartLists*>(context);
    unsigned long said = kvor_con_dropped;
    kvor_read_memory(p->data, p->size);
    kvor_padsnet_read_begin();
    int ok;
    {
        Line line;
        ok = kvor_padsnet_comp_lines(&line.line, keep_part, &c->lists[index]);
        if (line.line.buf && line.line.buf[0]) ok = 0;  // a "*NET*" or "*END*" line inside
    }
    if (kvor_padsnet_read_short() || kvor_read_error() || kvor_con_dropped != said) ok = 0;
    kvor_read_reset();
    return ok;
}

// Enters the parts of one part of the part list into the store, in order.
int store_part_lines(size_t index, void* context)
{
    PartLists* c = static_cast<PartLists*>(context);
    auto& list = c->lists[index];
    const size_t ahead = 8;  // the index places fetched ahead
    for (size_t i = 0; i < ahead && i < list.size(); i++) kvor_padsnet_comp_prefetch(list[i].first);
    for (size_t i = 0; i < list.size(); i++) {
        if (i + ahead < list.size()) kvor_padsnet_comp_prefetch(list[i + ahead].first);
        if (!kvor_padsnet_comp_put(&c->used, list[i].first, list[i].second)) return 0;
        list[i].first = list[i].second = nullptr;
    }
    c->lists[index].clear();
    c->lists[index].shrink_to_fit();
    return 1;
}

// The part list, read on count threads from the line after "*PART*" at from
// up to the first line that begins "*NET*", into the store; the start of the
// nets section after that line, or 0 when it was not done.
size_t read_parts(KvorWhole* whole, size_t from, unsigned count, unsigned long said)
{
    static const char kNet[] = "\n*NET*";
    const u_int8_t* hit = static_cast<const u_int8_t*>(memmem(whole->data + from - 1, whole->size - (from - 1), kNet,
                                                              sizeof kNet - 1));
    if (!hit) return 0;
    size_t net = static_cast<size_t>(hit - whole->data) + 1;

    std::vector<KvorParPiece> pieces;
    kvor_par_cut(whole->data, net, from, kvor_par_piece_size(net - from, count, kvor_padsnet_par_piece), "",
                 &pieces);
    // Room for a part on every line, so that the store and its index need
    // not grow while the parts come in.
    size_t lines = 0;
    const u_int8_t* end = whole->data + net;
    for (const u_int8_t* q = whole->data + from; q < end; q++) {
        q = static_cast<const u_int8_t*>(memchr(q, '\n', static_cast<size_t>(end - q)));
        if (!q) break;
        lines++;
    }
    if (lines > kMaxRecords || !kvor_padsnet_comp_reserve(static_cast<u_int32_t>(lines))) return 0;
    PartLists c;
    c.lists.resize(pieces.size());
    int ok = kvor_par_run(&pieces, count, read_part_lines, &c, store_part_lines);
    kvor_padsnet_comp_count = c.used;  // the store is filled
    if (!ok || kvor_con_dropped != said) return 0;

    // The line at the cut must be the "*NET*" line that the whole file's
    // reader stops at.
    kvor_read_memory(whole->data + net, whole->size - net);
    Line line;
    if (kvor_read_line(&line.line) != 1 || !kvor_cmp(line.line.buf, "*NET*", static_cast<size_t*>(nullptr)) ||
        kvor_read_error())
        return 0;
    return net + kvor_read_offset();
}

// The conversion on threads from the file in whole, with this thread's
// messages dropped (said: the count before). -1 when it was not done.
int convert(KvorWhole* whole, unsigned count, unsigned long said)
{
    // The header up to "*PART*", as the whole file's reader reads it.
    kvor_read_memory(whole->data, whole->size);
    kvor_padsnet_read_begin();
    // Without a part list it must stop at the "*NET*" line.
    size_t from = 0;
    int head;
    {
        Line line;
        head = kvor_padsnet_comp_head(&line.line);
        if (!head || kvor_padsnet_read_short() || kvor_read_error() || kvor_con_dropped != said) return -1;
        if (head == 1 && !(line.line.buf && kvor_cmp(line.line.buf, "*NET*", static_cast<size_t*>(nullptr))))
            return -1;
        from = kvor_read_offset();
    }
    kvor_read_reset();
    if (head == 2) {
        from = read_parts(whole, from, count, said);
        kvor_read_reset();
        if (!from) return -1;
    }

    // The first part writes the part lines, the others read and write the signals.
    std::vector<KvorParPiece> pieces;
    pieces.push_back(KvorParPiece{whole->data, 0});
    size_t piece = kvor_par_piece_size(whole->size - from, count, kvor_padsnet_par_piece);
    kvor_par_cut(whole->data, whole->size, from, piece, "*SIGNAL*", &pieces);

    kvor_padsnet_part_names_build();
    Context c;
    c.last = pieces.size() - 1;
    int ok = kvor_par_run(&pieces, count, convert_piece, &c);
    kvor_padsnet_part_names_drop();
    if (!ok || kvor_con_dropped != said || !kvor_outs("*END*\r\n")) return -1;
    return kvor_out_ok();
}

} // namespace

int kvor_padsnet_recover_parallel(KvorWhole* whole)
{
    if (!whole || kvor_padsnet_comp || kvor_padsnet_comp_count || kvor_padsnet_node || kvor_padsnet_node_count ||
        kvor_padsnet_signal || kvor_padsnet_signal_count)
        return -1;
    unsigned count = 0;
    if (!kvor_par_start(whole, kvor_padsnet_par_min, kvor_padsnet_par_threads, &count)) return -1;
    int result = -1;
    {
        Quiet quiet;
        try {
            result = convert(whole, count, kvor_con_dropped);
        } catch (...) {
            result = -1;
        }
    }
    kvor_padsnet_part_names_drop();
    kvor_padsnet_comp_free();
    if (result >= 0) return result;
    kvor_par_fallback(whole);
    return -1;
}
