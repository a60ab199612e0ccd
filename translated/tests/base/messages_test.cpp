// Message formatting, the reports and the game's fatal stop.
#include "harness/game_data.h"
#include "harness/harness.h"

#include "translated/game/debug.h"
#include "translated/game/frame.h"
#include "translated/game/heap.h"
#include "translated/game/rendering.h"
#include "translated/game/resources.h"
#include "translated/game/routines.h"

#include <string>
#include <vector>

namespace {

using harness::Args;
using namespace korvalis::game;

// Three guest areas 0x1000 bytes apart, so that a long text in one cannot run into the next: the
// output, the format and the string arguments. The largest user writes four 301-byte strings 0x200
// apart from str_at, which end below 0x80103000.
constexpr std::uint32_t buf = 0x80100000u;
constexpr std::uint32_t fmt_at = 0x80101000u;
constexpr std::uint32_t str_at = 0x80102000u;

// Accepts the 8 MB from 0x80000000 up to, but not including, 0x80800000. A plain number such as 1
// or 2 passed to the print routine fails this test and is not followed as a string address.
bool guest_pointer(std::uint32_t a) {
    return a >= 0x80000000u && a < 0x80800000u;
}

class MessagesTest : public harness::TranslatedTest {
protected:
    // One call of the print routine. The texts are copied along with the addresses because the
    // memory behind an address may hold something else by the time a test looks at it.
    struct Printed {
        std::uint32_t a0, a1;
        std::string text0, text1; // the strings a0 and a1 point to, read during the call
    };

    void SetUp() override {
        TranslatedTest::SetUp();
        harness::game_data::write_digit_table(image);
        // The game's print routine prints nothing; this one remembers (the
        // message routines reach it through its address).
        fake_indirect(korvalis::address_of::debug_print, [this](std::uint8_t*, cpu_context* ctx) {
            // The first two arguments arrive in r4 and r5. The cast keeps the low 32 bits, so a
            // sign-extended guest address compares equal to its 32-bit constant.
            const auto a0 = static_cast<std::uint32_t>(ctx->r[4]);
            const auto a1 = static_cast<std::uint32_t>(ctx->r[5]);
            // An argument outside guest memory leaves its text empty, and its number can still be
            // checked in a0 or a1.
            printed.push_back({a0, a1, guest_pointer(a0) ? image.read_string(a0) : "", guest_pointer(a1) ? image.read_string(a1) : ""});
        });
        // The prefixes are placed at the addresses the routines pass in a0. The tests compare that
        // address to tell a debug trace from a fatal trace or the stop's own print.
        image.string(debug::fatal_trace_prefix, "FATAL:")
            .string(debug::debug_trace_prefix, "DEBUG:")
            .string(debug::stop_print_prefix, "STOP:");
        // The stop's text is built from the report, the companion string and a number. With this
        // format "object 42 missing" becomes "object 42 missing|tail|77".
        image.string(debug::fatal_stop_format, "%s|%s|%d").string(debug::fatal_stop_companion, "tail");
    }

