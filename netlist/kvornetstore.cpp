// The three netlist stores on the generic store, and the name index of the
// part store.
#include <cstdlib>
#include <cstring>

#include "kvorcon.h"
#include "kvornet.h"
#include "kvorstore.h"

KVOR_PADSNET_COMP* kvor_padsnet_comp = nullptr;
u_int32_t kvor_padsnet_comp_count = 0;
__thread KVOR_PADSNET_NODE* kvor_padsnet_node = nullptr;
__thread u_int32_t kvor_padsnet_node_count = 0;
__thread KVOR_PADSNET_SIGNAL* kvor_padsnet_signal = nullptr;
__thread u_int32_t kvor_padsnet_signal_count = 0;

namespace {

KVOR_STORE_REAL<KVOR_PADSNET_COMP> comp_real;
thread_local KVOR_STORE_REAL<KVOR_PADSNET_NODE> node_real;
thread_local KVOR_STORE_REAL<KVOR_PADSNET_SIGNAL> signal_real;

// Name index of the part store: open addressing over a power-of-two table
// of entries, each with the part's index, the high bits of its name's hash
// and the place of a copy of the name in one contiguous arena. The names of
// a board are short, so the arena stays small and close together and a
// lookup seldom waits for memory. The index holds the first index of every
// name appended by kvor_padsnet_comp_add. When it could not grow it is
// marked incomplete and lookups walk the store.
const u_int32_t NONE = 0xFFFFFFFFu;

struct IndexEntry {
    u_int32_t part;   // index in kvor_padsnet_comp; NONE: empty entry
    u_int32_t check;  // high 32 bits of the name's hash
    u_int32_t off;    // the name's copy in the arena
    u_int32_t len;    // its length
};

struct CompIndex {
    IndexEntry* entry = nullptr;
    size_t size = 0;       // table size, a power of two (0: no table)
    size_t used = 0;       // entries in use
    char* arena = nullptr; // the names, each followed by its NUL
    size_t arena_len = 0;
    size_t arena_cap = 0;
    bool complete = true;  // every appended part is entered
};

CompIndex comp_index;

u_int64_t name_hash(const u_int8_t* s, size_t* len)
{
    u_int64_t h = 14695981039346656037ull;  // FNV-1a
    const u_int8_t* p = s;
    for (; *p; p++) {
        h ^= *p;
        h *= 1099511628211ull;
    }
    *len = static_cast<size_t>(p - s);
    return h ^ (h >> 29);
}

void index_drop()
{
    free(comp_index.entry);
    free(comp_index.arena);
    comp_index = CompIndex();
}

// The entry that holds the name of len bytes, or the empty entry where it
// would go.
IndexEntry* index_find(const u_int8_t* name, size_t len, u_int64_t h)
{
    size_t mask = comp_index.size - 1;
    size_t i = static_cast<size_t>(h) & mask;
    u_int32_t check = static_cast<u_int32_t>(h >> 32);
    for (;;) {
        IndexEntry* e = &comp_index.entry[i];
        if (e->part == NONE) return e;
        if (e->check == check && e->len == len && memcmp(comp_index.arena + e->off, name, len) == 0) return e;
        i = (i + 1) & mask;
    }
}

bool index_grow()
{
    size_t size = comp_index.size ? comp_index.size * 2 : 256;
    IndexEntry* entry = static_cast<IndexEntry*>(malloc(size * sizeof *entry));
    if (!entry) return false;
    for (size_t i = 0; i < size; i++) entry[i].part = NONE;
    size_t mask = size - 1;
    for (size_t j = 0; j < comp_index.size; j++) {
        const IndexEntry& e = comp_index.entry[j];
        if (e.part == NONE) continue;
        size_t len;
        size_t i = static_cast<size_t>(name_hash(reinterpret_cast<u_int8_t*>(comp_index.arena + e.off), &len)) & mask;
        while (entry[i].part != NONE) i = (i + 1) & mask;
        entry[i] = e;
    }
    free(comp_index.entry);
    comp_index.entry = entry;
    comp_index.size = size;
    return true;
}

// Copies a name of len bytes into the arena; its place, or -1.
long long arena_put(const u_int8_t* name, size_t len)
{
    if (comp_index.arena_len + len + 1 > comp_index.arena_cap) {
        size_t cap = comp_index.arena_cap ? comp_index.arena_cap * 2 : 4096;
        while (cap < comp_index.arena_len + len + 1) cap *= 2;
        if (cap > 0xFFFFFFFFull) return -1;
        char* a = static_cast<char*>(realloc(comp_index.arena, cap));
        if (!a) return -1;
        comp_index.arena = a;
        comp_index.arena_cap = cap;
    }
    size_t off = comp_index.arena_len;
    memcpy(comp_index.arena + off, name, len + 1);
    comp_index.arena_len += len + 1;
    return static_cast<long long>(off);
}

// The part of the name of len bytes and hash h, or -1.
int index_part(const u_int8_t* name, size_t len, u_int64_t h)
{
    u_int32_t k = index_find(name, len, h)->part;
    return k == NONE ? -1 : static_cast<int>(k);
}

// Gives up the index: lookups walk the store from now on.
void index_abandon()
{
    index_drop();
    comp_index.complete = false;
}

// Enters part k (just appended) unless an earlier part has its name.
void index_enter(u_int32_t k)
{
    if (!comp_index.complete) return;
    if ((comp_index.used + 1) * 2 > comp_index.size && !index_grow()) {
        index_abandon();
        return;
    }
    const u_int8_t* name = kvor_padsnet_comp[k].name;
    size_t len;
    u_int64_t h = name_hash(name, &len);
    IndexEntry* e = index_find(name, len, h);
    if (e->part != NONE) return;
    long long off = arena_put(name, len);
    if (off < 0) {
        index_abandon();
        return;
    }
    e->part = k;
    e->check = static_cast<u_int32_t>(h >> 32);
    e->off = static_cast<u_int32_t>(off);
    e->len = static_cast<u_int32_t>(len);
    comp_index.used++;
}

int comp_num_walk(const u_int8_t* name)
{
    if (!kvor_padsnet_comp) return -1;
    for (u_int32_t i = 0; i < kvor_padsnet_comp_count; i++)
        if (kvor_padsnet_comp[i].name &&
            strcmp(reinterpret_cast<const char*>(kvor_padsnet_comp[i].name), reinterpret_cast<const char*>(name)) == 0)
            return static_cast<int>(i);
    return -1;
}

void comp_release(KVOR_PADSNET_COMP* c)
{
    free(c->name);
    free(c->footprint);
    c->name = c->footprint = nullptr;
}

void node_release(KVOR_PADSNET_NODE* n)
{
    if (n->type & KVOR_PADSNET_NAME_TEXT) {
        free(n->name.text);
        n->name.text = nullptr;
    }
    if (n->type & KVOR_PADSNET_PIN_TEXT) {
        free(n->pin.text);
        n->pin.text = nullptr;
    }
}

void signal_release(KVOR_PADSNET_SIGNAL* s)
{
    free(s->name);
    s->name = nullptr;
}

} // namespace

