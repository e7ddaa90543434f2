// Pin lines of a drawing section: reading the run of "X" lines of one
// component into the pin store and writing one "X" line per pin.
#include "kvorlibpin.h"

#include <cstdlib>
#include <cstring>

#include "kvorrun.h"
#include "kvorcon.h"
#include "kvorlibdraw.h"
#include "kvorlibstr.h"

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

// What a byte is to the pin line scanner: part of a word, a blank, or the
// end of the text.
enum : u_int8_t { CLS_WORD = 0, CLS_BLANK = 1, CLS_END = 2 };
constexpr struct ByteClass {
    u_int8_t k[256];
    constexpr ByteClass() : k()
    {
        k[static_cast<u_int8_t>(' ')] = k[static_cast<u_int8_t>('\t')] = k[static_cast<u_int8_t>('\v')] = CLS_BLANK;
        k[0] = CLS_END;
    }
    u_int8_t operator[](u_int8_t b) const { return k[b]; }
} byte_class;

inline const u_int8_t* skip_blanks(const u_int8_t* s)
{
    while (byte_class[*s] == CLS_BLANK) s++;
    return s;
}

inline const u_int8_t* word_end(const u_int8_t* s)
{
    while (byte_class[*s] == CLS_WORD) s++;
    return s;
}

// The next integer from s as kvor_lib_num reads it: blanks, an optional
// minus, blanks, digits (or a plus right before the digits); 0 when there
// are none, and s then stays at the word that is not a number. KiCad reads
// the numbers of a pin line word by word and refuses a word that is not a
// whole integer ("100x", "1.5", "x", none, "- 5"): then
// KVOR_LIB_PIN_NUMBER_WORD is added to *odd.
inline int32_t number_at(const u_int8_t*& s, u_int8_t* odd)
{
    const u_int8_t* p = s;
    // The usual form: one blank, then the digits.
    if (*p == ' ' && static_cast<u_int32_t>(p[1]) - '0' <= 9) {
        p++;
    } else {
        p = skip_blanks(p);
        bool neg = *p == '-';
        if (neg) {
            if (byte_class[p[1]] == CLS_BLANK) *odd |= KVOR_LIB_PIN_NUMBER_WORD;
            p = skip_blanks(p + 1);
            u_int32_t v = 0;
            const u_int8_t* start = p;
            for (u_int32_t d; (d = static_cast<u_int32_t>(*p) - '0') <= 9; p++) v = v * 10u + d;
            if (p == start || byte_class[*p] == CLS_WORD) *odd |= KVOR_LIB_PIN_NUMBER_WORD;
            s = p;
            return static_cast<int32_t>(0u - v);
        }
        if (*p == '+' && static_cast<u_int32_t>(p[1]) - '0' <= 9) p++;
    }
    u_int32_t v = 0;
    const u_int8_t* start = p;
    for (u_int32_t d; (d = static_cast<u_int32_t>(*p) - '0') <= 9; p++) v = v * 10u + d;
    if (p == start || byte_class[*p] == CLS_WORD) *odd |= KVOR_LIB_PIN_NUMBER_WORD;
    s = p;
    return static_cast<int32_t>(v);
}

u_int8_t* dup_span(const u_int8_t* from, const u_int8_t* to)
{
    return kvor_lib_str_dup(from, static_cast<size_t>(to - from));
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
    if (n - i > 10) return 0;
    long long value = 0;
    for (; i < n; i++) {
        if (w[i] < '0' || w[i] > '9') return 0;
        value = value * 10 + (w[i] - '0');
    }
    if (neg) value = -value;
    if (value > 2147483647ll || value < -2147483648ll) return 0;
    *v = static_cast<int32_t>(value);
    return 1;
}

void alloc_error(const u_int8_t* from, const u_int8_t* to)
{
    kvor_error("KICAD LIB pin name {%.*s} allocation error\r\n", static_cast<int>(to - from), text_of(from));
}

