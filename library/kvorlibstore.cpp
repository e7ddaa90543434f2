// The library record stores: clear, alloc, add and free for every kind, each
// a thin wrapper over the generic store of io/kvorstore.h.
#include "kvorlib.h"

#include <cstdlib>
#include <cstring>

#include "kvorcon.h"
#include "kvorlibhdr.h"
#include "kvorlibstr.h"
#include "kvorstore.h"

__thread KVOR_LIB_ALIAS* kvor_lib_alias = nullptr;
__thread u_int32_t kvor_lib_alias_count = 0;
__thread KVOR_LIB_FIELD* kvor_lib_field = nullptr;
__thread u_int32_t kvor_lib_field_count = 0;
__thread KVOR_LIB_POLY* kvor_lib_poly = nullptr;
__thread u_int32_t kvor_lib_poly_count = 0;
__thread KVOR_LIB_RECT* kvor_lib_rect = nullptr;
__thread u_int32_t kvor_lib_rect_count = 0;
__thread KVOR_LIB_RING* kvor_lib_ring = nullptr;
__thread u_int32_t kvor_lib_ring_count = 0;
__thread KVOR_LIB_ARC* kvor_lib_arc = nullptr;
__thread u_int32_t kvor_lib_arc_count = 0;
__thread KVOR_LIB_TEXT* kvor_lib_text = nullptr;
__thread u_int32_t kvor_lib_text_count = 0;
__thread KVOR_LIB_DRAW* kvor_lib_draw = nullptr;
__thread u_int32_t kvor_lib_draw_count = 0;
__thread KVOR_LIB_PIN* kvor_lib_pin = nullptr;
__thread u_int32_t kvor_lib_pin_count = 0;
__thread KVOR_LIB_COMP* kvor_lib_comp = nullptr;
__thread u_int32_t kvor_lib_comp_count = 0;
__thread KVOR_LIB_FPLIST* kvor_lib_fplist = nullptr;
__thread u_int32_t kvor_lib_fplist_count = 0;

namespace {

thread_local KVOR_STORE_REAL<KVOR_LIB_ALIAS> alias_real;
thread_local KVOR_STORE_REAL<KVOR_LIB_FIELD> field_real;
thread_local KVOR_STORE_REAL<KVOR_LIB_POLY> poly_real;
thread_local KVOR_STORE_REAL<KVOR_LIB_RECT> rect_real;
thread_local KVOR_STORE_REAL<KVOR_LIB_RING> ring_real;
thread_local KVOR_STORE_REAL<KVOR_LIB_ARC> arc_real;
thread_local KVOR_STORE_REAL<KVOR_LIB_TEXT> text_real;
thread_local KVOR_STORE_REAL<KVOR_LIB_DRAW> draw_real;
thread_local KVOR_STORE_REAL<KVOR_LIB_PIN> pin_real;
thread_local KVOR_STORE_REAL<KVOR_LIB_COMP> comp_real;
thread_local KVOR_STORE_REAL<KVOR_LIB_FPLIST> fplist_real;

// Appends a copy of *rec at slot *used; the message names the kind's failure.
template <class T, class Clear>
int add_record(T*& store, u_int32_t& count, KVOR_STORE_REAL<T>& real, u_int32_t* used, const T* rec,
               Clear clear, const char* message)
{
    if (!used || !rec) return 0;
    if (!kvor_store_room(store, count, real, *used, clear)) {
        kvor_error("%s", message);
        return 0;
    }
    store[*used] = *rec;
    (*used)++;
    return 1;
}

// Appends a record holding its own copy of name (alias, fplist).
template <class T, class Clear>
int add_name(T*& store, u_int32_t& count, KVOR_STORE_REAL<T>& real, u_int32_t* used, const u_int8_t* name,
             Clear clear, const char* grow_message, const char* copy_message)
{
    if (!used || !name) return 0;
    if (!kvor_store_room(store, count, real, *used, clear)) {
        kvor_error("%s", grow_message);
        return 0;
    }
    u_int8_t* copy = kvor_lib_str_dup(name, strlen(reinterpret_cast<const char*>(name)));
    if (!copy) {
        kvor_error("%s", copy_message);
        return 0;
    }
    store[*used].name = copy;
    (*used)++;
    return 1;
}

template <class T>
void release_name(T* rec)
{
    kvor_lib_str_free(rec->name);
    rec->name = nullptr;
}

} // namespace

