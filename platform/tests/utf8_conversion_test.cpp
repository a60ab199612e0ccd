// The strict UTF-8 to UTF-16 conversion: valid text, each kind of invalid
// sequence, and the length limit.
#include <gtest/gtest.h>

#include <climits>

#include "platform/utf8_conversion.h"

namespace {

// Feeds the converter literal byte strings and compares the UTF-16 it returns or the exception it
// throws. Malformed bytes must raise Utf8ConversionException with a fixed text and code, while an
// excessive length must raise std::overflow_error. The tests share no state.
TEST(Utf8ConversionTest, ValidText) {
    EXPECT_EQ(win32::convertUtf8ToUtf16(""), u"");
    EXPECT_EQ(win32::convertUtf8ToUtf16("osz"), u"osz");
    EXPECT_EQ(win32::convertUtf8ToUtf16("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"\u00E9\u20AC\U0001F600");
    EXPECT_EQ(win32::convertUtf8ToUtf16("\xF4\x8F\xBF\xBF"), u"\U0010FFFF");
}

TEST(Utf8ConversionTest, InvalidSequencesThrowWithTheTranslationCode) {
    struct Case {
        const char* name;
        std::string_view bytes;
    };
    // The first case spells U+002F in two bytes; ED A0 80 would decode to U+D800, and F4 90 80 80
    // to 0x110000, one past the last code point.
    const Case cases[] = {
        {"overlong two bytes", "\xC0\xAF"},
        {"overlong three bytes", "\xE0\x80\xAF"},
        {"overlong four bytes", "\xF0\x80\x80\xAF"},
        {"surrogate", "\xED\xA0\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"truncated", "ab\xE2\x82"},
        {"stray continuation", "a\x80"},
        {"lead without continuation", "\xC3z"},
    };
    for (const Case& c : cases) {
        try {
            win32::convertUtf8ToUtf16(c.bytes);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const win32::Utf8ConversionException& e) {
            EXPECT_STREQ(e.what(), "Invalid UTF-8 sequence found in input string.") << c.name;
            EXPECT_EQ(e.errorCode(), win32::noUnicodeTranslation) << c.name;
        }
    }
}

TEST(Utf8ConversionTest, OverLongInputIsRefusedBeforeReading) {
    const char byte = 'a';
    try {
        // Only one byte exists behind the pointer, so the length must be rejected before any read.
        // Casting INT_MAX before adding 1 gives 2147483648 without signed overflow.
        win32::convertUtf8ToUtf16(&byte, static_cast<std::size_t>(INT_MAX) + 1);
        ADD_FAILURE() << "no error";
    } catch (const std::overflow_error& e) {
        EXPECT_STREQ(e.what(), "Input string too long: size_t-length doesn't fit into int.");
    }
}

} // namespace
