// Component definitions: the reader of DEF ... ENDDEF blocks and the writers
// of the normal form.
#include "kvorlibcomp.h"

#include <cstdlib>
#include <cstring>

#include "kvorrun.h"
#include "kvorcon.h"
#include "kvorlibdraw.h"
#include "kvorlibstr.h"
#include "kvorout.h"

namespace {

// A null string becomes "", so a text that was not set can go to %s and to kvor_outs without a
// check at each call.
const char* txt(const u_int8_t* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// The line's text from position pos on, leading blanks skipped (for messages).
const char* rest(const KVOR_LINE* line, size_t pos)
{
    // A line that has not held anything yet may have no buffer, and the loop below would read
    // through the null pointer.
    if (!line->buf) return "";
    while (kvor_is_blank(line->buf[pos])) pos++;
    return reinterpret_cast<const char*>(line->buf) + pos;
}

// A zero first byte marks the line as used up. The readers here share one KVOR_LINE on that rule:
// a line stays pending until consume clears it, so a reader that does not take it leaves it for
// the next one.
bool line_empty(const KVOR_LINE* line) { return !line->buf || line->buf[0] == 0; }
void consume(KVOR_LINE* line)
{
    // Only the first byte is cleared; the buffer itself and line->len stay as they are.
    if (line->buf) line->buf[0] = 0;
}

// Fills an empty line with the next non-empty one. 1 for a line, 0 at the end
// of the input, -1 when no line can be held (after a message).
int fetch(KVOR_LINE* line)
{
    // A pending line is handed out again instead of being overwritten, so calling fetch twice
    // without consume in between loses no input.
    if (!line_empty(line)) return 1;
    int r = kvor_read_line(line);
    if (r < 0) {
        kvor_error("kvor: no memory for an input line\n");
        return -1;
    }
    return r;
}

// A line of blanks only, or a comment line.
bool skippable(const u_int8_t* t)
{
    // Leading blanks are passed only for the test of a blank line. The '#' must stand in the first
    // column: "  # x" is not skippable.
    size_t p = 0;
    while (kvor_is_blank(t[p])) p++;
    return t[p] == 0 || t[0] == '#';
}

// The next blank-delimited word from *pos: its start and length; *pos moves
// behind it. Length 0 when the line ends.
const u_int8_t* word(const u_int8_t* t, size_t* pos, size_t* len)
{
    // The returned start points into the line and is not NUL-terminated, so callers must use the
    // length. For "DEF  R1 10" from position 3 the word starts at 5 with length 2, and *pos
    // becomes 7.
    size_t p = *pos;
    while (kvor_is_blank(t[p])) p++;
    size_t s = p;
    while (t[p] && !kvor_is_blank(t[p])) p++;
    *pos = p;
    *len = p - s;
    return t + s;
}

// The copy belongs to the caller and goes back through kvor_lib_str_free, or through the release
// function of the record that holds it. Null means that there was no memory.
u_int8_t* dup_n(const u_int8_t* s, size_t n) { return kvor_lib_str_dup(s, n); }

bool word_is(const u_int8_t* w, size_t n, const char* k)
{
    // The lengths are compared first, so "HX" does not match "H" and memcmp stays within the word.
    // An empty word matches none of the letters, which is how a missing item reads as "not set".
    return strlen(k) == n && memcmp(w, k, n) == 0;
}

// A double-quoted string from *pos (at its opening quote): its content up to
// the closing quote, the escapes \" and \\ kept as written. *pos moves behind
// the closing quote. False when the quote does not close.
bool quoted(const u_int8_t* t, size_t* pos, size_t* start, size_t* len)
{
    size_t p = *pos + 1;
    // For the text "a\"b" with its quotes at positions 0 and 5, the content starts at 1, has
    // length 4 with the backslash counted, and *pos becomes 6.
    size_t s = p;
    while (t[p] && t[p] != '"') {
        if (t[p] == '\\' && (t[p + 1] == '"' || t[p + 1] == '\\'))
            p += 2;
        else
            p++;
    }
    // The outputs are set only on success; after a failure *pos still stands at the opening quote.
    if (t[p] != '"') return false;
    *start = s;
    *len = p - s;
    *pos = p + 1;
    return true;
}

// The position of the next non-blank character from pos.
size_t skip(const u_int8_t* t, size_t pos)
{
    while (kvor_is_blank(t[pos])) pos++;
    return pos;
}

int out_str(const u_int8_t* s) { return kvor_outs(txt(s)); }

}  // namespace

// ---- reading -----------------------------------------------------------------

int kvor_lib_alias_read(u_int32_t* alias_used, KVOR_LINE* line)
{
    // Takes the pending line or the next one and adds each word behind ALIAS. The line is not
    // consumed here: definition_read still needs it for its message and consumes it itself. Names
    // added before a failure stay counted in *alias_used. A bare ALIAS line adds nothing and
    // succeeds.
    if (!alias_used || !line) return 0;
    int r = fetch(line);
    if (r < 0) return 0;
    if (r == 0) {
        kvor_error("Error read KICAD LIB component alias\r\n");
        return 0;
    }
    size_t pos = 0;
    if (!kvor_cmp(line->buf, "ALIAS", &pos)) {
        kvor_error("Wait ALIAS, readed {%s}\r\n", rest(line, pos));
        return 0;
    }
    u_int8_t* t = line->buf;
    for (;;) {
        size_t n;
        u_int8_t* w = const_cast<u_int8_t*>(word(t, &pos, &n));
        if (n == 0) return 1;
        // The word is handed over NUL-terminated in place; the byte behind it
        // is put back afterwards.
        u_int8_t keep = w[n];
        // The byte must come back before the next round, since pos already stands on it. In "ALIAS
        // A B" the word A ends at position 7; a NUL left there would end the line for word() and B
        // would be lost.
        w[n] = 0;
        int ok = kvor_lib_alias_add(alias_used, w);
        if (!ok) kvor_error("KICAD LIB alias {%s} ADD error\r\n", txt(w));
        // Restored ahead of the failure return as well, so that the caller's message can show the
        // whole line.
        w[n] = keep;
        if (!ok) return 0;
    }
}

int kvor_lib_fplist_read(u_int32_t* fplist_used, KVOR_LINE* line, u_int32_t* blank_line)
{
    // Reads on until $ENDFPLIST, which it consumes. The first word of a line is the filter and
    // anything behind it on that line is ignored. Input that ends before $ENDFPLIST is an error.
    if (!fplist_used || !line) return 0;
    for (;;) {
        int r = fetch(line);
        if (r < 0) return 0;
        if (r == 0) {
            kvor_error("Error read KICAD LIB footprint filter list, wait $ENDFPLIST\r\n");
            return 0;
        }
        size_t pos = 0;
        if (kvor_cmp(line->buf, "$ENDFPLIST", &pos)) {
            consume(line);
            return 1;
        }
        size_t n;
        u_int8_t* w = const_cast<u_int8_t*>(word(line->buf, &pos, &n));
        // A line of blanks has no word and adds no filter. The number of the first such line goes
        // to *blank_line when the caller passed a pointer that holds 0; definition_read turns it
        // into a refusal mark.
        if (n > 0) {
            u_int8_t keep = w[n];
            w[n] = 0;
            int ok = kvor_lib_fplist_add(fplist_used, w);
            if (!ok) kvor_error("KICAD LIB footprint filter {%s} add error\r\n", txt(w));
            w[n] = keep;
            if (!ok) return 0;
        } else if (blank_line && !*blank_line) {
            *blank_line = static_cast<u_int32_t>(kvor_read_line_no());
        }
        // Without this, fetch would return the same line again and the loop would not end.
        consume(line);
    }
}

namespace {

// One letter of the file format and the code stored for it. The tables serve both directions,
// letter() when reading and letter_of() when writing, so a letter and a code may each occur only
// once in a table.
struct Letter {
    const char* word;
    u_int8_t code;
};
const Letter kOrnt[] = {{"H", 1}, {"V", 2}};
const Letter kVis[] = {{"V", 1}, {"I", 0}};
// The codes start at 1 here and in kOrnt and kVert, which leaves 0 for "no known letter";
// letter_of then falls back to its default.
const Letter kHor[] = {{"L", 1}, {"C", 2}, {"R", 3}};
const Letter kVert[] = {{"B", 1}, {"C", 2}, {"T", 3}};

template <size_t N>
bool letter(const Letter (&table)[N], const u_int8_t* w, size_t n, u_int8_t* code)
{
    // Without a match *code keeps its value, so the caller's preset stands for an unknown letter.
    for (const Letter& l : table)
        if (word_is(w, n, l.word)) {
            *code = l.code;
            return true;
        }
    return false;
}

template <size_t N>
const char* letter_of(const Letter (&table)[N], u_int8_t code, const char* other)
{
    // A code outside the table gives the caller's default: a vertical code of 0, as left by an
    // unknown style word, is written as "B".
    for (const Letter& l : table)
        if (l.code == code) return l.word;
    return other;
}

// The field name: a quoted word at *pos, stored without its quotes.
int field_name(KVOR_LIB_FIELD* field, KVOR_LINE* line, size_t* pos)
{
    size_t s, n;
    if (!quoted(line->buf, pos, &s, &n)) {
        kvor_error("Error read KICAD LIB field name {%s}\r\n", rest(line, 0));
        return 0;
    }
    // The field owns the copy from here on. The failure paths in this reader free nothing;
    // definition_read releases the whole field.
    field->fname = dup_n(line->buf + s, n);
    if (!field->fname) {
        kvor_error("Error KICAD LIB field name {%s} allocate\r\n", rest(line, 0));
        return 0;
    }
    return 1;
}

}  // namespace


int kvor_lib_field_read(u_int32_t* number, KVOR_LIB_FIELD* field, KVOR_LINE* line)
{
    // Reads one F line: number, quoted text, x, y, height, orientation, visibility and the
    // optional items. A missing quoted text or a failed allocation ends the read with 0, while an
    // unknown letter only gives a warning. The line stays pending for the caller to consume.
    if (!number || !field || !line) return 0;
    int r = fetch(line);
    if (r < 0) return 0;
    if (r == 0) {
        kvor_error("Error read KICAD LIB component field\r\n");
        return 0;
    }
    const u_int8_t* t = line->buf;
    if (t[0] != 'F') {
        kvor_error("Wait FIELD, readed {%s}\r\n", rest(line, 0));
        return 0;
    }
    size_t pos = 1;
    int value;
    unsigned char found;
    kvor_int(t, &value, &pos, &found);
    // Without digits behind the F the caller's number stands. definition_read passes 0, so such a
    // line counts as field 0.
    if (found) *number = static_cast<u_int32_t>(value);
    field->num = *number;
    pos = skip(t, pos);
    if (t[pos] != '"') {
        kvor_error("Wait KICAD LIB FIELD text separator '\"', readed {%s}\r\n", rest(line, pos));
        return 0;
    }
    size_t s, n;
    if (!quoted(t, &pos, &s, &n)) {
        kvor_error("Error read KICAD LIB field text {%s}\r\n", rest(line, 0));
        return 0;
    }
    field->name = dup_n(t + s, n);
    if (!field->name) {
        kvor_error("Error KICAD LIB field text {%s} name allocate\r\n", rest(line, 0));
        return 0;
    }
    // The numbers as KiCad reads them, a "+" before the digits their sign
    // (read as no number, it shifted the rest of the line).
    bool got;
    int32_t num = kvor_lib_num(t, &pos, &got);
    if (got) field->x0 = num;
    num = kvor_lib_num(t, &pos, &got);
    if (got) field->y0 = num;
    num = kvor_lib_num(t, &pos, &got);
    if (got) field->height = static_cast<u_int16_t>(num);
    // Taken from the signed number, because the narrowing above hides the sign: a height of -5 is
    // stored as 65531, yet nosize is set. A height that is missing does not set it.
    field->nosize = got && num <= 0;

    // At most one warning is given for a field line, however many of its letters are unknown.
    bool warned = false;
    auto warn = [&](const char* frmt, const u_int8_t* w, size_t len) {
        if (warned) return;
        warned = true;
        // The word is not NUL-terminated and t is read-only, so the message needs a copy. If the
        // copy fails, txt shows an empty text.
        u_int8_t* shown = dup_n(w, len);
        kvor_error(frmt, txt(shown));
        kvor_lib_str_free(shown);
    };
    const u_int8_t* w = word(t, &pos, &n);
    if (n > 0 && !letter(kOrnt, w, n, &field->ornt)) warn("Unknown KICAD LIB field text orientation {%s}\r\n", w, n);
    w = word(t, &pos, &n);
    // A missing or unknown visibility leaves 0, the same code as "I".
    u_int8_t vis = 0;
    if (n > 0 && !letter(kVis, w, n, &vis)) warn("Unknown KICAD LIB field visibility {%s}\r\n", w, n);
    field->vis = static_cast<int8_t>(vis);

    // Optional: horizontal justification, the vertical one with the style
    // letters, and the field name; the name may follow any of them.
    pos = skip(t, pos);
    // The quote is looked for before word() is called, since word() would cut a quoted name at its
    // first blank.
    if (t[pos] == '"') return field_name(field, line, &pos);
    w = word(t, &pos, &n);
    if (n == 0) return 1;
    // just counts the justification items present on the line: 0, 1 for the horizontal one, 2 for
    // both. It is set even when the letter is unknown. put_field writes back as many items, and
    // sym_style uses it to tell a given value from a missing one.
    field->just = 1;
    if (!letter(kHor, w, n, &field->hor)) warn("Unknown KICAD LIB field horizontal justify {%s}\r\n", w, n);
    pos = skip(t, pos);
    if (t[pos] == '"') return field_name(field, line, &pos);
    w = word(t, &pos, &n);
    if (n == 0) return 1;
    field->just = 2;
    // Only the first character is looked up; the second and third are the style letters. "CNN"
    // gives vert 2, italic 'N' and bold 'N', while "BI" gives vert 1 and italic 'I' and leaves
    // bold alone.
    bool known = letter(kVert, w, 1, &field->vert);
    if (known && n >= 2) {
        if (w[1] == 'I' || w[1] == 'N')
            field->italic = w[1];
        else
            known = false;
    }
    if (known && n == 3) {
        if (w[2] == 'B' || w[2] == 'N')
            field->bold = w[2];
        else
            known = false;
    }
    if (n > 3) known = false;
    // The checks above store as they go, so a word that fails late has left parts behind. "TIX"
    // has set vert to 3 and italic to 'I' before the X is rejected; all three are cleared so that
    // no half-read style remains.
    if (!known) {
        field->vert = 0;
        field->italic = field->bold = 0;
        warn("Unknown KICAD LIB field vertical justify {%s}\r\n", w, n);
    }
    pos = skip(t, pos);
    if (t[pos] == '"') return field_name(field, line, &pos);
    return 1;
}

namespace {

// Sets the comp's runs from the used counters at its start and end.
void set_run(u_int32_t start, u_int32_t used, u_int32_t* first, u_int32_t* count)
{
    *count = used - start;
    *first = *count ? start : 0;
}

// The field at index idx is the comp's next further field. The run of
// further fields stays contiguous: a field 0 to 3 read between two further
// fields swaps places with the new one (those are reached by their index).
void further_field(KVOR_LIB_COMP* comp, u_int32_t idx, u_int32_t alias0, u_int32_t alias_end)
{
    // The first further field starts the run wherever it lies in the store, so there is nothing to
    // swap.
    if (comp->fcount == 0) {
        comp->field = idx;
        comp->fcount = 1;
        return;
    }
    // The first index behind the run, where the new field has to be. With a run of 10 to 11, field
    // 0 at 12 and the new field at 13, e is 12: the two entries change places, comp->ref goes from
    // 12 to 13, and the run becomes 10 to 12.
    u_int32_t e = comp->field + comp->fcount;
    if (e != idx) {
        // Whole records are exchanged, so the strings move with their field and each still has one
        // owner.
        KVOR_LIB_FIELD tmp = kvor_lib_field[e];
        kvor_lib_field[e] = kvor_lib_field[idx];
        kvor_lib_field[idx] = tmp;
        u_int32_t* fixed[] = {&comp->ref, &comp->val, &comp->pcb, &comp->diagram};
        for (u_int32_t* f : fixed)
            if (*f == e) *f = idx;
        // Aliases read earlier in this definition hold their own copies of the indices of fields 0
        // to 3. They must follow the move too, or they would point at the further field now at e.
        for (u_int32_t a = alias0; a < alias_end; a++)
            for (u_int32_t& f : kvor_lib_alias[a].fixed)
                if (f == e) f = idx;
    }
    comp->fcount++;
}

// The justification and style of a field as KiCad takes them, from its own
// line and, for a field 0 to 3 that comes again, the earlier one (prev).
void sym_style(KVOR_LIB_FIELD* f, const KVOR_LIB_FIELD* prev)
{
    // Horizontal and vertical justification come from the new line when it gives them, else from
    // prev, else 0. Italic and bold only add up: once an earlier line has set them, an 'N' on a
    // later line does not clear them.
    f->sym_set = 1;
    f->sym_hor = f->just >= 1 ? f->hor : prev ? prev->sym_hor : 0;
    f->sym_vert = f->just >= 2 ? f->vert : prev ? prev->sym_vert : 0;
    f->sym_italic = (f->just >= 2 && f->italic == 'I') || (prev && prev->sym_italic);
    f->sym_bold = (f->just >= 2 && f->bold == 'B') || (prev && prev->sym_bold);
}

// Reads the DEF line's items into comp. 0 after a message.
int def_read(KVOR_LIB_COMP* comp, KVOR_LINE* line, size_t pos)
{
    // Name and reference are required. The items behind them may be missing: a number then keeps
    // the value from kvor_lib_comp_clear, and a letter item reads as not set. Copies already made
    // stay in comp on failure, and definition_read releases them.
    const u_int8_t* t = line->buf;
    size_t n;
    const u_int8_t* w = word(t, &pos, &n);
    if (n == 0) {
        kvor_error("Error read KICAD LIB comp {%s} name\r\n", rest(line, 0));
        return 0;
    }
    comp->name = dup_n(w, n);
    if (!comp->name) {
        // The word is not NUL-terminated, so the precision bounds the output, to 200 bytes at
        // most.
        kvor_error("KICAD LIB comp name {%.*s} allocation error\r\n", static_cast<int>(n > 200 ? 200 : n),
                   reinterpret_cast<const char*>(w));
        return 0;
    }
    w = word(t, &pos, &n);
    if (n == 0) {
        kvor_error("Error read KICAD LIB comp {%s} reference\r\n", rest(line, 0));
        return 0;
    }
    comp->reference = dup_n(w, n);
    if (!comp->reference) {
        kvor_error("KICAD LIB comp reference {%.*s} allocation error\r\n", static_cast<int>(n > 200 ? 200 : n),
                   reinterpret_cast<const char*>(w));
        return 0;
    }
    int value;
    unsigned char found;
    kvor_int(t, &value, &pos, &found);
    if (found) comp->unused = static_cast<u_int8_t>(value);
    kvor_int(t, &value, &pos, &found);
    if (found) comp->offset = value;
    w = word(t, &pos, &n);
    comp->pinnumvis = word_is(w, n, "Y");
    w = word(t, &pos, &n);
    comp->pinnamvis = word_is(w, n, "Y");
    kvor_int(t, &value, &pos, &found);
    if (found) comp->units = static_cast<u_int16_t>(value);
    // Tested on the signed value, since the 16-bit units would show -1 as 65535. Reading goes on;
    // the mark stays with the comp, and definition_read adds the line number.
    if (found && value < 0) comp->refuse = KVOR_LIB_REFUSE_UNITS;
    w = word(t, &pos, &n);
    // 2 for F, 1 for L and 0 for anything else or nothing; kvor_lib_comp_print maps the codes back
    // to "F", "L" and "0".
    comp->unitlock = word_is(w, n, "F") ? 2 : word_is(w, n, "L") ? 1 : 0;
    w = word(t, &pos, &n);
    comp->power = word_is(w, n, "P");
    return 1;
}

// The addresses of the caller's counters, bundled for the helpers below. An append is therefore
// visible to the caller at once, even if the definition fails later.
struct Used {
    u_int32_t *comp, *alias, *field, *draw, *poly, *rect, *ring, *arc, *text, *pin, *fplist;
};

// The drawing section from its first line on (a graphic element, an X line or
// ENDDRAW), up to and with ENDDRAW. 0 after the messages.
int drawing_read(const Used& u, KVOR_LINE* line)
{
    // Graphic elements and pins may come mixed: after a pin the loop goes back to
    // kvor_lib_draw_read, which leaves a line it does not take pending in line for the tests here.
    for (;;) {
        if (!kvor_lib_draw_read(u.draw, u.poly, u.rect, u.ring, u.arc, u.text, line)) {
            kvor_error("KICAD LIB field pin draw read error\r\n");
            return 0;
        }
        size_t pos = 0;
        if (kvor_cmp(line->buf, "X", &pos)) {
            // Nothing here consumes the X line, so kvor_lib_pin_read has to use it up for the loop
            // to move on.
            if (!kvor_lib_pin_read(u.pin, line)) {
                kvor_error("KICAD LIB field pin read error\r\n");
                return 0;
            }
            continue;
        }
        pos = 0;
        if (kvor_cmp(line->buf, "ENDDRAW", &pos)) {
            consume(line);
            return 1;
        }
        kvor_error("KICAD LIB draw element unknown type, wait P or S or C or To or T or X or ENDRAW, readed {%s}\r\n",
                   rest(line, 0));
        kvor_error("KICAD LIB field pin draw read error\r\n");
        return 0;
    }
}

// One definition from its first line on. 0 after the messages; the comp's
// strings are then released (what its lines appended stays in the stores).
int definition_read(const Used& u, KVOR_LINE* line)
{
    KVOR_LIB_COMP comp;
    kvor_lib_comp_clear(&comp);
    // The store sizes before this definition. Definitions are read one at a time, so what is
    // appended until ENDDEF is one contiguous run for each store: with 5 aliases before and 8
    // after, set_run gives first 5 and count 3.
    u_int32_t alias0 = *u.alias, draw0 = *u.draw, pin0 = *u.pin, fplist0 = *u.fplist;
    size_t pos = 0;
    if (!kvor_cmp(line->buf, "DEF", &pos)) {
        // Such a line would start a definition without a name, which is
        // never written: what follows it up to ENDDEF would be lost.
        kvor_error("Wait DEF, readed {%s}\r\n", rest(line, 0));
        return 0;
    }
    if (!def_read(&comp, line, pos)) {
        kvor_lib_comp_release(&comp);
        return 0;
    }
    // Must be taken before the next fetch, while the DEF line is still the last one read.
    comp.line = static_cast<u_int32_t>(kvor_read_line_no());
    if (comp.refuse) comp.refuse_line = comp.line;
    consume(line);
    for (;;) {
        int r = fetch(line);
        // For a negative result fetch has already given its message; only the end of the input
        // before ENDDEF needs one here.
        if (r <= 0) {
            if (r == 0) kvor_error("KICAD LIB component comp element read error\r\n");
            break;
        }
        const u_int8_t* t = line->buf;
        pos = 0;
        if (skippable(t) || kvor_cmp(t, "Ti", &pos)) {
            consume(line);
            continue;
        }
        pos = 0;
        if (kvor_cmp(t, "ALIAS", &pos)) {
            if (kvor_lib_sym_read && kvor_is_blank(t[0]))
                kvor_error("kvor: %s:%lu: warning: an ALIAS line that begins with a blank, which KiCad's upgrade "
                           "ignores, is kept: {%.200s}\n",
                           kvor_lib_input_name(), kvor_read_line_no(), rest(line, 0));
            // The aliases of this line alone are filled in below; those of earlier ALIAS lines
            // keep what they were given.
            u_int32_t first = *u.alias;
            if (!kvor_lib_alias_read(u.alias, line)) {
                kvor_error("Error read KICAD LIB alias {%s}\r\n", rest(line, pos));
                break;
            }
            for (u_int32_t a = first; a < *u.alias; a++) {
                KVOR_LIB_ALIAS* al = &kvor_lib_alias[a];
                al->line = static_cast<u_int32_t>(kvor_read_line_no());
                // A snapshot of fields 0 to 3 as read so far. A field that comes after the ALIAS
                // line changes comp but not these aliases, except when further_field moves an
                // entry and corrects the index.
                al->fixed[0] = comp.ref;
                al->fixed[1] = comp.val;
                al->fixed[2] = comp.pcb;
                al->fixed[3] = comp.diagram;
            }
            consume(line);
            continue;
        }
        // Applies only with kvor_lib_sym_read set. Without it the line is not shifted, matches
        // none of the tests below, and ends the definition with the message at the end of the
        // loop.
        if (kvor_lib_sym_read && kvor_is_blank(t[0]) && t[skip(t, 0)] == 'F') {
            size_t b = skip(t, 0);
            kvor_error("kvor: %s:%lu: warning: a field line that begins with a blank, which KiCad's upgrade "
                       "ignores, is kept as a field: {%.200s}\n",
                       kvor_lib_input_name(), kvor_read_line_no(), rest(line, 0));
            // The extra byte takes the terminating NUL along. For "  F1" with length 4 and b 2,
            // three bytes move and the length becomes 2. The field reader needs the F in the first
            // column.
            memmove(line->buf, line->buf + b, line->len - b + 1);
            line->len -= b;
            t = line->buf;
        }
        if (t[0] == 'F') {
            KVOR_LIB_FIELD field;
            kvor_lib_field_clear(&field);
            u_int32_t number = 0;
            if (!kvor_lib_field_read(&number, &field, line)) {
                kvor_error("KICAD LIB field read error {%s}\r\n", rest(line, 0));
                kvor_lib_field_release(&field);
                break;
            }
            // Fields 0 to 3 have a slot of their own in comp; other numbers get a null slot and
            // join the run of further fields.
            u_int32_t* slot = number == 0 ? &comp.ref : number == 1 ? &comp.val : number == 2 ? &comp.pcb
                              : number == 3 ? &comp.diagram : nullptr;
            // Must come before the slot is set to the new index, since it still leads to the
            // earlier field with the same number.
            sym_style(&field, slot && *slot != KVOR_LIB_NONE ? &kvor_lib_field[*slot] : nullptr);
            u_int32_t idx = *u.field;
            if (!kvor_lib_field_add(u.field, &field)) {
                kvor_error("KICAD LIB field add error\r\n");
                // The store has not taken the field over, so its strings are still ours to
                // release.
                kvor_lib_field_release(&field);
                break;
            }
            // When a field 0 to 3 comes again, the later one wins for comp. The earlier entry
            // stays in the store, and aliases read before still refer to it.
            if (slot) *slot = idx;
            else further_field(&comp, idx, alias0, *u.alias);
            consume(line);
            continue;
        }
        pos = 0;
        if (kvor_cmp(t, "$FPLIST", &pos)) {
            consume(line);
            u_int32_t blank = 0;
            if (!kvor_lib_fplist_read(u.fplist, line, &blank)) break;
            // The first reason to refuse is kept, so a mark from the DEF line is not replaced by
            // one from the filter list.
            if (blank && !comp.refuse) {
                comp.refuse = KVOR_LIB_REFUSE_FPLIST;
                comp.refuse_line = blank;
            }
            continue;
        }
        pos = 0;
        if (kvor_cmp(t, "DRAW", &pos)) {
            consume(line);
            if (!drawing_read(u, line)) break;
            continue;
        }
        pos = 0;
        // A pin line without a DRAW before it opens the drawing section itself. It is not
        // consumed, because drawing_read has to read it as a pin.
        if (kvor_cmp(t, "X", &pos)) {
            if (!drawing_read(u, line)) break;
            continue;
        }
        pos = 0;
        // An ENDDRAW with no open section is skipped; the one that ends a section has been
        // consumed by drawing_read.
        if (kvor_cmp(t, "ENDDRAW", &pos)) {
            consume(line);
            continue;
        }
        pos = 0;
        if (kvor_cmp(t, "ENDDEF", &pos)) {
            // The further fields need no set_run, as further_field has kept comp.field and
            // comp.fcount up to date.
            set_run(alias0, *u.alias, &comp.alias, &comp.alcount);
            set_run(draw0, *u.draw, &comp.draw, &comp.dcount);
            set_run(pin0, *u.pin, &comp.pin, &comp.pcount);
            set_run(fplist0, *u.fplist, &comp.fplist, &comp.flcount);
            if (!kvor_lib_comp_add(u.comp, &comp)) {
                kvor_error("KICAD LIB comp add error\r\n");
                break;
            }
            consume(line);
            // Returns without releasing comp, since its strings now belong to the stored record.
            // The paths that break out of the loop still own them and release them below.
            return 1;
        }
        kvor_error("Wait KICAD LIB comp, X or ENDRAW, readed {%s}\r\n", rest(line, 0));
        break;
    }
    kvor_lib_comp_release(&comp);
    return 0;
}

}  // namespace

int kvor_lib_comp_read(u_int32_t* comp_used, u_int32_t* alias_used, u_int32_t* field_used,
                       u_int32_t* draw_used, u_int32_t* poly_used, u_int32_t* rect_used,
                       u_int32_t* ring_used, u_int32_t* arc_used, u_int32_t* text_used,
                       u_int32_t* pin_used, u_int32_t* fplist_used, KVOR_LINE* line)
{
    // Reads definitions until the input ends, which is the success case. On failure it stops at
    // once; the definitions completed before remain counted in *comp_used. A line already pending
    // in line is read first.
    if (!comp_used || !alias_used || !field_used || !draw_used || !poly_used || !rect_used || !ring_used ||
        !arc_used || !text_used || !pin_used || !fplist_used || !line)
        return 0;
    // The initialisers go by position, so their order must match the members of Used; all have the
    // same type and the compiler would not notice a swap.
    Used u{comp_used, alias_used, field_used, draw_used, poly_used, rect_used,
           ring_used, arc_used, text_used, pin_used, fplist_used};
    for (;;) {
        int r = fetch(line);
        if (r < 0) return 0;
        if (r == 0) return 1;
        if (skippable(line->buf)) {
            consume(line);
            continue;
        }
        if (!definition_read(u, line)) return 0;
    }
}

// ---- writing -----------------------------------------------------------------

int kvor_lib_alias_print(KVOR_LIB_ALIAS* first, u_int32_t count)
{
    // Writes one line, such as "ALIAS A B", and passes over entries without a name.
    if (!first || !kvor_fo) return 0;
    kvor_outs("ALIAS");
    for (u_int32_t i = 0; i < count; i++)
        if (first[i].name) {
            kvor_outc(' ');
            out_str(first[i].name);
        }
    return kvor_outc('\n');
}

int kvor_lib_fplist_print(KVOR_LIB_FPLIST* first, u_int32_t count)
{
    // Writes one filter to a line with a blank before it, the form kvor_lib_fplist_read takes
    // back.
    if (!first || !kvor_fo) return 0;
    kvor_outs("$FPLIST\n");
    for (u_int32_t i = 0; i < count; i++)
        if (first[i].name) {
            kvor_outc(' ');
            out_str(first[i].name);
            kvor_outc('\n');
        }
    return kvor_outs("$ENDFPLIST\n");
}

namespace {

// The field line item by item through any line builder.
template <class Line>
void put_field(Line& out, u_int32_t number, const KVOR_LIB_FIELD* field, size_t name_len, size_t fname_len)
{
    // With number 0, text R, position 0 50, height 60, codes 1 for orientation, visibility and
    // hor, 2 for vert and just, and 'N' for both styles, the line is: F0 "R" 0 50 60 H V L CNN
    out.c('F').i(number).c(' ').c('"').s(field->name, name_len).c('"').c(' ');
    out.i(field->x0).c(' ').i(field->y0).c(' ').i(field->height).c(' ');
    out.s(letter_of(kOrnt, field->ornt, "H"));
    out.s(field->vis > 0 ? " V" : " I");
    if (field->just >= 1) out.c(' ').s(letter_of(kHor, field->hor, "L"));
    if (field->just >= 2) {
        out.c(' ').s(letter_of(kVert, field->vert, "B"));
        if (field->italic) out.c(static_cast<char>(field->italic));
        // Bold is written only behind an italic letter, because the reader takes the second
        // character of the word as italic; a bold letter alone would come back in the wrong place.
        if (field->italic && field->bold) out.c(static_cast<char>(field->bold));
    }
    if (field->fname && field->fname[0]) {
        // The name goes out as it was read, with its escapes still in it, so it needs no new
        // quoting.
        out.c(' ').c('"').s(field->fname, fname_len).c('"');
    } else if (field->num >= 4 && number >= 4 && field->num != number) {
        // A further field without a name is called "Field" and its number;
        // renumbered, it keeps the name it had.
        out.s(" \"Field").i(field->num).c('"');
    } else if (field->fname) {
        // A name that was given as "" is written as "", which keeps it apart from a field that had
        // no name at all.
        out.s(" \"\"");
    }
    out.c('\n');
}

// KvorOutLine with the counted text items of the raw builder's form.
struct FieldLongLine : KvorOutLine {
    // An s() declared here hides the ones of the base, so the plain text form is declared again
    // below. The methods return FieldLongLine& so that the counted form stays reachable in the
    // middle of a chain in put_field.
    FieldLongLine& s(const u_int8_t* text, size_t n)
    {
        if (text) bytes(reinterpret_cast<const char*>(text), n);
        return *this;
    }
    FieldLongLine& s(const char* text)
    {
        KvorOutLine::s(text);
        return *this;
    }
    FieldLongLine& c(char ch)
    {
        KvorOutLine::c(ch);
        return *this;
    }
    FieldLongLine& i(long long v)
    {
        KvorOutLine::i(v);
        return *this;
    }
};

}  // namespace

int kvor_lib_field_print(u_int32_t number, KVOR_LIB_FIELD* field)
{
    if (!field || !kvor_fo) return 0;
    size_t name_len = kvor_out_len(field->name);
    size_t fname_len = kvor_out_len(field->fname);
    // Five numbers, the two texts, and at most 32 bytes of letters, quotes,
    // blanks and the line end.
    size_t most = name_len + fname_len + 5 * kvor_out_room_int + 40;
    // most is an upper bound, so the raw builder gets enough room up front. Longer lines go
    // through the other builder; both run the same put_field and so give the same text.
    if (most <= kvor_out_line_max) {
        KvorOutRaw out(most);
        put_field(out, number, field, name_len, fname_len);
        return out.flush();
    }
    FieldLongLine out;
    put_field(out, number, field, name_len, fname_len);
    return out.flush();
}

namespace {

// Writes the field at index idx under number; the messages name the field.
// Returns 0 when it was left out or not written.
int field_out(KVOR_LIB_COMP* comp, u_int32_t idx, u_int32_t number, bool* flag, const char* range_msg,
              const char* print_msg)
{
    const char* name = txt(comp->name);
    // The index is checked before the store is touched. flag is shared by the whole component: the
    // first problem gives a message, later ones are left out silently, and the component still
    // counts as failed.
    if (idx >= kvor_lib_field_count) {
        if (!*flag) kvor_error(range_msg, name, static_cast<int>(idx), static_cast<int>(kvor_lib_field_count));
        *flag = true;
        return 0;
    }
    if (!kvor_lib_field_print(number, &kvor_lib_field[idx])) {
        if (!*flag) kvor_error(print_msg, name);
        *flag = true;
        return 0;
    }
    return 1;
}

}  // namespace

int kvor_lib_comp_print(KVOR_LIB_COMP* comp)
{
    if (!comp || !kvor_fo || !comp->name) return 0;
    const char* name = txt(comp->name);
    bool flag = false;  // an element was left out; only the first is reported

    size_t name_len = kvor_out_len(comp->name);
    size_t ref_len = kvor_out_len(comp->reference);
    // The comment block and the DEF line: the name twice, the reference,
    // three numbers and at most 32 further bytes.
    size_t most = 2 * name_len + ref_len + 3 * kvor_out_room_int + 32;
    // Both branches must put out the same bytes; a change to one belongs in the other too. An
    // example of the last line is "DEF R R 0 40 N Y 1 F N": name, reference, unused, offset, pin
    // number and pin name visibility, units, unit lock, power.
    if (most <= kvor_out_line_max) {
        KvorOutRaw out(most);
        out.s("#\n# ").s(comp->name, name_len).s("\n#\nDEF ").s(comp->name, name_len).c(' ');
        out.s(comp->reference, ref_len).c(' ').i(comp->unused).c(' ').i(comp->offset);
        out.s(comp->pinnumvis ? " Y" : " N").s(comp->pinnamvis ? " Y " : " N ").i(comp->units);
        out.s(comp->unitlock == 1 ? " L" : comp->unitlock == 0 ? " 0" : " F").s(comp->power ? " P\n" : " N\n");
        out.flush();
    } else {
        kvor_outs("#\n# ");
        kvor_outs(name);
        kvor_outs("\n#\nDEF ");
        kvor_outs(name);
        kvor_outc(' ');
        out_str(comp->reference);
        kvor_outc(' ');
        kvor_out_int(comp->unused);
        kvor_outc(' ');
        kvor_out_int(comp->offset);
        kvor_outs(comp->pinnumvis ? " Y" : " N");
        kvor_outs(comp->pinnamvis ? " Y " : " N ");
        kvor_out_int(comp->units);
        kvor_outs(comp->unitlock == 1 ? " L" : comp->unitlock == 0 ? " 0" : " F");
        kvor_outs(comp->power ? " P\n" : " N\n");
    }

    // KVOR_LIB_NONE means that the definition had no such field, which is not an error and leaves
    // the line out.
    if (comp->ref != KVOR_LIB_NONE)
        field_out(comp, comp->ref, 0, &flag,
                  "KICAD LIB component {%s} reference field {%d}out of field buffer error, field buffer items count {%d}\r\n",
                  "KICAD LIB component {%s} reference field print error,out of buffer\r\n");
    if (comp->val != KVOR_LIB_NONE)
        field_out(comp, comp->val, 1, &flag,
                  "KICAD LIB component {%s} value field {%d} out of field buffer,buffes items count {%d}\r\n",
                  "KICAD LIB component {%s} value field print error\r\n");
    if (comp->pcb != KVOR_LIB_NONE)
        field_out(comp, comp->pcb, 2, &flag,
                  "KICAD LIB component {%s} pcb footprint field {%d} out of field buffer,buffes items count {%d}\r\n",
                  "KICAD LIB component {%s} pcb footprint field print error\r\n");
    if (comp->diagram != KVOR_LIB_NONE)
        field_out(comp, comp->diagram, 3, &flag,
                  "KICAD LIB component {%s} diagram field {%d} out of field buffer,buffes items count {%d}\r\n",
                  "KICAD LIB component {%s} diagram field print error\r\n");
    // Further fields are numbered anew from 4 in the order of the run. A field read as F7 that
    // comes first is written as F4, and put_field adds "Field7" if it has no name.
    for (u_int32_t i = 0; i < comp->fcount; i++)
        field_out(comp, comp->field + i, i + 4, &flag,
                  "KICAD LIB component {%s} field {%d} out of field buffer,buffes items count {%d}\r\n",
                  "KICAD LIB component {%s} field print error\r\n");

    if (comp->alcount) {
        // The second test catches a sum that wraps in 32 bits: alias 4294967295 with count 2 has a
        // last index of 0, which passes the first test, but the sum 1 is less than alias.
        if (comp->alias + comp->alcount - 1 >= kvor_lib_alias_count || comp->alias + comp->alcount < comp->alias) {
            kvor_error("Out of alias buffer error, component name {%s},alis number {%d},alis count {%d},alias buffer size {%d}\r\n",
                       name, static_cast<int>(comp->alias), static_cast<int>(comp->alcount),
                       static_cast<int>(kvor_lib_alias_count));
            return 0;
        }
        if (!kvor_lib_alias_print(&kvor_lib_alias[comp->alias], comp->alcount)) {
            if (!flag) kvor_error("Aliaces print error, component name {%s}\r\n", name);
            flag = true;
        }
    }

    if (comp->flcount) {
        if (comp->fplist + comp->flcount - 1 >= kvor_lib_fplist_count || comp->fplist + comp->flcount < comp->fplist) {
            if (!flag)
                kvor_error("KICAD LIB footprint filters out of buffer error, component name {%s},filter number {%d},filter count {%d},filter buffer size {%d}\r\n",
                           name, static_cast<int>(comp->fplist), static_cast<int>(comp->flcount),
                           static_cast<int>(kvor_lib_fplist_count));
            flag = true;
        } else if (!kvor_lib_fplist_print(&kvor_lib_fplist[comp->fplist], comp->flcount)) {
            if (!flag) kvor_error("KICAD LIB footprint filters print error, component name {%s}\r\n", name);
            flag = true;
        }
    }

    // A component with neither graphics nor pins gets no DRAW section.
    if (comp->dcount || comp->pcount) {
        kvor_outs("DRAW\n");
        // Each index is checked on its own, so one bad element does not drop the others. The loop
        // ends early once the output has failed.
        for (u_int32_t i = 0; i < comp->dcount && kvor_out_ok(); i++) {
            u_int32_t idx = comp->draw + i;
            if (idx >= kvor_lib_draw_count) {
                if (!flag)
                    kvor_error("KICAD LIB draw out of buffer error, component name {%s},draw item number {%d}, draw item buffer count {%d}\r\n",
                               name, static_cast<int>(idx), static_cast<int>(kvor_lib_draw_count));
                flag = true;
            } else if (!kvor_lib_draw_print(&kvor_lib_draw[idx])) {
                if (!flag)
                    kvor_error("KICAD LIB draw element print error, component name {%s},draw element number {%d}\r\n",
                               name, static_cast<int>(idx));
                flag = true;
            }
        }
        // Pins come after all graphic elements, whatever their order was in the input.
        for (u_int32_t i = 0; i < comp->pcount && kvor_out_ok(); i++) {
            u_int32_t idx = comp->pin + i;
            if (idx >= kvor_lib_pin_count) {
                if (!flag)
                    kvor_error("KICAD LIB pin out of buffer error, component name {%s},pin number {%d}, pin buffer count {%d}\r\n",
                               name, static_cast<int>(idx), static_cast<int>(kvor_lib_pin_count));
                flag = true;
            } else if (!kvor_lib_pin_print(&kvor_lib_pin[idx])) {
                if (!flag)
                    kvor_error("KICAD LIB pin print error, component name {%s},pin number {%d}\r\n", name,
                               static_cast<int>(idx));
                flag = true;
            }
        }
        kvor_outs("ENDDRAW\n");
    }
    kvor_outs("ENDDEF\n");
    // A definition written with an element left out is not a success.
    return kvor_out_ok() && !flag;
}

// skip is the index of a component to leave out; a value not below kvor_lib_comp_count leaves out
// none.
int kvor_lib_comps_write(u_int32_t skip, int end)
{
    if (!kvor_fo) return 0;
    int rvl = 1;
    for (u_int32_t i = 0; i < kvor_lib_comp_count && kvor_out_ok(); i++) {
        if (i == skip) continue;
        // A component that fails does not stop the ones after it; the result only remembers that
        // something went wrong.
        if (!kvor_lib_comp_print(&kvor_lib_comp[i])) rvl = 0;
    }
    // With end 0 the closing comment is not written, so the caller can put more components behind
    // these and call kvor_lib_end_print itself.
    if (end && !kvor_lib_end_print()) rvl = 0;
    return rvl;
}

int kvor_lib_comps_print(u_int32_t skip) { return kvor_lib_comps_write(skip, 1); }

int kvor_lib_end_print() { return kvor_outs("#\n#End Library\n"); }
