// The frame end: the display list's set-up rows and base state as golden
// text, the clear colour, the submission and its hand-shake, the writer's
// bound, the console clock in milliseconds and the frame rate.
#include "harness/boot_a.h"
#include "harness/display_lists.h"
#include "harness/harness.h"
#include "harness/images.h"

#include "translated/game/camera.h"
#include "translated/game/frame.h"
#include "translated/game/palette.h"
#include "translated/game/routines.h"
#include "translated/game/scheduler.h"

#include "talvex/translated.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using namespace talvex;
using namespace korvalis::game;
namespace address_of = korvalis::address_of;
using harness::Args;
using harness::format_call;
using harness::Lines;

constexpr std::uint64_t frame_clock_rate = 46'875'000;
constexpr std::uint32_t buffer_1 = frame::dl_buffers[1];
constexpr std::uint32_t buffer_0 = frame::dl_buffers[0];
constexpr std::uint32_t gfx_queue = 0x80300000u; // the scheduler's graphics task queue, as the client keeps it
constexpr std::uint32_t retrace_value = scheduler::scheduler_record::base + scheduler::scheduler_record::retrace_value;

constexpr std::uint32_t physical_address(std::uint32_t address) {
    return address & 0x1FFFFFFFu;
}

using harness::line;

class FrameTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        image.words(frame::framebuffer_words, {frame::framebuffers[0], frame::framebuffers[1]});
        image.words(frame::console_clock_rate, {0, static_cast<std::uint32_t>(frame_clock_rate)});
        fake_neighbours({address_of::render_frame_buffers, address_of::draw_backdrop_layers, address_of::render_mode_shaded,
            address_of::render_state_reset});
    }

    // The console clock stands at `ms` milliseconds.
    void clock_at_ms(std::uint64_t ms) { clock_counts(ms * (frame_clock_rate / 1000)); }
    void clock_counts(std::uint64_t counts) {
        fake(address_of::guest_get_time, [counts](std::uint8_t*, cpu_context* ctx) { ret_u64(ctx, counts); });
    }

    // The graphics client's message calls: sends are traced, receives are
    // traced and answered with the scripted s16 values' addresses.
    void script_frame_queue(std::deque<std::uint32_t> replies) {
        image.word(scheduler::gfx_queue_word, gfx_queue);
        image.half(scheduler::done_swap_value, 2).half(retrace_value, 1);
        replies_ = std::move(replies);
        fake(address_of::guest_send_message, [](std::uint8_t*, cpu_context* ctx) {
            harness::trace_line(line("send", {a0(ctx), a1(ctx)}));
            ret_u32(ctx, 0);
        });
        fake(address_of::guest_receive_message, [this](std::uint8_t* rdram, cpu_context* ctx) {
            harness::trace_line(line("receive", {a0(ctx)}));
            if (!replies_.empty()) {
                store_u32(rdram, a1(ctx), replies_.front());
                replies_.pop_front();
            }
            ret_u32(ctx, 0);
        });
    }

    std::uint32_t cursor() const { return image.read_word(frame::dl_cursor); }
    std::uint32_t start() const { return image.read_word(frame::dl_start); }
    // The current list from its start to the cursor, as text.
    std::string list_text() const { return harness::display_list_text(rdram, start(), cursor()); }
    // The commands from `from` to the cursor as word pairs.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> commands_from(std::uint32_t from) const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (std::uint32_t a = from; a < cursor(); a += 8) {
            out.emplace_back(image.read_word(a), image.read_word(a + 4));
        }
        return out;
    }

    std::deque<std::uint32_t> replies_;
};

using Commands = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// ---- The display list's set-up -----------------------------------------------------

