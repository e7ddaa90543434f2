// The .kicad_sym conversion: file frame, symbol level, names, order of the
// symbols, the documentation file's texts and the definitions of one name.
#include "kvorsym.h"

#include <algorithm>
#include <malloc.h>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kvorrun.h"
#include "kvorcon.h"
#include "kvordcm.h"
#include "kvorlib.h"
#include "kvorlibdraw.h"
#include "kvorlibhdr.h"
#include "kvorlibpar.h"
#include "kvorpar.h"
#include "kvorout.h"
#include "kvorsymout.h"

namespace {

const u_int8_t* u8(const char* s) { return reinterpret_cast<const u_int8_t*>(s); }
const char* chr(const u_int8_t* s) { return s ? reinterpret_cast<const char*>(s) : ""; }
size_t len(const u_int8_t* s) { return s ? strlen(chr(s)) : 0; }

struct Token {
    const char* word;
    char c;
};
const Token kTokens[] = {
    {"{slash}", '/'},  {"{colon}", ':'},  {"{dblquote}", '"'}, {"{quote}", '\''}, {"{backslash}", '\\'},
    {"{lt}", '<'},     {"{gt}", '>'},     {"{space}", ' '},    {"{tab}", '\t'},   {"{return}", '\n'},
    {"{brace}", '{'},  {"{comma}", ','},  {"{bar}", '|'},      {"{dollar}", '$'},
};

}  // namespace

void kvor_sym_name_unescape(const u_int8_t* s, size_t n, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < n; i++) {
        u_int8_t c = s[i];
        if (c == '{' && !(i > 0 && (s[i - 1] == '~' || s[i - 1] == '^' || s[i - 1] == '_' || s[i - 1] == '$'))) {
            bool done = false;
            for (const Token& t : kTokens) {
                size_t k = strlen(t.word);
                if (k <= n - i && memcmp(s + i, t.word, k) == 0) {
                    out->push_back(t.c);
                    i += k - 1;
                    done = true;
                    break;
                }
            }
            if (done) continue;
        }
        out->push_back(static_cast<char>(c));
    }
}

void kvor_sym_name_escape(const u_int8_t* s, size_t n, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < n; i++) {
        switch (s[i]) {
        case ':': out->append("{colon}"); break;
        case '\\': out->append("{backslash}"); break;
        case '"': out->append("{dblquote}"); break;
        case '<': out->append("{lt}"); break;
        case '>': out->append("{gt}"); break;
        case '\n': break;
        default: out->push_back(static_cast<char>(s[i]));
        }
    }
}