// Reads the X line in b (the keyword already passed at pos) into *pin.
// 1, or 0 after a message; what the pin owns is then released.
int read_pin(KVOR_LIB_PIN* pin, const u_int8_t* b, size_t pos)
{
    const u_int8_t* s = skip_blanks(b + pos);
    const u_int8_t* e = word_end(s);
    if (e == s) {
        kvor_error("Error read KICAD LIB pin {%s} name\r\n", text_of(b));
        return 0;
    }
    pin->name = dup_span(s, e);
    if (!pin->name) {
        alloc_error(s, e);
        return 0;
    }
    s = skip_blanks(e);
    e = word_end(s);
    if (e > s) {
        int32_t v = 0;
        if (plain_decimal(s, static_cast<size_t>(e - s), &v)) {
            pin->num = static_cast<u_int32_t>(v);
        } else {
            pin->numtext = dup_span(s, e);
            if (!pin->numtext) {
                alloc_error(s, e);
                return 0;
            }
        }
    }
    s = e;
    pin->x0 = number_at(s, &pin->odd);
    pin->y0 = number_at(s, &pin->odd);
    pin->length = number_at(s, &pin->odd);
    s = skip_blanks(s);
    e = word_end(s);
    if (e == s) {
        kvor_error("Error read KICAD LIB pin {%s} orientation\r\n", text_of(b));
        return 0;
    }
    pin->ornt = KVOR_LIB_PIN_LEFT;
    pin->odd |= KVOR_LIB_PIN_DIR_WORD;
    if (e - s == 1) {
        pin->odd &= static_cast<u_int8_t>(~3u);
        switch (*s) {
        case 'U': pin->ornt = KVOR_LIB_PIN_UP; break;
        case 'D': pin->ornt = KVOR_LIB_PIN_DOWN; break;
        case 'R': pin->ornt = KVOR_LIB_PIN_RIGHT; break;
        case 'L': break;
        // KiCad reads any other letter as right: so it is kept, and written
        // back, as right ("L" would turn the pin round).
        default:
            pin->ornt = KVOR_LIB_PIN_RIGHT;
            pin->odd |= KVOR_LIB_PIN_DIR_LETTER;
            break;
        }
    }
    s = e;
    pin->numheight = static_cast<u_int16_t>(number_at(s, &pin->odd));
    pin->nameheight = static_cast<u_int16_t>(number_at(s, &pin->odd));
    pin->unit = static_cast<u_int16_t>(number_at(s, &pin->odd));
    pin->convert = static_cast<u_int16_t>(number_at(s, &pin->odd));
    s = skip_blanks(s);
    e = word_end(s);
    if (e == s) return 1;
    pin->etype = *s;
    if (e - s > 1) pin->odd |= KVOR_LIB_PIN_TYPE_WORD;
    s = skip_blanks(e);
    e = word_end(s);
    if (e == s) return 1;
    size_t n = static_cast<size_t>(e - s);
    pin->shape = static_cast<u_int16_t>(s[0] | (n > 1 ? s[1] << 8 : 0));
    if (n > 2) {
        pin->shapetext = dup_span(s, e);
        if (!pin->shapetext) {
            alloc_error(s, e);
            return 0;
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
        // A comment or a line of blanks holds no pin.
        const u_int8_t* k = skip_blanks(b);
        if (*k == 0 || *k == '#') {
            line->buf[0] = 0;
            continue;
        }
        size_t pos = static_cast<size_t>(k - b) + 1;
        if (*k != 'X' || (b[pos] != 0 && b[pos] != ' ')) {
            pos = 0;
            if (kvor_cmp(b, "ENDDRAW", &pos) || kvor_lib_draw_keyword(b) ||
                (kvor_lib_sym_read && kvor_lib_draw_dropped(b)))
                return 1;
            while (kvor_is_blank(b[pos])) pos++;
            kvor_error("Wait KICAD LIB pin, X or ENDRAW, readed {%s}\r\n", text_of(b + pos));
            return 0;
        }
        KVOR_LIB_PIN pin;
        kvor_lib_pin_clear(&pin);
        pin.line = static_cast<u_int32_t>(kvor_read_line_no());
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

namespace {

// The pin line item by item through any line builder.
template <class Line>
void put_pin(Line& out, const KVOR_LIB_PIN* pin, size_t name_len, size_t num_len, size_t shape_len)
{
    out.c('X').c(' ').s(pin->name, name_len).c(' ');
    if (pin->numtext)
        out.s(pin->numtext, num_len);
    else
        out.i(static_cast<int32_t>(pin->num));
    out.c(' ').i(pin->x0).c(' ').i(pin->y0).c(' ').i(pin->length).c(' ');
    out.c(direction_letter[pin->ornt <= KVOR_LIB_PIN_LEFT ? pin->ornt : 0]);
    out.c(' ').i(pin->numheight).c(' ').i(pin->nameheight).c(' ').i(pin->unit).c(' ').i(pin->convert).c(' ');
    if (pin->etype) out.c(static_cast<char>(pin->etype));
    if (pin->shapetext) {
        out.c(' ').s(pin->shapetext, shape_len);
    } else if (pin->shape) {
        out.c(' ').c(static_cast<char>(pin->shape & 0xFF));
        if (pin->shape >> 8) out.c(static_cast<char>(pin->shape >> 8));
    }
    out.c('\n');
}

// KvorOutLine with the string items of the raw builder's form.
struct PinLongLine : KvorOutLine {
    PinLongLine& s(const u_int8_t* text, size_t n)
    {
        bytes(reinterpret_cast<const char*>(text), n);
        return *this;
    }
    PinLongLine& c(char ch)
    {
        KvorOutLine::c(ch);
        return *this;
    }
    PinLongLine& i(long long v)
    {
        KvorOutLine::i(v);
        return *this;
    }
};

} // namespace

int kvor_lib_pin_print(KVOR_LIB_PIN* pin)
{
    if (!pin || !kvor_fo || !pin->name) return 0;
    size_t name_len = kvor_out_len(pin->name);
    size_t num_len = kvor_out_len(pin->numtext);
    size_t shape_len = kvor_out_len(pin->shapetext);
    // Eight numbers, the texts, and at most 18 bytes of keyword, blanks,
    // letters and line end.
    size_t most = name_len + num_len + shape_len + 8 * kvor_out_room_int + 24;
    if (most <= kvor_out_line_max) {
        KvorOutRaw out(most);
        put_pin(out, pin, name_len, num_len, shape_len);
        return out.flush();
    }
    PinLongLine out;
    put_pin(out, pin, name_len, num_len, shape_len);
    return out.flush();
}
