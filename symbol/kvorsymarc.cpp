// Arcs as KiCad holds them: the centre it computes from an arc's start,
// mid and end points (its sort key), the orientation it gives every arc
// (start -> mid -> end clockwise in the file's coordinates, y up), and the
// mid-point it writes when it turns an arc round (the point of the arc
// halfway between start and end, from the centre). An arc already turned
// KiCad's way keeps the mid-point as read. KiCad holds a centre
// rounded to tens or hundreds of units when that rounding lies within the
// uncertainty it estimates for the circumcentre (kicad_centre).
#include <cmath>
#include <limits>

#include "kvorsymlib.h"
#include "kvorsymnorm.h"

namespace {

const double kPi = 3.14159265358979323846;

inline long long round_away(double v)
{
    if (!(v > -9.2e18 && v < 9.2e18)) return 0;
    return static_cast<long long>(std::round(v));
}

// The centre of the circle through three points, as KiCad computes it: from
// the slopes of the chords start-mid and mid-end, in doubles, a vertical
// chord given a slope of a tiny run; the points on one line give none.
bool centre_of(const KvorSymPt& s, const KvorSymPt& m, const KvorSymPt& e, double* cx, double* cy)
{
    const double x1 = static_cast<double>(s.x), y1 = static_cast<double>(s.y);
    const double x2 = static_cast<double>(m.x), y2 = static_cast<double>(m.y);
    const double x3 = static_cast<double>(e.x), y3 = static_cast<double>(e.y);
    double yd21 = y2 - y1, xd21 = x2 - x1, yd32 = y3 - y2, xd32 = x3 - x2;
    if ((xd21 == 0 && yd32 == 0) || (yd21 == 0 && xd32 == 0)) {
        *cx = (x1 + x3) / 2;
        *cy = (y1 + y3) / 2;
        return true;
    }
    const double eps = std::numeric_limits<double>::epsilon();
    if (xd21 == 0) xd21 = eps;
    if (xd32 == 0) xd32 = -eps;
    double ma = yd21 / xd21, mb = yd32 / xd32;
    // A level first chord: KiCad's centre is (measured, to the unit) the
    // one of the points taken the other way round.
    if (ma == 0 && mb != 0 && !(e.x == s.x && e.y == s.y)) return centre_of(e, m, s, cx, cy);
    if (ma == mb || ma == 0) return false;
    *cx = (ma * mb * (y1 - y3) + mb * (x1 + x2) - ma * (x2 + x3)) / (2 * (mb - ma));
    *cy = ((x1 + x2) / 2 - *cx) / ma + (y1 + y2) / 2;
    return std::isfinite(*cx) && std::isfinite(*cy);
}

// The centre in internal units, rounded half away from zero and kept
// within 32 bits as KiCad keeps it.
KvorSymPt centre_iu(double cx, double cy)
{
    const double lim = 2147483547.0;
    cx = cx < -lim ? -lim : cx > lim ? lim : cx;
    cy = cy < -lim ? -lim : cy > lim ? lim : cy;
    return {round_away(cx), round_away(cy)};
}

// A value with the uncertainty KiCad carries along when it computes a
// centre: sums add uncertainties in quadrature, products and quotients
// their relative uncertainties in quadrature.
struct Unc {
    double v, e;
};
Unc operator+(Unc a, Unc b) { return {a.v + b.v, std::hypot(a.e, b.e)}; }
Unc operator-(Unc a, Unc b) { return {a.v - b.v, std::hypot(a.e, b.e)}; }
Unc operator*(Unc a, Unc b) { return {a.v * b.v, std::hypot(a.e * b.v, b.e * a.v)}; }
Unc operator/(Unc a, Unc b)
{
    const double q = a.v / b.v;
    return {q, std::fabs(q) * std::hypot(a.e / a.v, b.e / b.v)};
}
Unc scaled(Unc a, double k) { return {a.v * k, a.e * std::fabs(k)}; }

// The centre as KiCad holds it, from the circumcentre (cx, cy) of s, m, e
// (centre_of). KiCad estimates the centre's uncertainty along the slope
// form: each chord's run and rise uncertain by half a unit, the sums of two
// coordinates by half a unit each in quadrature. It takes the centre
// rounded to 10 units, and that to 100, for as long as both coordinates of
// the rounded centre lie within their uncertainty of the circumcentre;
// else the centre rounded to whole units. Never so rounded (measured): a
// centre of negative x, one where a chord is level or a factor of the
// slope form is zero. A vertical chord has its tiny run (centre_of), its
// uncertainty half a unit like any other.
KvorSymPt kicad_centre(const KvorSymPt& s, const KvorSymPt& m, const KvorSymPt& e, double cx, double cy)
{
    const KvorSymPt whole = centre_iu(cx, cy);
    const double x1 = static_cast<double>(s.x), y1 = static_cast<double>(s.y);
    const double x2 = static_cast<double>(m.x), y2 = static_cast<double>(m.y);
    const double x3 = static_cast<double>(e.x), y3 = static_cast<double>(e.y);
    if (!(cx > 0) || y1 == y2 || y2 == y3 || y1 == y3 || x1 + x2 == 0 || x2 + x3 == 0) return whole;
    const double h = 0.5, hh = std::sqrt(0.5);
    const double eps = std::numeric_limits<double>::epsilon();
    const Unc ma = Unc{y2 - y1, h} / Unc{x2 == x1 ? eps : x2 - x1, h};
    const Unc mb = Unc{y3 - y2, h} / Unc{x3 == x2 ? -eps : x3 - x2, h};
    const Unc n = ma * mb * Unc{y1 - y3, hh} + mb * Unc{x1 + x2, hh} - ma * Unc{x2 + x3, hh};
    const Unc ux = n / scaled(mb - ma, 2);
    const Unc uy = (Unc{(x1 + x2) / 2, hh / 2} - ux) / ma + Unc{(y1 + y2) / 2, hh / 2};
    if (!std::isfinite(ux.e) || !std::isfinite(uy.e)) return whole;
    KvorSymPt best = whole;
    for (double g : {10.0, 100.0}) {
        const double qx = std::round(cx / g) * g, qy = std::round(cy / g) * g;
        if (!(std::fabs(qx - cx) <= ux.e && std::fabs(qy - cy) <= uy.e)) break;
        if (!(std::fabs(qx) < 2147483547.0 && std::fabs(qy) < 2147483547.0)) break;
        best = {static_cast<long long>(qx), static_cast<long long>(qy)};
    }
    return best;
}

// The angle (degrees, 0 to 360) of the arc from s through m to e around
// the centre (cx, cy).
double arc_angle(double cx, double cy, const KvorSymPt& s, const KvorSymPt& m, const KvorSymPt& e)
{
    auto ang = [cx, cy](const KvorSymPt& p) {
        return std::atan2(static_cast<double>(p.y) - cy, static_cast<double>(p.x) - cx);
    };
    auto ccw = [](double x, double y) {
        double d = std::fmod(y - x, 2 * kPi);
        return d < 0 ? d + 2 * kPi : d;
    };
    double a1 = ang(s), am = ang(m), a2 = ang(e);
    double span = ccw(a1, am) < ccw(a1, a2) ? ccw(a1, a2) : 2 * kPi - ccw(a1, a2);
    return span * 180.0 / kPi;
}

// The centre (mx, my) + h along the unit normal (nx, ny) of the chord s-e,
// for the old reading below.
struct Chord {
    double mx, my, nx, ny, len;
};
Chord chord_of(const KvorSymPt& s, const KvorSymPt& e)
{
    Chord c;
    c.mx = (static_cast<double>(s.x) + static_cast<double>(e.x)) / 2;
    c.my = (static_cast<double>(s.y) + static_cast<double>(e.y)) / 2;
    double dx = static_cast<double>(e.x - s.x), dy = static_cast<double>(e.y - s.y);
    c.len = std::hypot(dx, dy);
    c.nx = c.len ? -dy / c.len : 0;
    c.ny = c.len ? dx / c.len : 0;
    return c;
}

} // namespace