namespace {

// The text of a quoted legacy item as read: \" is ", \\ is \, any other
// backslash pair stays; then as UTF-8 (Latin-1 when it is not).
void field_text(const u_int8_t* s, std::string* out)
{
    std::string raw;
    size_t n = len(s);
    raw.reserve(n);
    for (size_t i = 0; i < n; i++) {
        if (s[i] == '\\' && i + 1 < n && (s[i + 1] == '"' || s[i + 1] == '\\')) i++;
        raw.push_back(static_cast<char>(s[i]));
    }
    kvor_sym_text(u8(raw.data()), raw.size(), out);
}

bool blank(char c) { return c == ' ' || c == '\t'; }

void trim(std::string* s)
{
    size_t b = 0, e = s->size();
    while (b < e && blank((*s)[b])) b++;
    while (e > b && blank((*s)[e - 1])) e--;
    *s = s->substr(b, e - b);
}

// The text of fields 0, 2 and 3: "~" is empty, then overbars, then trimmed.
void fixed_text(const u_int8_t* s, std::string* out)
{
    std::string t;
    field_text(s, &t);
    if (t == "~") t.clear();
    kvor_sym_overbar(u8(t.data()), t.size(), out);
    trim(out);
}

// One property as it is written.
struct Prop {
    std::string text;
    long long x = 0, y = 0;  // mils
    bool vertical = false;
    KVOR_SYM_EFFECTS e{12700, 0, 0, 0, 0, 0};
};

void from_field(const KVOR_LIB_FIELD* f, Prop* p)
{
    p->x = f->x0;
    p->y = f->y0;
    p->vertical = f->ornt == 2;
    p->e.size = f->height == 0 || f->nosize ? 10 : static_cast<long long>(f->height) * 254;
    u_int8_t hor = f->sym_set ? f->sym_hor : f->just >= 1 ? f->hor : 0;
    u_int8_t vert = f->sym_set ? f->sym_vert : f->just >= 2 ? f->vert : 0;
    p->e.bold = f->sym_set ? f->sym_bold : f->bold == 'B';
    p->e.italic = f->sym_set ? f->sym_italic : f->italic == 'I';
    p->e.hjust = hor == 1 ? 1 : hor == 3 ? 2 : 0;
    p->e.vjust = vert == 3 ? 1 : vert == 1 ? 2 : 0;
    p->e.hide = f->vis <= 0;
}

const KVOR_LIB_FIELD* field_at(u_int32_t idx)
{
    return idx != KVOR_LIB_NONE && idx < kvor_lib_field_count ? &kvor_lib_field[idx] : nullptr;
}

int out_s(const char* s) { return kvor_sym_raw(s, strlen(s)); }
int out_str(const std::string& s) { return kvor_sym_str(u8(s.data()), s.size()); }

int prop_print(const char* name, size_t name_len, const Prop& p, const char* angle)
{
    kvor_sym_tabs(2);
    out_s("(property ");
    kvor_sym_str(u8(name), name_len);
    out_s(" ");
    out_str(p.text);
    out_s("\n");
    kvor_sym_at(3, p.x, p.y, angle, strlen(angle));
    kvor_sym_effects(3, &p.e);
    return kvor_sym_close(2);
}
int prop_print(const char* name, const Prop& p) { return prop_print(name, strlen(name), p, p.vertical ? "90" : "0"); }

// A ki_ property: at 0 0 0, size 1.27.
int ki_print(const char* name, const std::string& text, bool hide)
{
    Prop p;
    p.text = text;
    p.e.hide = hide;
    return prop_print(name, p);
}

// One symbol of the output: a root (a definition) or a derived one (an alias).
struct Sym {
    std::string value;  // the name before escaping (the Value text, the .dcm name)
    std::string out;    // the output name
    u_int32_t comp;     // the definition (the parent of an alias)
    u_int32_t alias;    // the alias in the alias store; KVOR_LIB_NONE for a root
    u_int32_t line;
    bool alive = true;
    bool alone = false;  // an alias whose parent was replaced: written as a root of its own
};

struct Lib {
    std::vector<Sym> syms;
    std::vector<u_int32_t> root_of;  // the root entry of each definition; KVOR_LIB_NONE for a skipped one
    std::unordered_set<std::string> names;
};

int found(const u_int8_t* name, void* ctx)
{
    const Lib* lib = static_cast<const Lib*>(ctx);
    return lib->names.count(chr(name)) ? 1 : 0;
}

// The root's name: the DEF token unescaped, one leading "~" dropped.
void root_name(const KVOR_LIB_COMP* c, std::string* value, bool* tilde)
{
    kvor_sym_name_unescape(c->name, len(c->name), value);
    *tilde = !value->empty() && (*value)[0] == '~';
    if (*tilde) value->erase(0, 1);
}

// The entries of every definition and alias; 0 after a message for what KiCad
// cannot read.
int entries(Lib* lib, u_int32_t skip)
{
    lib->root_of.assign(kvor_lib_comp_count, KVOR_LIB_NONE);
    for (u_int32_t i = 0; i < kvor_lib_comp_count; i++) {
        if (i == skip) continue;
        const KVOR_LIB_COMP* c = &kvor_lib_comp[i];
        if (!kvor_sym_utf8_ok(c->name, len(c->name)) || !kvor_sym_utf8_ok(c->reference, len(c->reference))) {
            kvor_error("kvor: %s:%u: the DEF line of {%.200s} is not valid UTF-8; KiCad cannot read the library\n",
                       kvor_lib_input_name(), static_cast<unsigned>(c->line), chr(c->name));
            return 0;
        }
        if (c->refuse) {
            kvor_error("kvor: %s:%u: %s of {%.200s}; KiCad cannot read the library\n", kvor_lib_input_name(),
                       static_cast<unsigned>(c->refuse_line),
                       c->refuse == KVOR_LIB_REFUSE_UNITS ? "a negative unit count in the DEF line"
                                                          : "an empty line in the footprint filter list",
                       chr(c->name));
            return 0;
        }
        Sym s;
        bool tilde;
        root_name(c, &s.value, &tilde);
        kvor_sym_name_escape(u8(s.value.data()), s.value.size(), &s.out);
        s.comp = i;
        s.alias = KVOR_LIB_NONE;
        s.line = c->line;
        lib->root_of[i] = static_cast<u_int32_t>(lib->syms.size());
        lib->syms.push_back(s);
        u_int32_t bad_line = 0;
        for (u_int32_t a = c->alias; a < c->alias + c->alcount && a < kvor_lib_alias_count; a++) {
            const KVOR_LIB_ALIAS* al = &kvor_lib_alias[a];
            if (al->line && al->line == bad_line) continue;
            if (!kvor_sym_utf8_ok(al->name, len(al->name))) {
                // KiCad ignores the whole line.
                bad_line = al->line;
                kvor_error("kvor: %s:%u: warning: an ALIAS line that is not valid UTF-8 is left out, as KiCad "
                           "leaves it out\n",
                           kvor_lib_input_name(), static_cast<unsigned>(al->line));
                for (size_t k = lib->syms.size(); k-- > 0 && lib->syms[k].comp == i && lib->syms[k].alias != KVOR_LIB_NONE;)
                    if (lib->syms[k].line == bad_line) lib->syms.erase(lib->syms.begin() + static_cast<long>(k));
                continue;
            }
            if (lib->syms[lib->root_of[i]].value == chr(al->name)) continue;
            Sym d;
            d.value = chr(al->name);
            kvor_sym_name_escape(al->name, len(al->name), &d.out);
            d.comp = i;
            d.alias = a;
            d.line = al->line;
            lib->syms.push_back(d);
        }
    }
    return 1;
}

// One symbol per name: the later definition of a name wins, as in KiCad; names
// that differ but are written alike are refused. 0 after the message.
int resolve(Lib* lib)
{
    std::unordered_map<std::string, u_int32_t> by_out;
    by_out.reserve(lib->syms.size() * 2);
    for (u_int32_t k = 0; k < lib->syms.size(); k++) {
        Sym& s = lib->syms[k];
        auto it = by_out.find(s.out);
        if (it != by_out.end()) {
            Sym& o = lib->syms[it->second];
            if (o.value != s.value) {
                kvor_error("kvor: %s:%u: the name {%.160s} is written {%.160s} in the new format, as is {%.160s} at "
                           "line %u; KiCad cannot read a library with both\n",
                           kvor_lib_input_name(), static_cast<unsigned>(s.line), s.value.c_str(), s.out.c_str(),
                           o.value.c_str(), static_cast<unsigned>(o.line));
                return 0;
            }
            kvor_error("kvor: %s:%u: warning: %s {%.200s} replaces the %s of the same name at line %u, as in KiCad\n",
                       kvor_lib_input_name(), static_cast<unsigned>(s.line), s.alias == KVOR_LIB_NONE ? "DEF" : "ALIAS",
                       s.value.c_str(), o.alias == KVOR_LIB_NONE ? "definition" : "alias",
                       static_cast<unsigned>(o.line));
            o.alive = false;
            it->second = k;
        } else {
            by_out.emplace(s.out, k);
        }
    }
    for (Sym& s : lib->syms) {
        if (!s.alive) continue;
        lib->names.insert(s.value);
        if (s.alias != KVOR_LIB_NONE && !lib->syms[lib->root_of[s.comp]].alive) s.alone = true;
    }
    return 1;
}

// The four fixed properties of a definition, or of an alias's copy of them
// (fixed: the fields as they stood at its ALIAS line).
void fixed_props(const KVOR_LIB_COMP* c, const u_int32_t fixed[4], Prop p[4])
{
    bool tilde;
    std::string value;
    root_name(c, &value, &tilde);
    const KVOR_LIB_FIELD* f0 = field_at(fixed[0]);
    const KVOR_LIB_FIELD* f1 = field_at(fixed[1]);
    const KVOR_LIB_FIELD* f2 = field_at(fixed[2]);
    const KVOR_LIB_FIELD* f3 = field_at(fixed[3]);
    for (int k = 0; k < 4; k++) p[k] = Prop();
    if (f0) {
        from_field(f0, &p[0]);
        fixed_text(f0->name, &p[0].text);
    } else {
        bool none = c->reference && strcmp(chr(c->reference), "~") == 0;
        if (!none) kvor_sym_text(c->reference, len(c->reference), &p[0].text);
        p[0].e.hide = none;
    }
    // The Value text is the name (without an F1 line: empty).
    if (f1) {
        from_field(f1, &p[1]);
        trim(&value);
        p[1].text = value;
    } else {
        p[1].e.hide = tilde;
    }
    if (f2) {
        from_field(f2, &p[2]);
        fixed_text(f2->name, &p[2].text);
    } else {
        p[2].e.hide = 1;
    }
    if (f3) {
        from_field(f3, &p[3]);
        fixed_text(f3->name, &p[3].text);
    } else {
        p[3].e.hide = 1;
    }
}

std::string fp_filters(const KVOR_LIB_COMP* c)
{
    std::string s, w;
    for (u_int32_t i = c->fplist; i < c->fplist + c->flcount && i < kvor_lib_fplist_count; i++) {
        if (!s.empty()) s.push_back(' ');
        const u_int8_t* n = kvor_lib_fplist[i].name;
        kvor_sym_text(n, len(n), &w);
        s += w;
    }
    return s;
}

// The angle of a hidden text as a property: tenths of a degree as degrees.
void tenths(int32_t a, char* buf)
{
    long long v = a;
    bool neg = v < 0;
    if (neg) v = -v;
    char* p = buf;
    if (neg && v) *p++ = '-';
    p += kvor_int_put(p, v / 10);
    if (v % 10) {
        *p++ = '.';
        *p++ = static_cast<char>('0' + v % 10);
    }
    *p = 0;
}

// The hidden text items of a definition, as properties: sorted by x, then
// y from the top, then input order. 0 after a message.
int hidden_props(const KVOR_LIB_COMP* c)
{
    std::vector<u_int32_t> hidden;
    for (u_int32_t i = c->draw; i < c->draw + c->dcount && i < kvor_lib_draw_count; i++) {
        const KVOR_LIB_DRAW* d = &kvor_lib_draw[i];
        if (d->type != KVOR_LIB_DRAW_TEXT || d->ref >= kvor_lib_text_count) continue;
        // Hidden as KiCad reads the numbers behind the size (as the drawing's
        // writer leaves it out).
        int32_t flag = 0, unit = 0, convert = 0;
        kvor_sym_text_place(d, &kvor_lib_text[d->ref], &flag, &unit, &convert);
        if (flag) hidden.push_back(i);
    }
    if (hidden.empty()) return 1;
    std::stable_sort(hidden.begin(), hidden.end(), [](u_int32_t a, u_int32_t b) {
        const KVOR_LIB_TEXT* x = &kvor_lib_text[kvor_lib_draw[a].ref];
        const KVOR_LIB_TEXT* y = &kvor_lib_text[kvor_lib_draw[b].ref];
        if (x->x0 != y->x0) return x->x0 < y->x0;
        return x->y0 > y->y0;
    });
    for (u_int32_t i : hidden) {
        const KVOR_LIB_DRAW* d = &kvor_lib_draw[i];
        const KVOR_LIB_TEXT* t = &kvor_lib_text[d->ref];
        Prop p;
        p.x = t->x0;
        p.y = t->y0;
        if (!kvor_sym_text_effects(t, &p.e)) {
            kvor_error("kvor: %s:%u: the style of a text KiCad cannot read: {%.200s}\n", kvor_lib_input_name(),
                       static_cast<unsigned>(d->line), chr(t->style));
            return 0;
        }
        p.e.hide = 1;
        if (!kvor_sym_text_string(t, &p.text)) {
            kvor_error("kvor: %s:%u: a text KiCad cannot read: {%.200s}\n", kvor_lib_input_name(),
                       static_cast<unsigned>(d->line), chr(t->text));
            return 0;
        }
        // KiCad keeps the place and style of a hidden text but not its text;
        // the property keeps the text too.
        if (!p.text.empty())
            kvor_error("kvor: %s:%u: warning: the hidden text {%.200s} is written as the property \"Field-1\" with "
                       "its text (KiCad's own upgrade drops the text)\n",
                       kvor_lib_input_name(), static_cast<unsigned>(d->line), p.text.c_str());
        char angle[24];
        tenths(t->angle, angle);
        prop_print("Field-1", 7, p, angle);
    }
    return kvor_out_ok();
}

// The further fields (F4 and up) in file order, with KiCad's names.
void user_props(const KVOR_LIB_COMP* c)
{
    static const char* const kFixed[] = {"Reference", "Value", "Footprint", "Datasheet", "Description"};
    std::unordered_set<std::string> taken(std::begin(kFixed), std::end(kFixed));
    std::string name, base;
    Prop p;
    for (u_int32_t k = 0; k < c->fcount; k++) {
        const KVOR_LIB_FIELD* f = field_at(c->field + k);
        if (!f) break;
        if (!f->fname || !f->fname[0]) {
            name = "Field";
            char num[24];
            size_t n = kvor_int_put(num, 5 + static_cast<long long>(k));
            name.append(num, n);
        } else {
            field_text(f->fname, &base);
            name = base;
            for (unsigned suffix = 1; taken.count(name); suffix++) {
                char num[24];
                size_t n = kvor_int_put(num, suffix);
                name = base + "_" + std::string(num, n);
            }
            taken.insert(name);
        }
        p = Prop();
        from_field(f, &p);
        std::string t;
        field_text(f->name, &t);
        if (t == "~") t.clear();
        kvor_sym_overbar(u8(t.data()), t.size(), &p.text);
        prop_print(name.c_str(), name.size(), p, p.vertical ? "90" : "0");
    }
}

const KVOR_LIB_DOC* doc_of(const std::string& value) { return kvor_lib_doc_find(u8(value.c_str())); }

// A text of the documentation file as UTF-8 (Latin-1 when it is not).
std::string doc_text(const u_int8_t* s)
{
    std::string t;
    kvor_sym_text(s, len(s), &t);
    return t;
}

// The five properties every symbol has (p: its fields 0 to 3), with the
// datasheet and the description of its entry in the documentation file.
void mandatory_props(Prop* p, const KVOR_LIB_DOC* doc)
{
    if (doc && doc->sheet) p[3].text = doc_text(doc->sheet);
    Prop descr;
    descr.e.hide = 1;
    if (doc && doc->descr) descr.text = doc_text(doc->descr);
    prop_print("Reference", p[0]);
    prop_print("Value", p[1]);
    prop_print("Footprint", p[2]);
    prop_print("Datasheet", p[3]);
    prop_print("Description", descr);
}

int root_print(const Sym& s)
{
    const KVOR_LIB_COMP* c = &kvor_lib_comp[s.comp];
    kvor_sym_tabs(1);
    out_s("(symbol ");
    out_str(s.out);
    out_s("\n");
    if (c->power) out_s("\t\t(power)\n");
    if (!c->pinnumvis) out_s("\t\t(pin_numbers\n\t\t\t(hide yes)\n\t\t)\n");
    if (c->offset != 20 || !c->pinnamvis) {
        out_s("\t\t(pin_names\n");
        if (c->offset != 20) {
            char num[KVOR_SYM_NUM_MAX];
            size_t n = kvor_sym_mm_put(num, c->offset);
            out_s("\t\t\t(offset ");
            kvor_sym_raw(num, n);
            out_s(")\n");
        }
        if (!c->pinnamvis) out_s("\t\t\t(hide yes)\n");
        out_s("\t\t)\n");
    }
    out_s("\t\t(exclude_from_sim no)\n\t\t(in_bom yes)\n\t\t(on_board yes)\n");
    Prop p[4];
    const u_int32_t fixed[4] = {c->ref, c->val, c->pcb, c->diagram};
    fixed_props(c, fixed, p);
    const KVOR_LIB_DOC* doc = doc_of(s.value);
    mandatory_props(p, doc);
    if (!hidden_props(c)) return 0;
    user_props(c);
    if (c->unitlock == 1) ki_print("ki_locked", "", false);
    if (doc && doc->keys && doc->keys[0]) ki_print("ki_keywords", doc_text(doc->keys), true);
    std::string fp = fp_filters(c);
    if (!fp.empty()) ki_print("ki_fp_filters", fp, true);
    if (!kvor_sym_units_print(c, s.out.data(), s.out.size())) return 0;
    out_s("\t\t(embedded_fonts no)\n");
    return kvor_sym_close(1);
}

int derived_print(const Sym& s, const Lib& lib)
{
    const KVOR_LIB_COMP* c = &kvor_lib_comp[s.comp];
    const Sym& parent = lib.syms[lib.root_of[s.comp]];
    kvor_sym_tabs(1);
    out_s("(symbol ");
    out_str(s.out);
    out_s("\n");
    if (s.alone) {
        out_s("\t\t(exclude_from_sim no)\n\t\t(in_bom yes)\n\t\t(on_board yes)\n");
    } else {
        out_s("\t\t(extends ");
        out_str(parent.out);
        out_s(")\n");
    }
    Prop p[4];
    fixed_props(c, kvor_lib_alias[s.alias].fixed, p);
    p[1].text = s.value;
    const KVOR_LIB_DOC* doc = doc_of(s.value);
    const KVOR_LIB_DOC* pdoc = doc_of(parent.value);
    mandatory_props(p, doc);
    // An alias whose parent was replaced keeps only its own keywords and no
    // footprint filters.
    const u_int8_t* keys = doc && doc->keys && doc->keys[0] ? doc->keys : pdoc && !s.alone ? pdoc->keys : nullptr;
    if (keys && keys[0]) ki_print("ki_keywords", doc_text(keys), true);
    std::string fp = s.alone ? std::string() : fp_filters(c);
    if (!fp.empty()) ki_print("ki_fp_filters", fp, true);
    out_s("\t\t(embedded_fonts no)\n");
    return kvor_sym_close(1);
}

}  // namespace

