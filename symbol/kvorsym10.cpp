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

int kvor_sym_pin_number_cmp(const std::string& a, const std::string& b)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0, j = 0;
    const size_t n = a.size(), m = b.size();
    while (i < n && j < m) {
        if (digit(a[i]) && digit(b[j])) {
            // Two numbers: without their leading zeros, the longer is the
            // larger, then digit by digit.
            size_t i0 = i, j0 = j;
            while (i < n && digit(a[i])) i++;
            while (j < m && digit(b[j])) j++;
            while (i0 < i - 1 && a[i0] == '0') i0++;
            while (j0 < j - 1 && b[j0] == '0') j0++;
            if (i - i0 != j - j0) return i - i0 < j - j0 ? -1 : 1;
            for (; i0 < i; i0++, j0++)
                if (a[i0] != b[j0]) return a[i0] < b[j0] ? -1 : 1;
            continue;
        }
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
        if (x != y) return x < y ? -1 : 1;
        i++;
        j++;
    }
    if (i < n) return 1;
    if (j < m) return -1;
    return 0;
}
