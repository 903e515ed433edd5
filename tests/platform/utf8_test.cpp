// The one UTF-8 decoder and encoder every part of the system reads and writes host text with,
// and the code page's conversions on them: what counts as a character is pinned here, so that
// the key reader, the DOS names, arcx's names and patterns and the test's own JSON reader agree.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/cp437.h"

namespace {

TEST(Utf8, DecodesWellFormedCharactersAndRefusesEverythingElse) {
    struct Case {
        const char* name;
        std::string bytes;
        char32_t codePoint;  // when length > 0
        std::size_t length;  // 0: no character
        bool cutShort;
    };
    const Case cases[] = {
        {"ASCII", "A", U'A', 1, false},
        {"two bytes", "\xC3\xA9", 0xE9, 2, false},
        {"three bytes", "\xE2\x95\x90", 0x2550, 3, false},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4, false},
        {"last before the surrogates", "\xED\x9F\xBF", 0xD7FF, 3, false},
        {"first after the surrogates", "\xEE\x80\x80", 0xE000, 3, false},
        {"the last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, false},
        {"only the first character", "\xC3\xA9\xC3\xA9", 0xE9, 2, false},
        {"stray continuation byte", "\x80", 0, 0, false},
        {"overlong two-byte slash", "\xC0\xAF", 0, 0, false},
        {"overlong two-byte lead C1", "\xC1\xBF", 0, 0, false},
        {"overlong three bytes", "\xE0\x9F\xBF", 0, 0, false},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, 0, false},
        {"first surrogate", "\xED\xA0\x80", 0, 0, false},
        {"last surrogate", "\xED\xBF\xBF", 0, 0, false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0, false},
        {"lead F5", "\xF5\x80\x80\x80", 0, 0, false},
        {"lead FF", "\xFF", 0, 0, false},
        {"continuation missing inside", "\xE2\x28\xA1", 0, 0, false},
        {"cut short after one byte", "\xE2", 0, 0, true},
        {"cut short after three of four", "\xF0\x9F\x98", 0, 0, true},
        {"a surrogate shows before its end", "\xED\xA0", 0, 0, false},
        {"a bad byte shows before the end", "\xE2\x28", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Utf8Char got = DecodeUtf8(c.bytes, 0);
        EXPECT_EQ(got.length, c.length);
        EXPECT_EQ(got.cutShort, c.cutShort);
        if (c.length > 0) {
            EXPECT_EQ(static_cast<std::uint32_t>(got.codePoint),
                      static_cast<std::uint32_t>(c.codePoint));
        }
    }
    EXPECT_EQ(DecodeUtf8("x\xC3\xA9", 1).length, 2u);  // read at an offset
}

TEST(Utf8, EncodesEveryScalarValueSoThatItDecodesBack) {
    struct Case {
        char32_t codePoint;
        std::string bytes;
    };
    const Case cases[] = {
        {0x41, "A"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},    // a surrogate is no character: U+FFFD
        {0x110000, "\xEF\xBF\xBD"},  // nor is anything past U+10FFFF
    };
    for (const Case& c : cases) {
        std::string out;
        AppendUtf8(out, c.codePoint);
        EXPECT_EQ(out, c.bytes) << std::hex << static_cast<std::uint32_t>(c.codePoint);
    }
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp == 0xD800) cp = 0xE000;
        char bytes[4];
        const std::size_t n = EncodeUtf8(cp, bytes);
        const Utf8Char back = DecodeUtf8(std::string_view(bytes, n), 0);
        ASSERT_EQ(back.length, n) << std::hex << static_cast<std::uint32_t>(cp);
        ASSERT_EQ(static_cast<std::uint32_t>(back.codePoint), static_cast<std::uint32_t>(cp));
    }
}

TEST(CodePage437, TextConvertsBothWaysAndRefusesWhatItCannotSay) {
    EXPECT_EQ(Cp437ToUtf8("M\x9A"
                          "LLER"),
              "M\xC3\x9CLLER");              // 0x9A is U+00DC
    EXPECT_EQ(Cp437ToUtf8("\x01"), "\x01");  // in text a control byte is ASCII, not its picture
    EXPECT_EQ(Utf8ToCp437("M\xC3\x9CLLER"),
              "M\x9A"
              "LLER");
    EXPECT_EQ(Utf8ToCp437("\xE2\x95\x90"), "\xCD");
    EXPECT_EQ(Utf8ToCp437("\xE2\x82\xAC"), std::nullopt);  // the euro sign
    EXPECT_EQ(Utf8ToCp437("A\xC3"), std::nullopt);         // cut short
    EXPECT_EQ(Utf8ToCp437("\xE0\x83\x9C"), std::nullopt);  // U+00DC overlong
    for (int b = 0x80; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(one)), one) << b;
    }
}

}  // namespace
