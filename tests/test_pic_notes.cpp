// The notes of a library's page (picture/kvorpicnote.h): a checker's
// findings listed under their symbol, the rule linked to its page only
// where a link is safe, every text escaped, the pin or item at fault
// outlined inside the picture that draws it, the words that the filter finds
// them by, and nothing of it on a page without notes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvorpichtml.h"
#include "kvorpicnote.h"
#include "kvorsymnorm.h"
#include "kvortest.h"

namespace {

const char kHostile[] = "</noscript><script>alert(1)</script>&\"'<b>";

// The notes the tests give: U1 (index 0) has an error at its pin IN (unit
// sub-symbol 1, pin 0) and a warning about its rectangle (sub-symbol 0,
// item 0), with a hostile message and a link that must not be one; U2 has
// none.
void notes_of(const KvorSymLib& lib, KvorPicNotes* notes)
{
    notes->of.assign(lib.symbols.size(), {});
    KvorPicNote pin;
    pin.rule = "S4.1";
    pin.error = true;
    pin.message = std::string("pin 1 ") + kHostile;
    pin.link = "https://klc.kicad.org/symbol/s4/s4.1/";
    pin.at = KVOR_PIC_NOTE_PIN;
    pin.unit_index = 1;
    pin.index = 0;
    KvorPicNote body;
    body.rule = "S3.3";
    body.message = "outline";
    body.link = "javascript:alert(1)";
    body.at = KVOR_PIC_NOTE_ITEM;
    body.unit_index = 0;
    body.index = 0;
    notes->of[0] = {pin, body};
}

std::string page(bool with_notes)
{
    std::string text = kvortest::read_file(std::string(KVOR_FIXTURES) + "/lint/fix.kicad_sym");
    KvorSymLib lib;
    EXPECT_EQ(1, kvor_sym_lib_read_as(text.data(), text.size(), "fix.kicad_sym", &lib, 9, true));
    kvor_pic_html_notes = with_notes ? notes_of : nullptr;
    std::string out;
    kvor_pic_html(lib, "fix", &out);
    kvor_pic_html_notes = nullptr;
    return out;
}

size_t count(const std::string& s, const std::string& what)
{
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

std::string section(const std::string& page, int i)
{
    size_t a = page.find("<section class=sym id=s" + std::to_string(i) + " ");
    EXPECT_NE(std::string::npos, a);
    size_t b = page.find("</section>", a);
    return page.substr(a, b - a);
}

TEST(PicNotes, ListedOutlinedAndEscaped)
{
    std::string p = page(true);
    std::string u1 = section(p, 0), u2 = section(p, 1);
    // The list under U1, its rule linked; the link that is no web page is not.
    EXPECT_NE(std::string::npos, u1.find("<div class=klc><p>Library conventions: 1 error, 1 warning</p><ul>")) << u1;
    EXPECT_NE(std::string::npos,
              u1.find("<li><b>error</b> <a href=\"https://klc.kicad.org/symbol/s4/s4.1/\" rel=\"noopener "
                      "noreferrer\">S4.1</a>: pin 1 "))
        << u1;
    EXPECT_NE(std::string::npos, u1.find("<li>warning S3.3: outline</li>")) << u1;
    EXPECT_EQ(std::string::npos, p.find("javascript:"));
    // Every text escaped: the page keeps its one script.
    EXPECT_EQ(std::string::npos, p.find(kHostile));
    EXPECT_EQ(std::string::npos, p.find("<script>alert"));
    EXPECT_EQ(1u, count(p, "<script"));
    EXPECT_NE(std::string::npos, u1.find("&lt;/noscript&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;&quot;&#39;"))
        << u1;
    // The outlines inside U1's one picture, before its end: the pin IN from
    // its connection point (-7.62, 0) 2.54 mm to the right, 0.6 mm around.
    size_t svg = u1.find("<svg"), end = u1.find("</svg>");
    ASSERT_NE(std::string::npos, end);
    std::string pic = u1.substr(svg, end - svg);
    EXPECT_EQ(2u, count(pic, "<rect ")) << pic;
    EXPECT_EQ(2u, count(pic, "class=klc><title>"));
    EXPECT_NE(std::string::npos, pic.find("stroke=\"#d40000\""));  // the error
    EXPECT_NE(std::string::npos, pic.find("stroke=\"#e08000\""));  // the warning
    EXPECT_NE(std::string::npos, pic.find(" width=374 height=120 ")) << pic;
    // The filter's words: U1 has them, U2 not; the head says how to filter.
    EXPECT_NE(std::string::npos, u1.find(" klc: klc:S3.3 klc:S4.1 klc:error klc:warning\"")) << u1;
    EXPECT_EQ(std::string::npos, u2.find("klc"));
    EXPECT_NE(std::string::npos, p.find("; <span id=\"klc\">1 symbol has findings of the library conventions: filter by "
                                        "<kbd>klc:</kbd> to show only it"));
}

// Without notes (the page of a program that gives none, or a library
// without findings) the page is what it was.
TEST(PicNotes, NoneNoTrace)
{
    std::string p = page(false);
    EXPECT_EQ(std::string::npos, p.find("klc"));
    EXPECT_EQ(std::string::npos, p.find("Library conventions"));
}

}  // namespace
