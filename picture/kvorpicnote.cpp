#include "kvorpicnote.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "kvorpicesc.h"

void (*kvor_pic_html_notes)(const KvorSymLib& lib, KvorPicNotes* notes) = nullptr;

namespace {

double mm(KvorIU v) { return static_cast<double>(v) / 10000.0; }

// A whole number of the picture's hundredths of a millimetre, as text.
std::string hundredths(double mm)
{
    double v = std::fmax(-1e12, std::fmin(1e12, mm * 100));
    return std::to_string(std::isnan(v) ? 0LL : std::llround(v));
}

// The box (mm, y up) of what a note points at in unit sub-symbol u; unset
// when it points at nothing there.
KvorPicBox box_of(const KvorSymUnit& u, const KvorPicNote& n)
{
    KvorPicBox b;
    auto pt = [&b](const KvorSymPt& p) { b.add(mm(p.x), mm(p.y)); };
    auto item = [&](const KvorSymItem& it) {
        switch (it.kind) {
        case KVOR_SYM_RECTANGLE: pt(it.a); pt(it.b); break;
        case KVOR_SYM_CIRCLE:
            b.add(mm(it.center.x) - mm(it.radius), mm(it.center.y) - mm(it.radius));
            b.add(mm(it.center.x) + mm(it.radius), mm(it.center.y) + mm(it.radius));
            break;
        case KVOR_SYM_ARC: pt(it.a); pt(it.mid); pt(it.b); break;
        case KVOR_SYM_POLYLINE:
        case KVOR_SYM_BEZIER:
            for (const KvorSymPt& p : it.pts) pt(p);
            break;
        case KVOR_SYM_TEXT_BOX:
            pt(it.at);
            b.add(mm(it.at.x + it.size.x), mm(it.at.y + it.size.y));
            break;
        default: {  // a text: about its size around its anchor
            double h = mm(it.effects.size_h), w = mm(it.effects.size_w) * 0.6 * static_cast<double>(it.text.size());
            b.add(mm(it.at.x) - w / 2, mm(it.at.y) - h / 2);
            b.add(mm(it.at.x) + w / 2, mm(it.at.y) + h / 2);
        }
        }
    };
    auto pin = [&b](const KvorSymPin& p) {
        int ang = ((p.angle % 360) + 360) % 360;
        double dx = ang == 0 ? 1 : ang == 180 ? -1 : 0, dy = ang == 90 ? 1 : ang == 270 ? -1 : 0;
        b.add(mm(p.at.x), mm(p.at.y));
        b.add(mm(p.at.x) + dx * mm(p.length), mm(p.at.y) + dy * mm(p.length));
    };
    if (n.at == KVOR_PIC_NOTE_PIN && n.index < u.pins.size()) pin(u.pins[n.index]);
    if (n.at == KVOR_PIC_NOTE_ITEM && n.index < u.items.size()) item(u.items[n.index]);
    if (n.at == KVOR_PIC_NOTE_UNIT) {
        for (const KvorSymItem& it : u.items) item(it);
        for (const KvorSymPin& p : u.pins) pin(p);
    }
    return b;
}

}  // namespace

void kvor_pic_note_keys(const std::vector<KvorPicNote>& notes, std::string* out)
{
    if (notes.empty()) return;
    std::set<std::string> words;
    for (const KvorPicNote& n : notes) {
        words.insert("klc:" + n.rule);
        words.insert(n.error ? "klc:error" : "klc:warning");
    }
    *out += " klc:";
    for (const std::string& w : words) *out += " " + w;
}

void kvor_pic_note_marks(const KvorPicScene& sc, const KvorPicRef& ref, const std::vector<KvorPicNote>& notes,
                         std::string* out)
{
    static const char end[] = "</svg>";
    const size_t n_end = sizeof end - 1;
    if (!ref.root || out->size() < n_end || out->compare(out->size() - n_end, n_end, end) != 0) return;
    // The frame of the picture, as kvor_pic_html_svg made it.
    KvorPicBox all = sc.box_draw;
    all.add(sc.box_fields);
    KvorPicPage pg = kvor_pic_page(all);
    std::string marks;
    for (const KvorPicNote& n : notes) {
        if (n.at == KVOR_PIC_NOTE_SYMBOL || n.unit_index >= ref.root->units.size()) continue;
        const KvorSymUnit& u = ref.root->units[n.unit_index];
        // Only the pictures that draw that unit sub-symbol.
        if ((u.unit && u.unit != ref.unit) || (u.body && u.body != ref.body)) continue;
        KvorPicBox b = box_of(u, n);
        if (!b.set) continue;
        const double m = 0.6;  // mm around it
        marks += "<rect x=" + hundredths(pg.x0 + b.x0 - m) + " y=" + hundredths(pg.y0 - b.y1 - m) +
                 " width=" + hundredths(b.x1 - b.x0 + 2 * m) + " height=" + hundredths(b.y1 - b.y0 + 2 * m) +
                 " fill=none stroke=\"" + (n.error ? "#d40000" : "#e08000") +
                 "\" stroke-width=25 stroke-dasharray=\"60 40\" class=klc><title>";
        kvor_pic_esc(&marks, n.rule + ": " + n.message);
        marks += "</title></rect>";
    }
    if (marks.empty()) return;
    out->resize(out->size() - n_end);
    *out += marks;
    *out += end;
}

void kvor_pic_note_list(const std::vector<KvorPicNote>& notes, std::string* out)
{
    if (notes.empty()) return;
    size_t errors = 0;
    for (const KvorPicNote& n : notes) errors += n.error;
    size_t warnings = notes.size() - errors;
    *out += "<div class=klc><p>Library conventions: ";
    if (errors) *out += std::to_string(errors) + (errors == 1 ? " error" : " errors");
    if (errors && warnings) *out += ", ";
    if (warnings) *out += std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
    *out += "</p><ul>";
    for (const KvorPicNote& n : notes) {
        *out += n.error ? "<li><b>error</b> " : "<li>warning ";
        bool link = !n.link.empty() && kvor_pic_url_ok(n.link);
        if (link) {
            *out += "<a href=\"";
            kvor_pic_esc(out, n.link);
            *out += "\" rel=\"noopener noreferrer\">";
        }
        kvor_pic_esc(out, n.rule);
        if (link) *out += "</a>";
        *out += ": ";
        kvor_pic_esc(out, n.message);
        *out += "</li>";
    }
    *out += "</ul></div>";
}

void kvor_pic_note_head(const KvorPicNotes& notes, std::string* out)
{
    size_t with = 0;
    for (const std::vector<KvorPicNote>& v : notes.of) with += !v.empty();
    if (!with) return;
    *out += "; <span id=\"klc\">" + std::to_string(with) + (with == 1 ? " symbol has" : " symbols have") +
            " findings of the library conventions: filter by <kbd>klc:</kbd> to show only " +
            (with == 1 ? "it" : "them") + " (or <kbd>klc:error</kbd>, <kbd>klc:S4.1</kbd>)</span>";
}
