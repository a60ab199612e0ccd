// The game's string, memory, character and number-text routines.
#include "harness/game_data.h"
#include "harness/harness.h"

#include "translated/game/routines.h"

#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace {

using harness::Args;

// Two scratch areas 0x1000 bytes apart. Most tests check what is written at text_buf and keep a
// second operand, if there is one, at other. The strings used are a few dozen bytes at most, so
// neither area can run into the next.
constexpr std::uint32_t text_buf = 0x80100000u;
constexpr std::uint32_t other = 0x80101000u;
// Distinctive digits: entry d is the letter 'a' + d, so a test sees which
// characters came from the table and which are constants.
constexpr const char* letters = "abcdefghijklmnop";

// Turns ordinary decimal text into what the letter table yields: "2147483647" becomes
// "cbeheidgeh", and a minus sign passes through unchanged. Only '0' to '9' are mapped, so expected
// text in other bases is spelled out by hand.
std::string table_digits(const std::string& decimal) {
    std::string out;
    for (char c : decimal) {
        out.push_back(c >= '0' && c <= '9' ? static_cast<char>('a' + (c - '0')) : c);
    }
    return out;
}

class StringsTest : public harness::TranslatedTest {
protected:
    // The digit table goes in after the base set-up. Number-to-text tests need it there, since
    // their expected strings are made of its letters.
    void SetUp() override {
        TranslatedTest::SetUp();
        harness::game_data::write_digit_table(image, letters);
    }
};

// INT_MIN has no positive counterpart in 32 bits, so negating it wraps back to itself. -INT_MAX is
// the lowest input with a true absolute value.
TEST_F(StringsTest, AbsLeavesTheMostNegativeValue) {
    const struct {
        std::int32_t in, out;
    } cases[] = {{-7, 7}, {7, 7}, {0, 0}, {INT_MIN, INT_MIN}, {-INT_MAX, INT_MAX}};
    for (const auto& c : cases) {
        EXPECT_EQ(call(game_abs, Args().arg(c.in)).v0(), c.out) << c.in;
    }
}

// Both routines return the address just past the last byte written, where the C library returns
// the start. With a zero or negative count nothing is written and the result is the destination
// itself.
TEST_F(StringsTest, MemcpyAndMemsetReturnTheEndPointer) {
    const struct {
        translated_func* routine;
        std::int32_t n;
        std::uint32_t result;
        std::string written;
    } cases[] = {
        {game_memcpy, 0, text_buf, "......"},
        {game_memcpy, -3, text_buf, "......"},
        {game_memcpy, 5, text_buf + 5, "hello."},
        {game_memset, 0, text_buf, "......"},
        {game_memset, -1, text_buf, "......"},
        {game_memset, 5, text_buf + 5, "xxxxx."},
    };
    for (const auto& c : cases) {
        // Refilled for each case so that no result leaks into the next. The sixth dot survives a
        // count of 5, which shows that neither routine writes past the count or adds a terminator.
        image.string(text_buf, "......").string(other, "hello world");
        // The bit above the low byte checks that memset stores only 0x78 and ignores the rest of
        // the argument.
        const std::uint32_t second = c.routine == game_memset ? 0x178u : other; // 'x' in the low byte
        const auto r = call(c.routine, Args().arg(text_buf).arg(second).arg(c.n));
        EXPECT_EQ(r.v0_u32(), c.result) << c.n;
        EXPECT_EQ(image.read_string(text_buf), c.written) << c.n;
    }
}

