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
#include "kvorpart_ask.h"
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
    KVOR_PART_ASK ask;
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

const char* kvor_part_str(const u_int8_t* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

u_int32_t kvor_part_len(const u_int8_t* s) { return s ? static_cast<u_int32_t>(strlen(kvor_part_str(s))) : 0; }

u_int8_t* kvor_part_dup(const char* s) { return kvor_strdup(reinterpret_cast<const u_int8_t*>(s)); }

// The existing component's values as the questions offer them.
KVOR_PART_OLD kvor_part_old(const KVOR_PART_RUN& r, const KVOR_LIB_COMP& c)
{
    KVOR_PART_OLD o;
    o.reference = c.reference ? kvor_part_str(c.reference) : nullptr;
    o.offset = c.offset;
    o.pinnumvis = c.pinnumvis;
    o.pinnamvis = c.pinnamvis;
    o.units = c.units;
    o.unitlock = c.unitlock;
    o.power = c.power;
    for (u_int32_t i = 0; i < c.alcount; i++) {
        u_int32_t at = c.alias + i;
        o.aliases.push_back(at < r.alnum && kvor_lib_alias[at].name ? kvor_part_str(kvor_lib_alias[at].name) : nullptr);
    }
    o.pcount = c.pcount;
    return o;
}

// The properties: name, reference, offset, display flags, units, unit lock,
// power. old is the existing component or null.
void kvor_part_properties(KVOR_PART_RUN& r, const KVOR_PART_OLD* old, KVOR_LIB_COMP& comp)
{
    KVOR_PART_PROPS p;
    kvor_part_ask_properties(r.ask, old, reinterpret_cast<const char*>(kvor_part), p,
                             [&](int what, const KVOR_PART_PROPS& v) {
                                 const std::string& text = what == 0 ? v.name : v.reference;
                                 u_int8_t*& dst = what == 0 ? comp.name : comp.reference;
                                 dst = kvor_part_dup(text.c_str());
                                 if (!dst) {
                                     if (r.ask.rvl)
                                         kvor_error(what == 0 ? "Component name {%s} allocation error\r\n"
                                                              : "Component reference {%s} allocation error\r\n",
                                                    text.c_str());
                                     r.ask.rvl = 0;
                                 }
                             });
    comp.offset = p.offset;
    comp.pinnumvis = p.pinnumvis;
    comp.pinnamvis = p.pinnamvis;
    comp.units = p.units;
    comp.unitlock = p.unitlock;
    comp.power = p.power;
}

// The aliases, each added to the alias store as it is answered.
void kvor_part_aliases(KVOR_PART_RUN& r, const KVOR_PART_OLD* old, KVOR_LIB_COMP& comp)
{
    comp.alias = r.alnum;
    comp.alcount = 0;
    kvor_part_ask_aliases(r.ask, old, [&](u_int32_t, const char* name, bool) {
        if (!kvor_lib_alias_add(&r.alnum, reinterpret_cast<u_int8_t*>(const_cast<char*>(name))) && r.ask.rvl) {
            kvor_error("Component alias {%s} add error\r\n", name);
            r.ask.rvl = 0;
            return 0;
        }
        return 1;
    });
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
    r.line.keep = 2;  // quoted texts keep their blanks and tabs, as the conversion reads them

    // The library.
    kvor_lib_header_clear(&kvor_lib_header);
    if (!kvor_lib_header_read(&kvor_lib_header, &r.line)) {
        if (r.ask.rvl) {
            kvor_error("Kicac lib header read error\r\n");
            kvor_read_where();
        }
        r.ask.rvl = 0;
    }
    kvor_part_counts_take(r);
    if (r.line.buf) r.line.buf[0] = 0;
    if (!kvor_lib_comp_read(&r.cnum, &r.alnum, &r.flnum, &r.drnum, &r.plnum, &r.rcnum, &r.rngnum, &r.arnum,
                            &r.txnum, &r.pnnum, &r.fpnum, &r.line) ||
        kvor_read_error()) {
        // A failed read ends the input like its end, but is no success.
        if (r.ask.rvl) {
            kvor_error("Kicad lib component read error\r\n");
            kvor_read_where();
        }
        r.ask.rvl = 0;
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
    KVOR_PART_OLD olddef;
    if (old) olddef = kvor_part_old(r, *old);
    kvor_part_properties(r, old ? &olddef : nullptr, comp);
    kvor_part_aliases(r, old ? &olddef : nullptr, comp);

    // The pin count.
    u_int32_t n = kvor_part_ask_pin_count(r.ask, old ? old->pcount : 14);
    u_int32_t d = static_cast<u_int32_t>(comp.offset);

    // The pins, each added as it is answered; their places follow once all
    // are known.
    comp.draw = r.drnum;
    comp.pin = r.pnnum;
    comp.pcount = 0;
    KVOR_LIB_PIN pin;
    KVOR_LIB_PIN oldpinrec;  // a copy: the pin store moves while pins are added
    bool hasold = false;
    KVOR_PART_PIN_HOOKS h;
    h.next = [](u_int32_t prev) { return prev + 1; };
    h.old = [&](u_int32_t num, KVOR_PART_OLD_PIN* o) {
        u_int32_t at = kvor_part_old_pin(r, old, num);
        hasold = at != KVOR_LIB_NONE;
        if (!hasold) return 0;
        oldpinrec = kvor_lib_pin[at];
        o->name = oldpinrec.name ? kvor_part_str(oldpinrec.name) : nullptr;
        o->etype = oldpinrec.etype;
        o->shape = oldpinrec.shape;
        return 1;
    };
    h.named = [&](const KVOR_PART_PIN_ANSWER& a) {
        kvor_lib_pin_clear(&pin);
        pin.name = kvor_part_dup(a.name.c_str());
        if (!pin.name) {
            kvor_error("Pin name {%s} allocation error\r\n", a.name.c_str());
            r.ask.rvl = 0;
            return 0;
        }
        for (u_int8_t* c = pin.name; *c; c++)
            if (*c == ' ') *c = '_';
        pin.num = a.num;
        pin.length = static_cast<int32_t>(3 * d);
        pin.numheight = kvor_part_text;
        pin.nameheight = kvor_part_text;
        pin.unit = 0;
        pin.convert = 0;
        return 1;
    };
    h.done = [&](const KVOR_PART_PIN_ANSWER& a) {
        pin.etype = a.etype;
        pin.shape = a.shape;
        // An empty answer keeps the existing pin's shape whole.
        if (!a.typed_shape && hasold && oldpinrec.shapetext) {
            pin.shapetext = kvor_strdup(oldpinrec.shapetext);
            if (!pin.shapetext) {
                kvor_error("Pin shape {%s} allocation error\r\n", kvor_part_str(oldpinrec.shapetext));
                kvor_lib_pin_release(&pin);
                r.ask.rvl = 0;
                return 0;
            }
        }
        if (!kvor_lib_pin_add(&r.pnnum, &pin)) {
            kvor_error("Pin add error\r\n");
            kvor_lib_pin_release(&pin);
            return -1;
        }
        return 1;
    };
    if (kvor_part_ask_pins(r.ask, n, h) < 0) {
        kvor_lib_comp_release(&comp);
        return kvor_part_end(r, 0);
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
            r.ask.rvl = 0;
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
            r.ask.rvl = 0;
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
    // The library writes the aliases after the fields, so each alias sees
    // fields 0 to 3 as they finally stand (what its derived symbol copies).
    for (u_int32_t i = 0; i < comp.alcount; i++) {
        u_int32_t at = comp.alias + i;
        if (at >= r.alnum) continue;
        KVOR_LIB_ALIAS& al = kvor_lib_alias[at];
        al.fixed[0] = comp.ref;
        al.fixed[1] = comp.val;
        al.fixed[2] = comp.pcb;
        al.fixed[3] = comp.diagram;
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
        if (!kvor_lib_sym_print(skip, kvor_ifile)) r.ask.rvl = 0;
        if (!kvor_lib_comp_free()) r.ask.rvl = 0;
        return kvor_part_end(r, r.ask.rvl);
    }
    if (!kvor_lib_header_print(&kvor_lib_header)) {
        if (r.ask.rvl) kvor_error("Kicac lib header print error\r\n");
        r.ask.rvl = 0;
    }
    if (!kvor_lib_comps_print(skip)) r.ask.rvl = 0;
    if (!kvor_lib_comp_free()) r.ask.rvl = 0;
    return kvor_part_end(r, r.ask.rvl);
}
