#include "kvorsym10.h"

#include "kvorsymnorm.h"

namespace {

bool is_tilde(const std::string& s) { return s.size() == 1 && s[0] == '~'; }

void props_to_10(std::vector<KvorSymProperty>* props)
{
    size_t n = 0;
    for (size_t i = 0; i < props->size(); i++) {
        KvorSymProperty& p = (*props)[i];
        if (is_tilde(p.value)) p.value.clear();
        // An empty ki_keywords or ki_fp_filters is not held.
        if (p.value.empty() && (p.name == "ki_keywords" || p.name == "ki_fp_filters")) continue;
        if (n != i) (*props)[n] = std::move(p);
        n++;
    }
    props->resize(n);
}

} // namespace

void kvor_sym_lib_to_10(KvorSymLib* lib)
{
    if (lib->version >= KVOR_SYM_VERSION_10) return;
    lib->version = KVOR_SYM_VERSION_10;
    kvor_sym_own_generator(lib);
    for (KvorSymbol& s : lib->symbols) {
        props_to_10(&s.properties);
        for (KvorSymUnit& u : s.units)
            for (KvorSymPin& p : u.pins) {
                if (is_tilde(p.name)) p.name.clear();
                if (is_tilde(p.number)) p.number.clear();
            }
    }
}