int kvor_padsnet_comp_clear(KVOR_PADSNET_COMP* comp)
{
    if (!comp) return 0;
    comp->name = nullptr;
    comp->footprint = nullptr;
    return 1;
}

int kvor_padsnet_node_clear(KVOR_PADSNET_NODE* node)
{
    if (!node) return 0;
    node->type = 0;
    node->name.text = nullptr;
    node->pin.text = nullptr;
    return 1;
}

int kvor_padsnet_signal_clear(KVOR_PADSNET_SIGNAL* signal)
{
    if (!signal) return 0;
    signal->name = nullptr;
    signal->node = 0;
    signal->ncount = 0;
    return 1;
}

int kvor_padsnet_comp_alloc(u_int32_t n)
{
    return kvor_store_alloc(kvor_padsnet_comp, kvor_padsnet_comp_count, comp_real, n, kvor_padsnet_comp_clear);
}

int kvor_padsnet_node_alloc(u_int32_t n)
{
    return kvor_store_alloc(kvor_padsnet_node, kvor_padsnet_node_count, node_real, n, kvor_padsnet_node_clear);
}

int kvor_padsnet_signal_alloc(u_int32_t n)
{
    return kvor_store_alloc(kvor_padsnet_signal, kvor_padsnet_signal_count, signal_real, n,
                            kvor_padsnet_signal_clear);
}

int kvor_padsnet_comp_add(u_int32_t* used, u_int8_t* name, u_int8_t* footprint)
{
    if (!used || !name || !footprint) return 0;
    if (!kvor_store_room(kvor_padsnet_comp, kvor_padsnet_comp_count, comp_real, *used, kvor_padsnet_comp_clear)) {
        kvor_error("Padsnet comp allocation error\r\n");
        return 0;
    }
    u_int8_t* n = kvor_strdup(name);
    if (!n) {
        kvor_error("Padsnet component name {%s} allocation error\r\n", reinterpret_cast<char*>(name));
        return 0;
    }
    u_int8_t* f = kvor_strdup(footprint);
    if (!f) {
        free(n);
        kvor_error("Padsnet component footprint {%s} allocation error\r\n", reinterpret_cast<char*>(footprint));
        return 0;
    }
    return kvor_padsnet_comp_put(used, n, f);
}

int kvor_padsnet_comp_reserve(u_int32_t n)
{
    if (n > kvor_padsnet_comp_count && !kvor_padsnet_comp_alloc(n)) return 0;
    while (comp_index.complete && (static_cast<size_t>(n) + 1) * 2 > comp_index.size)
        if (!index_grow()) return 0;
    return 1;
}

void kvor_padsnet_comp_prefetch(const u_int8_t* name)
{
    if (!name || !comp_index.size) return;
    size_t len;
    u_int64_t h = name_hash(name, &len);
    __builtin_prefetch(&comp_index.entry[static_cast<size_t>(h) & (comp_index.size - 1)], 1);
}

