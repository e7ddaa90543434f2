// Layout arithmetic and answer reading of the part editor (kvorpart.h).
#include "kvorpart.h"

#include <cstdlib>
#include <cstring>

namespace {

// Layout sizes are unsigned; coordinates take them as signed 32-bit values.
int32_t s32(u_int32_t v) { return static_cast<int32_t>(v); }

u_int32_t umax(u_int32_t a, u_int32_t b) { return a > b ? a : b; }

} // namespace

void kvor_part_layout(u_int32_t n, u_int32_t d, u_int32_t namelen, u_int32_t reflen,
                      const u_int32_t* pinlen, u_int32_t pcount, KVOR_PART_PIN_PLACE* pins,
                      KVOR_PART_BODY* body)
{
    u_int32_t w = umax(umax(60 * namelen, 60 * reflen), 9 * d);
    u_int32_t h = 2 * d + 100 * (n >> 1);
    u_int32_t left = n >> 1;  // pins 1 to n/2 go on the left

    u_int32_t l = 0, r = 0;
    u_int32_t nexty = (h >> 1) - 2 * d;
    for (u_int32_t j = 0; j < pcount; j++) {
        u_int32_t k = j + 1;
        u_int32_t tw = 60 * (pinlen ? pinlen[j] : 0);
        KVOR_PART_PIN_PLACE& p = pins[j];
        if (k <= left) {
            p.x0 = s32(0u - (w >> 1) - 3 * d);
            p.ornt = 3;
            l = umax(l, tw);
        } else {
            p.x0 = s32((w >> 1) + 3 * d);
            p.ornt = 4;
            r = umax(r, tw);
        }
        if (k == left + 1) nexty = (h >> 1) - d;
        p.y0 = s32(nexty);
        nexty -= 100;
    }

    // Widen the body until the names of both sides and the gap fit; the
    // pins then follow the edges, the first half of them on the left.
    u_int32_t need = l + r + 3 * d;
    if (need > w) {
        w = (need + 99) / 100 * 100;
        for (u_int32_t j = 0; j < pcount; j++)
            pins[j].x0 = j < (pcount >> 1) ? s32(0u - (w >> 1) - 3 * d) : s32((w >> 1) + 3 * d);
    }

    body->w = w;
    body->h = h;
    body->x0 = s32(0u - (w >> 1));
    body->y0 = s32(0u - (h >> 1));
    body->x1 = s32(w >> 1);
    body->y1 = s32(h >> 1);
    body->refx = s32(w >> 1);
    body->refy = s32(h >> 1);
    body->valx = s32(w >> 1);
    body->valy = s32(0u - (h >> 1) - 100);
}

long kvor_part_number(const char* answer) { return strtol(answer, nullptr, 10); }

int kvor_part_yes(const char* answer) { return answer[0] == 'Y' || answer[0] == 'y'; }

namespace {

// The ten electrical types in the order of the question, with the first
// characters that select them.
struct KVOR_PART_ETYPE {
    u_int8_t letter;
    const char* accept;
};
const KVOR_PART_ETYPE kvor_part_etypes[] = {
    {'I', "Ii"}, {'O', "Oo"}, {'B', "Bb"}, {'T', "Tt"}, {'P', "Pp"},
    {'U', "Uu"}, {'W', "W"},  {'w', "w"},  {'C', "Cc"}, {'E', "Ee"},
};

// The seven shape options in the order of the question, with their codes.
struct KVOR_PART_SHAPE {
    const char* word;
    u_int16_t code;
};
const KVOR_PART_SHAPE kvor_part_shapes[] = {
    {"L", 0}, {"I", 'I'}, {"C", 'C'}, {"IC", 'I' | 'C' << 8}, {"LI", 'L'}, {"LC", 'L' | 'C' << 8}, {"V", 'V'},
};

int up(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

} // namespace

u_int8_t kvor_part_etype(const char* answer)
{
    for (const KVOR_PART_ETYPE& e : kvor_part_etypes)
        if (answer[0] && strchr(e.accept, answer[0])) return e.letter;
    return 'I';
}

int kvor_part_etype_known(u_int8_t etype)
{
    for (const KVOR_PART_ETYPE& e : kvor_part_etypes)
        if (e.letter == etype) return 1;
    return 0;
}

u_int16_t kvor_part_shape(const char* answer)
{
    if (up(answer[0]) == 'V') return 'V';
    for (const KVOR_PART_SHAPE& s : kvor_part_shapes) {
        size_t i = 0;
        while (s.word[i] && up(answer[i]) == s.word[i]) i++;
        if (!s.word[i] && !answer[i]) return s.code;
    }
    return 0;
}

const char* kvor_part_shape_word(u_int16_t shape)
{
    for (const KVOR_PART_SHAPE& s : kvor_part_shapes)
        if (s.code == shape) return s.word;
    return "L";
}
