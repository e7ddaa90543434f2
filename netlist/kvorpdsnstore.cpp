// The three netlist stores on the generic store, and the name index of the
// part store.
#include <cstdlib>
#include <cstring>

#include "kvorcon.h"
#include "kvorpdsn.h"
#include "kvorstore.h"

KVOR_PADSNET_COMP* kvor_padsnet_comp = nullptr;
u_int32_t kvor_padsnet_comp_count = 0;
KVOR_PADSNET_NODE* kvor_padsnet_node = nullptr;
u_int32_t kvor_padsnet_node_count = 0;
KVOR_PADSNET_SIGNAL* kvor_padsnet_signal = nullptr;
u_int32_t kvor_padsnet_signal_count = 0;

namespace {

KVOR_STORE_REAL<KVOR_PADSNET_COMP> comp_real;
KVOR_STORE_REAL<KVOR_PADSNET_NODE> node_real;
KVOR_STORE_REAL<KVOR_PADSNET_SIGNAL> signal_real;

// Name index of the part store: open addressing over a power-of-two table of
// part indices (absent = 0xFFFFFFFF), each beside the hash of its name. It
// holds the first index of every name appended by kvor_padsnet_comp_add. When
// it could not grow it is marked incomplete and lookups walk the store.
const u_int32_t NONE = 0xFFFFFFFFu;

struct CompIndex {
    u_int32_t* slot = nullptr;  // part index or NONE
    u_int64_t* hash = nullptr;  // hash of that part's name
    size_t size = 0;            // table size, a power of two (0: no table)
    size_t used = 0;            // entries
    bool complete = true;       // every appended part is entered
};

CompIndex comp_index;

u_int64_t name_hash(const u_int8_t* s)
{
    u_int64_t h = 14695981039346656037ull;  // FNV-1a
    for (; *s; s++) {
        h ^= *s;
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}

void index_drop()
{
    free(comp_index.slot);
    free(comp_index.hash);
    comp_index = CompIndex();
}

// Position of name in the table: the slot that holds it, or the empty slot
// where it would go.
size_t index_find(const u_int8_t* name, u_int64_t h)
{
    size_t mask = comp_index.size - 1;
    size_t i = static_cast<size_t>(h) & mask;
    for (;;) {
        u_int32_t k = comp_index.slot[i];
        if (k == NONE) return i;
        if (comp_index.hash[i] == h && k < kvor_padsnet_comp_count && kvor_padsnet_comp[k].name &&
            strcmp(reinterpret_cast<const char*>(kvor_padsnet_comp[k].name), reinterpret_cast<const char*>(name)) ==
                0)
            return i;
        i = (i + 1) & mask;
    }
}

bool index_grow()
{
    size_t size = comp_index.size ? comp_index.size * 2 : 256;
    u_int32_t* slot = static_cast<u_int32_t*>(malloc(size * sizeof *slot));
    u_int64_t* hash = static_cast<u_int64_t*>(malloc(size * sizeof *hash));
    if (!slot || !hash) {
        free(slot);
        free(hash);
        return false;
    }
    for (size_t i = 0; i < size; i++) slot[i] = NONE;
    size_t mask = size - 1;
    for (size_t j = 0; j < comp_index.size; j++) {
        if (comp_index.slot[j] == NONE) continue;
        size_t i = static_cast<size_t>(comp_index.hash[j]) & mask;
        while (slot[i] != NONE) i = (i + 1) & mask;
        slot[i] = comp_index.slot[j];
        hash[i] = comp_index.hash[j];
    }
    free(comp_index.slot);
    free(comp_index.hash);
    comp_index.slot = slot;
    comp_index.hash = hash;
    comp_index.size = size;
    return true;
}

// Enters part k (just appended) unless an earlier part has its name.
void index_enter(u_int32_t k)
{
    if (!comp_index.complete) return;
    if ((comp_index.used + 1) * 2 > comp_index.size && !index_grow()) {
        index_drop();
        comp_index.complete = false;
        return;
    }
    const u_int8_t* name = kvor_padsnet_comp[k].name;
    u_int64_t h = name_hash(name);
    size_t i = index_find(name, h);
    if (comp_index.slot[i] != NONE) return;
    comp_index.slot[i] = k;
    comp_index.hash[i] = h;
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
    KVOR_PADSNET_COMP& c = kvor_padsnet_comp[*used];
    c.name = n;
    c.footprint = f;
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
    size_t i = index_find(name, name_hash(name));
    u_int32_t k = comp_index.slot[i];
    return k == NONE ? -1 : static_cast<int>(k);
}