TEST_F(FrameTest, BeginWritesTheTwentyFiveSetupRowsIntoTheOtherBuffer) {
    image.words(frame::clear_colour_words, {10, 20, 30});
    call(frame_begin_display_list);
    EXPECT_EQ(image.read_word(frame::dl_buffer_index_word), 1u);
    EXPECT_EQ(start(), buffer_1);
    EXPECT_EQ(cursor() - start(), 25u * 8);
    EXPECT_EQ(image.read_word(frame::matrix_area_word), frame::matrix_area);
    harness::expect_golden("frame_setup", list_text());
    // Cleared to black whatever the colour words held; they read 255 after.
    EXPECT_EQ(image.read_word(frame::clear_fill_word), 0x00010001u);
    for (std::uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(image.read_word(frame::clear_colour_words + 4 * k), 255u) << k;
    }

    // The next frame: the other buffer, and the framebuffer the index names.
    image.word(frame::framebuffer_index_word, 1);
    call(frame_begin_display_list);
    EXPECT_EQ(image.read_word(frame::dl_buffer_index_word), 0u);
    EXPECT_EQ(start(), buffer_0);
    EXPECT_EQ(image.read_word(start() + 20 * 8), 0xFF10013Fu);
    EXPECT_EQ(image.read_word(start() + 20 * 8 + 4), physical_address(frame::framebuffers[1]));
    EXPECT_EQ(trace(), (Lines {line("render_frame_buffers", {1}), line("render_frame_buffers", {0})}));
}

TEST_F(FrameTest, SegmentOneCarriesThePhysicalFormOfItsWord) {
    const struct {
        std::uint32_t word;
        std::uint32_t carried;
    } cases[] = {{0, 0}, {0x80200000u, 0x00200000u}};
    for (const auto& c : cases) {
        image.word(frame::segment1_address_word, c.word);
        call(frame_begin_display_list);
        EXPECT_EQ(image.read_word(start() + 8), 0xBC000406u);
        EXPECT_EQ(image.read_word(start() + 12), c.carried) << std::hex << c.word;
    }
}

TEST_F(FrameTest, BaseStateIsTwelveRows) {
    image.words(frame::dl_start, {buffer_1}).word(frame::dl_cursor, buffer_1);
    call(frame_reset_3d_state);
    EXPECT_EQ(cursor() - buffer_1, 12u * 8);
    harness::expect_golden("frame_base_state", list_text());
}

// ---- Submission --------------------------------------------------------------------

TEST_F(FrameTest, TheListEndsWithFullSyncAndEndAndTheOverlayRectangleWhenSwitchedOn) {
    script_frame_queue({});
    const Commands end = {{0xE9000000u, 0}, {0xB8000000u, 0}};
    const Commands overlay = {{0xE7000000u, 0}, {0xF9000000u, 0xFFFFFFFFu}, {0xEE000000u, 0xFFFFFFFFu}, {0xB9000201u, 0x00000004u},
        {0xB900031Du, 0x0FA54040u}, {0xF64FC3BCu, 0}};
    for (const std::uint32_t overlay_on : {0u, 1u}) {
        SCOPED_TRACE(overlay_on);
        image.word(frame::first_frame_flag, 0)
            .word(frame::overlay_switch_word, overlay_on)
            .word(frame::dl_start, buffer_1)
            .word(frame::dl_cursor, buffer_1 + 8);
        call(frame_submit);
        Commands expected = overlay_on != 0 ? overlay : Commands {};
        expected.insert(expected.end(), end.begin(), end.end());
        EXPECT_EQ(commands_from(buffer_1 + 8), expected);
    }
}