    // Calls in the order they were made. Tests that run several routines clear it in between,
    // otherwise the size checks would count older calls too.
    std::vector<Printed> printed;
};

TEST_F(MessagesTest, FormatTextConversions) {
    image.string(str_at, "name");
    // A width N pads to N + 1 characters. For "%5d" and -12 that is three spaces before the three
    // characters of the number, six in all, while 12345 under "%3d" already has five and gets no
    // padding.
    const struct {
        const char* format;
        std::vector<std::uint32_t> values;
        const char* text;
    } cases[] = {
        {"plain", {}, "plain"},
        {"%d|%d", {0xFFFFFFF6u, 0}, "-10|0"},
        {"%x", {0xFFFFFFFFu}, "FFFFFFFF"},
        {"%x", {0x1A2Bu}, "1A2B"},
        {"<%s>", {str_at}, "<name>"},
        {"%c%C", {0x141u, 0x62u}, "Ab"},  // the low byte only
        {"a%%b%d", {7}, "ab7"},           // "%%" writes nothing and takes no value
        {"%q%d", {5}, "5"},               // nor does any other unknown conversion
        {"%3d", {5}, "   5"},             // longer than the width: N + 1 characters
        {"%3d", {12345}, "12345"},        // never cut
        {"%2x", {7}, "  7"},              // the letter after the width is skipped; decimal
        {"%5d", {0xFFFFFFF4u}, "   -12"},
        {"%4d|%d", {123, 9}, "  123|9"},
        {"%d %d %d %d %d", {1, 2, 3, 4, 5}, "1 2 3 4 5"}, // values beyond a3 come from the stack
        {"ab%", {}, "ab"},                // a lone '%' ends the text
    };
    for (const auto& c : cases) {
        // The buffer is refilled with '#' for each case, so a missing terminator or a leftover of
        // the previous case would appear in the text read back.
        image.string(fmt_at, c.format).fill(buf, 64, '#');
        // The buffer takes a0 and the format a1, which leaves a2 and a3 for the first two values.
        // In the five-value case 3, 4 and 5 are therefore read from the stack.
        Args args = Args().arg(buf).arg(fmt_at);
        for (std::uint32_t v : c.values) {
            args.arg(v);
        }
        // The routine returns the address of its output buffer.
        EXPECT_EQ(call(format_text, args).v0_u32(), buf);
        EXPECT_EQ(image.read_string(buf), c.text) << c.format;
    }
}

// The caller's stack has four words reserved for a0 to a3. A variadic routine stores its registers
// there, which puts them directly before the stack arguments and lets one pointer walk through
// them all. The fourth argument is stored although "%d" uses just one value.
TEST_F(MessagesTest, VariadicRoutinesSpillTheirRegisterArguments) {
    image.string(fmt_at, "%d");
    call(format_text, Args().arg(buf).arg(fmt_at).arg(3).arg(4));
    EXPECT_EQ(image.read_word(harness::stack_top), buf);
    EXPECT_EQ(image.read_word(harness::stack_top + 4), fmt_at);
    EXPECT_EQ(image.read_word(harness::stack_top + 8), 3u);
    EXPECT_EQ(image.read_word(harness::stack_top + 12), 4u);
}

TEST_F(MessagesTest, DebugPrintfTracesTheFormattedLine) {
    image.string(fmt_at, "hp %3d of %d").string(0x80103000u, "ignored");
    call(debug_printf, Args().arg(fmt_at).arg(7).arg(100));
    ASSERT_EQ(printed.size(), 1u);
    // One space is from the format and three are padding, since "%3d" makes four characters of 7.
    EXPECT_EQ(printed[0].text0, "hp    7 of 100");
}

// The prefix goes out in a0 and the finished line in a1. Two values are enough for this format:
// "%3" and "%%" take none, so "%d" gets 5 and "%s" gets the string.
TEST_F(MessagesTest, DebugReportReturnsAfterTracingBehindItsPrefix) {
    image.string(fmt_at, "n=%3d %d %%%s");
    image.string(str_at, "ok");
    call(debug_report, Args().arg(fmt_at).arg(5).arg(str_at));
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].a0, debug::debug_trace_prefix);
    // Widths are not known to the reports: "%3" is dropped, 'd' stays a letter.
    EXPECT_EQ(printed[0].text1, "n=d 5 ok");
}

// The report is printed twice, first as a trace behind the fatal prefix and then by the stop in
// its own format. The text returned by expect_fatal_stop must equal the second print.
TEST_F(MessagesTest, FatalReportEndsInTheFatalStop) {
    image.string(fmt_at, "object %d missing");
    const std::string report = expect_fatal_stop([&] { call(fatal_report, Args().arg(fmt_at).arg(42)); });
    EXPECT_EQ(report, "object 42 missing|tail|77");
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0].a0, debug::fatal_trace_prefix);
    EXPECT_EQ(printed[0].text1, "object 42 missing");
    EXPECT_EQ(printed[1].a0, debug::stop_print_prefix);
    EXPECT_EQ(printed[1].text1, report);
}

TEST_F(MessagesTest, TheFatalStopIsNeverSilent) {
    image.string(fmt_at, "lost %s");
    image.string(str_at, "track");
    // The capture has to begin before the stop and be collected after it, because the line is
    // written to stderr while the stop is handled.
    testing::internal::CaptureStderr();
    const std::string report = expect_fatal_stop([&] { call(error_print, Args().arg(fmt_at).arg(str_at)); });
    const std::string err = testing::internal::GetCapturedStderr();
    // The text has no "|tail|77", so error_print reaches the stop without going through the stop's
    // format.
    EXPECT_EQ(report, "lost track");
    EXPECT_EQ(err, "[korvalis] lost track\n");
}