namespace {

// The first lines of the file.
void frame_head()
{
    char head[128];
    size_t n = 0;
    const char* h1 = "(kicad_symbol_lib\n\t(version 20241209)\n\t(generator \"kvor\")\n\t(generator_version \"";
    memcpy(head, h1, strlen(h1));
    n = strlen(h1);
    n += kvor_int_put(head + n, kvor_version_hi);
    head[n++] = '.';
    head[n++] = static_cast<char>('0' + kvor_version_lo / 10 % 10);
    head[n++] = static_cast<char>('0' + kvor_version_lo % 10);
    memcpy(head + n, "\")\n", 3);
    n += 3;
    kvor_sym_raw(head, n);
}

}  // namespace

int kvor_lib_sym_print(u_int32_t skip, const char* lib_path)
{
    if (!kvor_fo) return 0;
    const KVOR_LIB_HEADER& h = kvor_lib_header;
    kvor_sym_plain_text = h.versionhi != 0xFF && (h.versionhi < 2 || (h.versionhi == 2 && (h.versionlo == 0xFF || h.versionlo == 0)));
    Lib lib;
    if (!entries(&lib, skip) || !resolve(&lib)) return 0;
    if (lib_path && !kvor_lib_doc_read(lib_path)) return 0;
    int rvl = 1;
    if (!kvor_lib_doc_merge(found, &lib)) {
        kvor_error("kvor: no memory for the documentation file's texts\n");
        rvl = 0;
    }
    std::vector<u_int32_t> order;
    order.reserve(lib.syms.size());
    for (u_int32_t k = 0; k < lib.syms.size(); k++)
        if (lib.syms[k].alive) order.push_back(k);
    auto root = [&](u_int32_t k) { return lib.syms[k].alias == KVOR_LIB_NONE || lib.syms[k].alone; };
    std::sort(order.begin(), order.end(), [&](u_int32_t a, u_int32_t b) {
        bool ra = root(a), rb = root(b);
        if (ra != rb) return ra;
        return lib.syms[a].out < lib.syms[b].out;
    });
    frame_head();
    for (size_t i = 0; rvl && i < order.size() && kvor_out_ok(); i++) {
        const Sym& s = lib.syms[order[i]];
        if (!(s.alias == KVOR_LIB_NONE ? root_print(s) : derived_print(s, lib))) rvl = 0;
    }
    out_s(")\n");
    kvor_lib_doc_free();
    return rvl && kvor_out_ok();
}