TEST_F(StringsTest, StrchrStopsAtTheTerminator) {
    image.string(text_buf, "banana");
    // Searching for 0 gives a null result, where the C library would return the terminator's
    // address. 0x161 is cut to its low byte 0x61, 'a', first found at offset 1. For 'n' the first
    // of two matches wins.
    const struct { std::uint32_t c, result; } cases[] = {{'n', text_buf + 2}, {'b', text_buf}, {'z', 0}, {0, 0}, {0x161, text_buf + 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(call(game_strchr, Args().arg(text_buf).arg(c.c)).v0_u32(), c.result) << c.c;
    }
}

TEST_F(StringsTest, CopiesAndLength) {
    image.string(other, "abc").fill(text_buf, 8, '#');
    // With a count of 2 the routine copies two characters and then adds a terminator, so three
    // bytes change and the '#' at offset 3 stays. A destination therefore needs room for count + 1
    // bytes, unlike with the C library's strncpy.
    EXPECT_EQ(call(game_strncpy, Args().arg(text_buf).arg(other).arg(2)).v0_u32(), text_buf);
    EXPECT_EQ(image.read_bytes(text_buf, 4), (std::vector<std::uint8_t> {'a', 'b', 0, '#'}));

    // Here the count exceeds the source length. Copying ends with the terminator at offset 3, and
    // the '#' after it proves that the rest of the count is not filled with zeros.
    image.fill(text_buf, 8, '#');
    call(game_strncpy, Args().arg(text_buf).arg(other).arg(6));
    EXPECT_EQ(image.read_bytes(text_buf, 5), (std::vector<std::uint8_t> {'a', 'b', 'c', 0, '#'})) << "no padding";

    image.fill(text_buf, 8, '#');
    EXPECT_EQ(call(game_strcpy, Args().arg(text_buf).arg(other)).v0_u32(), text_buf);
    EXPECT_EQ(image.read_bytes(text_buf, 5), (std::vector<std::uint8_t> {'a', 'b', 'c', 0, '#'}));

    image.string(text_buf, "xy");
    EXPECT_EQ(call(game_strcat, Args().arg(text_buf).arg(other)).v0_u32(), text_buf);
    EXPECT_EQ(image.read_string(text_buf), "xyabc");
    EXPECT_EQ(call(game_strlen, Args().arg(text_buf)).v0(), 5);
    image.string(text_buf, "");
    EXPECT_EQ(call(game_strlen, Args().arg(text_buf)).v0(), 0);
}

TEST_F(StringsTest, Comparisons) {
    const struct {
        // The count is passed to each routine, and the unbounded ones get 0. That they still
        // report differences shows they do not treat it as a limit.
        translated_func* routine;
        const char* a;
        const char* b;
        std::int32_t n; // for the bounded ones
        // The exact difference of the first unequal bytes, not just its sign. A string that ends
        // first contributes 0, so "ab" against "abc" gives 0 - 'c' = -99. The caseless routines
        // fold to upper case before subtracting: '_' against 'a' is 95 - 65 = 30, while folding to
        // lower case would give -2.
        std::int32_t result;
    } cases[] = {
        {game_strcmp, "abc", "abc", 0, 0},
        {game_strcmp, "abc", "abd", 0, 'c' - 'd'},
        {game_strcmp, "ab", "abc", 0, -'c'},
        {game_strcmp, "\xff", "a", 0, 0xFF - 'a'}, // bytes compare unsigned
        {game_strcmp, "Abc", "abc", 0, 'A' - 'a'},
        {game_strcasecmp, "Abc", "aBC", 0, 0},
        {game_strcasecmp, "a_", "aa", 0, '_' - 'A'}, // '_' sorts after letters
        {game_strcasecmp, "ab", "abc", 0, -'C'},
        {game_strncmp, "abcX", "abcY", 3, 0},
        {game_strncmp, "abcX", "abcY", 4, 'X' - 'Y'},
        {game_strncmp, "ab", "xy", 0, 0},
        {game_strncmp, "ab", "xy", -4, 0},
        {game_strncasecmp, "HELLOx", "helloy", 5, 0},
        {game_strncasecmp, "HELLOx", "helloy", 6, 'X' - 'Y'},
        {game_strncasecmp, "ab", "xy", 0, 0},
    };
    for (const auto& c : cases) {
        // The bounded routines report equality for a count of zero or less, even though "ab" and
        // "xy" differ in their first byte.
        image.string(text_buf, c.a).string(other, c.b);
        EXPECT_EQ(call(c.routine, Args().arg(text_buf).arg(other).arg(c.n)).v0(), c.result) << c.a << " / " << c.b << " n=" << c.n;
    }
}

TEST_F(StringsTest, ItoaTakesDigitsFromTheTable) {
    const struct {
        std::int32_t value;
        std::int32_t base;
        // Digits index the table, so 0xABC gives entries 10, 11 and 12: "klm". Only base 10 writes
        // a sign; in base 16 a negative value is converted as its unsigned bit pattern. At most
        // ten digits come out, so 1024 in base 2, which has eleven, loses its leading 1.
        std::string text;
    } cases[] = {
        {0, 10, "0"},  // the constant '0', not table entry 0 ('a')
        {0, 16, "0"},
        {0, 2, "0"},
        {-255, 10, "-cff"},
        {-1, 16, "pppppppp"}, // two's complement, no sign
        {0xABC, 16, "klm"},
        {1024, 2, "aaaaaaaaaa"}, // only the ten lowest binary digits
        {INT_MAX, 8, "hhhhhhhhhh"}, // 17777777777 in octal, ten lowest digits
        {INT_MAX, 10, table_digits("2147483647")},
        {INT_MIN, 10, table_digits("-2147483648")},
        {-4660, 16, "pppponmm"}, // 0xFFFFEDCC
        // A base below 2 is taken as 10.
        {123, 1, "bcd"},
        {123, 0, "bcd"},
        {-123, -7, "-bcd"},
    };
    for (const auto& c : cases) {
        // The filler makes a missing terminator show up as trailing '#' characters. The longest
        // expected text, a sign and ten digits, needs 12 of the 16 bytes.
        image.fill(text_buf, 16, '#');
        call(game_itoa, Args().arg(c.value).arg(text_buf).arg(c.base));
        EXPECT_EQ(image.read_string(text_buf, 16), c.text) << c.value << " base " << c.base;
    }
}

// The value is multiplied by 1000 and written as an integer with no decimal point: -1.5 becomes
// -1500, hence "-bfaa". 0.0004 scales to 0.4, which becomes 0 and takes the constant '0'. Unlike
// the integer routine, base 16 keeps a minus sign here.
TEST_F(StringsTest, FtoaWritesThousandths) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float value;
        std::int32_t base;
        std::string text;
    } cases[] = {
        {-1.5f, 10, "-bfaa"},
        {0.0004f, 10, "0"},
        {1.5f, 16, "fnm"},      // 1500 = 0x5DC, written like any other base
        {-1.5f, 16, "-fnm"},    // with a sign: no unsigned special case
        {2.0f, 0, "caaa"},      // a base below 2 is taken as 10
        // Thousandths outside the 32-bit range, or not a number, take the
        // conversion's defined result, the most negative integer.
        {3.0e9f, 10, table_digits("-2147483648")},
        {nan, 10, table_digits("-2147483648")},
    };
    for (const auto& c : cases) {
        image.fill(text_buf, 16, '#');
        // The float travels in f12. The zero fills the first integer argument, so that the buffer
        // and the base arrive as the second and third.
        call(game_ftoa, Args().f12(c.value).arg(0).arg(text_buf).arg(c.base));
        EXPECT_EQ(image.read_string(text_buf, 16), c.text) << c.value << " base " << c.base;
    }
}