// Here "%q" uses up 1 and "%d" prints 2, unlike format_text, where "%q" takes no value. "%3" is
// dropped and its 'd' remains as a letter.
TEST_F(MessagesTest, ErrorPrintConsumesAValueForUnknownConversions) {
    image.string(fmt_at, "%q%d|%3d");
    const std::string report = expect_fatal_stop([&] { call(error_print, Args().arg(fmt_at).arg(1).arg(2).arg(3).arg(4)); });
    EXPECT_EQ(report, "2|d");
}

TEST_F(MessagesTest, LongReportsStayInsideTheirBuffers) {
    // Four 300-character strings: 1200 characters for a 500-byte buffer, and
    // the fatal stop's 256-byte one. The harness checks that no frame above
    // the routine's own was written.
    const std::string part(300, 'x');
    // A step of 0x200 leaves room for 300 characters and the terminator.
    for (std::uint32_t i = 0; i < 4; ++i) {
        image.string(str_at + 0x200 * i, part);
    }
    image.string(fmt_at, "%s%s%s%s");
    const Args args = Args().arg(fmt_at).arg(str_at).arg(str_at + 0x200).arg(str_at + 0x400).arg(str_at + 0x600);

    const std::string report = expect_fatal_stop([&] { call(fatal_report, args); });
    // The report alone fills the stop's buffer, 255 characters and a terminator, so the companion
    // and the number no longer fit.
    EXPECT_EQ(report, std::string(255, 'x'));
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0].text1, std::string(499, 'x'));

    printed.clear();
    call(debug_report, args);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].text1, std::string(499, 'x'));

    printed.clear();
    call(debug_printf, args);
    ASSERT_EQ(printed.size(), 1u);
    // debug_printf has no prefix, so its line is in a0 instead of a1.
    EXPECT_EQ(printed[0].text0, std::string(499, 'x'));

    printed.clear();
    call(debug_message, args);
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0].text0, std::string(499, 'x'));

    // Numbers near the end of the buffer are cut too.
    image.string(fmt_at, std::string(495, '-') + "%d");
    printed.clear();
    call(debug_printf, Args().arg(fmt_at).arg(0x80000000u));
    ASSERT_EQ(printed.size(), 1u);
    // 495 dashes leave room for four characters before the terminator, so -2147483648 is cut to
    // "-214".
    EXPECT_EQ(printed[0].text0, std::string(495, '-') + "-214");
}

// In debug_message "%%" takes a value as well. "%%%d" with 1 and 2 prints 2, where format_text
// would print 1.
TEST_F(MessagesTest, DebugMessage) {
    image.string(str_at, "actor");
    const struct {
        const char* format;
        std::vector<std::uint32_t> values;
        const char* text;
    } cases[] = {
        {"%s", {str_at}, "actor"},
        {"%d/%x/%c", {0xFFFFFFFFu, 255, 0x7A}, "-1/FF/z"},
        {"%q%s", {1, str_at}, "actor"}, // an unknown letter takes a slot: every later value shifts
        {"%%%d", {1, 2}, "2"},
    };
    for (const auto& c : cases) {
        image.string(fmt_at, c.format);
        Args args = Args().arg(fmt_at);
        for (std::uint32_t v : c.values) {
            args.arg(v);
        }
        printed.clear();
        call(debug_message, args);
        ASSERT_EQ(printed.size(), 2u) << "through trace_print, then directly";
        EXPECT_EQ(printed[0].text0, c.text) << c.format;
        EXPECT_EQ(printed[1].text0, c.text) << c.format;
    }
}

TEST_F(MessagesTest, TracePrintPassesEverythingOn) {
    call(trace_print, Args().arg(1).arg(2).arg(3).arg(4));
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].a0, 1u);
    EXPECT_EQ(printed[0].a1, 2u);
}