namespace {

// ---- conversion on threads ---------------------------------------------------
//
// A large library is cut before its "DEF " lines, as for the legacy form
// (library/kvorlibpar.cpp); each helper reads its part and writes each of its
// symbols into memory on its own. The calling thread then writes them in
// the order of the output (roots, then derived symbols, each by name). The
// documentation file is read and folded first, on this thread, against the
// names the file's DEF and ALIAS lines give; the symbols the parts read must
// have exactly those names. Anything else that could make the result differ
// from the conversion in one go (a part that fails or has anything to say,
// two symbols of one name, a documentation file that has anything to say)
// drops the threads' work unseen, and the library is converted in one go.

// One name that a DEF or ALIAS line gives, as the reader will take it.
struct Scanned {
    std::string out;
    bool derived;
    bool operator<(const Scanned& o) const { return out != o.out ? out < o.out : derived < o.derived; }
    bool operator==(const Scanned& o) const { return out == o.out && derived == o.derived; }
};

struct Chunk {
    std::string out, value;
    bool derived;
    char* data;
    size_t size;
};

struct ParCtx {
    u_int8_t plain;
    std::vector<std::vector<Chunk>> results;  // per part
    // The writing as the parts come: the parts' names as their lines give
    // them, the roots in the order of the output with their parts, how many
    // of those are written, and the root chunks of the parts done so far.
    std::vector<std::vector<Scanned>> scanned;
    std::vector<std::pair<std::string, size_t>> roots;
    size_t written = 0;
    size_t done = 0;  // parts done
    std::unordered_map<std::string, Chunk*> waiting;
};

// On this thread, in file order, after part index was converted: its
// symbols must be those its lines name; then every root whose turn has come
// and whose part is done is written.
int sym_done(size_t index, void* context)
{
    ParCtx* ctx = static_cast<ParCtx*>(context);
    std::vector<Chunk>& chunks = ctx->results[index];
    std::vector<Scanned> got;
    got.reserve(chunks.size());
    for (const Chunk& c : chunks) got.push_back(Scanned{c.out, c.derived});
    std::sort(got.begin(), got.end());
    std::vector<Scanned>& want = ctx->scanned[index];
    std::sort(want.begin(), want.end());
    if (got != want) return 0;
    for (Chunk& c : chunks)
        if (!c.derived) ctx->waiting[c.out] = &c;
    ctx->done = index + 1;
    while (ctx->written < ctx->roots.size() && ctx->roots[ctx->written].second < ctx->done) {
        auto it = ctx->waiting.find(ctx->roots[ctx->written].first);
        if (it == ctx->waiting.end()) return 0;
        Chunk* c = it->second;
        if (!kvor_out(c->data, c->size)) return 0;
        free(c->data);
        c->data = nullptr;
        ctx->waiting.erase(it);
        ctx->written++;
    }
    return 1;
}

void chunks_free(std::vector<Chunk>* v)
{
    for (Chunk& c : *v) free(c.data);
    v->clear();
}

int sym_piece(KvorParPiece* p, size_t index, void* context)
{
    ParCtx* ctx = static_cast<ParCtx*>(context);
    std::vector<Chunk>& chunks = ctx->results[index];
    unsigned long said = kvor_con_dropped;
    kvor_read_memory(p->data, p->size);
    kvor_out_memory();
    kvor_sym_plain_text = ctx->plain;
    kvor_lib_sym_read = 1;
    int ok = kvor_lib_read_part(index == 0 ? 1 : 0);
    kvor_lib_sym_read = 0;
    if (ok && kvor_read_error()) ok = 0;
    try {
        Lib lib;
        if (ok && (!entries(&lib, KVOR_LIB_NONE) || !resolve(&lib))) ok = 0;
        for (size_t k = 0; ok && k < lib.syms.size(); k++) {
            const Sym& s = lib.syms[k];
            if (!s.alive || s.alone || !(s.alias == KVOR_LIB_NONE ? root_print(s) : derived_print(s, lib))) {
                ok = 0;
                break;
            }
            size_t n = 0;
            char* data = kvor_out_memory_take(&n);
            if (!data) {
                ok = 0;
                break;
            }
            // The output in memory starts with room for 64 KiB: a small
            // symbol (most derived ones) gives the rest back while it waits.
            if (n < (32u << 10)) {
                char* fit = static_cast<char*>(realloc(data, n ? n : 1));
                if (fit) data = fit;
            }
            chunks.push_back(Chunk{s.out, s.value, s.alias != KVOR_LIB_NONE, data, n});
        }
    } catch (...) {
        ok = 0;
    }
    if (!kvor_out_ok() || kvor_con_dropped != said) ok = 0;
    kvor_lib_free();
    free(kvor_out_memory_take(&p->out_size));
    p->out = nullptr;
    p->out_size = 0;
    kvor_read_reset();
    kvor_out_reset();
    if (!ok) chunks_free(&chunks);
    return ok;
}

// The names the DEF and ALIAS lines of the n bytes at b give: *names gets
// each name as the documentation file's entries name it, *scanned each
// symbol's output name and kind.
void names_scan(const u_int8_t* b, size_t n, std::unordered_set<std::string>* names, std::vector<Scanned>* scanned)
{
    std::string v, root, out;
    for (size_t i = 0; i < n;) {
        const u_int8_t* e = static_cast<const u_int8_t*>(memchr(b + i, '\n', n - i));
        size_t end = e ? static_cast<size_t>(e - b) : n;
        size_t p = i;
        while (p < end && kvor_is_blank(b[p])) p++;
        bool def = end - p > 4 && memcmp(b + p, "DEF", 3) == 0 && kvor_is_blank(b[p + 3]);
        bool alias = end - p > 6 && memcmp(b + p, "ALIAS", 5) == 0 && kvor_is_blank(b[p + 5]);
        if (def || alias) {
            p += def ? 3 : 5;
            for (;;) {
                while (p < end && (kvor_is_blank(b[p]) || b[p] == '\r')) p++;
                size_t w = p;
                while (p < end && !kvor_is_blank(b[p]) && b[p] != '\r') p++;
                if (p == w) break;
                if (def) {
                    kvor_sym_name_unescape(b + w, p - w, &v);
                    if (!v.empty() && v[0] == '~') v.erase(0, 1);
                    root = v;
                } else {
                    v.assign(reinterpret_cast<const char*>(b + w), p - w);
                    if (v == root) continue;  // an alias of its parent's own name is no symbol
                }
                names->insert(v);
                kvor_sym_name_escape(u8(v.data()), v.size(), &out);
                scanned->push_back(Scanned{out, !def});
                if (def) break;
            }
        }
        i = end + 1;
    }
}

int scan_found(const u_int8_t* name, void* ctx)
{
    return static_cast<const std::unordered_set<std::string>*>(ctx)->count(chr(name)) ? 1 : 0;
}

// The file version of the header line at the start of the n bytes at b:
// 1 when it is 2.0 or lower (text styles are then ignored).
u_int8_t plain_of(const u_int8_t* b, size_t n)
{
    const u_int8_t* e = static_cast<const u_int8_t*>(memchr(b, '\n', n));
    std::string first(reinterpret_cast<const char*>(b), e ? static_cast<size_t>(e - b) : n);
    KVOR_LIB_HEADER h;
    kvor_lib_header_clear(&h);
    size_t pos = 0;
    const u_int8_t* t = u8(first.c_str());
    if (!kvor_cmp(t, "EESchema-LIBRARY", &pos) || !kvor_cmp(t, "Version", &pos)) return 0;
    int v;
    unsigned char found;
    kvor_int(t, &v, &pos, &found);
    if (!found) return 0;
    h.versionhi = static_cast<u_int8_t>(v);
    if (t[pos] == '.') {
        pos++;
        kvor_int(t, &v, &pos, &found);
        if (found) h.versionlo = static_cast<u_int8_t>(v);
    }
    return h.versionhi < 2 || (h.versionhi == 2 && (h.versionlo == 0xFF || h.versionlo == 0));
}

}  // namespace