__thread u_int8_t kvor_lib_sym_read = 0;

// ---- clear ----------------------------------------------------------------

int kvor_lib_alias_clear(KVOR_LIB_ALIAS* alias)
{
    if (!alias) return 0;
    alias->name = nullptr;
    alias->line = 0;
    for (u_int32_t& f : alias->fixed) f = KVOR_LIB_NONE;
    return 1;
}

int kvor_lib_fplist_clear(KVOR_LIB_FPLIST* fplist)
{
    if (!fplist) return 0;
    fplist->name = nullptr;
    return 1;
}

int kvor_lib_field_clear(KVOR_LIB_FIELD* field)
{
    if (!field) return 0;
    memset(field, 0, sizeof *field);
    field->name = nullptr;
    field->fname = nullptr;
    return 1;
}

int kvor_lib_poly_clear(KVOR_LIB_POLY* poly)
{
    if (!poly) return 0;
    poly->x0 = poly->y0 = 0;
    return 1;
}

int kvor_lib_rect_clear(KVOR_LIB_RECT* rect)
{
    if (!rect) return 0;
    memset(rect, 0, sizeof *rect);
    return 1;
}

int kvor_lib_ring_clear(KVOR_LIB_RING* ring)
{
    if (!ring) return 0;
    memset(ring, 0, sizeof *ring);
    ring->fill = 3;
    return 1;
}

int kvor_lib_arc_clear(KVOR_LIB_ARC* arc)
{
    if (!arc) return 0;
    memset(arc, 0, sizeof *arc);
    return 1;
}

int kvor_lib_text_clear(KVOR_LIB_TEXT* text)
{
    if (!text) return 0;
    memset(text, 0, sizeof *text);
    text->text = nullptr;
    text->style = nullptr;
    text->unused = 0xFF;
    return 1;
}

int kvor_lib_draw_clear(KVOR_LIB_DRAW* draw)
{
    if (!draw) return 0;
    memset(draw, 0, sizeof *draw);
    return 1;
}

int kvor_lib_pin_clear(KVOR_LIB_PIN* pin)
{
    if (!pin) return 0;
    memset(pin, 0, sizeof *pin);
    pin->name = nullptr;
    pin->numtext = nullptr;
    pin->shapetext = nullptr;
    return 1;
}

int kvor_lib_comp_clear(KVOR_LIB_COMP* comp)
{
    if (!comp) return 0;
    memset(comp, 0, sizeof *comp);
    comp->name = nullptr;
    comp->reference = nullptr;
    comp->ref = comp->val = comp->pcb = comp->diagram = KVOR_LIB_NONE;
    comp->field = KVOR_LIB_NONE;
    return 1;
}

// ---- release of one record's strings ----------------------------------------

void kvor_lib_field_release(KVOR_LIB_FIELD* field)
{
    if (!field) return;
    kvor_lib_str_free(field->name);
    kvor_lib_str_free(field->fname);
    field->name = field->fname = nullptr;
}

void kvor_lib_text_release(KVOR_LIB_TEXT* text)
{
    if (!text) return;
    kvor_lib_str_free(text->text);
    kvor_lib_str_free(text->style);
    text->text = text->style = nullptr;
}

void kvor_lib_pin_release(KVOR_LIB_PIN* pin)
{
    if (!pin) return;
    kvor_lib_str_free(pin->name);
    kvor_lib_str_free(pin->numtext);
    kvor_lib_str_free(pin->shapetext);
    pin->name = pin->numtext = pin->shapetext = nullptr;
}

void kvor_lib_comp_release(KVOR_LIB_COMP* comp)
{
    if (!comp) return;
    kvor_lib_str_free(comp->name);
    kvor_lib_str_free(comp->reference);
    comp->name = comp->reference = nullptr;
}

// ---- alloc ----------------------------------------------------------------

