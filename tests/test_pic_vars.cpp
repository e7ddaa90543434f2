// Text variables in the pictures: fields and texts shown as KiCad 9 and 10
// show them when they draw a library symbol. The tables are the texts that
// each KiCad wrote into its pictures (kicad-cli sym export svg) of two
// crafted symbols whose fields are these, in this order.
#include <gtest/gtest.h>

#include <string>

#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <regex>

#include "kvorpic.h"
#include "kvorpicvar.h"
#include "kvortest.h"

namespace {

struct Field {
    const char* name;
    const char* value;
};

// A field's value and the texts KiCad 9 and KiCad 10 drew for it.
struct Case {
    const char* text;
    const char* kicad9;
    const char* kicad10;
};

// kFieldsA
const Field kFieldsA[] = {
    {R"k(Reference)k", R"k(U)k"},
    {R"k(Value)k", R"k(V=${Foo})k"},
    {R"k(Footprint)k", R"k(FP:X)k"},
    {R"k(Datasheet)k", R"k(DS_X)k"},
    {R"k(Description)k", R"k(DESC_X)k"},
    {R"k(Foo)k", R"k(foo-val)k"},
    {R"k(A)k", R"k(A=${Foo})k"},
    {R"k(B)k", R"k(B=${foo})k"},
    {R"k(C)k", R"k(C=${REFERENCE})k"},
    {R"k(D)k", R"k(D=${VALUE})k"},
    {R"k(E)k", R"k(E=${FOOTPRINT})k"},
    {R"k(F)k", R"k(F=${DATASHEET})k"},
    {R"k(G)k", R"k(G=${DESCRIPTION})k"},
    {R"k(H)k", R"k(H=${UNKNOWN})k"},
    {R"k(I)k", R"k(I=${I})k"},
    {R"k(J)k", R"k(J=${K})k"},
    {R"k(K)k", R"k(K=${J})k"},
    {R"k(L)k", R"k(L=\${Foo})k"},
    {R"k(M)k", R"k(M=$${Foo})k"},
    {R"k(N)k", R"k(N=${${Foo}})k"},
    {R"k(O)k", R"k(O=${Foo)k"},
    {R"k(P)k", R"k(P=${})k"},
    {R"k(Q)k", R"k(Q=${ Foo })k"},
    {R"k(R)k", R"k(R=${SIM.PARAMS})k"},
    {R"k(S)k", R"k(S=${SIM.DEVICE})k"},
    {R"k(T)k", R"k(T=${UNIT})k"},
    {R"k(U)k", R"k(U=${SYMBOL_NAME})k"},
    {R"k(V)k", R"k(V=${SYMBOL_LIBRARY})k"},
    {R"k(W)k", R"k(W=${SYMBOL_DESCRIPTION})k"},
    {R"k(X)k", R"k(X=${SYMBOL_KEYWORDS})k"},
    {R"k(Y)k", R"k(Y=${KICAD_VERSION})k"},
    {R"k(Z)k", R"k(Z=${Reference})k"},
    {R"k(AA)k", R"k(AA=${ki_keywords})k"},
    {R"k(AB)k", R"k(AB=${KEYWORDS})k"},
    {R"k(AC)k", R"k(AC=${FOOTPRINT_LIBRARY})k"},
    {R"k(AD)k", R"k(AD=${FOOTPRINT_NAME})k"},
    {R"k(AE)k", R"k(AE=${EXCLUDE_FROM_BOM})k"},
    {R"k(AF)k", R"k(AF=${DNP})k"},
    {R"k(AG)k", R"k(AG=${SHORT_REFERENCE})k"},
    {R"k(AH)k", R"k(AH=${OP})k"},
    {R"k(AI)k", R"k(AI=${PIN_NAME(1)})k"},
    {R"k(AJ)k", R"k(AJ=${#})k"},
    {R"k(AK)k", R"k(AK=${FILENAME})k"},
    {R"k(AL)k", R"k(AL=${A})k"},
    {R"k(AM)k", R"k(AM=${Sim.Params})k"},
    {R"k(AN)k", R"k(AN=${SIM.PINS})k"},
    {R"k(AO)k", R"k(AO=${SIM.TYPE})k"},
    {R"k(AP)k", R"k(AP=${ROOT})k"},
    {R"k(AQ)k", R"k(AQ=${Description})k"},
    {R"k(AR)k", R"k(AR=${value})k"},
    {R"k(AS)k", R"k(AS=${CURRENT_DATE})k"},
    {R"k(AT)k", R"k(AT=${PROJECTNAME})k"},
    {R"k(AU)k", R"k(AU=${UNIT_NAME})k"},
    {R"k(AV)k", R"k(AV=${EXCLUDE_FROM_SIM})k"},
    {R"k(AW)k", R"k(AW=${ON_BOARD})k"},
    {R"k(AX)k", R"k(AX=${Footprint})k"},
    {R"k(AY)k", R"k(AY=${DNP})k"},
    {R"k(AZ)k", R"k(AZ=${SHEETNAME})k"},
    {R"k(BA)k", R"k(BA=${NET_NAME(1)})k"},
    {R"k(BB)k", R"k(BB=${Foo}${Foo})k"},
    {R"k(BC)k", R"k(BC=${I}x)k"},
    {R"k(BD)k", R"k(BD=${BE})k"},
    {R"k(BE)k", R"k(BE=${BD}z)k"},
    {R"k(BF)k", R"k(BF=@{Foo})k"},
    {R"k(BG)k", R"k(BG=${VALUE:x})k"},
    {R"k(BH)k", R"k(BH=${FOO})k"},
    {R"k(BI)k", R"k(BI=${ki_description})k"},
    {R"k(BJ)k", R"k(BJ=${ki_fp_filters})k"},
    {R"k(BK)k", R"k(BK=${SIM.NAME})k"},
    {R"k(BL)k", R"k(BL=${SIM.LIBRARY})k"},
    {R"k(BM)k", R"k(BM=${SIM_PARAMS})k"},
    {R"k(ki_keywords)k", R"k(KW_X)k"},
    {R"k(ki_fp_filters)k", R"k(FPF_X*)k"},
};
const Case kFieldsACases[] = {
    {R"k(A=${Foo})k", R"k(A=foo-val)k", R"k(A=foo-val)k"},
    {R"k(B=${foo})k", R"k(B=foo-val)k", R"k(B=foo-val)k"},
    {R"k(C=${REFERENCE})k", R"k(C=U)k", R"k(C=U)k"},
    {R"k(D=${VALUE})k", R"k(D=V=foo-val)k", R"k(D=V=foo-val)k"},
    {R"k(E=${FOOTPRINT})k", R"k(E=FP:X)k", R"k(E=FP:X)k"},
    {R"k(F=${DATASHEET})k", R"k(F=DS_X)k", R"k(F=DS_X)k"},
    {R"k(G=${DESCRIPTION})k", R"k(G=DESC_X)k", R"k(G=DESC_X)k"},
    {R"k(H=${UNKNOWN})k", R"k(H=${UNKNOWN})k", R"k(H=${UNKNOWN})k"},
    {R"k(I=${I})k", R"k(I=I=I=I=I=I=${I})k", R"k(I=I=I=I=I=I=I=I=I=I=I=I=I=${I})k"},
    {R"k(J=${K})k", R"k(J=K=J=K=J=K=${J})k", R"k(J=K=J=K=J=K=J=K=J=K=J=K=J=${K})k"},
    {R"k(K=${J})k", R"k(K=J=K=J=K=J=${K})k", R"k(K=J=K=J=K=J=K=J=K=J=K=J=K=${J})k"},
    {R"k(L=\${Foo})k", R"k(L=\foo-val)k", R"k(L=${Foo})k"},
    {R"k(M=$${Foo})k", R"k(M=$foo-val)k", R"k(M=$foo-val)k"},
    {R"k(N=${${Foo}})k", R"k(N=${${Foo}})k", R"k(N=${foo-val})k"},
    {R"k(O=${Foo)k", R"k(O=foo-val)k", R"k(O=foo-val)k"},
    {R"k(P=${})k", R"k(P=)k", R"k(P=)k"},
    {R"k(Q=${ Foo })k", R"k(Q=${ Foo })k", R"k(Q=${ Foo })k"},
    {R"k(R=${SIM.PARAMS})k", R"k(R=)k", R"k(R=)k"},
    {R"k(S=${SIM.DEVICE})k", R"k(S=)k", R"k(S=)k"},
    {R"k(T=${UNIT})k", R"k(T=${UNIT})k", R"k(T=${UNIT})k"},
    {R"k(U=${SYMBOL_NAME})k", R"k(U=TV)k", R"k(U=TV)k"},
    {R"k(W=${SYMBOL_DESCRIPTION})k", R"k(W=DESC_X)k", R"k(W=DESC_X)k"},
    {R"k(X=${SYMBOL_KEYWORDS})k", R"k(X=KW_X)k", R"k(X=KW_X)k"},
    {R"k(Y=${KICAD_VERSION})k", R"k(Y=${KICAD_VERSION})k", R"k(Y=${KICAD_VERSION})k"},
    {R"k(Z=${Reference})k", R"k(Z=U)k", R"k(Z=U)k"},
    {R"k(AA=${ki_keywords})k", R"k(AA=${ki_keywords})k", R"k(AA=${ki_keywords})k"},
    {R"k(AB=${KEYWORDS})k", R"k(AB=${KEYWORDS})k", R"k(AB=${KEYWORDS})k"},
    {R"k(AC=${FOOTPRINT_LIBRARY})k", R"k(AC=FP)k", R"k(AC=FP)k"},
    {R"k(AD=${FOOTPRINT_NAME})k", R"k(AD=X)k", R"k(AD=X)k"},
    {R"k(AE=${EXCLUDE_FROM_BOM})k", R"k(AE=)k", R"k(AE=)k"},
    {R"k(AF=${DNP})k", R"k(AF=)k", R"k(AF=)k"},
    {R"k(AG=${SHORT_REFERENCE})k", R"k(AG=${SHORT_REFERENCE})k", R"k(AG=${SHORT_REFERENCE})k"},
    {R"k(AH=${OP})k", R"k(AH=${OP})k", R"k(AH=${OP})k"},
    {R"k(AI=${PIN_NAME(1)})k", R"k(AI=${PIN_NAME(1)})k", R"k(AI=${PIN_NAME(1)})k"},
    {R"k(AJ=${#})k", R"k(AJ=${#})k", R"k(AJ=${#})k"},
    {R"k(AK=${FILENAME})k", R"k(AK=${FILENAME})k", R"k(AK=${FILENAME})k"},
    {R"k(AL=${A})k", R"k(AL=A=foo-val)k", R"k(AL=A=foo-val)k"},
    {R"k(AM=${Sim.Params})k", R"k(AM=${Sim.Params})k", R"k(AM=${Sim.Params})k"},
    {R"k(AN=${SIM.PINS})k", R"k(AN=)k", R"k(AN=)k"},
    {R"k(AO=${SIM.TYPE})k", R"k(AO=)k", R"k(AO=)k"},
    {R"k(AP=${ROOT})k", R"k(AP=${ROOT})k", R"k(AP=${ROOT})k"},
    {R"k(AQ=${Description})k", R"k(AQ=DESC_X)k", R"k(AQ=DESC_X)k"},
    {R"k(AR=${value})k", R"k(AR=V=foo-val)k", R"k(AR=V=foo-val)k"},
    {R"k(AS=${CURRENT_DATE})k", R"k(AS=${CURRENT_DATE})k", R"k(AS=${CURRENT_DATE})k"},
    {R"k(AT=${PROJECTNAME})k", R"k(AT=${PROJECTNAME})k", R"k(AT=${PROJECTNAME})k"},
    {R"k(AU=${UNIT_NAME})k", R"k(AU=${UNIT_NAME})k", R"k(AU=${UNIT_NAME})k"},
    {R"k(AV=${EXCLUDE_FROM_SIM})k", R"k(AV=)k", R"k(AV=)k"},
    {R"k(AW=${ON_BOARD})k", R"k(AW=${ON_BOARD})k", R"k(AW=${ON_BOARD})k"},
    {R"k(AX=${Footprint})k", R"k(AX=FP:X)k", R"k(AX=FP:X)k"},
    {R"k(AY=${DNP})k", R"k(AY=)k", R"k(AY=)k"},
    {R"k(AZ=${SHEETNAME})k", R"k(AZ=${SHEETNAME})k", R"k(AZ=${SHEETNAME})k"},
    {R"k(BA=${NET_NAME(1)})k", R"k(BA=${NET_NAME(1)})k", R"k(BA=${NET_NAME(1)})k"},
    {R"k(BB=${Foo}${Foo})k", R"k(BB=foo-valfoo-val)k", R"k(BB=foo-valfoo-val)k"},
    {R"k(BC=${I}x)k", R"k(BC=I=I=I=I=I=${I}x)k", R"k(BC=I=I=I=I=I=I=I=I=I=I=I=I=${I}x)k"},
    {R"k(BD=${BE})k", R"k(BD=BE=BD=BE=BD=BE=${BD}zzz)k", R"k(BD=BE=BD=BE=BD=BE=BD=BE=BD=BE=BD=BE=BD=${BE}zzzzzz)k"},
    {R"k(BE=${BD}z)k", R"k(BE=BD=BE=BD=BE=BD=${BE}zzz)k", R"k(BE=BD=BE=BD=BE=BD=BE=BD=BE=BD=BE=BD=BE=${BD}zzzzzzz)k"},
    {R"k(BF=@{Foo})k", R"k(BF=@{Foo})k", R"k(BF=@{Foo})k"},
    {R"k(BG=${VALUE:x})k", R"k(BG=${VALUE:x})k", R"k(BG=${VALUE:x})k"},
    {R"k(BH=${FOO})k", R"k(BH=foo-val)k", R"k(BH=foo-val)k"},
    {R"k(BI=${ki_description})k", R"k(BI=${ki_description})k", R"k(BI=${ki_description})k"},
    {R"k(BJ=${ki_fp_filters})k", R"k(BJ=${ki_fp_filters})k", R"k(BJ=${ki_fp_filters})k"},
    {R"k(BK=${SIM.NAME})k", R"k(BK=)k", R"k(BK=)k"},
    {R"k(BL=${SIM.LIBRARY})k", R"k(BL=)k", R"k(BL=)k"},
    {R"k(BM=${SIM_PARAMS})k", R"k(BM=${SIM_PARAMS})k", R"k(BM=${SIM_PARAMS})k"},
};
// kFieldsB
const Field kFieldsB[] = {
    {R"k(Reference)k", R"k(U)k"},
    {R"k(Value)k", R"k(${VALUE})k"},
    {R"k(Footprint)k", R"k(a:b:c)k"},
    {R"k(Datasheet)k", R"k()k"},
    {R"k(Description)k", R"k(${Foo})k"},
    {R"k(A)k", R"k(a=${SIM.PARAMS}|${sim.params})k"},
    {R"k(B)k", R"k(b=${sim.device}|${SIM.Device}|${Sim.DEVICE})k"},
    {R"k(C)k", R"k(c=${foo}|${FOO}|${Foo})k"},
    {R"k(D)k", R"k(d=${symbol_name}|${footprint_library}|${exclude_from_bom}|${Symbol_Name}|${reference}|${Value})k"},
    {R"k(E)k", R"k(e=${UNKNOWN|${Foo)k"},
    {R"k(G)k", R"k(g=${X2})k"},
    {R"k(X2)k", R"k(\${Foo})k"},
    {R"k(H)k", R"k(h=${${${${${${Foo}}}}}})k"},
    {R"k(I)k", R"k(i=${I${I}})k"},
    {R"k(J)k", R"k(j=${DATASHEET}|${SYMBOL_KEYWORDS}|${DESCRIPTION})k"},
    {R"k(K)k", R"k(k=${REFERENCE}|${UNIT})k"},
    {R"k(L)k", R"k(L=${L${L${L}}})k"},
    {R"k(Sim.Params)k", R"k(first)k"},
    {R"k(SIM.PARAMS)k", R"k(second)k"},
    {R"k(Foo)k", R"k(foo1)k"},
    {R"k(FOO)k", R"k(foo2)k"},
    {R"k(ki_keywords)k", R"k(kw${Foo})k"},
};
const Case kFieldsBCases[] = {
    {R"k(a=${SIM.PARAMS}|${sim.params})k", R"k(a=first|first)k", R"k(a=first|first)k"},
    {R"k(b=${sim.device}|${SIM.Device}|${Sim.DEVICE})k", R"k(b=${sim.device}|${SIM.Device}|${Sim.DEVICE})k", R"k(b=${sim.device}|${SIM.Device}|${Sim.DEVICE})k"},
    {R"k(c=${foo}|${FOO}|${Foo})k", R"k(c=foo1|foo1|foo1)k", R"k(c=foo1|foo1|foo1)k"},
    {R"k(d=${symbol_name}|${footprint_library}|${exclude_from_bom}|${Symbol_Name}|${reference}|${Value})k", R"k(d=${symbol_name}|${footprint_library}|${exclude_from_bom}|${Symbol_Name}|U|${VALUE})k", R"k(d=${symbol_name}|${footprint_library}|${exclude_from_bom}|${Symbol_Name}|U|${VALUE})k"},
    {R"k(e=${UNKNOWN|${Foo)k", R"k(e=${UNKNOWN|${Foo})k", R"k(e=${UNKNOWN|foo1})k"},
    {R"k(g=${X2})k", R"k(g=\foo1)k", R"k(g=foo1)k"},
    {R"k(h=${${${${${${Foo}}}}}})k", R"k(h=${${${${${${Foo}}}}}})k", R"k(h=${${${${${foo1}}}}})k"},
    {R"k(i=${I${I}})k", R"k(i=${I${I}})k", R"k(i=${Ii=${Ii=${Ii=${Ii=${Ii=${Ii=${Ii=${I${I}}}}}}}}})k"},
    {R"k(j=${DATASHEET}|${SYMBOL_KEYWORDS}|${DESCRIPTION})k", R"k(j=|kwfoo1|foo1)k", R"k(j=|kwfoo1|foo1)k"},
    {R"k(L=${L${L${L}}})k", R"k(L=${L${L${L}}})k", R"k(L=${L${LL=${L${LL=${L${LL=${L${LL=${L${L${L}}}}}}}}}}})k"},
};

KvorSymbol symbol_of(const char* name, const Field* fields, size_t n)
{
    KvorSymbol s;
    s.name = name;
    for (size_t i = 0; i < n; i++) {
        KvorSymProperty p;
        p.name = fields[i].name;
        p.value = fields[i].value;
        s.properties.push_back(p);
    }
    return s;
}

template <size_t N, size_t M>
void check_table(const char* name, const Field (&fields)[N], const Case (&cases)[M])
{
    KvorSymbol s = symbol_of(name, fields, N);
    for (const Case& c : cases) {
        EXPECT_EQ(kvor_pic_shown(c.text, s, nullptr, 9), c.kicad9) << c.text;
        EXPECT_EQ(kvor_pic_shown(c.text, s, nullptr, 10), c.kicad10) << c.text;
    }
}

TEST(PicVars, FieldsAsKiCadShowsThem)
{
    check_table("TV", kFieldsA, kFieldsACases);
    check_table("S1", kFieldsB, kFieldsBCases);
}

TEST(PicVars, FlagsDerivedSymbolsAndEscapes)
{
    const Field pf[] = {{"Reference", "Q"}, {"Value", "P"}, {"Description", "pdesc"}, {"ki_keywords", "pkw"}};
    const Field df[] = {{"Reference", "Q"}, {"Value", "v"}, {"Description", ""}, {"Footprint", "a{slash}b:c:d"}};
    KvorSymbol parent = symbol_of("P", pf, 4), derived = symbol_of("Q{slash}1", df, 4);
    derived.extends = "P";
    derived.in_bom = false;
    derived.exclude_from_sim = true;
    derived.on_board = false;
    const std::string t = "${SYMBOL_DESCRIPTION}|${SYMBOL_KEYWORDS}|${DESCRIPTION}|${SYMBOL_NAME}";
    // KiCad 9 takes a derived symbol's description from its parent where
    // it has none; KiCad 10 does not. Both take the parent's keywords.
    EXPECT_EQ(kvor_pic_shown(t, derived, &parent, 9), "pdesc|pkw||Q/1");
    EXPECT_EQ(kvor_pic_shown(t, derived, &parent, 10), "|pkw||Q/1");
    EXPECT_EQ(kvor_pic_shown("${EXCLUDE_FROM_BOM}|${EXCLUDE_FROM_SIM}|${EXCLUDE_FROM_BOARD}|${DNP}", derived, nullptr, 9),
              "Excluded from BOM|Excluded from simulation|Excluded from board|");
    EXPECT_EQ(kvor_pic_shown("${FOOTPRINT_LIBRARY}|${FOOTPRINT_NAME}", derived, nullptr, 9), "a/b|c");
    // Without a variable, only the name escapes are read.
    EXPECT_EQ(kvor_pic_shown("x{slash}y ~{CS}", derived, nullptr, 10), "x/y ~{CS}");
}

TEST(PicVars, SelfReferenceIsBounded)
{
    // A field that refers to itself many times over would grow without end
    // (KiCad's own expansion never finishes); the text stops short of 1 MiB.
    const Field f[] = {{"A", "${A}${A}${A}${A}${A}${A}${A}${A}${A}${A}${A}${A}${A}${A}${A}${A}"}};
    KvorSymbol s = symbol_of("S", f, 1);
    for (int k : {9, 10}) {
        std::string v = kvor_pic_shown(f[0].value, s, nullptr, k);
        EXPECT_LE(v.size(), size_t(1) << 20);
        EXPECT_GT(v.size(), size_t(1) << 16);
    }
    // Nested names as deep as a file can hold end within the bound.
    std::string deep;
    for (int i = 0; i < 5000; i++) deep += "${";
    EXPECT_EQ(kvor_pic_shown(deep, s, nullptr, 10).substr(0, 4), "${${");
}

TEST(PicVars, PicturesShowTheFieldsAndTexts)
{
    KvorSymbol s;
    s.name = "OPAMP";
    for (const Field& f : std::initializer_list<Field>{
             {"Reference", "${Foo}"}, {"Value", "${SIM.PARAMS}"}, {"Foo", "U"}, {"Shown", "${VALUE}x"}}) {
        KvorSymProperty p;
        p.name = f.name;
        p.value = f.value;
        s.properties.push_back(p);
    }
    s.properties.back().show_name = true;
    KvorSymUnit u;
    u.unit = 1;
    u.body = 1;
    KvorSymItem t;
    t.kind = KVOR_SYM_TEXT;
    t.text = "${REFERENCE}:${Foo}";
    u.items.push_back(t);
    t.kind = KVOR_SYM_TEXT_BOX;
    t.size = {50000, 50000};
    u.items.push_back(t);  // a text box is drawn as written
    s.units.push_back(u);
    KvorPicScene sc;
    kvor_pic_draw(s, 1, 1, &sc);
    kvor_pic_fields(s, 1, 1, &sc);
    std::vector<std::string> texts, fields;
    for (const KvorPicText& x : sc.texts) texts.push_back(x.text);
    for (const KvorPicText& x : sc.fields) fields.push_back(x.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"U:U", "${REFERENCE}:${Foo}"}));
    // The empty value draws nothing (and takes its room on the page).
    EXPECT_EQ(fields, (std::vector<std::string>{"U?", "U", "Shown: x"}));
}