// Memory statistics of the fatal stop.
class MemoryReportTest : public harness::TranslatedTest {
protected:
    static constexpr std::uint32_t counters = rendering::frame_stats;
    static constexpr std::uint32_t maxima = rendering::frame_stats_maxima;
    static constexpr std::uint32_t gate = frame::frame_counter;
    // A block starts with a word holding its size, plus 1 when it is free, and the next block
    // follows after 4 + size bytes. From offset 0 this gives 0 + 4 + 12 = 16 and 16 + 4 + 8 = 28,
    // where the end word stands.
    static constexpr std::uint32_t small_heap = 0x80200000u;

    void SetUp() override {
        TranslatedTest::SetUp();
        for (std::uint32_t k = 0; k < 8; ++k) {
            // Even maxima start below their counters and odd ones above them, so one report has to
            // raise some and leave others.
            image.word(counters + 4 * k, 100 + k).word(maxima + 4 * k, k % 2 == 0 ? 50 : 500);
        }
        // A heap of two adjacent free blocks (12 and 8 bytes) and its end.
        image.word(heap::first_block_word, small_heap)
            .word(small_heap, 13)
            .word(small_heap + 16, 9)
            .word(small_heap + 28, 0xFFFFFFFEu);
    }
};

// 9 is the highest counter value at which the report does nothing, and the next test uses 10, the
// first at which it works. The first heap word shows that the blocks were not merged either.
TEST_F(MemoryReportTest, GateBelowTenChangesNothing) {
    image.word(gate, 9);
    const auto before = image.read_bytes(counters, 64);
    call(memory_report);
    EXPECT_EQ(image.read_bytes(counters, 64), before);
    EXPECT_EQ(image.read_word(small_heap), 13u);
}

TEST_F(MemoryReportTest, RaisesMaximaAndMergesTheHeap) {
    image.word(gate, 10);
    call(memory_report);
    for (std::uint32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(image.read_word(maxima + 4 * k), k % 2 == 0 ? 100 + k : 500u) << k;
        EXPECT_EQ(image.read_word(counters + 4 * k), 100 + k);
    }
    // The merged block has 12 + 8 bytes plus the 4 of the second block's header, 24 in all, and
    // the free mark makes the word 25.
    EXPECT_EQ(image.read_word(small_heap), 13u + 9u + 3u);
}

// The table has 201 entries of 20 bytes, 4020 in all, and the index is limited to 0 to 200. The
// update stores differences where it has a base: 30 - 10 = 20 vertices and 1000 - 400 = 600 bytes
// of the pool.
TEST_F(MemoryReportTest, FrameStatistics) {
    constexpr std::uint32_t table = debug::statistics_table;
    constexpr std::uint32_t index_word = debug::statistics_index_word;
    image.word(rendering::primitive_counters + 8, 7)
        .word(rendering::vertex_total, 30)
        .word(rendering::vertex_frame_base, 10);
    image.word(resources::pool_position_word, 1000)
        .word(resources::pool_base_word, 400)
        .word(frame::frame_rate_word, 60)
        .word(rendering::matrix_count, 3);
    const struct {
        std::int32_t index;
        std::uint32_t entry;
    } cases[] = {{5, 5}, {-3, 0}, {500, 200}};
    for (const auto& c : cases) {
        // The pattern starts one word before the table and runs past its end, so a clear that goes
        // too far changes a word checked below.
        image.fill(table - 4, 4024 + 8, 0xEE);
        call(frame_stats_clear);
        EXPECT_EQ(image.read_word(table - 4), 0xEEEEEEEEu) << "the word before the table";
        EXPECT_EQ(image.read_word(table + 4020), 0xEEEEEEEEu) << "the word after the table";
        const std::uint32_t e = table + 20 * c.entry;
        // This has to come after the clear. The frame rate of 60 is lower than 90, so the update
        // must keep the stored value.
        image.word(e + 12, 90); // already above this frame's value
        image.word(index_word, static_cast<std::uint32_t>(c.index));
        call(frame_stats_update);
        EXPECT_EQ(image.read_word(e + 0), 7u) << c.index;
        EXPECT_EQ(image.read_word(e + 4), 20u);
        EXPECT_EQ(image.read_word(e + 8), 600u);
        EXPECT_EQ(image.read_word(e + 12), 90u);
        EXPECT_EQ(image.read_word(e + 16), 3u);
    }
}

} // namespace