int kvor_lib_alias_alloc(u_int32_t n)
{
    return kvor_store_alloc(kvor_lib_alias, kvor_lib_alias_count, alias_real, n, kvor_lib_alias_clear);
}
int kvor_lib_fplist_alloc(u_int32_t n)
{
    return kvor_store_alloc(kvor_lib_fplist, kvor_lib_fplist_count, fplist_real, n, kvor_lib_fplist_clear);
}
int kvor_lib_field_alloc(u_int32_t n)
{
    return kvor_store_alloc(kvor_lib_field, kvor_lib_field_count, field_real, n, kvor_lib_field_clear);
}
int kvor_lib_poly_alloc(u_int32_t n)
{
    return kvor_store_alloc(kvor_lib_poly, kvor_lib_poly_count, poly_real, n, kvor_lib_poly_clear);
}
int kvor_lib_rect_alloc(u_int32_t n)
{
    return kvor_store_alloc(kvor_lib_rect, kvor_lib_rect_count, rect_real, n, kvor_lib_rect_clear);
}
int kvor_lib_ring_alloc(u_int32_t n)
{
    return kvor_store_alloc(kvor_lib_ring, kvor_lib_ring_count, ring_real, n, kvor_lib_ring_clear);
}
int kvor_lib_arc_alloc(u_int32_t n)
{
    return kvor_store_alloc(kvor_lib_arc, kvor_lib_arc_count, arc_real, n, kvor_lib_arc_clear);
}
int kvor_lib_text_alloc(u_int32_t n)
{
    return kvor_store_alloc(kvor_lib_text, kvor_lib_text_count, text_real, n, kvor_lib_text_clear);
}
int kvor_lib_draw_alloc(u_int32_t n)
{
    return kvor_store_alloc(kvor_lib_draw, kvor_lib_draw_count, draw_real, n, kvor_lib_draw_clear);
}
int kvor_lib_pin_alloc(u_int32_t n)
{
    return kvor_store_alloc(kvor_lib_pin, kvor_lib_pin_count, pin_real, n, kvor_lib_pin_clear);
}
int kvor_lib_comp_alloc(u_int32_t n)
{
    return kvor_store_alloc(kvor_lib_comp, kvor_lib_comp_count, comp_real, n, kvor_lib_comp_clear);
}

// ---- add ------------------------------------------------------------------

int kvor_lib_alias_add(u_int32_t* used, u_int8_t* name)
{
    return add_name(kvor_lib_alias, kvor_lib_alias_count, alias_real, used, name, kvor_lib_alias_clear,
                    "Error cad alias allocate\r\n", "KICAD LIB alias name allocate error\r\n");
}

int kvor_lib_fplist_add(u_int32_t* used, u_int8_t* name)
{
    return add_name(kvor_lib_fplist, kvor_lib_fplist_count, fplist_real, used, name, kvor_lib_fplist_clear,
                    "Error cad fplist allocate\r\n", "KICAD LIB footprint filter allocate error\r\n");
}

int kvor_lib_field_add(u_int32_t* used, KVOR_LIB_FIELD* field)
{
    return add_record(kvor_lib_field, kvor_lib_field_count, field_real, used, field, kvor_lib_field_clear,
                      "Error cad field allocate\r\n");
}

int kvor_lib_poly_add(u_int32_t* used, int x, int y)
{
    KVOR_LIB_POLY point{x, y};
    return add_record(kvor_lib_poly, kvor_lib_poly_count, poly_real, used, &point, kvor_lib_poly_clear,
                      "Error cad poly allocate\r\n");
}

int kvor_lib_rect_add(u_int32_t* used, KVOR_LIB_RECT* rect)
{
    return add_record(kvor_lib_rect, kvor_lib_rect_count, rect_real, used, rect, kvor_lib_rect_clear,
                      "Error cad rect allocate\r\n");
}

int kvor_lib_ring_add(u_int32_t* used, KVOR_LIB_RING* ring)
{
    return add_record(kvor_lib_ring, kvor_lib_ring_count, ring_real, used, ring, kvor_lib_ring_clear,
                      "Error cad ring allocate\r\n");
}

int kvor_lib_arc_add(u_int32_t* used, KVOR_LIB_ARC* arc)
{
    return add_record(kvor_lib_arc, kvor_lib_arc_count, arc_real, used, arc, kvor_lib_arc_clear,
                      "Error cad arc allocate\r\n");
}