int kvor_padsnet_comp_put(u_int32_t* used, u_int8_t* name, u_int8_t* footprint)
{
    if (!used || !name || !footprint) return 0;
    if (!kvor_store_room(kvor_padsnet_comp, kvor_padsnet_comp_count, comp_real, *used, kvor_padsnet_comp_clear)) {
        kvor_error("Padsnet comp allocation error\r\n");
        return 0;
    }
    KVOR_PADSNET_COMP& c = kvor_padsnet_comp[*used];
    c.name = name;
    c.footprint = footprint;
    index_enter(*used);
    (*used)++;
    return 1;
}

int kvor_padsnet_node_add(u_int32_t* used, u_int8_t* name_text, u_int32_t name_num, u_int8_t* pin_text,
                          u_int32_t pin_num)
{
    if (!used) return 0;
    if (!name_text && name_num == NONE) return 0;
    if (!pin_text && pin_num == NONE) return 0;
    if (!kvor_store_room(kvor_padsnet_node, kvor_padsnet_node_count, node_real, *used, kvor_padsnet_node_clear)) {
        kvor_error("Padsnet node allocation error\r\n");
        return 0;
    }
    KVOR_PADSNET_NODE n;
    kvor_padsnet_node_clear(&n);
    if (name_text) {
        n.name.text = kvor_strdup(name_text);
        if (!n.name.text) {
            kvor_error("Padsnet node component name {%s} allocation error\r\n", reinterpret_cast<char*>(name_text));
            return 0;
        }
        n.type |= KVOR_PADSNET_NAME_TEXT;
    } else {
        n.name.num = name_num;
        n.type |= KVOR_PADSNET_NAME_NUM;
    }
    if (pin_text) {
        n.pin.text = kvor_strdup(pin_text);
        if (!n.pin.text) {
            node_release(&n);
            kvor_error("Padsnet node pin name {%s} allocation error\r\n", reinterpret_cast<char*>(pin_text));
            return 0;
        }
        n.type |= KVOR_PADSNET_PIN_TEXT;
    } else {
        n.pin.num = pin_num;
        n.type |= KVOR_PADSNET_PIN_NUM;
    }
    kvor_padsnet_node[*used] = n;
    (*used)++;
    return 1;
}

int kvor_padsnet_signal_add(u_int32_t* used, KVOR_PADSNET_SIGNAL* signal)
{
    if (!used || !signal) return 0;
    if (!kvor_store_room(kvor_padsnet_signal, kvor_padsnet_signal_count, signal_real, *used,
                         kvor_padsnet_signal_clear)) {
        kvor_error("Padsnet signal allocation error\r\n");
        return 0;
    }
    kvor_padsnet_signal[*used] = *signal;
    (*used)++;
    return 1;
}

int kvor_padsnet_comp_free()
{
    index_drop();
    return kvor_store_free(kvor_padsnet_comp, kvor_padsnet_comp_count, comp_real, comp_release);
}

int kvor_padsnet_node_free()
{
    return kvor_store_free(kvor_padsnet_node, kvor_padsnet_node_count, node_real, node_release);
}

int kvor_padsnet_signal_free()
{
    return kvor_store_free(kvor_padsnet_signal, kvor_padsnet_signal_count, signal_real, signal_release);
}

int kvor_padsnet_free()
{
    int a = kvor_padsnet_comp_free();
    int b = kvor_padsnet_node_free();
    int c = kvor_padsnet_signal_free();
    return a && b && c;
}

int kvor_padsnet_comp_num(u_int8_t* name)
{
    if (!name) return -1;
    if (!comp_index.complete) return comp_num_walk(name);
    if (!comp_index.size) return -1;
    size_t len;
    u_int64_t h = name_hash(name, &len);
    return index_part(name, len, h);
}

void kvor_padsnet_comp_nums(u_int8_t* const* names, size_t n, int* index)
{
    if (!comp_index.complete || !comp_index.size) {
        for (size_t i = 0; i < n; i++) index[i] = kvor_padsnet_comp_num(names[i]);
        return;
    }
    // In groups: hash every name and fetch its table entry ahead, then the
    // copies of the names those entries hold, then compare; the memory waits
    // overlap.
    const size_t group = 16;
    u_int64_t h[group];
    size_t len[group];
    size_t mask = comp_index.size - 1;
    for (size_t base = 0; base < n; base += group) {
        size_t m = n - base < group ? n - base : group;
        for (size_t i = 0; i < m; i++) {
            if (!names[base + i]) continue;
            h[i] = name_hash(names[base + i], &len[i]);
            __builtin_prefetch(&comp_index.entry[static_cast<size_t>(h[i]) & mask]);
        }
        for (size_t i = 0; i < m; i++) {
            if (!names[base + i]) continue;
            const IndexEntry& e = comp_index.entry[static_cast<size_t>(h[i]) & mask];
            if (e.part != NONE) __builtin_prefetch(comp_index.arena + e.off);
        }
        for (size_t i = 0; i < m; i++)
            index[base + i] = names[base + i] ? index_part(names[base + i], len[i], h[i]) : -1;
    }
}
