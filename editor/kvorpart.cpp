// kvor_lib_part: the component dialogue, the pin dialogue, the body and
// fields of the generated component, and the write-back of the library.
#include "kvorpart.h"

#include <cstring>
#include <string>
#include <vector>

#include "kvorrun.h"
#include "kvorcon.h"
#include "kvorio.h"
#include "kvorkey.h"
#include "kvorlib.h"
#include "kvorlibcomp.h"
#include "kvorlibdraw.h"
#include "kvorlibhdr.h"
#include "kvorstore.h"
#include "kvorsym.h"

namespace {

// Text size of every pin number, pin name and field of a generated component.
const u_int16_t kvor_part_text = 60;

// The state of one dialogue: the used counters of the eleven stores, the
// answer buffer and the result flag.
struct KVOR_PART_RUN {
    u_int32_t cnum, alnum, flnum, drnum, plnum, rcnum, rngnum, arnum, txnum, pnnum, fpnum;
    char ans[64];
    int rvl;
    KVOR_LINE line;
};

void kvor_part_counts_take(KVOR_PART_RUN& r)
{
    r.cnum = kvor_lib_comp_count;
    r.alnum = kvor_lib_alias_count;
    r.flnum = kvor_lib_field_count;
    r.drnum = kvor_lib_draw_count;
    r.plnum = kvor_lib_poly_count;
    r.rcnum = kvor_lib_rect_count;
    r.rngnum = kvor_lib_ring_count;
    r.arnum = kvor_lib_arc_count;
    r.txnum = kvor_lib_text_count;
    r.pnnum = kvor_lib_pin_count;
    r.fpnum = kvor_lib_fplist_count;
}

void kvor_part_counts_back(const KVOR_PART_RUN& r)
{
    kvor_lib_comp_count = r.cnum;
    kvor_lib_alias_count = r.alnum;
    kvor_lib_field_count = r.flnum;
    kvor_lib_draw_count = r.drnum;
    kvor_lib_poly_count = r.plnum;
    kvor_lib_rect_count = r.rcnum;
    kvor_lib_ring_count = r.rngnum;
    kvor_lib_arc_count = r.arnum;
    kvor_lib_text_count = r.txnum;
    kvor_lib_pin_count = r.pnnum;
    kvor_lib_fplist_count = r.fpnum;
}

// Ends the run: the stores hold what was added, and all of it is released.
int kvor_part_end(KVOR_PART_RUN& r, int result)
{
    kvor_part_counts_back(r);
    kvor_lib_free();
    kvor_line_free(&r.line);
    return result;
}

// Reads one answer into the emptied buffer; true when something was typed.
// A failed read counts as an empty answer.
bool kvor_part_ask(KVOR_PART_RUN& r)
{
    r.ans[0] = 0;
    kvor_select(r.ans, sizeof r.ans, 1, 1);
    return r.ans[0] != 0;
}

// Asks a number question (prompt prints it with its default) until the
// answer is empty (false) or a typed number within lo to hi (true, *v).
template <class Prompt>
bool kvor_part_ask_number(KVOR_PART_RUN& r, const char* what, long lo, long hi, Prompt prompt, long* v)
{
    for (;;) {
        prompt();
        if (!kvor_part_ask(r)) return false;
        long n = kvor_part_number(r.ans);
        if (n >= lo && n <= hi) {
            *v = n;
            return true;
        }
        kvor_error("%s {%s} out of range %ld to %ld\r\n", what, r.ans, lo, hi);
    }
}

const char* kvor_part_str(const u_int8_t* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

u_int32_t kvor_part_len(const u_int8_t* s) { return s ? static_cast<u_int32_t>(strlen(kvor_part_str(s))) : 0; }

u_int8_t* kvor_part_dup(const char* s) { return kvor_strdup(reinterpret_cast<const u_int8_t*>(s)); }

// The properties: name, reference, offset, display flags, units, unit lock,
// power. old is the existing component or null.
void kvor_part_properties(KVOR_PART_RUN& r, const KVOR_LIB_COMP* old, KVOR_LIB_COMP& comp)
{
    const char* part = reinterpret_cast<const char*>(kvor_part);

    kvor_printf("Name [%s] ", part);
    const char* name = kvor_part_ask(r) ? r.ans : part;
    comp.name = kvor_part_dup(name);
    if (!comp.name) {
        if (r.rvl) kvor_error("Component name {%s} allocation error\r\n", name);
        r.rvl = 0;
    }

    const char* oldref = old && old->reference ? kvor_part_str(old->reference) : "U";
    kvor_printf("Reference ");
    kvor_printf("[%s] ", oldref);
    const char* ref = kvor_part_ask(r) ? r.ans : oldref;
    comp.reference = kvor_part_dup(ref);
    if (!comp.reference) {
        if (r.rvl) kvor_error("Component reference {%s} allocation error\r\n", ref);
        r.rvl = 0;
    }

    long v;
    comp.offset = old ? old->offset : 100;
    if (kvor_part_ask_number(
            r, "Text offset", 0, KVOR_PART_OFFSET_MAX,
            [&] {
                kvor_printf("Text offset ");
                kvor_printf("[%d] ", old ? old->offset : 100);
            },
            &v))
        comp.offset = static_cast<int32_t>(v);

    kvor_printf("Display pin number ");
    kvor_printf("%s", !old || old->pinnumvis ? "[Y]/n " : "y/[N] ");
    comp.pinnumvis = kvor_part_ask(r) ? static_cast<u_int8_t>(kvor_part_yes(r.ans)) : old ? old->pinnumvis : 1;

    kvor_printf("Display pin name ");
    kvor_printf("%s", !old || old->pinnamvis ? "[Y]/n " : "y/[N] ");
    comp.pinnamvis = kvor_part_ask(r) ? static_cast<u_int8_t>(kvor_part_yes(r.ans)) : old ? old->pinnamvis : 1;

    comp.units = old ? old->units : 1;
    if (kvor_part_ask_number(
            r, "Unit count", 0, KVOR_PART_UNITS_MAX,
            [&] {
                kvor_printf("Unit count ");
                kvor_printf("[%d] ", old ? old->units : 1);
            },
            &v))
        comp.units = static_cast<u_int16_t>(v);

    kvor_printf("Unit can't be swapped ");
    kvor_printf("%s", old && old->unitlock != 0 && old->unitlock != 2 ? "[Y]/n " : "[N]/y ");
    comp.unitlock = kvor_part_ask(r) ? static_cast<u_int8_t>(kvor_part_yes(r.ans)) : old ? old->unitlock : 0;

    kvor_printf("Power component ");
    kvor_printf("%s", !old ? "[N]/y " : old->power ? "[Y]/n " : "y/[N] ");
    comp.power = kvor_part_ask(r) ? static_cast<u_int8_t>(kvor_part_yes(r.ans)) : old ? old->power : 0;
}

// The aliases: the existing ones are offered one after the other; the list
// ends with an empty answer once none is offered.
void kvor_part_aliases(KVOR_PART_RUN& r, const KVOR_LIB_COMP* old, KVOR_LIB_COMP& comp)
{
    comp.alias = r.alnum;
    comp.alcount = 0;
    for (u_int32_t i = 0;; i++) {
        kvor_printf("Alias,");
        u_int8_t* offered = nullptr;
        if (old && i < old->alcount) {
            u_int32_t at = old->alias + i;
            if (at < r.alnum && kvor_lib_alias[at].name) {
                offered = kvor_lib_alias[at].name;
                if (i > 0) kvor_printf(",");
                kvor_printf("[%s]", kvor_part_str(offered));
            }
            kvor_printf(".");
        }
        kvor_printf("Enter to terminate ");
        u_int8_t* name = kvor_part_ask(r) ? reinterpret_cast<u_int8_t*>(r.ans) : offered;
        if (!name) break;
        if (!kvor_lib_alias_add(&r.alnum, name) && r.rvl) {
            kvor_error("Component alias {%s} add error\r\n", kvor_part_str(name));
            r.rvl = 0;
            break;
        }
    }
    comp.alcount = r.alnum - comp.alias;
}

// The index of the existing component's pin with number num, or KVOR_LIB_NONE.
// Pins whose number is not a plain decimal never match a typed number.
u_int32_t kvor_part_old_pin(const KVOR_PART_RUN& r, const KVOR_LIB_COMP* old, u_int32_t num)
{
    if (!old) return KVOR_LIB_NONE;
    for (u_int32_t j = 0; j < old->pcount; j++) {
        u_int32_t at = old->pin + j;
        if (at >= r.pnnum) continue;
        if (kvor_lib_pin[at].num == num && !kvor_lib_pin[at].numtext) return at;
    }
    return KVOR_LIB_NONE;
}

// One bracketed option of a question: "[X]" for the default, "X" otherwise.
std::string kvor_part_option(const char* word, bool dflt) { return dflt ? std::string("[") + word + "]" : word; }

void kvor_part_etype_ask(KVOR_PART_RUN& r, const KVOR_LIB_PIN* oldpin, KVOR_LIB_PIN& pin)
{
    static const char letters[10] = {'I', 'O', 'B', 'T', 'P', 'U', 'W', 'w', 'C', 'E'};
    char dflt = oldpin && kvor_part_etype_known(oldpin->etype) ? static_cast<char>(oldpin->etype) : 'I';
    std::string o[10];
    for (int i = 0; i < 10; i++) {
        char w[2] = {letters[i], 0};
        o[i] = kvor_part_option(w, letters[i] == dflt);
    }
    kvor_printf("Pin etype %s-Input,%s-Output,%s-Bibidirectional,%s-Tristate,%s-Passive,\r\n%s-Unspec,%s-power "
                "in,%s-power out,%s-open collector,%s-open emitor ",
                o[0].c_str(), o[1].c_str(), o[2].c_str(), o[3].c_str(), o[4].c_str(), o[5].c_str(), o[6].c_str(),
                o[7].c_str(), o[8].c_str(), o[9].c_str());
    if (kvor_part_ask(r))
        pin.etype = kvor_part_etype(r.ans);
    else
        pin.etype = oldpin ? oldpin->etype : 'I';
}

// The shape; an empty answer keeps the existing pin's shape whole.
// Returns 0 when the kept shape word cannot be copied.
int kvor_part_shape_ask(KVOR_PART_RUN& r, const KVOR_LIB_PIN* oldpin, KVOR_LIB_PIN& pin)
{
    static const char* const words[7] = {"L", "I", "C", "IC", "LI", "LC", "V"};
    const char* dflt = oldpin ? kvor_part_shape_word(oldpin->shape) : "L";
    std::string o[7];
    for (int i = 0; i < 7; i++) o[i] = kvor_part_option(words[i], strcmp(words[i], dflt) == 0);
    kvor_printf("Pin shape %s-Line,%s-invert,%s-clock,%s-clock invert,%s-low in,\r\n%s-low clock,%s-low out ",
                o[0].c_str(), o[1].c_str(), o[2].c_str(), o[3].c_str(), o[4].c_str(), o[5].c_str(), o[6].c_str());
    if (kvor_part_ask(r)) {
        pin.shape = kvor_part_shape(r.ans);
        return 1;
    }
    pin.shape = oldpin ? oldpin->shape : 0;
    if (oldpin && oldpin->shapetext) {
        pin.shapetext = kvor_strdup(oldpin->shapetext);
        if (!pin.shapetext) return 0;
    }
    return 1;
}

} // namespace

namespace {
// 1 while kvor_lib_part_sym runs: the library goes out as a .kicad_sym file.
bool kvor_part_sym_out = false;
}  // namespace

int kvor_lib_part_sym()
{
    kvor_part_sym_out = true;
    kvor_lib_sym_read = 1;
    int rvl = kvor_lib_part();
    kvor_lib_sym_read = 0;
    kvor_part_sym_out = false;
    return rvl;
}

int kvor_lib_part()
{
    KVOR_PART_RUN r{};
    r.rvl = 1;
    r.line.keep = 2;  // quoted texts keep their blanks and tabs, as the conversion reads them

    // The library.
    kvor_lib_header_clear(&kvor_lib_header);
    if (!kvor_lib_header_read(&kvor_lib_header, &r.line)) {
        if (r.rvl) {
            kvor_error("Kicac lib header read error\r\n");
            kvor_read_where();
        }
        r.rvl = 0;
    }
    kvor_part_counts_take(r);
    if (r.line.buf) r.line.buf[0] = 0;
    if (!kvor_lib_comp_read(&r.cnum, &r.alnum, &r.flnum, &r.drnum, &r.plnum, &r.rcnum, &r.rngnum, &r.arnum,
                            &r.txnum, &r.pnnum, &r.fpnum, &r.line) ||
        kvor_read_error()) {
        // A failed read ends the input like its end, but is no success.
        if (r.rvl) {
            kvor_error("Kicad lib component read error\r\n");
            kvor_read_where();
        }
        r.rvl = 0;
    }

    // The component asked for, if the library holds it. A copy of its record:
    // the component store moves when the new component is added.
    KVOR_LIB_COMP oldrec;
    const KVOR_LIB_COMP* old = nullptr;
    int idx = kvor_lib_comp_num(kvor_part);
    if (idx != -1 && static_cast<u_int32_t>(idx) < r.cnum) {
        oldrec = kvor_lib_comp[idx];
        old = &oldrec;
        if (old->name) {
            strncpy(reinterpret_cast<char*>(kvor_part), kvor_part_str(old->name), sizeof kvor_part - 1);
            kvor_part[sizeof kvor_part - 1] = 0;
        }
    }

    KVOR_LIB_COMP comp;
    kvor_lib_comp_clear(&comp);
    kvor_part_properties(r, old, comp);
    kvor_part_aliases(r, old, comp);

    // The pin count.
    u_int32_t n = old ? old->pcount : 14;
    long v;
    if (kvor_part_ask_number(
            r, "Pin count", 0, KVOR_PART_PINS_MAX,
            [&] {
                kvor_printf("Pin count ");
                kvor_printf("[%d] ", static_cast<int>(n));
            },
            &v))
        n = static_cast<u_int32_t>(v);
    u_int32_t d = static_cast<u_int32_t>(comp.offset);

    // The pins; their places follow once all are known.
    comp.draw = r.drnum;
    comp.pin = r.pnnum;
    comp.pcount = 0;
    u_int32_t next = 1;
    for (u_int32_t k = 0; k < n; k++) {
        KVOR_LIB_PIN pin;
        kvor_lib_pin_clear(&pin);

        kvor_printf("Pin number %d ", static_cast<int>(next));
        u_int32_t num = next;
        if (kvor_part_ask(r)) {
            num = static_cast<u_int32_t>(kvor_part_number(r.ans));
            if (num == 0) num = 1;
        }
        u_int32_t at = kvor_part_old_pin(r, old, num);
        // A copy: the pin store moves while pins are added.
        KVOR_LIB_PIN oldpinrec;
        const KVOR_LIB_PIN* oldpin = nullptr;
        if (at != KVOR_LIB_NONE) {
            oldpinrec = kvor_lib_pin[at];
            oldpin = &oldpinrec;
        }

        kvor_printf("Pin name ");
        if (oldpin && oldpin->name)
            kvor_printf("[%s] ", kvor_part_str(oldpin->name));
        else
            kvor_printf("[%d] ", static_cast<int>(num));
        std::string name;
        if (kvor_part_ask(r))
            name = r.ans;
        else if (oldpin && oldpin->name)
            name = kvor_part_str(oldpin->name);
        else
            name = std::to_string(static_cast<int>(num));
        pin.name = kvor_part_dup(name.c_str());
        if (!pin.name) {
            kvor_error("Pin name {%s} allocation error\r\n", name.c_str());
            r.rvl = 0;
            break;
        }
        for (u_int8_t* c = pin.name; *c; c++)
            if (*c == ' ') *c = '_';

        pin.num = num;
        next = num + 1;
        pin.length = static_cast<int32_t>(3 * d);
        pin.numheight = kvor_part_text;
        pin.nameheight = kvor_part_text;
        pin.unit = 0;
        pin.convert = 0;

        kvor_part_etype_ask(r, oldpin, pin);
        if (!kvor_part_shape_ask(r, oldpin, pin)) {
            kvor_error("Pin shape {%s} allocation error\r\n", kvor_part_str(oldpin->shapetext));
            kvor_lib_pin_release(&pin);
            r.rvl = 0;
            break;
        }

        if (!kvor_lib_pin_add(&r.pnnum, &pin)) {
            kvor_error("Pin add error\r\n");
            kvor_lib_pin_release(&pin);
            kvor_lib_comp_release(&comp);
            return kvor_part_end(r, 0);
        }
    }
    comp.pcount = r.pnnum - comp.pin;

    // The body, sized for the names, and the pins around it.
    std::vector<u_int32_t> lens(comp.pcount);
    for (u_int32_t j = 0; j < comp.pcount; j++) lens[j] = kvor_part_len(kvor_lib_pin[comp.pin + j].name);
    std::vector<KVOR_PART_PIN_PLACE> places(comp.pcount);
    KVOR_PART_BODY body;
    kvor_part_layout(n, d, kvor_part_len(comp.name), kvor_part_len(comp.reference), lens.data(), comp.pcount,
                     places.data(), &body);
    for (u_int32_t j = 0; j < comp.pcount; j++) {
        KVOR_LIB_PIN& p = kvor_lib_pin[comp.pin + j];
        p.x0 = places[j].x0;
        p.y0 = places[j].y0;
        p.ornt = places[j].ornt;
    }

    // The reference field above the body's right edge, the value field
    // with the name below it.
    struct {
        const u_int8_t* text;
        int32_t x, y;
        const char* message;
        u_int32_t* index;
    } fields[2] = {
        {comp.reference, body.refx, body.refy, "Componenht name {%s} allocation error\r\n", &comp.ref},
        {comp.name, body.valx, body.valy, "Componenht name name {%s} allocation error\r\n", &comp.val},
    };
    for (auto& f : fields) {
        KVOR_LIB_FIELD field;
        kvor_lib_field_clear(&field);
        field.name = kvor_strdup(f.text);
        if (!field.name) {
            kvor_error(f.message, kvor_part_str(f.text));
            r.rvl = 0;
            continue;
        }
        field.x0 = f.x;
        field.y0 = f.y;
        field.height = kvor_part_text;
        field.ornt = 1;
        field.vis = 1;
        field.hor = 3;
        field.vert = 1;
        field.just = 2;
        u_int32_t at = r.flnum;
        if (kvor_lib_field_add(&r.flnum, &field)) {
            *f.index = at;
        } else {
            kvor_error("Field add error\r\n");
            kvor_lib_field_release(&field);
            r.rvl = 0;
        }
    }

    // What the dialogue does not ask about stays with an edited component.
    if (old) {
        comp.pcb = old->pcb;
        comp.diagram = old->diagram;
        comp.field = old->field;
        comp.fcount = old->fcount;
        comp.fplist = old->fplist;
        comp.flcount = old->flcount;
    }

    KVOR_LIB_RECT rect;
    kvor_lib_rect_clear(&rect);
    rect.x0 = body.x0;
    rect.y0 = body.y0;
    rect.x1 = body.x1;
    rect.y1 = body.y1;
    rect.fill = 0;
    KVOR_LIB_DRAW draw;
    kvor_lib_draw_clear(&draw);
    draw.type = KVOR_LIB_DRAW_RECT;
    draw.unit = 0;
    draw.convert = 0;
    draw.width = 1;
    draw.ref = r.rcnum;
    if (!kvor_lib_rect_add(&r.rcnum, &rect)) {
        kvor_error("Rectangle add error\r\n");
        kvor_lib_comp_release(&comp);
        return kvor_part_end(r, 0);
    }
    if (!kvor_lib_draw_add(&r.drnum, &draw)) {
        kvor_error("Draw add error\r\n");
        kvor_lib_comp_release(&comp);
        return kvor_part_end(r, 0);
    }
    comp.dcount = r.drnum - comp.draw;
    if (!kvor_lib_comp_add(&r.cnum, &comp)) {
        kvor_error("Component {%s} add error\r\n", kvor_part_str(comp.name));
        kvor_lib_comp_release(&comp);
        return kvor_part_end(r, 0);
    }

    // The library, the old component left out and the new one last.
    kvor_part_counts_back(r);
    u_int32_t skip = old ? static_cast<u_int32_t>(idx) : KVOR_LIB_NONE;
    if (kvor_part_sym_out) {
        // A .kicad_sym output: the same library in the new format.
        if (!kvor_lib_sym_print(skip, kvor_ifile)) r.rvl = 0;
        if (!kvor_lib_comp_free()) r.rvl = 0;
        return kvor_part_end(r, r.rvl);
    }
    if (!kvor_lib_header_print(&kvor_lib_header)) {
        if (r.rvl) kvor_error("Kicac lib header print error\r\n");
        r.rvl = 0;
    }
    if (!kvor_lib_comps_print(skip)) r.rvl = 0;
    if (!kvor_lib_comp_free()) r.rvl = 0;
    return kvor_part_end(r, r.rvl);
}
