// The game's entry, boot, idle and main threads, and the interrupt pair: the
// entry's clear, then the boot on game threads on the stage A image up to the
// first game step.
#include "harness/boot_a.h"
#include "harness/game_threads.h"
#include "harness/harness.h"
#include "harness/images.h"

#include "translated/game/boot.h"
#include "translated/game/controllers.h"
#include "translated/game/frame.h"
#include "translated/game/routines.h"
#include "translated/game/scheduler.h"

#include "nucleon/message_queue.h"
#include "nucleon/sdk.h"
#include "nucleon/threads.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace talvex;
using namespace korvalis::game;
namespace address_of = korvalis::address_of;
using harness::format_call;
using harness::Lines;

using harness::line;

class EntryTest : public harness::TranslatedTest {};

TEST_F(EntryTest, ClearsExactlyTheZeroInitialisedDataAndJumpsToTheBootOnItsStack) {
    const std::uint32_t first = boot::zero_data_start;
    const std::uint32_t last = boot::zero_data_end - 4;
    image.word(first - 4, 0xAAAAAAAAu).word(boot::zero_data_end, 0xBBBBBBBBu);
    image.word(first, 1).word(first + 0x80000, 2).word(last, 3);
    std::vector<std::uint32_t> boot_stacks;
    // The entry jumps through the function table.
    fake_indirect(address_of::boot_entry,
        [&boot_stacks](std::uint8_t*, cpu_context* ctx) { boot_stacks.push_back(static_cast<std::uint32_t>(ctx->r[r_sp])); });
    cpu_context ctx = harness::make_context(rdram, {});
    entry_point(rdram, &ctx);
    EXPECT_EQ(image.read_word(first - 4), 0xAAAAAAAAu);
    EXPECT_EQ(image.read_word(boot::zero_data_end), 0xBBBBBBBBu);
    for (const std::uint32_t a : {first, first + 0x80000, last}) {
        EXPECT_EQ(image.read_word(a), 0u) << std::hex << a;
    }
    EXPECT_EQ(boot_stacks, std::vector<std::uint32_t> {boot::boot_stack_top});
}

TEST_F(EntryTest, TheInterruptPairTouchesStatusBitZeroOnly) {
    // The runtime's context starts with the interrupt-enable bit clear; the
    // other bits (FR here) must stay as they are, or the runtime stops.
    for (const std::uint32_t status : {0u, 0x04000000u}) {
        SCOPED_TRACE(status);
        cpu_context ctx = harness::make_context(rdram, {});
        ctx.status_reg = status;
        ctx.fr_mode = (status & 0x04000000u) != 0 ? 1 : 0;
        ctx.point_odd_view();
        disable_interrupts(rdram, &ctx);
        const std::uint32_t saved = static_cast<std::uint32_t>(ctx.r[r_v0]);
        EXPECT_EQ(saved, 0u);
        EXPECT_EQ(ctx.status_reg, status);
        set_arg(&ctx, 0, saved);
        restore_interrupts(rdram, &ctx);
        EXPECT_EQ(ctx.status_reg, status);
    }
}

// The boot on game threads, from the boot routine to the first game step.
class BootTest : public harness::GameThreadsTest {
protected:
    void SetUp() override {
        GameThreadsTest::SetUp();
        harness::load_image(rdram_, harness::boot_a::image().rom);
        harness::boot_a::install_stand_ins();
        image.word(boot::tv_type_word, boot::tv_type_ntsc);
        // The video-mode words the main thread sets, and a scale it keeps.
        const std::uint32_t mode = scheduler::vi_mode_table;
        image.word(mode + boot::vi_mode_record::line_width, 0).word(mode + boot::vi_mode_record::field_origin, 0);
        image.word(mode + boot::vi_mode_record::x_scale, 0x1234);
        fake_neighbours({address_of::audio_init, address_of::render_init, address_of::game_init, address_of::boot_check});
        // The controller pak of the emulation in port 0.
        fake(address_of::guest_pak_init, [](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, 0); });
        fake_routine("vi_set_special_features", address_of::guest_vi_set_special_features, 1, guest_vi_set_special_features);
        // The first game step ends the scenario.
        fake(address_of::game_frame_step, [this](std::uint8_t* rdram, cpu_context*) {
            harness::trace_line("game_frame_step()");
            park(rdram);
        });
    }

    std::int32_t thread_word(std::uint32_t record, std::uint32_t field) const { return image.read_s32(record + field); }
};

TEST_F(BootTest, TheMainThreadStartsUpAndRunsTheFirstGameStep) {
    run(define_thread(1, [](std::uint8_t* rdram) { call(rdram, harness::entry_context(), boot_entry); }));

    EXPECT_EQ(trace(),
        (Lines {line("vi_set_special_features", {boot::vi_gamma_off}), line("vi_set_special_features", {boot::vi_dither_filter_on}),
            line("audio_init", {110, 1}), "render_init()", line("game_init", {boot::game_init_argument}), "boot_check()",
            "game_frame_step()"}));
    // The threads: ids, priorities and stacks (a thread's first stack
    // pointer lies 16 bytes below its stack top); the idle thread runs below
    // all others.
    namespace sc_record = scheduler::scheduler_record;
    const struct {
        std::uint32_t record;
        std::int32_t id;
        std::int32_t priority;
        std::uint32_t stack_top;
    } threads[] = {
        {boot::idle_thread_record, 1, 0, boot::idle_stack_top},
        {boot::main_thread_record, 3, 10, boot::main_stack_top},
        {controllers::thread_record, 8, 15, controllers::thread_stack_top},
        {sc_record::base + sc_record::retrace_thread, 19, 120, scheduler::retrace_stack_top},
        {sc_record::base + sc_record::audio_thread, 18, 110, scheduler::audio_stack_top},
        {sc_record::base + sc_record::gfx_thread, 17, 100, scheduler::gfx_stack_top},
    };
    for (const auto& t : threads) {
        EXPECT_EQ(thread_word(t.record, nucleon::guest_thread::id), t.id);
        EXPECT_EQ(thread_word(t.record, nucleon::guest_thread::priority), t.priority) << "thread " << t.id;
        EXPECT_EQ(static_cast<std::uint32_t>(thread_word(t.record, nucleon::guest_thread::stack)), t.stack_top - 16) << "thread " << t.id;
    }

    // Video mode 0 for NTSC, width 320, field origin 640, the scale kept.
    const std::uint32_t mode = scheduler::vi_mode_table;
    EXPECT_EQ(image.read_word(mode + boot::vi_mode_record::line_width), 320u);
    EXPECT_EQ(image.read_word(mode + boot::vi_mode_record::field_origin), 640u);
    EXPECT_EQ(image.read_word(mode + boot::vi_mode_record::x_scale), 0x1234u);

    EXPECT_EQ(image.read_word(boot::boot_mode_word), 2u);
    EXPECT_EQ(image.read_word(frame::framebuffer_words), frame::framebuffers[0]);
    EXPECT_EQ(image.read_word(frame::framebuffer_words + 4), frame::framebuffers[1]);
    EXPECT_EQ(image.read_s32(boot::spare_queue + nucleon::guest_message_queue::capacity), 1);
    // The first display list is begun, with the frame projection.
    EXPECT_EQ(image.read_word(frame::dl_start), frame::dl_buffers[1]);
    EXPECT_EQ(image.read_word(frame::dl_cursor) - frame::dl_buffers[1], (25u + 7) * 8);
}

} // namespace
