// The text rules every layer shares: UTF-8 checking and decoding, lossy
// conversion, white space, lower case.

#include "runtime/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace text = runtime::text;

TEST(Utf8, ValidityAndReplacement)
{
    struct Case {
        std::string in;
        bool valid;
        std::string lossy;
    };
    const std::string R = "\xEF\xBF\xBD";
    const std::vector<Case> cases {
        { "plain", true, "plain" },
        { "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80" },
        { "a\xFF"
          "b",
            false, "a" + R + "b" },
        { "\xC0\xAF", false, R + R }, // overlong
        { "\xED\xA0\x80", false, R + R + R }, // surrogate
        { "\xF4\x90\x80\x80", false, R + R + R + R }, // above U+10FFFF
        { "\xE2\x82", false, R }, // truncated: one maximal subpart
        { "\xE2\x82"
          "x",
            false, R + "x" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::is_valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(text::utf8_lossy(c.in), c.lossy) << c.in;
    }
}

TEST(Utf8, DecodeGivesTheCodePointOrTheIllFormedSubpart)
{
    struct Case {
        std::string in;
        std::size_t at;
        char32_t value;
        std::size_t length;
        bool valid;
    };
    const std::vector<Case> cases {
        { "a", 0, U'a', 1, true },
        { "x\xC3\xA9", 1, 0xE9, 2, true },
        { "\xE2\x82\xAC", 0, 0x20AC, 3, true },
        { "\xF0\x9F\x98\x80", 0, 0x1F600, 4, true },
        { "\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4, true },
        { "\xC0\xA0", 0, 0xFFFD, 1, false }, // overlong space
        { "\xE0\x80\xA0", 0, 0xFFFD, 1, false }, // overlong space
        { "\xED\xA0\x80", 0, 0xFFFD, 1, false }, // surrogate
        { "\xE2\x82x", 0, 0xFFFD, 2, false },
        { "\xF0\x9F\x98", 0, 0xFFFD, 3, false },
        { "\x80", 0, 0xFFFD, 1, false },
        { "\xFF", 0, 0xFFFD, 1, false },
    };
    for (const auto& c : cases) {
        const auto cp = text::decode(c.in, c.at);
        EXPECT_EQ(cp.value, c.value) << c.in;
        EXPECT_EQ(cp.length, c.length) << c.in;
        EXPECT_EQ(cp.valid, c.valid) << c.in;
    }
}

TEST(WhiteSpace, IsTheUnicodeWhiteSpaceProperty)
{
    for (char32_t cp : { 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2003, 0x200A, 0x2028, 0x2029,
             0x202F, 0x205F, 0x3000 })
        EXPECT_TRUE(text::is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
    // Zero-width and format characters are not white space.
    for (char32_t cp : { 0x00, 0x08, 0x0E, 0x1F, 0x21, 0x180E, 0x200B, 0x200D, 0x2060, 0xFEFF, 0xFFFD })
        EXPECT_FALSE(text::is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases {
        { "\u3000\u00A0 text \t\u2029", "text" },
        { " \u00A0 ", "" },
        { "", "" },
        { "  inner  space\u2003", "inner  space" },
        { "\u0085a@b.c\u2003", "a@b.c" },
        // Ill-formed bytes are text, not space; an overlong space is ill-formed.
        { " \xFF ", "\xFF" },
        { "\xC0\xA0"
          "a@b.c\xE0\x80\xA0",
            "\xC0\xA0"
            "a@b.c\xE0\x80\xA0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::trim(c.in), c.out) << c.in;
}

TEST(LowerCase, IsTheFullUnicodeMapping)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases {
        { "\u00C9COLE \u0394\u0416", "\u00E9cole \u03B4\u0436" },
        // Ill-formed bytes are kept as they are.
        { "A\xFF"
          "B",
            "a\xFF"
            "b" },
        { "Google Chrome", "google chrome" },
        { "\u212A", "k" }, // Kelvin sign
        // Full, not code point by code point: a dotted capital I gains a
        // combining dot, a capital sigma at a word's end becomes final sigma.
        { "\u0130", "i\u0307" },
        { "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2" },
        { "\u03A3\u0391", "\u03C3\u03B1" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::lower_case(c.in), c.out) << c.in;
}

}
