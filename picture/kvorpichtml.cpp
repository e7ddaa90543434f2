#include "kvorpichtml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "kvorpic.h"
#include "kvorpicesc.h"
#include "kvorpicsvg.h"
#include "kvorsymembed.h"
#include "kvorpicvar.h"

// The script of the page.
// Pictures: those that wait in <noscript> (its text, as the parser leaves
// it with scripts on) are drawn when their section nears the view (two
// screens ahead), all of them before printing; each drawn picture is a
// button that takes the keyboard's focus: a click (or Enter) opens it in
// the overlay.
// The filter: hidden without scripts (the page then shows everything); a
// symbol stays when every word of the query is in its name, description or
// keywords (data-k), in any letter case.
// The views: the list, or the grid (the first picture of each symbol and
// its name, many to a screen; a click shows the symbol's section in the
// list, and going back returns to the grid at it).
// The address holds the view and the query (PAGE#view=grid&q=WORDS, either
// part left out when it is the list or no query), and a link to PAGE#sN
// shows section N in the list: the page follows the address as it loads and
// as it changes, and writes what the reader chooses into it.
// The overlay (a modal dialog): a copy of the picture's own nodes (no text
// of the library is ever parsed), fitted to the window; the wheel zooms
// about the pointer (with Shift it scrolls), a drag pans, + - 0 zoom, zoom
// out and fit, the arrows pan, Escape closes it and gives the focus back.
const char kvor_pic_script[] =
    "(function(){var D=document,q=D.getElementById('q'),n=D.getElementById('shown'),M=D.querySelector('main'),"
    "VL=D.getElementById('vlist'),VG=D.getElementById('vgrid'),s=D.querySelectorAll('section.sym'),"
    "k=[],grid=false,back=null,i;"
    "function tab(e){e.querySelectorAll('figure').forEach(function(f){f.tabIndex=0;f.setAttribute('role','button');});}"
    "function d(e){var t=e.querySelector('noscript');if(!t)return;var m=D.createElement('template');"
    "m.innerHTML=t.textContent;t.replaceWith(m.content);tab(e);}"
    "var v=window.IntersectionObserver&&new IntersectionObserver(function(a){a.forEach(function(e){"
    "if(e.isIntersecting){v.unobserve(e.target);d(e.target);}});},{rootMargin:'200% 0px'});"
    "for(i=0;i<s.length;i++){k.push((s[i].getAttribute('data-k')||'').toLowerCase());"
    "if(s[i].querySelector('noscript')){if(v)v.observe(s[i]);else d(s[i]);}else tab(s[i]);}"
    "addEventListener('beforeprint',function(){for(var i=0;i<s.length;i++)d(s[i]);});"
    "q.hidden=false;D.getElementById('views').hidden=false;"
    "function f(){var w=q.value.toLowerCase().split(/\\s+/).filter(Boolean),c=0;"
    "for(var i=0;i<s.length;i++){var m=w.every(function(x){return k[i].indexOf(x)>=0;});"
    "s[i].hidden=!m;if(m)c++;}n.textContent=w.length?c+' shown':'';}"
    "function put(){var w=q.value,h=(grid?'view=grid':'')+(w?(grid?'&':'')+'q='+encodeURIComponent(w):'');"
    "history.replaceState(null,'',h?'#'+h:location.pathname+location.search);}"
    "function view(g){grid=g;M.classList.toggle('grid',g);VL.setAttribute('aria-pressed',!g);"
    "VG.setAttribute('aria-pressed',g);}"
    "function top(){var h=D.querySelector('header').getBoundingClientRect().bottom;"
    "for(var i=0;i<s.length;i++)if(!s[i].hidden&&s[i].getBoundingClientRect().bottom>h)return s[i];}"
    "function pick(g){if(g==grid)return;var e=top();back=null;view(g);put();if(e)e.scrollIntoView();}"
    "function go(){var h=location.hash,m=/^#(s\\d+)$/.exec(h),e;"
    "if(m){e=D.getElementById(m[1]);if(!e)return;if(grid)back=e;view(false);d(e);e.scrollIntoView();return;}"
    "m=/^#?(?:view=(list|grid)(?:&|$))?(?:q=(.*))?$/.exec(h);if(!m)return;"
    "q.value='';if(m[2])try{q.value=decodeURIComponent(m[2]);}catch(x){}"
    "view(m[1]=='grid');f();if(grid&&back){back.scrollIntoView({block:'center'});back=null;}}"
    "q.addEventListener('input',function(){f();put();});"
    "VL.addEventListener('click',function(){pick(false);});VG.addEventListener('click',function(){pick(true);});"
    "addEventListener('hashchange',go);go();f();"
    "var O=D.getElementById('ov'),P=D.getElementById('ovp'),z=1,lo,hi,w0,h0,from=null,drag=null;"
    "function show(e){if(grid)location.hash=e.closest('section.sym').id;else enlarge(e);}"
    "M.addEventListener('click',function(ev){var t=ev.target,e;if(t.closest('a'))return;"
    "e=t.closest(grid?'section.sym':'figure[tabindex]');if(e)show(e);});"
    "M.addEventListener('keydown',function(ev){var e=ev.target;"
    "if((ev.key=='Enter'||ev.key==' ')&&e.matches('figure[tabindex]')){ev.preventDefault();show(e);}});"
    "function size(nz,cx,cy){var c=P.firstChild,r=c.getBoundingClientRect(),x=(cx-r.left)/z,y=(cy-r.top)/z;"
    "z=Math.min(Math.max(nz,lo),hi);c.setAttribute('width',w0*z);c.setAttribute('height',h0*z);"
    "r=c.getBoundingClientRect();P.scrollLeft+=r.left+x*z-cx;P.scrollTop+=r.top+y*z-cy;}"
    "function fit(){var b=P.getBoundingClientRect(),c=P.firstChild;"
    "z=Math.min(b.width/w0,b.height/h0,.4)*.96;lo=z/2;hi=Math.max(1,z);"
    "c.setAttribute('width',w0*z);c.setAttribute('height',h0*z);"
    "P.scrollLeft=(P.scrollWidth-P.clientWidth)/2;P.scrollTop=(P.scrollHeight-P.clientHeight)/2;}"
    "function enlarge(e){var g=e.querySelector('svg'),b;if(!g)return;b=g.viewBox.baseVal;if(!b||!b.width||!b.height)return;"
    "w0=b.width;h0=b.height;from=e;D.getElementById('ovt').textContent=g.getAttribute('aria-label')||'';"
    "P.replaceChildren(g.cloneNode(true));O.showModal();P.focus();fit();}"
    "O.addEventListener('close',function(){P.replaceChildren();if(from)from.focus();from=null;});"
    "function mid(f){var b=P.getBoundingClientRect();size(z*f,b.left+b.width/2,b.top+b.height/2);}"
    "D.getElementById('ovi').addEventListener('click',function(){mid(1.25);});"
    "D.getElementById('ovo').addEventListener('click',function(){mid(.8);});"
    "D.getElementById('ovf').addEventListener('click',fit);"
    "D.getElementById('ovx').addEventListener('click',function(){O.close();});"
    "O.addEventListener('keydown',function(ev){var k=ev.key,w=P.clientWidth/10,h=P.clientHeight/10;"
    "if(ev.ctrlKey||ev.metaKey||ev.altKey)return;"
    "if(k=='+'||k=='=')mid(1.25);else if(k=='-'||k=='_')mid(.8);else if(k=='0')fit();"
    "else if(k=='ArrowLeft')P.scrollLeft-=w;else if(k=='ArrowRight')P.scrollLeft+=w;"
    "else if(k=='ArrowUp')P.scrollTop-=h;else if(k=='ArrowDown')P.scrollTop+=h;else return;ev.preventDefault();});"
    "P.addEventListener('wheel',function(ev){if(ev.shiftKey)return;ev.preventDefault();"
    "size(z*Math.pow(1.0015,-ev.deltaY*(ev.deltaMode?30:1)),ev.clientX,ev.clientY);},{passive:false});"
    "P.addEventListener('pointerdown',function(ev){if(ev.button)return;drag=[ev.clientX,ev.clientY];"
    "P.setPointerCapture(ev.pointerId);P.classList.add('drag');});"
    "P.addEventListener('pointermove',function(ev){if(!drag)return;P.scrollLeft-=ev.clientX-drag[0];"
    "P.scrollTop-=ev.clientY-drag[1];drag=[ev.clientX,ev.clientY];});"
    "function undrag(){drag=null;P.classList.remove('drag');}"
    "P.addEventListener('pointerup',undrag);P.addEventListener('pointercancel',undrag);})();";

