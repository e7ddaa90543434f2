#include "kvorpichtml.h"

#include <cmath>
#include <cstring>

#include "kvorpic.h"
#include "kvorpicesc.h"
#include "kvorpicsvg.h"

// The filter: hidden without scripts (the page then shows everything); a
// symbol stays when every word of the query is in its name, description or
// keywords (data-k), in any letter case. A link to PAGE#q=WORDS opens the
// page filtered.
const char kvor_pic_script[] =
    "(function(){var q=document.getElementById('q'),n=document.getElementById('shown'),"
    "s=document.querySelectorAll('section.sym'),k=[],i;"
    "for(i=0;i<s.length;i++)k.push((s[i].getAttribute('data-k')||'').toLowerCase());"
    "q.hidden=false;"
    "var h=/^#q=(.*)$/.exec(location.hash);if(h){try{q.value=decodeURIComponent(h[1]);}catch(e){}}"
    "function f(){var w=q.value.toLowerCase().split(/\\s+/).filter(Boolean),c=0;"
    "for(var i=0;i<s.length;i++){var m=w.every(function(x){return k[i].indexOf(x)>=0;});"
    "s[i].hidden=!m;if(m)c++;}n.textContent=w.length?c+' shown':'';}"
    "q.addEventListener('input',f);f();})();";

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

const KvorSymProperty* prop(const KvorSymbol& s, const char* name)
{
    for (const KvorSymProperty& p : s.properties)
        if (p.name == name) return &p;
    return nullptr;
}

std::string prop_value(const KvorSymbol& s, const char* name)
{
    const KvorSymProperty* p = prop(s, name);
    return p ? p->value : std::string();
}

void row(std::string* out, const char* head, const std::string& value)
{
    *out += "<tr><th>";
    *out += head;
    *out += "</th><td>";
    kvor_pic_esc(out, value);
    *out += "</td></tr>\n";
}

const char kStyle[] =
    "body{font-family:sans-serif;margin:0 1em;color:#222}"
    "header{position:sticky;top:0;background:#fff;border-bottom:1px solid #ccc;padding:.5em 0}"
    "h1{margin:.2em 0;font-size:1.4em}h2{font-size:1.15em;margin:.3em 0}"
    "#q{width:30em;max-width:100%;font-size:1em}"
    "section.sym{border-bottom:1px solid #ddd;padding:.5em 0;content-visibility:auto;"
    "contain-intrinsic-size:auto 300px}"
    ".pics{display:flex;flex-wrap:wrap;gap:1em;align-items:flex-start}"
    "figure{margin:0}figcaption{font-size:.8em;color:#555;text-align:center}"
    "figure svg{max-width:90vw;height:auto}"
    "table{border-collapse:collapse;margin:.4em 0;font-size:.9em}"
    "th,td{border:1px solid #ccc;padding:.1em .4em;text-align:left;vertical-align:top}"
    "td{overflow-wrap:anywhere}.props th{background:#f4f4f4}";

std::string anchor_id(size_t i) { return "s" + std::to_string(i); }

}  // namespace