KvorSymPt kvor_sym_arc_mid(const KvorSymPt& c, const KvorSymPt& start, const KvorSymPt& end)
{
    double ts = std::atan2(static_cast<double>(start.y - c.y), static_cast<double>(start.x - c.x)) * 180.0 / kPi;
    double te = std::atan2(static_cast<double>(end.y - c.y), static_cast<double>(end.x - c.x)) * 180.0 / kPi;
    double span = std::fmod(ts - te, 360.0);
    if (span < 0) span += 360.0;
    if (span == 0) span = 360.0;
    double rho = std::hypot(static_cast<double>(start.x - c.x), static_cast<double>(start.y - c.y));
    double tm = (ts - span / 2) * kPi / 180.0;
    return {round_away(static_cast<double>(c.x) + rho * std::cos(tm)),
            round_away(static_cast<double>(c.y) + rho * std::sin(tm))};
}

namespace {

// Files of version 20230121 and older are read the old way. An arc of
// exactly 180 degrees becomes one of 179.5 (its centre moved away from the
// mid-point, cut toward zero to whole units), turned clockwise. An arc of
// less than 180 whose mid-point lies within one radius of the middle of the
// clockwise arc is kept as read. Any other is taken as the arc that runs
// counter-clockwise from start to end, and when that is more than 180
// degrees, as the arc of the other side of the chord (its centre mirrored
// across it); written clockwise, its mid-point anew.
void old_reading(KvorSymItem* arc, long double cross)
{
    const KvorSymPt s = arc->a, m = arc->mid, e = arc->b;
    double cx, cy;
    if (!centre_of(s, m, e, &cx, &cy)) {
        arc->center = {(s.x + e.x) / 2, (s.y + e.y) / 2};
        return;
    }
    const Chord ch = chord_of(s, e);
    if (ch.len == 0) {
        arc->center = kicad_centre(s, m, e, cx, cy);
        return;
    }
    // KiCad holds the centre in whole units: the angle is of that centre,
    // and an arc is of 180 degrees when that centre lies on the chord.
    KvorSymPt c = kicad_centre(s, m, e, cx, cy);
    cx = static_cast<double>(c.x);
    cy = static_cast<double>(c.y);
    double th = arc_angle(cx, cy, s, m, e);
    long double on = static_cast<long double>(s.x - c.x) * static_cast<long double>(e.y - c.y) -
                     static_cast<long double>(s.y - c.y) * static_cast<long double>(e.x - c.x);
    if (on == 0) {
        double side = (static_cast<double>(m.x) - ch.mx) * ch.nx + (static_cast<double>(m.y) - ch.my) * ch.ny;
        double h = (ch.len / 2) / std::tan(179.5 * kPi / 360.0);
        double sg = side > 0 ? -1 : 1;
        arc->center = {static_cast<KvorIU>(std::trunc(ch.mx + sg * h * ch.nx)),
                       static_cast<KvorIU>(std::trunc(ch.my + sg * h * ch.ny))};
        if (cross > 0) {
            arc->a = e;
            arc->b = s;
        }
        arc->mid = kvor_sym_arc_mid(arc->center, arc->a, arc->b);
        return;
    }
    if (th < 180) {
        KvorSymPt half = kvor_sym_arc_mid(c, s, e);
        double r = std::hypot(static_cast<double>(s.x - c.x), static_cast<double>(s.y - c.y));
        if (std::hypot(static_cast<double>(m.x - half.x), static_cast<double>(m.y - half.y)) <= r) {
            arc->center = c;
            return;
        }
    }
    // The counter-clockwise angle from start to end around the centre.
    double as = std::atan2(static_cast<double>(s.y) - cy, static_cast<double>(s.x) - cx);
    double ae = std::atan2(static_cast<double>(e.y) - cy, static_cast<double>(e.x) - cx);
    double phi = std::fmod(ae - as, 2 * kPi);
    if (phi < 0) phi += 2 * kPi;
    if (phi > kPi) {
        // The arc of the other side of the chord: KiCad finds its centre
        // anew from the chord and the angle that arc spans, 360 degrees
        // less the counter-clockwise angle from start to end (each end's
        // angle about the whole-unit centre in degrees): at the chord's
        // middle, on the side away from that centre, sqrt(r * r - d * d)
        // along the chord's normal, where d is half the chord and r = d /
        // sin of half that angle; cut toward zero to whole units (as for
        // 180 degrees above). The rounding noise of that computation
        // decides a centre that falls on a whole number (a level or
        // upright chord), so it is computed in that order.
        const double deg = 180.0 / kPi, rad = kPi / 180.0;
        double span = std::fmod(ae * deg - as * deg, 360.0);
        if (span < 0) span += 360.0;
        const double d = ch.len / 2, r = d / std::sin((360.0 - span) / 2 * rad);
        const double h = std::sqrt(std::fmax(0.0, r * r - d * d));
        const double side = (cx - ch.mx) * ch.nx + (cy - ch.my) * ch.ny > 0 ? -1 : 1;
        const double lim = 2147483547.0;
        double mx = std::trunc(ch.mx + side * h * ch.nx), my = std::trunc(ch.my + side * h * ch.ny);
        mx = std::isfinite(mx) ? mx : 0;
        my = std::isfinite(my) ? my : 0;
        mx = mx < -lim ? -lim : mx > lim ? lim : mx;
        my = my < -lim ? -lim : my > lim ? lim : my;
        c = {static_cast<KvorIU>(mx), static_cast<KvorIU>(my)};
    }
    arc->a = e;
    arc->b = s;
    arc->center = c;
    arc->mid = kvor_sym_arc_mid(c, arc->a, arc->b);
}

} // namespace