// The strings of the <text> elements of an SVG file, in order.
std::vector<std::string> texts_of(const std::string& svg)
{
    std::vector<std::string> v;
    std::regex text("<text[^>]*>([^<]*)</text>");
    for (std::sregex_iterator it(svg.begin(), svg.end(), text), end; it != end; ++it) {
        std::string t = (*it)[1];
        for (size_t at; (at = t.find("&amp;")) != std::string::npos;) t.replace(at, 5, "&");
        v.push_back(t);
    }
    std::sort(v.begin(), v.end());
    return v;
}

TEST(PicVarsCli, PicturesAsKiCadDrawsThemFileAsWritten)
{
    // vars.kicad_sym is KiCad 9's re-save of a crafted library: a
    // simulation model whose Value is ${SIM.PARAMS} (drawn empty), fields
    // and a text that refer to others, a Value that refers to itself, and
    // KiCad 10's escape.
    kvortest::TempDir d;
    const std::string lib = kvortest::read_file(std::string(KVOR_FIXTURES) + "/pic/vars.kicad_sym");
    kvortest::write_file(d / "vars.kicad_sym", lib);
    mkdir((d / "k9").c_str(), 0755);
    mkdir((d / "k10").c_str(), 0755);
    ASSERT_EQ(0, kvortest::run_kvor({"vars.kicad_sym", "k9"}, d.path()).status);
    ASSERT_EQ(0, kvortest::run_kvor({"--kicad", "10", "vars.kicad_sym", "k10"}, d.path()).status);
    // The texts that KiCad 9 and KiCad 10 wrote into their pictures.
    using V = std::vector<std::string>;
    const std::map<std::string, V> kicad9 = {
        {"OPAMP_unit1.svg", {"Amplifier x/y", "Amplifier x/y|OPAMP", "U?", "x/y|U"}},
        {"SELF_unit1.svg", {"R?", "${VALUE}", "\\${VALUE}"}}};
    const std::map<std::string, V> kicad10 = {
        {"OPAMP_unit1.svg", {"Amplifier x/y", "Amplifier x/y|OPAMP", "U?", "x/y|U"}},
        {"SELF_unit1.svg", {"R?", "${VALUE}", "${VALUE}"}}};
    for (const auto& k : {std::make_pair("k9", &kicad9), std::make_pair("k10", &kicad10)})
        for (const auto& p : *k.second) {
            V want = p.second;
            std::sort(want.begin(), want.end());
            EXPECT_EQ(want, texts_of(kvortest::read_file(d / k.first + "/" + p.first))) << k.first << "/" << p.first;
        }
    // The library's normal form keeps every text as written.
    kvortest::RunResult r = kvortest::run_kvor({"vars.kicad_sym"}, d.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(lib, r.out);
    // The page shows the value as drawn and as written.
    ASSERT_EQ(0, kvortest::run_kvor({"vars.kicad_sym", "vars.html"}, d.path()).status);
    std::string page = kvortest::read_file(d / "vars.html");
    EXPECT_NE(std::string::npos, page.find("<tr><th>Value<td> <code>${SIM.PARAMS}</code>")) << page;
    EXPECT_NE(std::string::npos, page.find("<tr><th>Description<td>Amplifier x/y <code>Amplifier ${Foo}</code>"));
}

} // namespace