void kvor_pic_html(const KvorSymLib& lib, const std::string& title, std::string* out)
{
    std::vector<KvorPicRef> refs = kvor_pic_list(lib);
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
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "style-src 'unsafe-inline'; script-src 'sha256-" +
            kvor_pic_sha256_b64(kvor_pic_script, strlen(kvor_pic_script)) +
            "'\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    kvor_pic_esc(out, title);
    *out += "</title>\n<style>";
    *out += kStyle;
    *out += "</style>\n</head>\n<body>\n<header>\n<h1>";
    kvor_pic_esc(out, title);
    *out += "</h1>\n<p id=\"counts\">" + std::to_string(lib.symbols.size()) + " symbols";
    if (derived) *out += " (" + std::to_string(derived) + " derived)";
    *out += ", " + std::to_string(units) + " units, " + std::to_string(pins) + " pins</p>\n";
    *out += "<input id=\"q\" type=\"search\" placeholder=\"Filter by name, description, keywords\" "
            "aria-label=\"Filter\" hidden> <span id=\"shown\"></span>\n</header>\n<main>\n";
    // The symbols' sections by index in the model, for links to parents.
    auto index_of = [&](const KvorSymbol* s) { return static_cast<size_t>(s - lib.symbols.data()); };
    size_t r = 0;
    for (size_t i = 0; i < lib.symbols.size(); i++) {
        const KvorSymbol& s = lib.symbols[i];
        std::string desc = prop_value(s, "Description");
        if (desc.empty()) desc = prop_value(s, "ki_description");
        std::string keys = prop_value(s, "ki_keywords");
        *out += "<section class=\"sym\" id=\"" + anchor_id(i) + "\" data-k=\"";
        kvor_pic_esc(out, s.name + " " + desc + " " + keys);
        *out += "\">\n<h2>";
        kvor_pic_esc(out, s.name);
        *out += "</h2>\n";
        const KvorSymbol* root = nullptr;
        while (r < refs.size() && refs[r].sym == &s) {
            const KvorPicRef& ref = refs[r];
            root = ref.root;
            if (ref.unit == 1 && ref.body == 1) *out += "<div class=\"pics\">\n";
            KvorPicScene sc;
            kvor_pic_draw(*ref.root, ref.unit, ref.body, &sc);
            kvor_pic_fields(s, ref.unit, ref.units, &sc);
            std::string cap = ref.units > 1 ? "unit " + kvor_pic_unit_letter(ref.unit) : std::string();
            if (ref.body == 2) cap += cap.empty() ? "De Morgan" : " (De Morgan)";
            // Inline: a browser lays out and paints only the sections in
            // view (content-visibility), where images of data URLs would
            // each be decoded as a document of its own.
            *out += "<figure>";
            kvor_pic_svg_unit(sc, s.name + (cap.empty() ? "" : " " + cap), out, true);
            if (!cap.empty()) *out += "<figcaption>" + cap + "</figcaption>";
            *out += "</figure>\n";
            r++;
            if (r >= refs.size() || refs[r].sym != &s) *out += "</div>\n";
        }
        if (!s.extends.empty()) {
            *out += "<p>Derived from ";
            const KvorSymbol* parent = nullptr;
            for (const KvorSymbol& c : lib.symbols)
                if (c.name == s.extends) parent = &c;
            if (parent) *out += "<a href=\"#" + anchor_id(index_of(parent)) + "\">";
            kvor_pic_esc(out, s.extends);
            if (parent) *out += "</a>";
            *out += "</p>\n";
        }
        *out += "<table class=\"props\">\n";
        row(out, "Value", prop_value(s, "Value"));
        row(out, "Footprint", prop_value(s, "Footprint"));
        std::string ds = prop_value(s, "Datasheet");
        *out += "<tr><th>Datasheet</th><td>";
        if (kvor_pic_url_ok(ds)) {
            *out += "<a href=\"";
            kvor_pic_esc(out, ds);
            *out += "\" rel=\"noopener noreferrer\">";
            kvor_pic_esc(out, ds);
            *out += "</a>";
        } else {
            kvor_pic_esc(out, ds);
        }
        *out += "</td></tr>\n";
        row(out, "Description", desc);
        row(out, "Keywords", keys);
        row(out, "Footprint filters", prop_value(s, "ki_fp_filters"));
        for (const KvorSymProperty& p : s.properties) {
            if (p.name.compare(0, 3, "ki_") == 0 || p.name == "Reference" || p.name == "Value" ||
                p.name == "Footprint" || p.name == "Datasheet" || p.name == "Description")
                continue;
            *out += "<tr><th>";
            kvor_pic_esc(out, p.name);
            *out += "</th><td>";
            kvor_pic_esc(out, p.value);
            *out += "</td></tr>\n";
        }
        *out += "</table>\n";
        if (root && root != &s) {
            *out += "<p>Pins: those of <a href=\"#" + anchor_id(index_of(root)) + "\">";
            kvor_pic_esc(out, root->name);
            *out += "</a></p>\n";
        } else if (root) {
            size_t np = 0;
            for (const KvorSymUnit& u : s.units) np += u.pins.size();
            bool dm = kvor_pic_demorgan(s);
            *out += "<details><summary>" + std::to_string(np) +
                    " pins</summary>\n<table class=\"pins\">\n<tr><th>Number</th><th>Name</th><th>Type</th>"
                    "<th>Shape</th><th>Unit</th>";
            if (dm) *out += "<th>Style</th>";
            *out += "</tr>\n";
            for (const KvorSymUnit& u : s.units)
                for (const KvorSymPin& p : u.pins) {
                    *out += "<tr><td>";
                    kvor_pic_esc(out, p.number);
                    *out += "</td><td>";
                    kvor_pic_esc(out, p.name);
                    *out += "</td><td>";
                    *out += p.type < KVOR_SYM_PIN_TYPE_COUNT ? kvor_sym_pin_types[p.type] : "?";
                    *out += "</td><td>";
                    *out += p.shape < KVOR_SYM_PIN_SHAPE_COUNT ? kvor_sym_pin_shapes[p.shape] : "?";
                    if (p.hide) *out += " (hidden)";
                    *out += "</td><td>";
                    *out += u.unit ? kvor_pic_unit_letter(u.unit) : std::string("all");
                    *out += "</td>";
                    if (dm) *out += u.body == 2 ? "<td>De Morgan</td>" : u.body == 1 ? "<td>normal</td>" : "<td>both</td>";
                    *out += "</tr>\n";
                }
            *out += "</table>\n</details>\n";
        }
        *out += "</section>\n";
    }
    *out += "</main>\n<script>";
    *out += kvor_pic_script;
    *out += "</script>\n</body>\n</html>\n";
}
