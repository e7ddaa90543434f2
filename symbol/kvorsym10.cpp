#include "kvorsym10.h"

#include <cstdio>

#include "kvorrun.h"
#include "kvorsymnorm.h"

const char kvor_sym_generator[] = "kvor";

std::string kvor_sym_generator_version()
{
    char b[16];
    snprintf(b, sizeof b, "%d.%02d", kvor_version_hi, kvor_version_lo);
    return b;
}

long kvor_sym_version_target(long v)
{
    if (v > KVOR_SYM_VERSION_10) return -1;
    return v > KVOR_SYM_VERSION_9 ? KVOR_SYM_VERSION_10 : KVOR_SYM_VERSION_9;
}

namespace {

bool is_tilde(const std::string& s) { return s.size() == 1 && s[0] == '~'; }

void props_to_10(std::vector<KvorSymProperty>* props)
{
    size_t n = 0;
    for (KvorSymProperty& p : *props) {
        if (is_tilde(p.value)) p.value.clear();
        // An empty ki_keywords or ki_fp_filters is not held.
        if (p.value.empty() && (p.name == "ki_keywords" || p.name == "ki_fp_filters")) continue;
        if (&(*props)[n] != &p) (*props)[n] = std::move(p);
        n++;
    }
    props->resize(n);
}

} // namespace

void kvor_sym_lib_to_10(KvorSymLib* lib)
{
    if (lib->version >= KVOR_SYM_VERSION_10) return;
    lib->version = KVOR_SYM_VERSION_10;
    lib->generator = kvor_sym_generator;
    lib->generator_quoted = true;
    lib->generator_version = kvor_sym_generator_version();
    for (KvorSymbol& s : lib->symbols) {
        props_to_10(&s.properties);
        // A symbol with De Morgan units says so.
        if (s.extends.empty() && !s.has_body_styles)
            for (const KvorSymUnit& u : s.units)
                if (u.body == 2) s.has_body_styles = s.body_styles_demorgan = true;
        for (KvorSymUnit& u : s.units)
            for (KvorSymPin& p : u.pins) {
                if (is_tilde(p.name)) p.name.clear();
                if (is_tilde(p.number)) p.number.clear();
            }
    }
}
