// The library header record and the library conversion drivers.
#include "kvorlibhdr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kvorrun.h"
#include "kvorcon.h"
#include "kvorlib.h"
#include "kvorlibpar.h"
#include "kvorlibcomp.h"
#include "kvorout.h"

__thread KVOR_LIB_HEADER kvor_lib_header = {nullptr, 0xFF, 0xFF, 0xFF, 0xFF, 0xFFFF, 0xFF, 0xFF, 0xFF};

int kvor_lib_header_clear(KVOR_LIB_HEADER* header)
{
    if (!header) return 0;
    header->header = nullptr;
    header->versionhi = header->versionlo = 0xFF;
    header->day = header->mon = 0xFF;
    header->year = 0xFFFF;
    header->hour = header->min = header->sec = 0xFF;
    return 1;
}

int kvor_lib_header_free(KVOR_LIB_HEADER* header)
{
    if (!header || !header->header) return 0;
    free(header->header);
    header->header = nullptr;
    return 1;
}

namespace {

// The rest of the line from pos, its leading blanks skipped (for messages).
const char* rest(const KVOR_LINE* line, size_t pos)
{
    if (!line->buf) return "";
    while (kvor_is_blank(line->buf[pos])) pos++;
    return reinterpret_cast<const char*>(line->buf) + pos;
}

// Reads the number at *pos into *item when there is one (low bits kept).
template <class T>
bool item(const u_int8_t* t, size_t* pos, T* out)
{
    int v;
    unsigned char found;
    kvor_int(t, &v, pos, &found);
    if (found) *out = static_cast<T>(v);
    return found;
}

// Steps over the separator c when it stands directly at *pos.
bool sep(const u_int8_t* t, size_t* pos, char c)
{
    if (t[*pos] != static_cast<u_int8_t>(c)) return false;
    (*pos)++;
    return true;
}

// The date items, as far as they stand in the form day/month/year-hour:min:sec
// (a blank may stand for the "-"). The first item that is not there ends them.
void date_read(KVOR_LIB_HEADER* h, const u_int8_t* t, size_t pos)
{
    if (!item(t, &pos, &h->day) || !sep(t, &pos, '/')) return;
    if (!item(t, &pos, &h->mon) || !sep(t, &pos, '/')) return;
    if (!item(t, &pos, &h->year) || !(sep(t, &pos, '-') || sep(t, &pos, ' '))) return;
    if (!item(t, &pos, &h->hour) || !sep(t, &pos, ':')) return;
    if (!item(t, &pos, &h->min) || !sep(t, &pos, ':')) return;
    item(t, &pos, &h->sec);
}

}  // namespace

int kvor_lib_header_read(KVOR_LIB_HEADER* header, KVOR_LINE* line)
{
    if (!header || !line) return 0;
    int r = kvor_read_line(line);
    if (r < 0) {
        kvor_error("kvor: no memory for an input line\n");
        return 0;
    }
    if (r == 0) {
        kvor_error("Error read LIB header\r\n");
        return 0;
    }
    const u_int8_t* t = line->buf;
    size_t pos = 0;
    if (!kvor_cmp(t, "EESchema-LIBRARY", &pos)) {
        kvor_error("Wait EESchema-LIBRARY, readed {%s}\r\n", rest(line, pos));
        return 0;
    }
    if (!kvor_cmp(t, "Version", &pos)) {
        kvor_error("Wait Version, readed {%s}\r\n", rest(line, pos));
        return 0;
    }
    item(t, &pos, &header->versionhi);
    if (sep(t, &pos, '.')) item(t, &pos, &header->versionlo);
    // The date is optional and read as far as it has the expected form;
    // "Date:" may stand before it.
    kvor_cmp(t, "Date:", &pos);
    date_read(header, t, pos);
    return 1;
}

namespace {

// Appends " %d" (or the piece's prefix and number) to the line being composed.
void piece(char* buf, size_t size, size_t* n, const char* prefix, unsigned value)
{
    int w = snprintf(buf + *n, size - *n, "%s%u", prefix, value);
    if (w > 0) *n += static_cast<size_t>(w) < size - *n ? static_cast<size_t>(w) : size - *n - 1;
}

}  // namespace

