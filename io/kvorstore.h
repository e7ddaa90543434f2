// The record store: one mechanism behind every store of the library, the
// netlist and the layer table. A store is a pair of globals, a pointer to one
// contiguous array of plain records and a u_int32_t count, plus the number of
// slots really allocated underneath.
//
// The count keeps its two roles: while a store is being filled it is the
// capacity (0, 100, 200, ... as the adds grow it in steps of 100) and the
// filling party keeps its own used counter; afterwards the count is the number
// of records in use. The allocation beneath grows geometrically (realloc), so
// a step of 100 does not copy the whole array; nothing outside sees it.
#pragma once

#include <sys/types.h>
#include <cstdlib>
#include <cstring>
#include <type_traits>

template <class T>
struct KVOR_STORE_REAL {
    size_t slots = 0;  // records allocated beneath the store pointer
};

// Grows a store by the alloc rule: the new capacity is n when n is greater
// than the count, else count + n; the new slots are cleared. Returns 1, or 0
// (store unchanged) when memory runs out or the capacity would pass 32 bits.
template <class T, class Clear>
int kvor_store_alloc(T*& store, u_int32_t& count, KVOR_STORE_REAL<T>& real, u_int32_t n, Clear clear)
{
    static_assert(std::is_trivially_copyable<T>::value, "store records are plain data");
    unsigned long long want = n > count ? n : static_cast<unsigned long long>(count) + n;
    if (want > 0xFFFFFFFEull) return 0;
    size_t cap = static_cast<size_t>(want);
    if (cap > real.slots || !store) {
        size_t slots = real.slots + real.slots / 2;
        if (slots < cap) slots = cap;
        if (slots == 0) slots = 1;
        void* p = realloc(static_cast<void*>(store), slots * sizeof(T));
        if (!p) return 0;
        store = static_cast<T*>(p);
        real.slots = slots;
    }
    for (size_t i = count; i < cap; i++) clear(&store[i]);
    count = static_cast<u_int32_t>(cap);
    return 1;
}

// Makes room for slot *used, growing by 100 when *used is not below the
// count. Returns 1 when slot *used exists.
template <class T, class Clear>
int kvor_store_room(T*& store, u_int32_t& count, KVOR_STORE_REAL<T>& real, u_int32_t used, Clear clear)
{
    if (used < count) return 1;
    if (!kvor_store_alloc(store, count, real, 100, clear)) return 0;
    return used < count;
}

// Releases a store: release(record) frees the strings of each of the first
// count records, then the array goes. Leaves null and 0.
template <class T, class Release>
int kvor_store_free(T*& store, u_int32_t& count, KVOR_STORE_REAL<T>& real, Release release)
{
    if (store) {
        for (u_int32_t i = 0; i < count; i++) release(&store[i]);
        free(static_cast<void*>(store));
        store = nullptr;
    }
    real.slots = 0;
    count = 0;
    return 1;
}

// A fresh copy of a byte string (its length + 1 bytes), or null.
inline u_int8_t* kvor_strdup(const u_int8_t* s)
{
    if (!s) return nullptr;
    size_t n = strlen(reinterpret_cast<const char*>(s)) + 1;
    u_int8_t* d = static_cast<u_int8_t*>(malloc(n));
    if (d) memcpy(d, s, n);
    return d;
}
