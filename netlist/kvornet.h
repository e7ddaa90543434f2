// netlist/ rests on io/ alone and knows nothing of libraries; this header
// is the whole of its interface (kvornetstore.cpp: the stores;
// kvornetread.cpp, kvornetprint.cpp: the reader, the writer and the
// conversion; kvornetpar.cpp: the conversion on threads).
//
// PADS-PCB netlist: the records of a netlist, their three stores, the reader,
// the writer and the netlist conversion.
//
// A netlist is held as parts (name, footprint), signals (nets) and nodes (one
// connection of a signal to a pin of a part). A signal names a run of
// consecutive nodes by start index and count. A node names its part by index
// in kvor_padsnet_comp, or by text when no part of that name was read, and its
// pin by number or by text.
//
// Each store is a global pointer to one array plus a count. While the reader
// fills a store the count is its capacity (0, 100, 200, ...) and the reader
// keeps a used counter of its own, passed by address to the adds; when it is
// done the used counters become the counts. Beside the part store lies a hash
// index of name -> first index, so that kvor_padsnet_comp_num is a constant
// time lookup; it covers the parts appended by kvor_padsnet_comp_add and is
// dropped by kvor_padsnet_comp_free.
//
// The part store and its index are shared by all threads; the node and
// signal stores (__thread: plain data) and the reader's state are each
// thread's own, so that helper threads may read and write runs of signals of
// one netlist at once against the one part list (see kvornetpar.cpp).
//
// Every operation returns 1 for success and 0 for failure unless said
// otherwise; failures are reported through kvor_error where they are found.
#pragma once

#include <sys/types.h>
#include <cstddef>

#include "kvorio.h"
#include "kvorpar.h"

// One part of the "*PART*" section. Both strings are owned by the store.
struct KVOR_PADSNET_COMP {
    u_int8_t* name;       // the part (component) name
    u_int8_t* footprint;  // the footprint; "" when the part line has none
};

// Bits of KVOR_PADSNET_NODE.type: which member of each union is valid.
enum {
    KVOR_PADSNET_NAME_TEXT = 1,  // name.text: the component name found no part
    KVOR_PADSNET_NAME_NUM = 2,   // name.num: index of the part of that name
    KVOR_PADSNET_PIN_TEXT = 4,   // pin.text
    KVOR_PADSNET_PIN_NUM = 8,    // pin.num
};

// One node of a signal. A stored node has exactly one of the name bits and
// one of the pin bits set; a cleared node has type 0. Texts are owned by the
// store.
struct KVOR_PADSNET_NODE {
    u_int8_t type;
    union {
        u_int8_t* text;
        u_int32_t num;
    } name;
    union {
        u_int8_t* text;
        u_int32_t num;
    } pin;
};

// One signal (net): its name (owned by the store) and its run of nodes.
struct KVOR_PADSNET_SIGNAL {
    u_int8_t* name;
    u_int32_t node;    // index in kvor_padsnet_node of the first node
    u_int32_t ncount;  // number of nodes
};

extern KVOR_PADSNET_COMP* kvor_padsnet_comp;
extern u_int32_t kvor_padsnet_comp_count;
extern __thread KVOR_PADSNET_NODE* kvor_padsnet_node;
extern __thread u_int32_t kvor_padsnet_node_count;
extern __thread KVOR_PADSNET_SIGNAL* kvor_padsnet_signal;
extern __thread u_int32_t kvor_padsnet_signal_count;

// Longest name, footprint, signal name, node component or pin text kept;
// longer texts are cut to their first KVOR_PADSNET_WORD characters.
enum { KVOR_PADSNET_WORD = 127 };

// Cleared values; a clear never frees a string. 0 for a null pointer.
int kvor_padsnet_comp_clear(KVOR_PADSNET_COMP* comp);
int kvor_padsnet_node_clear(KVOR_PADSNET_NODE* node);
int kvor_padsnet_signal_clear(KVOR_PADSNET_SIGNAL* signal);

// Grow a store: the new capacity is n when n is above the count, else
// count + n; new slots are cleared. 0 without a message when memory runs out
// (the store is unchanged).
int kvor_padsnet_comp_alloc(u_int32_t n);
int kvor_padsnet_node_alloc(u_int32_t n);
int kvor_padsnet_signal_alloc(u_int32_t n);

// Append a part at *used with its own copies of name and footprint, and
// enter it into the name index. 0 for null arguments (silently) or when the
// store cannot grow or a copy fails (reported; nothing stored).
int kvor_padsnet_comp_add(u_int32_t* used, u_int8_t* name, u_int8_t* footprint);
// The same with name and footprint of malloc, which the store takes over on
// success (on failure they stay the caller's).
int kvor_padsnet_comp_put(u_int32_t* used, u_int8_t* name, u_int8_t* footprint);
// For a reader that is about to append about n parts in all: room for them
// in the store (its capacity then is at least n) and in the name index, so
// that neither grows on the way; 0 when memory runs short (nothing is
// lost). And a hint that the part of that name is appended soon: its place
// in the index is fetched into the cache ahead.
int kvor_padsnet_comp_reserve(u_int32_t n);
void kvor_padsnet_comp_prefetch(const u_int8_t* name);
// Append a node at *used: the component as a copy of name_text, or when that
// is null as the part index name_num; the pin likewise. A null text with the
// number -1 is refused silently.
int kvor_padsnet_node_add(u_int32_t* used, u_int8_t* name_text, u_int32_t name_num, u_int8_t* pin_text,
                          u_int32_t pin_num);