int kvor_lib_sym_recover_parallel(KvorWhole* whole)
{
#ifdef __GLIBC__
    // The helpers' stores and outputs are large blocks that come and go with
    // every part; kept in the heap rather than mapped and unmapped each time,
    // they spare the threads the page faults and the unmapping that stops
    // them all.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
    unsigned count = 0;
    if (!kvor_par_start(whole, kvor_lib_par_min, kvor_lib_par_threads, &count)) return -1;
    int result = -1;
    ParCtx ctx;
    try {
        std::vector<KvorParPiece> pieces;
        // The output is about five times the input: parts smaller than the
        // legacy conversion's keep the helpers evenly busy.
        size_t piece = kvor_lib_par_piece ? kvor_lib_par_piece
                                          : std::min<size_t>(std::max<size_t>(whole->size / (count * 32), 32u << 10), 4u << 20);
        kvor_par_cut(whole->data, whole->size, 0, piece, "DEF ", &pieces);
        // The names each part's lines give; two symbols of one output name
        // are the conversion in one go's to judge.
        std::unordered_set<std::string> names;
        ctx.scanned.resize(pieces.size());
        std::unordered_set<std::string> outs;
        bool unique = true;
        for (size_t i = 0; i < pieces.size(); i++) {
            names_scan(pieces[i].data, pieces[i].size, &names, &ctx.scanned[i]);
            for (const Scanned& n : ctx.scanned[i]) {
                if (!outs.insert(n.out).second) unique = false;
                if (!n.derived) ctx.roots.emplace_back(n.out, i);
            }
        }
        std::sort(ctx.roots.begin(), ctx.roots.end());
        // The documentation file, quietly: what it has to say is said by the
        // conversion in one go.
        int quiet = kvor_con_quiet;
        unsigned long said = kvor_con_dropped;
        kvor_con_quiet = 1;
        bool doc_ok = unique && kvor_lib_doc_read(kvor_ifile) && kvor_lib_doc_merge(scan_found, &names);
        kvor_con_quiet = quiet;
        if (kvor_con_dropped != said) doc_ok = false;
        kvor_con_dropped = said;
        ctx.plain = plain_of(whole->data, whole->size);
        ctx.results.resize(pieces.size());
        if (doc_ok && pieces.size() > 1) {
            frame_head();
            if (kvor_par_run(&pieces, count, sym_piece, &ctx, sym_done) && ctx.written == ctx.roots.size()) {
                // The derived symbols after all roots, by name.
                std::vector<const Chunk*> order;
                for (auto& r : ctx.results)
                    for (const Chunk& c : r)
                        if (c.derived) order.push_back(&c);
                std::sort(order.begin(), order.end(), [](const Chunk* a, const Chunk* b) { return a->out < b->out; });
                for (const Chunk* c : order)
                    if (!kvor_out(c->data, c->size)) break;
                out_s(")\n");
                kvor_out_push();
                result = kvor_out_ok();
            }
        }
    } catch (...) {
        result = -1;
    }
    for (auto& r : ctx.results) chunks_free(&r);
    kvor_lib_doc_free();
    if (result >= 0) return result;
    kvor_par_fallback(whole);
    return -1;
}

int kvor_lib_sym_recover()
{
    // A large library file is converted on several threads when it can be;
    // when not, the input is read here as it stands (it may then already be
    // in memory).
    KvorWhole whole;
    kvor_lib_sym_read = 1;
    int par = kvor_lib_sym_recover_parallel(&whole);
    if (par >= 0) {
        kvor_lib_sym_read = 0;
        return par;
    }
    int rvl = kvor_lib_read();
    kvor_lib_sym_read = 0;
    if (rvl && !kvor_lib_sym_print(KVOR_LIB_NONE, kvor_ifile)) rvl = 0;
    // The disk writes the output while the stores are released.
    kvor_out_push();
    kvor_lib_free();
    return rvl;
}