TEST_F(FrameTest, FirstFrameSubmitsAtOnceLaterOnesWaitForDoneThenARetrace) {
    // The second frame: a retrace before the done reply is not enough.
    script_frame_queue({retrace_value, scheduler::done_swap_value, retrace_value});
    image.word(frame::microcode_index_word, 1).words(scheduler::microcode_table, {0x80001000u, 0x80001100u, 0x80001200u, 0x80001300u});
    for (std::uint32_t index : {0u, 1u}) {
        image.word(frame::framebuffer_index_word, index).word(frame::dl_start, buffer_1).word(frame::dl_cursor, buffer_1 + 80);
        call(frame_submit);
    }
    const std::uint32_t task0 = scheduler::gfx_task_records;
    const std::uint32_t task1 = task0 + scheduler::task_record::size;
    EXPECT_EQ(trace(),
        (Lines {line("send", {gfx_queue, task0}), line("receive", {scheduler::frame_queue}), line("receive", {scheduler::frame_queue}),
            line("receive", {scheduler::frame_queue}), line("send", {gfx_queue, task1})}));
    EXPECT_EQ(image.read_word(frame::first_frame_flag), 1u);
    // The task: the list with its closing commands, microcode 1, a swap.
    const std::uint32_t t = task1 + scheduler::task_record::console_task;
    EXPECT_EQ(image.read_word(t + 0x30), buffer_1);
    EXPECT_EQ(image.read_word(t + 0x34), 80u + 16);
    EXPECT_EQ(image.read_word(t + 0x10), 0x80001200u);
    EXPECT_EQ(image.read_word(task1 + scheduler::task_record::flags), scheduler::task_swap);
}

// ---- The writer's bound ---------------------------------------------------------------

