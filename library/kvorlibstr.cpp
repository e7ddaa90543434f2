// Text blocks of the library's records.
#include "kvorlibstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#if defined(__SANITIZE_ADDRESS__)
#define KVOR_LIB_STR_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVOR_LIB_STR_PLAIN 1
#endif
#endif

#ifdef KVOR_LIB_STR_PLAIN

u_int8_t* kvor_lib_str_alloc(size_t n) { return n + 1 ? static_cast<u_int8_t*>(malloc(n + 1)) : nullptr; }
void kvor_lib_str_free(void* text) { free(text); }

#else

namespace {

constexpr size_t kBlock = 1 << 16;  // a block, aligned to its size
constexpr size_t kShort = 1024;     // longer texts get an allocation of their own

struct Block {
    size_t used = 0;  // bytes handed out from the start
    size_t live = 0;  // texts not yet released
};

// The blocks by their address, created with the first block and gone with
// the last: a block goes as soon as its last text is released.
// Every thread has blocks of its own: a text is released by the thread that
// made it.
thread_local std::unordered_map<uintptr_t, Block>* blocks = nullptr;
thread_local uintptr_t filling = 0;           // the block new texts go to; 0 none
thread_local Block* filling_block = nullptr;  // its entry
// The block of the text released last: a store releases its texts in the
// order they were made, so most releases find their block here.
thread_local uintptr_t last = 0;
thread_local Block* last_block = nullptr;

} // namespace

u_int8_t* kvor_lib_str_alloc(size_t n)
{
    if (n >= kShort) return n + 1 ? static_cast<u_int8_t*>(malloc(n + 1)) : nullptr;
    size_t want = n + 1;
    if (!filling || kBlock - filling_block->used < want) {
        // A full block stays until its last text is released.
        void* p = nullptr;
        if (posix_memalign(&p, kBlock, kBlock) != 0 || !p) return nullptr;
        if (!blocks) blocks = new (std::nothrow) std::unordered_map<uintptr_t, Block>();
        if (!blocks) {
            free(p);
            return nullptr;
        }
        uintptr_t base = reinterpret_cast<uintptr_t>(p);
        Block* b = nullptr;
        try {
            b = &(*blocks)[base];
        } catch (...) {
            free(p);
            return nullptr;
        }
        filling = base;
        filling_block = b;
    }
    u_int8_t* t = reinterpret_cast<u_int8_t*>(filling) + filling_block->used;
    filling_block->used += want;
    filling_block->live++;
    return t;
}

void kvor_lib_str_free(void* text)
{
    if (!text) return;
    uintptr_t base = reinterpret_cast<uintptr_t>(text) & ~static_cast<uintptr_t>(kBlock - 1);
    if (base == last && last_block->live > 1) {
        last_block->live--;
        return;
    }
    if (blocks) {
        auto it = blocks->find(base);
        if (it != blocks->end()) {
            last = base;
            last_block = &it->second;
            if (--it->second.live) return;
            last = 0;
            last_block = nullptr;
            if (base == filling) {
                filling = 0;
                filling_block = nullptr;
            }
            blocks->erase(it);
            free(reinterpret_cast<void*>(base));
            if (blocks->empty()) {
                delete blocks;
                blocks = nullptr;
            }
            return;
        }
    }
    free(text);
}

#endif

u_int8_t* kvor_lib_str_dup(const u_int8_t* s, size_t n)
{
    u_int8_t* t = kvor_lib_str_alloc(n);
    if (!t) return nullptr;
    if (n) memcpy(t, s, n);
    t[n] = 0;
    return t;
}