int kvor_lib_header_print(KVOR_LIB_HEADER* h)
{
    if (!h || !kvor_fo) return 0;
    char buf[128];
    size_t n = 0;
    int w = snprintf(buf, sizeof buf, "EESchema-LIBRARY Version");
    n = static_cast<size_t>(w);
    if (h->versionhi == 0xFF && h->versionlo == 0xFF) {
        piece(buf, sizeof buf, &n, " ", 0);
    } else {
        if (h->versionhi != 0xFF) piece(buf, sizeof buf, &n, " ", h->versionhi);
        if (h->versionlo != 0xFF) piece(buf, sizeof buf, &n, h->versionhi == 0xFF ? " ." : ".", h->versionlo);
    }
    w = snprintf(buf + n, sizeof buf - n, " Date:");
    n += static_cast<size_t>(w);
    piece(buf, sizeof buf, &n, " ", h->day != 0xFF ? h->day : 11);
    piece(buf, sizeof buf, &n, "/", h->mon != 0xFF ? h->mon : 1);
    piece(buf, sizeof buf, &n, "/", h->year != 0xFFFF ? h->year : 1965);
    piece(buf, sizeof buf, &n, "-", h->hour != 0xFF ? h->hour : 9);
    piece(buf, sizeof buf, &n, ":", h->min != 0xFF ? h->min : 35);
    piece(buf, sizeof buf, &n, ":", h->sec != 0xFF ? h->sec : 48);
    u_int8_t* copy = static_cast<u_int8_t*>(malloc(n + 1));
    if (!copy) {
        kvor_error("KICAD LIB header allocation error\r\n");
        return 0;
    }
    memcpy(copy, buf, n + 1);
    free(h->header);
    h->header = copy;
    kvor_out(buf, n);
    return kvor_outc('\n');
}

int kvor_lib_read() { return kvor_lib_read_part(1); }

int kvor_lib_read_part(int header)
{
    int rvl = 1;
    KVOR_LINE line;
    // Quoted texts keep their blanks and their tabs, as KiCad reads them.
    line.keep = 2;
    kvor_lib_header_clear(&kvor_lib_header);
    if (header && !kvor_lib_header_read(&kvor_lib_header, &line)) {
        kvor_error("Kicac lib header read error\r\n");
        kvor_read_where();
        rvl = 0;
    }
    u_int32_t cnum = kvor_lib_comp_count;
    u_int32_t alnum = kvor_lib_alias_count;
    u_int32_t flnum = kvor_lib_field_count;
    u_int32_t drnum = kvor_lib_draw_count;
    u_int32_t plnum = kvor_lib_poly_count;
    u_int32_t rcnum = kvor_lib_rect_count;
    u_int32_t rngnum = kvor_lib_ring_count;
    u_int32_t arnum = kvor_lib_arc_count;
    u_int32_t txnum = kvor_lib_text_count;
    u_int32_t pnnum = kvor_lib_pin_count;
    u_int32_t fpnum = kvor_lib_fplist_count;
    if (line.buf) line.buf[0] = 0;
    if (!kvor_lib_comp_read(&cnum, &alnum, &flnum, &drnum, &plnum, &rcnum, &rngnum, &arnum, &txnum, &pnnum, &fpnum,
                            &line)) {
        if (rvl) {
            kvor_error("Kicad lib component read error\r\n");
            kvor_read_where();
        }
        rvl = 0;
    } else if (kvor_read_error()) {
        // A failed read ends the input like its end; it is no success.
        if (rvl) {
            kvor_error("Kicad lib component read error\r\n");
            kvor_read_where();
        }
        rvl = 0;
    }
    kvor_lib_comp_count = cnum;
    kvor_lib_alias_count = alnum;
    kvor_lib_field_count = flnum;
    kvor_lib_draw_count = drnum;
    kvor_lib_poly_count = plnum;
    kvor_lib_rect_count = rcnum;
    kvor_lib_ring_count = rngnum;
    kvor_lib_arc_count = arnum;
    kvor_lib_text_count = txnum;
    kvor_lib_pin_count = pnnum;
    kvor_lib_fplist_count = fpnum;
    kvor_line_free(&line);
    return rvl;
}

int kvor_lib_print() { return kvor_lib_print_part(1, 1); }

int kvor_lib_print_part(int header, int end)
{
    int rvl = 1;
    if (header && !kvor_lib_header_print(&kvor_lib_header)) {
        kvor_error("Kicac lib header print error\r\n");
        rvl = 0;
    }
    if (!kvor_lib_comps_write(kvor_lib_comp_count, end)) rvl = 0;
    kvor_lib_comp_free();
    return rvl;
}

int kvor_lib_recover()
{
    // A large library file is converted on several threads when it can be;
    // when not, the input is read here as it stands (it may then already be
    // in memory).
    KvorLibWhole whole;
    int par = kvor_lib_recover_parallel(&whole);
    if (par >= 0) return par;
    int rvl = kvor_lib_read();
    if (!kvor_lib_print()) rvl = 0;
    // The disk writes the output while the stores are released.
    kvor_out_push();
    if (!kvor_lib_free()) rvl = 0;
    return rvl;
}