// Append a copy of *signal at *used; the store takes over signal->name on
// success (on failure it stays the caller's).
int kvor_padsnet_signal_add(u_int32_t* used, KVOR_PADSNET_SIGNAL* signal);

// Release a store and its strings (the part store also its name index);
// leave null and 0. Always 1.
int kvor_padsnet_comp_free();
int kvor_padsnet_node_free();
int kvor_padsnet_signal_free();
// Releases parts, nodes and signals, in that order; 1 when all three did.
int kvor_padsnet_free();

// The index of the first part whose name equals name byte for byte, or -1
// (also for a null name).
int kvor_padsnet_comp_num(u_int8_t* name);
// kvor_padsnet_comp_num of each of n names into index[0..n-1]; one call for
// many names overlaps their memory accesses.
void kvor_padsnet_comp_nums(u_int8_t* const* names, size_t n, int* index);

// The conversion: read kvor_fi into the stores, write kvor_fo, release the
// stores; each step runs whatever the results before. 1 when all succeeded.
// A large netlist file is converted on several threads when it can be, with
// the same result, bytes and messages.
int kvor_padsnet_recover();

// Converts kvor_fi to kvor_fo on several threads: the conversion's result
// (1 or 0). -1 when it was not done that way (see kvor_par_start; also when
// the stores are not empty, the netlist has no "*NET*" section or only one
// part of it, or a part failed). The caller then converts as usual: its
// line reader is set to read whole->data when the file was read into it,
// the stores are empty and the output is as it was at the call.
int kvor_padsnet_recover_parallel(KvorWhole* whole);

// Tuning, for tests: the smallest file converted on threads, the size of a
// part, the number of helper threads (0: one per processor, at most 8).
extern size_t kvor_padsnet_par_min;
extern size_t kvor_padsnet_par_piece;
extern unsigned kvor_padsnet_par_threads;

// Reads the whole input into the stores. On a failure it reports where the
// input failed (file, line, text) after its own messages.
int kvor_padsnet_read();

// Reads the header and the part list. Returns with the "*NET*" (or "*END*")
// line left in line, or at the end of the input with line empty.
int kvor_padsnet_comp_read(u_int32_t* comp_used, KVOR_LINE* line);

// The two steps of kvor_padsnet_comp_read. The header up to the "*PART*"
// line: 2 when that line was taken and part lines follow; 1 when the
// netlist has no part list (line left as kvor_padsnet_comp_read leaves it);
// 0 on failure. Then the part lines up to a "*NET*" or "*END*" line, left in
// line (or the end of the input, line empty): take(context, name,
// footprint) receives each part and returns 1 when it kept it.
int kvor_padsnet_comp_head(KVOR_LINE* line);
int kvor_padsnet_comp_lines(KVOR_LINE* line, int (*take)(void* context, u_int8_t* name, u_int8_t* footprint),
                            void* context);

// Reads the nets section from the "*NET*" line in line (or, when line is
// empty, from the next line of the input) up to "*END*" or the end of input.
int kvor_padsnet_signal_read(u_int32_t* signal_used, u_int32_t* node_used, KVOR_LINE* line);

// How kvor_padsnet_signals_read stopped.
enum {
    KVOR_PADSNET_STOP_INPUT = 0,  // at the end of the input
    KVOR_PADSNET_STOP_END = 1,    // after the line "*END*"
    KVOR_PADSNET_STOP_OTHER = 2,  // at a line that starts no signal, or a failure
};
// The signals of the nets section after its "*NET*" line: from the line in
// line (or, when line is empty, the next line of the input) on. *stop says
// where it stopped.
int kvor_padsnet_signals_read(u_int32_t* signal_used, u_int32_t* node_used, KVOR_LINE* line, int* stop);

// The reader's state for a new read on this thread (kvor_padsnet_read does
// this itself), and whether the line reader failed during the read (then
// the input ended early and the read must fail).
void kvor_padsnet_read_begin();
int kvor_padsnet_read_short();

// Writes the whole netlist to kvor_fo, every line ended by "\r\n"; stops at
// the first failed write.
int kvor_padsnet_print();
// The first lines of kvor_padsnet_print: "*PADS-PCB*", "*PART*", the part
// lines, the blank line and "*NET*". 0 when a part could not be written or
// a write failed (kvor_out_ok tells which).
int kvor_padsnet_print_parts();
// The table of the part names as the node writer puts them, built from the
// part store for the nodes written after it (kvor_padsnet_print does this
// itself); while it stands the part store must not change. Threads that
// write nodes meanwhile only read it.
void kvor_padsnet_part_names_build();
void kvor_padsnet_part_names_drop();
// Write one part line, one signal with its nodes, one node.
int kvor_padsnet_comp_print(KVOR_PADSNET_COMP* comp);
int kvor_padsnet_signal_print(KVOR_PADSNET_SIGNAL* signal);
int kvor_padsnet_node_print(KVOR_PADSNET_NODE* node);