TEST_F(FrameTest, AFullListDropsCommandsButStillEndsAndReportsOnce) {
    script_frame_queue({});
    const std::uint32_t limit = buffer_1 + frame::dl_buffer_size - 16;
    image.word(buffer_0, 0x5EED5EEDu); // the other buffer, right behind
    image.word(frame::dl_start, buffer_1).word(frame::dl_cursor, limit - 8);
    call(frame_reset_3d_state); // room for one of its twelve commands
    EXPECT_EQ(cursor(), limit);
    testing::internal::CaptureStderr();
    call(frame_submit);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(report, "[korvalis] display list full: 11 commands dropped in this frame\n");
    EXPECT_EQ(commands_from(limit), (Commands {{0xE9000000u, 0}, {0xB8000000u, 0}}));
    EXPECT_EQ(cursor(), buffer_1 + frame::dl_buffer_size);
    EXPECT_EQ(image.read_word(buffer_0), 0x5EED5EEDu);
    EXPECT_EQ(image.read_word(scheduler::gfx_task_records + scheduler::task_record::console_task + 0x34), frame::dl_buffer_size);

    // The next frame drops nothing and says nothing.
    image.word(frame::dl_cursor, buffer_1);
    call(frame_reset_3d_state);
    script_frame_queue({scheduler::done_swap_value, retrace_value});
    testing::internal::CaptureStderr();
    call(frame_submit);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(FrameTest, AListOutsideTheFrameBuffersIsWrittenAsItIs) {
    // The game builds some lists in its own memory; their owner checks them.
    constexpr std::uint32_t elsewhere = 0x80250000u;
    image.word(frame::dl_cursor, elsewhere);
    call(frame_reset_3d_state);
    EXPECT_EQ(cursor(), elsewhere + 12 * 8);
}

// ---- Frame timing -------------------------------------------------------------------

TEST_F(FrameTest, ElapsedMillisecondsWithAndWithoutAStamp) {
    constexpr std::uint32_t stamp = 0x80200000u;
    constexpr std::uint64_t ns_per_s = 1'000'000'000;
    // 400 s of console counts: count × 10^9 no longer fits in 64 bits (from
    // about 393.6 s on), where the game's clock jumped back.
    constexpr std::uint64_t long_run = 400 * frame_clock_rate;
    const struct {
        const char* name;
        std::uint64_t counts;
        std::uint64_t rate;
        bool with_stamp;
        std::uint64_t previous_ns;
        std::uint32_t ms;
        std::uint64_t stored_ns;
    } cases[] = {
        {"no stamp", 3 * frame_clock_rate / 2, frame_clock_rate, false, 0, 1500, 0},
        {"stamp", 2 * frame_clock_rate, frame_clock_rate, true, 1'980'000'000, 20, 2 * ns_per_s},
        {"no stamp past the old wrap", long_run, frame_clock_rate, false, 0, 400'000, 0},
        {"stamp across the old wrap", long_run, frame_clock_rate, true, 399 * ns_per_s, 1000, 400 * ns_per_s},
        {"clock rate 0", long_run, 0, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image.words(frame::console_clock_rate, {static_cast<std::uint32_t>(c.rate >> 32), static_cast<std::uint32_t>(c.rate)});
        image.words(stamp, {static_cast<std::uint32_t>(c.previous_ns >> 32), static_cast<std::uint32_t>(c.previous_ns)});
        clock_counts(c.counts);
        EXPECT_EQ(call(elapsed_ms, Args().arg(c.with_stamp ? stamp : 0u)).v0_u32(), c.ms);
        const std::uint64_t stored = (std::uint64_t {image.read_word(stamp)} << 32) | image.read_word(stamp + 4);
        EXPECT_EQ(stored, c.with_stamp ? c.stored_ns : c.previous_ns);
    }
}

// The frame end on the stage A image: submit, the next list's set-up,
// projection and base state, the frame rate and the frame count.
class FrameEndTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        harness::load_image(rdram, harness::boot_a::image().rom);
        image.words(frame::framebuffer_words, {frame::framebuffers[0], frame::framebuffers[1]});
        script_frame_queue({});
        // As the main thread does before its first frame.
        call(frame_begin_display_list);
        clear_trace();
    }
};

TEST_F(FrameEndTest, SubmitsBeginsAndMeasuresTheFrame) {
    image.word(frame::frame_rate_word, 60).word(frame::frame_counter, 9);
    image.words(frame::frame_end_stamp, {0, 1'000'000'000}); // 1 s
    clock_at_ms(1000 + 25);
    call(frame_end);
    EXPECT_EQ(image.read_word(frame::frame_rate_word), 40u);
    EXPECT_EQ(image.read_word(frame::frame_counter), 10u);
    // Set-up, projection and base state; backdrop and shaded state are
    // stand-ins here that write nothing.
    EXPECT_EQ(cursor() - start(), (25u + 7 + 12) * 8);
    EXPECT_EQ(trace(),
        (Lines {line("send", {gfx_queue, scheduler::gfx_task_records}), line("render_frame_buffers", {0}), "draw_backdrop_layers()",
            "render_mode_shaded()", "render_state_reset()"}));
}

TEST_F(FrameEndTest, AFrameOfZeroMillisecondsKeepsTheRate) {
    image.word(frame::frame_rate_word, 60);
    image.words(frame::frame_end_stamp, {0, 1'000'000'000});
    clock_at_ms(1000);
    call(frame_end);
    EXPECT_EQ(image.read_word(frame::frame_rate_word), 60u);
}

// ---- Small routines -------------------------------------------------------------------

TEST_F(FrameTest, SmallRoutines) {
    call(gfx_select_microcode, Args().arg(1));
    EXPECT_EQ(image.read_word(frame::microcode_index_word), 1u);

    image.fill(camera::view_rotation_matrix, 36, 0x11);
    call(hud_matrix_identity);
    for (std::uint32_t k = 0; k < 9; ++k) {
        EXPECT_EQ(image.read_word(camera::view_rotation_matrix + 4 * k), k % 4 == 0 ? 0x7FFFu : 0u) << k;
    }

    // The print routine keeps its four argument registers in its home slots.
    call(debug_print, Args().arg(0x80100000u).arg(2).arg(3).arg(4));
    EXPECT_EQ(image.read_word(harness::stack_top), 0x80100000u);
    EXPECT_EQ(image.read_word(harness::stack_top + 12), 4u);

    // The unused frame wait is the graphics client's: a done reply, then a
    // retrace.
    script_frame_queue({scheduler::done_swap_value, retrace_value});
    clear_trace();
    call(wait_frame_done);
    EXPECT_EQ(trace(), (Lines {line("receive", {scheduler::frame_queue}), line("receive", {scheduler::frame_queue})}));
    call(unused_nop_800496D8);
}

} // namespace