namespace {

// ---- SHA-256 ------------------------------------------------------------------

const u_int32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98,
    0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
    0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8,
    0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819,
    0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
    0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

u_int32_t rotr(u_int32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void sha_block(u_int32_t h[8], const unsigned char* p)
{
    u_int32_t w[64];
    for (int i = 0; i < 16; i++)
        w[i] = (u_int32_t(p[4 * i]) << 24) | (u_int32_t(p[4 * i + 1]) << 16) | (u_int32_t(p[4 * i + 2]) << 8) | p[4 * i + 3];
    for (int i = 16; i < 64; i++) {
        u_int32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        u_int32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    u_int32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; i++) {
        u_int32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
        u_int32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
}

}  // namespace

std::string kvor_pic_sha256_b64(const char* data, size_t n)
{
    u_int32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    for (; i + 64 <= n; i += 64) sha_block(h, p + i);
    unsigned char tail[128] = {0};
    size_t rest = n - i;
    if (rest) memcpy(tail, p + i, rest);
    tail[rest] = 0x80;
    size_t len = rest + 1 + 8 <= 64 ? 64 : 128;
    unsigned long long bits = static_cast<unsigned long long>(n) * 8;
    for (int k = 0; k < 8; k++) tail[len - 1 - k] = static_cast<unsigned char>(bits >> (8 * k));
    sha_block(h, tail);
    if (len == 128) sha_block(h, tail + 64);
    char dig[32];
    for (int k = 0; k < 8; k++)
        for (int j = 0; j < 4; j++) dig[4 * k + j] = static_cast<char>(h[k] >> (24 - 8 * j));
    std::string out;
    kvor_pic_base64(&out, dig, 32);
    return out;
}

namespace {

// ---- numbers ------------------------------------------------------------------

void put_int(std::string* out, long long v)
{
    char b[24];
    std::to_chars_result r = std::to_chars(b, b + sizeof b, v);
    out->append(b, static_cast<size_t>(r.ptr - b));
}

// v with at most dec decimals, no trailing zeros ("15.24", "2", "-0.5");
// a value beyond any drawing (or not a number) is held at the bound.
void put_num(std::string* out, double v, int dec)
{
    static const double scale[] = {1, 10, 100, 1000, 10000};
    double s = v * scale[dec];
    long long r = std::isnan(s) ? 0 : std::llround(std::fmax(-1e15, std::fmin(1e15, s)));
    if (r < 0) {
        *out += '-';
        r = -r;
    }
    long long d = static_cast<long long>(scale[dec]);
    put_int(out, r / d);
    long long f = r % d;
    if (!f) return;
    *out += '.';
    for (d /= 10; f; d /= 10) {
        *out += static_cast<char>('0' + f / d);
        f %= d;
    }
}

// A number of a list (path data, dash array), after a blank where the one
// before would run into it.
void arg(std::string* out, double v, int dec = 0)
{
    size_t at = out->size();
    char c = at ? (*out)[at - 1] : ' ';
    put_num(out, v, dec);
    if ((*out)[at] != '-' && ((c >= '0' && c <= '9') || c == '.')) out->insert(at, 1, ' ');
}

// The pictures count in hundredths of a millimetre, y down, the page's
// origin at (x0, y0) mm.
struct Frame {
    double x0 = 0, y0 = 0;
    long long x(double mm) const { return hundredths(x0 + mm); }
    long long y(double mm) const { return hundredths(y0 - mm); }
    static long long hundredths(double mm)
    {
        double v = mm * 100;
        return std::isnan(v) ? 0 : std::llround(std::fmax(-1e15, std::fmin(1e15, v)));
    }
};

// The data of a path drawn relative to the pen, which starts at the origin
// (so that the first "m" is absolute).
struct Pen {
    long long x = 0, y = 0, sx = 0, sy = 0;
    void move(std::string* d, char op, long long nx, long long ny)
    {
        *d += op;
        arg(d, static_cast<double>(nx - x));
        arg(d, static_cast<double>(ny - y));
        x = nx;
        y = ny;
    }
    void line(std::string* d, long long nx, long long ny)
    {
        if (ny == y) {
            *d += 'h';
            arg(d, static_cast<double>(nx - x));
        } else if (nx == x) {
            *d += 'v';
            arg(d, static_cast<double>(ny - y));
        } else {
            move(d, 'l', nx, ny);
            return;
        }
        x = nx;
        y = ny;
    }
};

// joined: an open shape that starts where the pen is continues its line
// (with round caps and joins, unless dashed, that looks the same).
void path_of(const KvorPicShape& s, const Frame& f, Pen* pen, std::string* d, bool joined = false)
{
    for (const KvorPicStep& st : s.steps)
        if (st.op == 'Z') joined = false;
    for (const KvorPicStep& st : s.steps) {
        long long px = f.x(st.p[0].x), py = f.y(st.p[0].y);
        switch (st.op) {
        case 'M':
            if (joined && !d->empty() && d->back() != 'z' && px == pen->x && py == pen->y) break;
            pen->move(d, 'm', px, py);
            pen->sx = px;
            pen->sy = py;
            break;
        case 'L': pen->line(d, px, py); break;
        case 'C':
            *d += 'c';
            for (int k = 0; k < 3; k++) {
                arg(d, static_cast<double>(f.x(st.p[k].x) - pen->x));
                arg(d, static_cast<double>(f.y(st.p[k].y) - pen->y));
            }
            pen->x = f.x(st.p[2].x);
            pen->y = f.y(st.p[2].y);
            break;
        case 'A':
            *d += 'a';
            arg(d, st.r * 100, 2);
            arg(d, st.r * 100, 2);
            arg(d, 0);
            arg(d, st.large ? 1 : 0);
            arg(d, st.sweep ? 1 : 0);
            arg(d, static_cast<double>(px - pen->x));
            arg(d, static_cast<double>(py - pen->y));
            pen->x = px;
            pen->y = py;
            break;
        case 'Z':
            *d += 'z';
            pen->x = pen->sx;
            pen->y = pen->sy;
            break;
        }
    }
}

// A rectangle as the closed path of its corners; one without width or
// height (which SVG would not draw as a rectangle) as the line KiCad draws.
void rect_path(const KvorPicShape& s, const Frame& f, Pen* pen, std::string* d)
{
    long long ax = f.x(s.a.x), ay = f.y(s.a.y), bx = f.x(s.b.x), by = f.y(s.b.y);
    pen->move(d, 'm', ax, ay);
    if (s.a.x == s.b.x || s.a.y == s.b.y) {
        pen->line(d, bx, by);
        return;
    }
    pen->line(d, bx, ay);
    pen->line(d, bx, by);
    pen->line(d, ax, by);
    *d += 'z';
    pen->x = ax;
    pen->y = ay;
}

void paint_of(const KvorPicPaint& p, std::string* out)
{
    // The style sheet gives the pictures no fill, round caps and joins.
    if (!p.fill.empty()) {
        *out += " fill=\"" + p.fill + "\"";
        if (p.fill_opacity != 1) {
            *out += " fill-opacity=";
            put_num(out, p.fill_opacity, 4);
        }
        if (p.evenodd) *out += " fill-rule=evenodd";
    }
    if (p.stroke.empty()) return;
    *out += " stroke=\"" + p.stroke + "\" stroke-width=";
    put_num(out, p.width * 100, 2);
    if (!p.dash.empty()) {
        // mm, comma-separated
        *out += " stroke-dasharray=\"";
        size_t start = out->size();
        for (const char* c = p.dash.c_str(); *c;) {
            char* end;
            double v = strtod(c, &end);
            if (end == c) break;
            if (out->size() > start) *out += ',';
            put_num(out, v * 100, 2);
            c = *end ? end + 1 : end;
        }
        *out += '"';
    }
}

void shapes_of(const KvorPicScene& sc, const Frame& f, std::string* out)
{
    for (size_t i = 0; i < sc.shapes.size();) {
        const KvorPicPaint& p = sc.shapes[i].paint;
        size_t j = i;
        while (j < sc.shapes.size() && sc.shapes[j].paint == p) j++;
        *out += "<g";
        paint_of(p, out);
        *out += '>';
        if (p.fill.empty()) {
            // Outlines of one paint (opaque, unfilled: their order does not
            // show) are one path; circles keep their own element.
            std::string d;
            Pen pen;
            for (size_t k = i; k < j; k++) {
                const KvorPicShape& s = sc.shapes[k];
                if (s.kind == KVOR_PIC_PATH) path_of(s, f, &pen, &d, p.dash.empty());
                if (s.kind == KVOR_PIC_RECT) rect_path(s, f, &pen, &d);
            }
            if (!d.empty()) *out += "<path d=\"" + d + "\"/>";
        }
        for (size_t k = i; k < j; k++) {
            const KvorPicShape& s = sc.shapes[k];
            if (s.kind == KVOR_PIC_CIRCLE) {
                *out += "<circle cx=";
                put_int(out, f.x(s.a.x));
                *out += " cy=";
                put_int(out, f.y(s.a.y));
                *out += " r=\"";  // unquoted, the value would take the "/"
                put_num(out, s.r * 100, 2);
                *out += "\"/>";
            } else if (!p.fill.empty()) {
                // Filled shapes each by itself, in their order.
                std::string d;
                Pen pen;
                if (s.kind == KVOR_PIC_PATH) path_of(s, f, &pen, &d);
                if (s.kind == KVOR_PIC_RECT) rect_path(s, f, &pen, &d);
                if (!d.empty()) *out += "<path d=\"" + d + "\"/>";
            }
        }
        *out += "</g>";
        i = j;
    }
}

// The texts (graphic texts, pin names and numbers, fields), those of one
// colour, size, anchor and rotation in one group; a rotated group turns
// about the origin, its texts placed where that brings them to their
// anchors.
void texts_of(const KvorPicScene& sc, const Frame& f, std::string* out)
{
    static const char* const anchors[] = {"", " text-anchor=middle", " text-anchor=end"};
    std::vector<const KvorPicText*> all;
    for (const KvorPicText& t : sc.texts)
        if (!t.text.empty()) all.push_back(&t);
    for (const KvorPicText& t : sc.fields)
        if (!t.text.empty()) all.push_back(&t);
    auto key = [](const KvorPicText* t) { return std::tie(t->color, t->size, t->anchor, t->rot); };
    std::stable_sort(all.begin(), all.end(),
                     [&](const KvorPicText* a, const KvorPicText* b) { return key(a) < key(b); });
    for (size_t i = 0; i < all.size();) {
        const KvorPicText& t = *all[i];
        *out += "<g fill=\"" + t.color + "\" font-size=";
        put_num(out, t.size * 100, 1);
        *out += anchors[t.anchor % 3];
        double c = 1, s = 0;
        if (t.rot) {
            int r = ((t.rot % 360) + 360) % 360;
            *out += " transform=\"rotate(" + std::to_string(-r) + ")\"";
            if (r % 90 == 0) {
                c = r == 0 ? 1 : r == 180 ? -1 : 0;
                s = r == 90 ? 1 : r == 270 ? -1 : 0;
            } else {
                c = std::cos(r * 3.14159265358979323846 / 180);
                s = std::sin(r * 3.14159265358979323846 / 180);
            }
        }
        *out += '>';
        size_t j = i;
        for (; j < all.size() && key(all[j]) == key(&t); j++) {
            const KvorPicText& u = *all[j];
            double ax = f.x0 + u.at.x, ay = f.y0 - u.at.y;
            *out += "<text x=";
            put_int(out, Frame::hundredths(ax * c - ay * s));
            *out += " y=";
            put_int(out, Frame::hundredths(ax * s + ay * c + u.dy));
            *out += '>';
            kvor_pic_esc(out, u.text);
            *out += "</text>";
        }
        *out += "</g>";
        i = j;
    }
}

}  // namespace

void kvor_pic_html_svg(const KvorPicScene& sc, const std::string& label, std::string* out)
{
    KvorPicBox box = sc.box_draw;
    box.add(sc.box_fields);
    KvorPicPage pg = kvor_pic_page(box);
    *out += "<svg width=";
    put_num(out, pg.w * KVOR_PIC_HTML_PX_PER_MM, 1);
    *out += " height=";
    put_num(out, pg.h * KVOR_PIC_HTML_PX_PER_MM, 1);
    *out += " viewBox=\"0 0 ";
    put_num(out, pg.w * 100, 2);
    *out += ' ';
    put_num(out, pg.h * 100, 2);
    *out += "\" role=img aria-label=\"";
    kvor_pic_esc(out, label);
    *out += "\">";
    Frame f;
    f.x0 = pg.x0;
    f.y0 = pg.y0;
    shapes_of(sc, f, out);
    texts_of(sc, f, out);
    *out += "</svg>";
}

// ---- the page -------------------------------------------------------------------

const char kvor_pic_style[] =
    "body{font-family:sans-serif;margin:0 1em;color:#222}"
    "header{position:sticky;top:0;z-index:1;background:#fff;border-bottom:1px solid #ccc;padding:.5em 0}"
    "h1{margin:.2em 0;font-size:1.4em}h2{font-size:1.15em;margin:.3em 0}"
    "#q{width:30em;max-width:100%;font-size:1em}"
    "section.sym{border-bottom:1px solid #ddd;padding:.5em 0;scroll-margin-top:7em;content-visibility:auto;"
    "contain-intrinsic-size:auto 300px}"
    ".pics{display:flex;flex-wrap:wrap;gap:1em;align-items:flex-start}"
    "figure{margin:0;min-width:0;max-width:100%}figcaption{font-size:.8em;color:#555;text-align:center}"
    "svg{max-width:100%;height:auto;fill:none;stroke-linecap:round;stroke-linejoin:round;font-family:sans-serif}"
    // The pictures open larger; the views; the grid: a tile per symbol, its
    // first picture above its name, the rest of its section left out.
    "figure[tabindex]{cursor:zoom-in}[hidden]{display:none!important}"
    "h2 a{color:inherit;text-decoration:none}h2 a:hover{text-decoration:underline}"
    "#views{margin-left:1em}#views button{font-size:.9em}#views button[aria-pressed=true]{font-weight:bold}"
    "main.grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(9em,1fr));gap:.5em;padding:.5em 0}"
    "main.grid section.sym{display:flex;flex-direction:column;justify-content:flex-end;align-items:center;"
    "min-width:0;border:1px solid #ddd;border-radius:4px;padding:.3em;cursor:pointer;"
    "contain-intrinsic-size:auto 9em}"
    "main.grid section.sym:hover{border-color:#888}main.grid section.sym>:not(h2):not(.pics){display:none}"
    "main.grid .pics{justify-content:center;align-items:center;height:7em}"
    "main.grid figure~figure,main.grid figcaption{display:none}main.grid figure{cursor:pointer}"
    "main.grid svg{max-height:7em;width:auto}"
    "main.grid h2{order:1;font-size:.8em;font-weight:normal;margin:.3em 0 0;max-width:100%;"
    "overflow:hidden;text-overflow:ellipsis;white-space:nowrap}"
    // The overlay: the whole window, a bar of buttons above the picture.
    "html:has(#ov[open]){overflow:hidden}"
    "#ov{box-sizing:border-box;width:100%;height:100%;max-width:none;max-height:none;margin:0;padding:0;"
    "border:0;background:#fff}#ov[open]{display:flex;flex-direction:column}"
    "#ov .bar{display:flex;gap:.4em;align-items:center;padding:.4em .8em;border-bottom:1px solid #ccc}"
    "#ovt{flex:1;font-weight:bold;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}"
    "#ovp{flex:1;display:flex;overflow:auto;overscroll-behavior:contain;cursor:grab;touch-action:none}"
    "#ovp.drag{cursor:grabbing}#ovp svg{margin:auto;flex:none;max-width:none}"
    "table{border-collapse:collapse;margin:.4em 0;font-size:.9em}"
    "th,td{border:1px solid #ccc;padding:.1em .4em;text-align:left;vertical-align:top}"
    "td{overflow-wrap:anywhere}.props th{background:#f4f4f4}"
    "pre.pins{font-size:.9em;margin:.4em 0;overflow-x:auto}";

namespace {

// A row of the properties (end tags left to the parser); KiCad's own
// fields (always there) only when they hold something.
void row(std::string* out, const std::string& head, const std::string& value, bool always = false)
{
    if (value.empty() && !always) return;
    *out += "<tr><th>";
    kvor_pic_esc(out, head);
    *out += "<td>";
    kvor_pic_esc(out, value);
}

// A row of a field whose text holds text variables: the text as KiCad
// shows it, then as written.
void field_row(std::string* out, const std::string& head, const std::string& value, const KvorSymbol& s,
               const KvorSymbol* parent, bool always = false)
{
    if (value.find("${") == std::string::npos) return row(out, head, value, always);
    row(out, head, kvor_pic_shown(value, s, parent, kvor_pic_kicad), true);
    *out += " <code>";
    kvor_pic_esc(out, value);
    *out += "</code>";
}

void anchor(std::string* out, size_t i)
{
    *out += "<a href=\"#s";
    put_int(out, static_cast<long long>(i));
    *out += "\">";
}

// The width of a text as a fixed-width font shows it: its characters.
size_t columns(const std::string& s)
{
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// The pins of a root as a table of aligned text: number, name, electrical
// type, shape (hidden pins marked), unit and, with De Morgan styles, the
// style.
void pin_table(const KvorSymbol& s, std::string* out)
{
    bool dm = kvor_pic_demorgan(s);
    const size_t ncol = dm ? 6 : 5;
    std::vector<std::string> cells = {"Number", "Name", "Type", "Shape", "Unit"};
    if (dm) cells.push_back("Style");
    size_t np = 0;
    for (const KvorSymUnit& u : s.units)
        for (const KvorSymPin& p : u.pins) {
            np++;
            cells.push_back(p.number);
            cells.push_back(p.name);
            cells.push_back(p.type < KVOR_SYM_PIN_TYPE_COUNT ? kvor_sym_pin_types[p.type] : "?");
            cells.push_back(std::string(p.shape < KVOR_SYM_PIN_SHAPE_COUNT ? kvor_sym_pin_shapes[p.shape] : "?") +
                            (p.hide ? " (hidden)" : ""));
            cells.push_back(u.unit ? kvor_pic_unit_letter(u.unit) : std::string("all"));
            if (dm) cells.push_back(u.body == 2 ? "De Morgan" : u.body == 1 ? "normal" : "both");
        }
    // A line break or tab in a text would break the rows: a blank, as a
    // table cell shows it.
    for (std::string& c : cells)
        for (char& ch : c)
            if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
    std::vector<size_t> width(ncol, 0);
    for (size_t k = 0; k < cells.size(); k++) width[k % ncol] = std::max(width[k % ncol], columns(cells[k]));
    *out += "<details><summary>";
    put_int(out, static_cast<long long>(np));
    *out += np == 1 ? " pin</summary><pre class=pins>" : " pins</summary><pre class=pins>";
    for (size_t k = 0; k < cells.size(); k++) {
        size_t col = k % ncol;
        if (k == 0) *out += "<b>";
        kvor_pic_esc(out, cells[k]);
        if (col + 1 < ncol) {
            out->append(width[col] - columns(cells[k]) + 2, ' ');
        } else {
            if (k + 1 == ncol) *out += "</b>";
            if (k + 1 < cells.size()) *out += '\n';
        }
    }
    *out += "</pre></details>";
}

}  // namespace

void kvor_pic_html_prepare(const KvorSymLib& lib, KvorPicHtml* h)
{
    h->lib = &lib;
    h->refs = kvor_pic_list(lib);
    h->first.assign(lib.symbols.size(), h->refs.size());
    for (size_t r = h->refs.size(); r-- > 0;)
        h->first[static_cast<size_t>(h->refs[r].sym - lib.symbols.data())] = r;
    h->by_name.clear();
    for (size_t i = 0; i < lib.symbols.size(); i++) h->by_name[lib.symbols[i].name] = i;
}

void kvor_pic_html_head(const KvorPicHtml& h, const std::string& title, std::string* out)
{
    const KvorSymLib& lib = *h.lib;
    size_t units = 0, pins = 0, derived = 0;
    for (const KvorSymbol& s : lib.symbols) {
        if (!s.extends.empty()) {
            derived++;
            continue;
        }
        units += static_cast<size_t>(kvor_pic_unit_count(s));
        for (const KvorSymUnit& u : s.units) pins += u.pins.size();
    }
    *out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'sha256-" +
            kvor_pic_sha256_b64(kvor_pic_style, strlen(kvor_pic_style)) + "'; script-src 'sha256-" +
            kvor_pic_sha256_b64(kvor_pic_script, strlen(kvor_pic_script)) +
            "'; base-uri 'none'; form-action 'none'\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    kvor_pic_esc(out, title);
    *out += "</title>\n<style>";
    *out += kvor_pic_style;
    *out += "</style>\n</head>\n<body>\n<header>\n<h1>";
    kvor_pic_esc(out, title);
    *out += "</h1>\n<p id=\"counts\">" + std::to_string(lib.symbols.size()) + " symbols";
    if (derived) *out += " (" + std::to_string(derived) + " derived)";
    *out += ", " + std::to_string(units) + " units, " + std::to_string(pins) + " pins";
    if (h.notes) kvor_pic_note_head(*h.notes, out);
    *out += "</p>\n";
    *out += "<input id=\"q\" type=\"search\" placeholder=\"Filter by name, description, keywords\" "
            "aria-label=\"Filter\" hidden> <span id=\"shown\"></span>"
            "<span id=\"views\" role=\"group\" aria-label=\"View\" hidden><button type=\"button\" id=\"vlist\" "
            "aria-pressed=\"true\">List</button> <button type=\"button\" id=\"vgrid\" aria-pressed=\"false\">"
            "Grid</button></span>\n</header>\n<main>\n";
}

void kvor_pic_html_section(const KvorPicHtml& h, size_t i, std::string* out)
{
    const KvorSymLib& lib = *h.lib;
    const KvorSymbol& s = lib.symbols[i];
    std::string desc = kvor_pic_field_value(s, "Description");
    if (desc.empty()) desc = kvor_pic_field_value(s, "ki_description");
    std::string keys = kvor_pic_field_value(s, "ki_keywords");
    *out += "<section class=sym id=s";
    put_int(out, static_cast<long long>(i));
    *out += " data-k=\"";
    kvor_pic_esc(out, s.name + " " + desc + " " + keys);
    const std::vector<KvorPicNote>* notes = h.notes && i < h.notes->of.size() ? &h.notes->of[i] : nullptr;
    if (notes) kvor_pic_note_keys(*notes, out);
    *out += "\"><h2>";
    anchor(out, i);
    kvor_pic_esc(out, s.name);
    *out += "</a></h2>";
    const KvorSymbol* root = nullptr;
    size_t r = h.first[i];
    // Past the first screens, the pictures wait in <noscript>: with scripts
    // on, its text is not parsed until the script draws it as it nears the
    // view (its markup, all text escaped, as the parser would have read
    // it); with scripts off, it is the pictures.
    bool later = i >= KVOR_PIC_HTML_AT_ONCE;
    if (r < h.refs.size()) {
        if (later) *out += "<noscript>";
        *out += "<div class=pics>";
        root = h.refs[r].root;
        for (; r < h.refs.size() && h.refs[r].sym == &s; r++) {
            const KvorPicRef& ref = h.refs[r];
            KvorPicScene sc;
            kvor_pic_draw(*ref.root, ref.unit, ref.body, &sc);
            kvor_pic_fields(s, ref.unit, ref.units, &sc, ref.root != &s ? ref.root : nullptr);
            std::string cap = ref.units > 1 ? "unit " + kvor_pic_unit_letter(ref.unit) : std::string();
            if (ref.body == 2) cap += cap.empty() ? "De Morgan" : " (De Morgan)";
            *out += "<figure>";
            kvor_pic_html_svg(sc, s.name + (cap.empty() ? "" : " " + cap), out);
            if (notes) kvor_pic_note_marks(sc, ref, *notes, out);
            if (!cap.empty()) *out += "<figcaption>" + cap + "</figcaption>";
            *out += "</figure>";
        }
        *out += "</div>";
        if (later) *out += "</noscript>";
    }
    if (!s.extends.empty()) {
        *out += "<p>Derived from ";
        auto parent = h.by_name.find(s.extends);
        if (parent != h.by_name.end()) anchor(out, parent->second);
        kvor_pic_esc(out, s.extends);
        if (parent != h.by_name.end()) *out += "</a>";
        *out += "</p>";
    }
    size_t table = out->size();
    *out += "<table class=props>";
    size_t rows = out->size();
    const KvorSymbol* parent = root && root != &s ? root : nullptr;
    field_row(out, "Value", kvor_pic_field_value(s, "Value"), s, parent);
    field_row(out, "Footprint", kvor_pic_field_value(s, "Footprint"), s, parent);
    std::string ds = kvor_pic_field_value(s, "Datasheet");
    if (kvor_pic_url_ok(ds)) {
        *out += "<tr><th>Datasheet<td><a href=\"";
        kvor_pic_esc(out, ds);
        *out += "\" rel=\"noopener noreferrer\">";
        kvor_pic_esc(out, ds);
        *out += "</a>";
    } else {
        row(out, "Datasheet", ds);
    }
    field_row(out, "Description", desc, s, parent);
    row(out, "Keywords", keys);
    row(out, "Footprint filters", kvor_pic_field_value(s, "ki_fp_filters"));
    for (const KvorSymProperty& p : s.properties) {
        if (p.name.compare(0, 3, "ki_") == 0 || p.name == "Reference" || p.name == "Value" ||
            p.name == "Footprint" || p.name == "Datasheet" || p.name == "Description")
            continue;
        field_row(out, p.name, p.value, s, parent, true);
    }
    if (out->size() == rows)
        out->resize(table);
    else
        *out += "</table>";
    if (!s.files.empty()) {
        // The files embedded in the symbol: name, type and size.
        *out += "<ul class=files>";
        for (const KvorSymFile& f : s.files) {
            *out += "<li>";
            kvor_pic_esc(out, f.name);
            *out += " (";
            *out += kvor_sym_file_types[f.type < 5 ? f.type : static_cast<u_int8_t>(KVOR_SYM_FILE_OTHER)];
            *out += ", ";
            put_int(out, static_cast<long long>(kvor_sym_file_size(f)));
            *out += " bytes)";
        }
        *out += "</ul>";
    }
    if (root && root != &s) {
        *out += "<p>Pins: those of ";
        anchor(out, static_cast<size_t>(root - lib.symbols.data()));
        kvor_pic_esc(out, root->name);
        *out += "</a></p>";
    } else if (root) {
        pin_table(s, out);
    }
    if (notes) kvor_pic_note_list(*notes, out);
    *out += "</section>\n";
}

void kvor_pic_html_tail(std::string* out)
{
    *out += "</main>\n"
            "<dialog id=\"ov\" aria-labelledby=\"ovt\"><div class=\"bar\"><span id=\"ovt\"></span>"
            "<button type=\"button\" id=\"ovo\" title=\"Zoom out (-)\">\xe2\x88\x92</button>"
            "<button type=\"button\" id=\"ovi\" title=\"Zoom in (+)\">+</button>"
            "<button type=\"button\" id=\"ovf\" title=\"Fit to the window (0)\">Fit</button>"
            "<button type=\"button\" id=\"ovx\" title=\"Close (Escape)\">Close</button></div>"
            "<div id=\"ovp\" tabindex=\"0\" aria-label=\"The picture: the wheel or + and - zoom, a drag or the "
            "arrows pan, 0 fits it\"></div></dialog>\n<script>";
    *out += kvor_pic_script;
    *out += "</script>\n</body>\n</html>\n";
}

int kvor_pic_html_write(const KvorSymLib& lib, const std::string& title, const std::function<int(const std::string&)>& put)
{
    KvorPicHtml h;
    kvor_pic_html_prepare(lib, &h);
    KvorPicNotes notes;
    if (kvor_pic_html_notes) {
        kvor_pic_html_notes(lib, &notes);
        h.notes = &notes;
    }
    std::string part;
    kvor_pic_html_head(h, title, &part);
    if (!put(part)) return 0;
    // The sections in batches made on the processors, each batch given in
    // order as it is done.
    const size_t batch = 512;
    std::vector<std::string> secs;
    for (size_t from = 0; from < lib.symbols.size(); from += batch) {
        size_t n = std::min(batch, lib.symbols.size() - from);
        secs.assign(n, std::string());
        kvor_pic_each(n, [&](size_t i) { kvor_pic_html_section(h, from + i, &secs[i]); });
        part.clear();
        for (const std::string& s : secs) part += s;
        if (!put(part)) return 0;
    }
    part.clear();
    kvor_pic_html_tail(&part);
    return put(part);
}

void kvor_pic_html(const KvorSymLib& lib, const std::string& title, std::string* out)
{
    kvor_pic_html_write(lib, title, [out](const std::string& s) {
        *out += s;
        return 1;
    });
}
