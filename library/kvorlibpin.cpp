// Pin lines of a drawing section: reading the run of "X" lines of one
// component into the pin store and writing one "X" line per pin.
#include "kvorlibpin.h"

#include <cstdlib>
#include <cstring>

#include "kvor.h"
#include "kvorcon.h"
#include "kvorlibdraw.h"

const KVOR_LIB_PIN_ETYPE kvor_lib_pin_etypes[] = {
    {'I', "input"},         {'O', "output"},         {'B', "bidirectional"}, {'T', "tristate"},
    {'P', "passive"},       {'U', "unspecified"},    {'W', "power in"},      {'w', "power out"},
    {'C', "open collector"}, {'E', "open emitter"}, {'N', "not connected"},
};
const unsigned kvor_lib_pin_etype_count = sizeof kvor_lib_pin_etypes / sizeof *kvor_lib_pin_etypes;

const KVOR_LIB_PIN_SHAPE kvor_lib_pin_shapes[] = {
    {"", 0, "line"},        {"I", 73, "invert"},  {"C", 67, "clock"},        {"IC", 17225, "clock invert"},
    {"L", 76, "low in"},    {"LC", 17228, "low clock"}, {"V", 86, "low out"},
};
const unsigned kvor_lib_pin_shape_count = sizeof kvor_lib_pin_shapes / sizeof *kvor_lib_pin_shapes;

namespace {

const char* text_of(const u_int8_t* b) { return reinterpret_cast<const char*>(b); }

inline int32_t num(const u_int8_t* b, size_t* pos) { return kvor_lib_num(b, pos); }

// The next word from *pos: its start and end; *pos moves behind it.
// 0 when the line has no more words.
int next_word(const u_int8_t* b, size_t* pos, size_t* from, size_t* to)
{
    size_t p = *pos;
    while (kvor_is_blank(b[p])) p++;
    size_t q = p;
    while (b[q] && !kvor_is_blank(b[q])) q++;
    *from = p;
    *to = q;
    *pos = q;
    return q > p;
}

u_int8_t* dup_span(const u_int8_t* b, size_t from, size_t to)
{
    size_t n = to - from;
    u_int8_t* s = static_cast<u_int8_t*>(malloc(n + 1));
    if (!s) return nullptr;
    memcpy(s, b + from, n);
    s[n] = 0;
    return s;
}

// 1 when the n bytes at w are a decimal integer in normal form that fits 32
// signed bits ("0", "7", "-12"; not "01", "-0", "+3", "A1"); its value in *v.
int plain_decimal(const u_int8_t* w, size_t n, int32_t* v)
{
    size_t i = 0;
    bool neg = w[0] == '-';
    if (neg) i = 1;
    if (i == n || w[i] < '0' || w[i] > '9') return 0;
    if (w[i] == '0') {
        if (n != 1) return 0;
        *v = 0;
        return 1;
    }
    long long value = 0;
    for (; i < n; i++) {
        if (w[i] < '0' || w[i] > '9') return 0;
        value = value * 10 + (w[i] - '0');
        if (value > 2147483648ll) return 0;
    }
    if (neg) value = -value;
    if (value > 2147483647ll) return 0;
    *v = static_cast<int32_t>(value);
    return 1;
}

// A line that holds no pin: a comment or only blanks.
bool skipped_line(const u_int8_t* b)
{
    size_t p = 0;
    while (kvor_is_blank(b[p])) p++;
    return b[p] == 0 || b[p] == '#';
}

// Reads the X line in b (the keyword already passed at pos) into *pin.
// 1, or 0 after a message; what the pin owns is then released.
int read_pin(KVOR_LIB_PIN* pin, const u_int8_t* b, size_t pos)
{
    size_t from, to;
    if (!next_word(b, &pos, &from, &to)) {
        kvor_error("Error read KICAD LIB pin {%s} name\r\n", text_of(b));
        return 0;
    }
    pin->name = dup_span(b, from, to);
    if (!pin->name) {
        kvor_error("KICAD LIB pin name {%.*s} allocation error\r\n", static_cast<int>(to - from), text_of(b + from));
        return 0;
    }
    size_t save = pos;
    if (next_word(b, &pos, &from, &to)) {
        int32_t v = 0;
        if (plain_decimal(b + from, to - from, &v)) {
            pin->num = static_cast<u_int32_t>(v);
        } else {
            pin->numtext = dup_span(b, from, to);
            if (!pin->numtext) {
                kvor_error("KICAD LIB pin name {%.*s} allocation error\r\n", static_cast<int>(to - from),
                           text_of(b + from));
                return 0;
            }
        }
    } else {
        pos = save;
    }
    pin->x0 = num(b, &pos);
    pin->y0 = num(b, &pos);
    pin->length = num(b, &pos);
    if (!next_word(b, &pos, &from, &to)) {
        kvor_error("Error read KICAD LIB pin {%s} orientation\r\n", text_of(b));
        return 0;
    }
    pin->ornt = KVOR_LIB_PIN_LEFT;
    if (to - from == 1) {
        switch (b[from]) {
        case 'U': pin->ornt = KVOR_LIB_PIN_UP; break;
        case 'D': pin->ornt = KVOR_LIB_PIN_DOWN; break;
        case 'R': pin->ornt = KVOR_LIB_PIN_RIGHT; break;
        default: break;
        }
    }
    pin->numheight = static_cast<u_int16_t>(num(b, &pos));
    pin->nameheight = static_cast<u_int16_t>(num(b, &pos));
    pin->unit = static_cast<u_int16_t>(num(b, &pos));
    pin->convert = static_cast<u_int16_t>(num(b, &pos));
    if (next_word(b, &pos, &from, &to)) pin->etype = b[from];
    if (next_word(b, &pos, &from, &to)) {
        pin->shape = static_cast<u_int16_t>(b[from] | (to - from > 1 ? b[from + 1] << 8 : 0));
        if (to - from > 2) {
            pin->shapetext = dup_span(b, from, to);
            if (!pin->shapetext) {
                kvor_error("KICAD LIB pin name {%.*s} allocation error\r\n", static_cast<int>(to - from),
                           text_of(b + from));
                return 0;
            }
        }
    }
    return 1;
}

const char direction_letter[] = {'L', 'U', 'D', 'R', 'L'};

} // namespace

