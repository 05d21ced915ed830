// Markup values: character references, colour values and the attributes of <font>.
#include <gtest/gtest.h>

#include <string>

#include "src/richtext/markup_style.h"
#include "src/richtext/markup_tokenizer.h"

using namespace vyrel::markup;

namespace {

TEST(MarkupEntities, ReferencesAreReplacedAndTheRestStays) {
    struct Case {
        std::string word;
        bool changed;
        std::string decoded;
    };
    const Case cases[] = {
        {"a&lt;b", true, "a<b"},
        {"&amp;&gt;&quot;", true, "&>\""},
        {"1&nbsp;2", true,
         "1\xC2\xA0"
         "2"},
        {"&#65;&#x42;&#X43;", true, "ABC"},
        {"&#8364;", true, "\xE2\x82\xAC"},
        {"&#x1F600;", true, "\xF0\x9F\x98\x80"},
        {"&&lt;", true, "&<"},
        {"&lt;&lt", true, "<&lt"},
        // Not references: left as written.
        {"&lt", false, ""},
        {"&LT;", false, ""},
        {"&bogus;", false, ""},
        {"&#;", false, ""},
        {"&#x;", false, ""},
        {"&#12a;", false, ""},
        {"&#0;", false, ""},
        {"&#10;", false, ""},    // a line end inside a word would break its box
        {"&#x85;", false, ""},   // control characters draw nothing sensible
        {"&#xD800;", false, ""}, // half of a UTF-16 pair is no character
        {"&#x110000;", false, ""},
        {"&#00000065;", false, ""}, // more digits than any character needs
        {"a&b", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(decode_entities(c.word.data(), int(c.word.size()), out), c.changed) << c.word;
        EXPECT_EQ(out, c.changed ? c.decoded : "untouched") << c.word;
    }
    // The length bounds the reading.
    std::string out;
    EXPECT_FALSE(decode_entities("&lt;", 3, out));
}

TEST(MarkupColour, NamesShortFormsAndHexValues) {
    struct Case {
        std::string value;
        COLORREF expected;
    };
    const Case cases[] = {
        {"red", RGB(255, 0, 0)},
        {"Navy", RGB(0, 0, 128)},
        {"\"fuchsia\"", RGB(255, 0, 255)},
        {"'GRAY'", RGB(128, 128, 128)},
        {"teal>rest", RGB(0, 128, 128)},
        {"silver size=3", RGB(192, 192, 192)},
        {"#F00", RGB(255, 0, 0)},
        {"'#0a5'", RGB(0, 0xAA, 0x55)},
        {"#F00>x", RGB(255, 0, 0)},
        // Anything else is read as six hexadecimal digits, as it always was.
        {"#FF0000", RGB(255, 0, 0)},
        {"#F00F", RGB(0xF0, 0x0F, 0)},
        {"#F0", RGB(0xF0, 0, 0)},
        {"redx", RGB(0x0E, 0xD0, 0)},
        {"grey", RGB(0, 0xE0, 0)}, // not one of the sixteen
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseColourValue(c.value.data(), int(c.value.size())), c.expected) << c.value;
    const char names[][8] = {"black",  "silver",  "gray",  "white", "maroon", "red",
                             "purple", "fuchsia", "green", "lime",  "olive",  "yellow",
                             "navy",   "blue",    "teal",  "aqua"};
    const COLORREF values[] = {0x000000, 0xC0C0C0, 0x808080, 0xFFFFFF, 0x000080, 0x0000FF,
                               0x800080, 0xFF00FF, 0x008000, 0x00FF00, 0x008080, 0x00FFFF,
                               0x800000, 0xFF0000, 0x808000, 0xFFFF00};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ParseColourValue(names[i], int(std::string(names[i]).size())), values[i])
            << names[i];
}

TEST(MarkupFontTag, AttributesInAnyOrderAndSpacing) {
    struct Case {
        std::string tag;
        bool colour;
        COLORREF colour_value;
        int size;         // 0: none
        std::string face; // empty: none
    };
    const Case cases[] = {
        {"<font color=#FF0000>", true, RGB(255, 0, 0), 0, ""},
        {"<font size=28>", false, 0, 28, ""},
        {"<font size=\"28px\" face='DejaVu Serif' color=navy>", true, RGB(0, 0, 128), 28,
         "DejaVu Serif"},
        {"<FONT   FACE = \"Liberation Sans, Arial\"\tSIZE = 12 >", false, 0, 12, "Liberation Sans"},
        {"<font face=\"'Noto Sans', sans-serif\">", false, 0, 0, "Noto Sans"},
        {"<font size=12 size=14>", false, 0, 14, ""},
        {"<font size=99999>", false, 0, kMaxFontSize, ""},
        {"<font face=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789>", false, 0, 0,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
        // One byte of any kind before color= has always set a colour.
        {"<fontxcolor=#00FF00>", true, RGB(0, 255, 0), 0, ""},
        // Values that say nothing.
        {"<font size=0>", false, 0, 0, ""},
        {"<font size=abc>", false, 0, 0, ""},
        {"<font size=12pt>", false, 0, 0, ""},
        {"<font size=-3>", false, 0, 0, ""},
        {"<font face=\"\">", false, 0, 0, ""},
        {"<font colour=red>", false, 0, 0, ""},
        {"<font color>", false, 0, 0, ""},
        {"<font>", false, 0, 0, ""},
        {"<font color=", true, 0, 0, ""},
    };
    for (const Case& c : cases) {
        const FontAttributes a = ParseFontTag(c.tag.data(), int(c.tag.size()), int(c.tag.size()));
        EXPECT_EQ(a.has_colour, c.colour) << c.tag;
        if (c.colour) {
            EXPECT_EQ(a.colour, c.colour_value) << c.tag;
        }
        EXPECT_EQ(a.has_size, c.size != 0) << c.tag;
        EXPECT_EQ(a.size, c.size) << c.tag;
        EXPECT_EQ(a.has_face, !c.face.empty()) << c.tag;
        EXPECT_EQ(std::string(a.face), c.face) << c.tag;
    }
    // The tag's length bounds the attributes, even when the text goes on.
    const std::string text = "<font size=2";
    EXPECT_EQ(ParseFontTag(text.data(), 11, int(text.size())).has_size, false);
}

} // namespace