// Parsing accepts an optional '-' and then digits, and stops at the first other character. Leading
// blanks and '+' are not skipped, so " 5" and "+5" give 0, where the C library's atoi gives 5.
TEST_F(StringsTest, Atoi) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"-12ab", -12}, {"+5", 0}, {" 5", 0}, {"", 0}, {"-", 0}, {"0042", 42},
        {"2147483647", INT_MAX}, {"2147483648", INT_MIN}, {"-2147483648", INT_MIN}, // 32-bit wrap-around
    };
    for (const auto& c : cases) {
        image.string(text_buf, c.text);
        EXPECT_EQ(call(game_atoi, Args().arg(text_buf)).v0(), c.value) << c.text;
    }
}

// The single-precision sum the game builds, computed here digit by digit.
float fraction_sum(float integer, const std::string& digits) {
    // Starts from the integer part because each addition rounds to single precision. Adding up the
    // fraction first could change the last bit and break the exact comparisons in the test.
    float sum = integer;
    std::int32_t divisor = 1;
    for (char d : digits) {
        // Nine digits bring the divisor to 1000000000, which still fits in 32 bits. A tenth would
        // overflow a signed integer, so callers must pass nine digits at most.
        divisor *= 10;
        sum = (static_cast<float>(d) - 48.0f) / static_cast<float>(divisor) + sum;
    }
    return sum;
}

TEST_F(StringsTest, Atof) {
    const struct {
        const char* text;
        // Compared exactly, not within a tolerance. "1e3" gives 1 because reading stops at the
        // 'e', so exponents are not supported. "-.5" shows that no digit is needed before the
        // point.
        float value;
    } cases[] = {
        {"-.5", -0.5f},
        {"3.25", 3.25f},
        {"1e3", 1.0f},
        {"7", 7.0f},
        {"x", 0.0f},
        {"0.1", fraction_sum(0.0f, "1")},
        {"12.3456789", fraction_sum(12.0f, "3456789")},
        // Digits beyond the ninth are read but add nothing.
        {"0.1234567891234", fraction_sum(0.0f, "123456789")},
    };
    for (const auto& c : cases) {
        image.string(text_buf, c.text);
        EXPECT_EQ(call(game_atof, Args().arg(text_buf)).f0(), c.value) << c.text;
    }
    // Forty fraction digits: the divisor would reach 0 at the 32nd; the result
    // stays finite and close.
    image.string(text_buf, "0." + std::string(40, '3'));
    const float f = call(game_atof, Args().arg(text_buf)).f0();
    EXPECT_TRUE(std::isfinite(f));
    // Nine digits of 3 already lie within about 3.3e-10 of one third, far inside this tolerance,
    // so ignoring the later digits does not matter.
    EXPECT_NEAR(f, 1.0f / 3.0f, 1e-6f);
}