u_int16_t kvor_lib_pin_shape_code(const u_int8_t* word)
{
    if (!word || !word[0]) return 0;
    return static_cast<u_int16_t>(word[0] | (word[1] << 8));
}

int kvor_lib_pin_read(u_int32_t* pin_used, KVOR_LINE* line)
{
    if (!pin_used || !line) return 0;
    for (;;) {
        if (!line->buf || !line->buf[0]) {
            if (kvor_read_line(line) != 1) {
                kvor_error("KICAD LIB component pin element read error\r\n");
                return 0;
            }
        }
        const u_int8_t* b = line->buf;
        if (skipped_line(b)) {
            line->buf[0] = 0;
            continue;
        }
        size_t pos = 0;
        if (!kvor_cmp(b, "X", &pos)) {
            if (kvor_cmp(b, "ENDDRAW", &pos) || kvor_lib_draw_keyword(b)) return 1;
            while (kvor_is_blank(b[pos])) pos++;
            kvor_error("Wait KICAD LIB pin, X or ENDRAW, readed {%s}\r\n", text_of(b + pos));
            return 0;
        }
        KVOR_LIB_PIN pin;
        kvor_lib_pin_clear(&pin);
        if (!read_pin(&pin, b, pos)) {
            kvor_lib_pin_release(&pin);
            return 0;
        }
        if (!kvor_lib_pin_add(pin_used, &pin)) {
            kvor_error("KICAD LIB pin add error\r\n");
            kvor_lib_pin_release(&pin);
            return 0;
        }
        line->buf[0] = 0;
    }
}

int kvor_lib_pin_print(KVOR_LIB_PIN* pin)
{
    if (!pin || !kvor_fo || !pin->name) return 0;
    KvorOutLine out;
    out.s("X ").s(pin->name).c(' ');
    if (pin->numtext)
        out.s(pin->numtext);
    else
        out.i(static_cast<int32_t>(pin->num));
    out.c(' ').i(pin->x0).c(' ').i(pin->y0).c(' ').i(pin->length).c(' ');
    out.c(direction_letter[pin->ornt <= KVOR_LIB_PIN_LEFT ? pin->ornt : 0]);
    out.c(' ').i(pin->numheight).c(' ').i(pin->nameheight).c(' ').i(pin->unit).c(' ').i(pin->convert).c(' ');
    if (pin->etype) out.c(static_cast<char>(pin->etype));
    if (pin->shapetext) {
        out.c(' ').s(pin->shapetext);
    } else if (pin->shape) {
        out.c(' ').c(static_cast<char>(pin->shape & 0xFF));
        if (pin->shape >> 8) out.c(static_cast<char>(pin->shape >> 8));
    }
    out.c('\n');
    return out.flush();
}