void kvor_sym_arc_fix(KvorSymItem* arc, long version)
{
    if (!arc) return;
    if (arc->arc_radius_form) {
        // The oldest form: centre, radius and the two angles (degrees, the
        // start's and the end's), the end points as written. The arc runs
        // counter-clockwise from the first angle to the second; KiCad turns
        // it round when that is the short way.
        long long n1 = round_away(arc->arc_angles[0] * 10), n2 = round_away(arc->arc_angles[1] * 10);
        long long a1 = ((n1 % 3600) + 3600) % 3600, a2 = ((n2 % 3600) + 3600) % 3600;
        long long d = a2 - a1;
        long long sd = ((d % 3600) + 3600) % 3600;
        bool swap = (sd >= 1 && sd <= 1799) || d == 3599;
        if (swap) std::swap(arc->a, arc->b);
        arc->mid = kvor_sym_arc_mid(arc->center, arc->a, arc->b);
        arc->arc_radius_form = false;
        return;
    }
    const KvorSymPt s = arc->a, m = arc->mid, e = arc->b;
    // Twice the signed area of start, mid, end: negative when they turn
    // clockwise (y up).
    long double cross = static_cast<long double>(m.x - s.x) * static_cast<long double>(e.y - m.y) -
                        static_cast<long double>(m.y - s.y) * static_cast<long double>(e.x - m.x);
    double cx, cy;
    if (version <= 20230121) {
        old_reading(arc, cross);
        return;
    }
    if (!centre_of(s, m, e, &cx, &cy)) {
        arc->center = {(s.x + e.x) / 2, (s.y + e.y) / 2};
        if (cross > 0) {
            arc->a = e;
            arc->b = s;
        }
        return;
    }
    // KiCad keeps start and end (and the mid-point as read) when the mid-point
    // lies within one radius of the middle of the clockwise arc from start to
    // end; else it takes the arc the other way round, its mid-point anew.
    KvorSymPt c = kicad_centre(s, m, e, cx, cy);
    KvorSymPt half = kvor_sym_arc_mid(c, s, e);
    double r = std::hypot(static_cast<double>(s.x - c.x), static_cast<double>(s.y - c.y));
    double d = std::hypot(static_cast<double>(m.x - half.x), static_cast<double>(m.y - half.y));
    if (d <= r) {
        arc->center = c;
        return;
    }
    // The centre stays the one of the points as read.
    arc->a = e;
    arc->b = s;
    arc->center = c;
    arc->mid = kvor_sym_arc_mid(c, arc->a, arc->b);
}