TEST_F(StringsTest, OverlapSafeCopies) {
    // game_memmove(dst, src, n) and mem_move(src, dst, n): the same moves with
    // the operands swapped.
    const struct {
        bool source_first;
        std::uint32_t dst_offset, src_offset;
        std::int32_t n;
        // Moving five bytes from offset 0 to 1 must give "aabcdeg"; a forward copy would reread
        // bytes it had just written and give "aaaaaag". In the other direction a backward copy
        // would spoil the source in the same way.
        std::string after;
    } cases[] = {
        {false, 1, 0, 5, "aabcdeg"}, // dst above src: copied backwards
        {false, 0, 1, 5, "bcdeffg"}, // dst below src: forwards
        {false, 0, 0, 5, "abcdefg"},
        {false, 2, 0, 0, "abcdefg"},
        {true, 1, 0, 5, "aabcdeg"},
        {true, 0, 1, 5, "bcdeffg"},
        {true, 3, 0, 0, "abcdefg"},
        {true, 3, 0, -2, "abcdefg"}, // a negative count copies nothing
    };
    for (const auto& c : cases) {
        image.string(text_buf, "abcdefg");
        const std::uint32_t dst = text_buf + c.dst_offset, src = text_buf + c.src_offset;
        const auto r = c.source_first ? call(mem_move, Args().arg(src).arg(dst).arg(c.n))
                                      : call(game_memmove, Args().arg(dst).arg(src).arg(c.n));
        // Both routines return the start of the destination, whatever the operand order, and not
        // the end pointer that game_memcpy returns.
        EXPECT_EQ(r.v0_u32(), dst);
        EXPECT_EQ(image.read_string(text_buf), c.after)
            << (c.source_first ? "mem_move " : "game_memmove ") << c.dst_offset << "<-" << c.src_offset;
    }
}

TEST_F(StringsTest, MemZero) {
    for (std::int32_t n : {0, -1, 3}) {
        image.string(text_buf, "abcde");
        // Starting one byte in leaves 'a' and 'e' as guards on either side of the three cleared
        // bytes.
        call(mem_zero, Args().arg(text_buf + 1).arg(n));
        const std::vector<std::uint8_t> zeroed {'a', 0, 0, 0, 'e'};
        const std::vector<std::uint8_t> untouched {'a', 'b', 'c', 'd', 'e'};
        EXPECT_EQ(image.read_bytes(text_buf, 5), n == 3 ? zeroed : untouched) << n;
    }
}

TEST_F(StringsTest, CharacterClassesAndCase) {
    const struct {
        std::uint32_t c;
        // The class routines must return exactly 0 or 1, not just any nonzero value. Printable
        // means 0x20 to 0x7E, so the neighbours 0x1F and 0x7F are tested.
        int print, alpha, digit;
        // The case routines return the low byte alone: 0x161 gives 0x41, not 0x141. 0xE9 comes
        // back without sign extension.
        std::uint32_t upper, lower;
    } cases[] = {
        {'a', 1, 1, 0, 'A', 'a'},
        {'Z', 1, 1, 0, 'Z', 'z'},
        {'5', 1, 0, 1, '5', '5'},
        {' ', 1, 0, 0, ' ', ' '},
        {'~', 1, 0, 0, '~', '~'},
        {0x7F, 0, 0, 0, 0x7F, 0x7F},
        {0x1F, 0, 0, 0, 0x1F, 0x1F},
        {0x161, 1, 1, 0, 'A', 'a'}, // only the low byte counts
        {0xE9, 0, 0, 0, 0xE9, 0xE9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(game_isprint, Args().arg(c.c)).v0(), c.print) << c.c;
        EXPECT_EQ(call(game_isalpha, Args().arg(c.c)).v0(), c.alpha) << c.c;
        EXPECT_EQ(call(game_isdigit, Args().arg(c.c)).v0(), c.digit) << c.c;
        EXPECT_EQ(call(game_toupper, Args().arg(c.c)).v0_u32(), c.upper) << c.c;
        EXPECT_EQ(call(game_tolower, Args().arg(c.c)).v0_u32(), c.lower) << c.c;
    }
    image.string(text_buf, "Mixed_Case 9!");
    EXPECT_EQ(call(game_strupr, Args().arg(text_buf)).v0_u32(), text_buf);
    EXPECT_EQ(image.read_string(text_buf), "MIXED_CASE 9!");
    // Works in place on the upper-case result of the previous call, so every letter has to change
    // back. Underscore, space, digit and '!' stay the same in both directions.
    EXPECT_EQ(call(game_strlwr, Args().arg(text_buf)).v0_u32(), text_buf);
    EXPECT_EQ(image.read_string(text_buf), "mixed_case 9!");
}

} // namespace