int kvor_lib_text_add(u_int32_t* used, KVOR_LIB_TEXT* text)
{
    return add_record(kvor_lib_text, kvor_lib_text_count, text_real, used, text, kvor_lib_text_clear,
                      "Error cad text allocate\r\n");
}

int kvor_lib_draw_add(u_int32_t* used, KVOR_LIB_DRAW* draw)
{
    return add_record(kvor_lib_draw, kvor_lib_draw_count, draw_real, used, draw, kvor_lib_draw_clear,
                      "Error cad draw allocate\r\n");
}

int kvor_lib_pin_add(u_int32_t* used, KVOR_LIB_PIN* pin)
{
    return add_record(kvor_lib_pin, kvor_lib_pin_count, pin_real, used, pin, kvor_lib_pin_clear,
                      "Error cad pin allocate\r\n");
}

int kvor_lib_comp_add(u_int32_t* used, KVOR_LIB_COMP* comp)
{
    return add_record(kvor_lib_comp, kvor_lib_comp_count, comp_real, used, comp, kvor_lib_comp_clear,
                      "Error cad comp allocate\r\n");
}

// ---- free -----------------------------------------------------------------

int kvor_lib_alias_free()
{
    return kvor_store_free(kvor_lib_alias, kvor_lib_alias_count, alias_real, release_name<KVOR_LIB_ALIAS>);
}
int kvor_lib_fplist_free()
{
    return kvor_store_free(kvor_lib_fplist, kvor_lib_fplist_count, fplist_real, release_name<KVOR_LIB_FPLIST>);
}
int kvor_lib_field_free()
{
    return kvor_store_free(kvor_lib_field, kvor_lib_field_count, field_real, kvor_lib_field_release);
}
int kvor_lib_poly_free()
{
    return kvor_store_free(kvor_lib_poly, kvor_lib_poly_count, poly_real, [](KVOR_LIB_POLY*) {});
}
int kvor_lib_rect_free()
{
    return kvor_store_free(kvor_lib_rect, kvor_lib_rect_count, rect_real, [](KVOR_LIB_RECT*) {});
}
int kvor_lib_ring_free()
{
    return kvor_store_free(kvor_lib_ring, kvor_lib_ring_count, ring_real, [](KVOR_LIB_RING*) {});
}
int kvor_lib_arc_free()
{
    return kvor_store_free(kvor_lib_arc, kvor_lib_arc_count, arc_real, [](KVOR_LIB_ARC*) {});
}
int kvor_lib_text_free()
{
    return kvor_store_free(kvor_lib_text, kvor_lib_text_count, text_real, kvor_lib_text_release);
}
int kvor_lib_draw_free()
{
    return kvor_store_free(kvor_lib_draw, kvor_lib_draw_count, draw_real, [](KVOR_LIB_DRAW*) {});
}
int kvor_lib_pin_free()
{
    return kvor_store_free(kvor_lib_pin, kvor_lib_pin_count, pin_real, kvor_lib_pin_release);
}
int kvor_lib_comp_free()
{
    return kvor_store_free(kvor_lib_comp, kvor_lib_comp_count, comp_real, kvor_lib_comp_release);
}

// ---- lookup and release of everything ---------------------------------------

int kvor_lib_comp_num(u_int8_t* name)
{
    if (!name || !kvor_lib_comp) return -1;
    for (u_int32_t i = 0; i < kvor_lib_comp_count; i++) {
        const u_int8_t* n = kvor_lib_comp[i].name;
        if (n && strcmp(reinterpret_cast<const char*>(n), reinterpret_cast<const char*>(name)) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int kvor_lib_free()
{
    int rvl = kvor_lib_header_free(&kvor_lib_header);
    rvl &= kvor_lib_alias_free();
    rvl &= kvor_lib_field_free();
    rvl &= kvor_lib_poly_free();
    rvl &= kvor_lib_rect_free();
    rvl &= kvor_lib_ring_free();
    rvl &= kvor_lib_arc_free();
    rvl &= kvor_lib_text_free();
    rvl &= kvor_lib_draw_free();
    rvl &= kvor_lib_pin_free();
    rvl &= kvor_lib_comp_free();
    rvl &= kvor_lib_fplist_free();
    return rvl;
}
