// The audio thread on game threads: registered with the scheduler, one
// frame per retrace once the manager exists, each task in the next of the
// three slots and waited for (one in flight), nothing after a pre-NMI, and
// message 10 ending it through the manager's close. The scheduler's side is
// the test's main thread.
#include "harness/game_threads.h"

#include "audiotools/driver_data.h"
#include "audiotools/synth_data.h"
#include "translated/game/audio.h"
#include "translated/game/routines.h"
#include "translated/game/scheduler.h"

#include "nucleon/message_queue.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using harness::line;
using harness::Lines;
using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::audio;
namespace address_of = korvalis::address_of;
namespace by_address = korvalis::by_address;

// Each value is stored at its own offset and messages carry the address, not the number. The area
// up to at_values + 0x80 is for these values, since take_task receives into the word at that
// offset.
constexpr std::uint32_t at_values = 0x80408000u; // s16 values the scheduler's messages point at
constexpr std::uint32_t at_config = 0x80408100u;
constexpr std::uint32_t at_heap_area = 0x80500000u; // below the scenario threads' records

// Adds a way to build scheduler messages in guest memory on top of the harness that runs guest
// threads.
class AudioThreadTest : public harness::GameThreadsTest {
protected:
    // The value doubles as its index, so distinct values get distinct addresses: 10 is written at
    // at_values + 20 and that address is returned. Values must stay from 0 to 63, because 64 would
    // land on the word take_task receives into.
    std::uint32_t value_message(std::int16_t value) {
        const std::uint32_t a = at_values + 2 * static_cast<std::uint32_t>(value);
        image.half(a, static_cast<std::uint16_t>(value));
        return a;
    }
};

TEST_F(AudioThreadTest, OneFramePerRetraceInTurnsOfThreeSlotsWithOneTaskInFlight) {
    audiotools::write_driver_data(rdram_);
    audiotools::write_synth_data(rdram_);
    image.f64(time_scale_word, 1'000'000.0).f64(client_time_scale_word, 1'000'000.0);
    namespace dc = driver_config;
    image.word(dc::global(dc::instance_count), 8)
        .word(dc::global(dc::channel_count), 12)
        .word(dc::global(dc::voice_count), 4)
        .word(dc::global(dc::channel_list_len), 4)
        .word(dc::global(dc::dma_buffer_count), 2)
        .word(dc::global(dc::dma_message_count), 2)
        .word(dc::global(dc::extra_samples), 160);
    const std::uint32_t retrace = value_message(scheduler::client_retrace);
    const std::uint32_t pre_nmi = value_message(scheduler::client_pre_nmi);
    const std::uint32_t end = value_message(audio_message_end);
    // Stands in for the scheduler's own audio queue. The fake of scheduler_audio_queue hands it to
    // the audio thread, so the tasks submitted there can be picked up by take_task.
    const std::uint32_t scheduler_queue = make_queue(8);
    auto& clients = record_calls(address_of::scheduler_add_client);
    // The fake leaves a line in the trace, which shows how many messages the audio thread handled
    // as a frame even when no task comes out.
    fake_routine("rumble_update", address_of::rumble_update, 0);
    fake(address_of::scheduler_audio_queue, [scheduler_queue](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, scheduler_queue); });

    std::vector<std::uint32_t> slots;
    std::vector<std::uint32_t> lists;
    bool closed = false;
    const std::uint32_t root = define_main_thread([&](std::uint8_t* rdram, cpu_context* ctx) {
        const auto send = [&](std::uint32_t queue, std::uint32_t message) {
            call(rdram, ctx, by_address::guest_send_message, queue, message, 1u);
        };
        // What the scheduler got: "task <slot>" or "none".
        const auto take_task = [&] {
            // Receive buffer, past the halfwords that value_message writes.
            const std::uint32_t word = at_values + 0x80;
            // The last argument 0 makes the receive return -1 on an empty queue instead of
            // blocking, so the absence of a task can be recorded and the test goes on.
            if (call(rdram, ctx, by_address::guest_receive_message, scheduler_queue, word, 0u).v0_s32() == -1) {
                harness::trace_line("none");
                return;
            }
            // The message is the address of the task record itself, so the slot number follows
            // from its distance to audio_task_slots divided by the record size.
            const std::uint32_t slot = load_u32(rdram, word);
            slots.push_back(slot);
            // Offset 0x30 of the console task is the pointer to its command list, kept for the
            // comparison after the run.
            lists.push_back(load_u32(rdram, slot + scheduler::task_record::console_task + 0x30));
            harness::trace_line("task " + std::to_string((slot - audio_task_slots) / scheduler::task_record::size));
            // The reply queue and message must match what the loop below sends, a 0 to
            // audio_done_queue, because that is how a finished task is announced to the audio
            // thread.
            EXPECT_EQ(load_u32(rdram, slot + scheduler::task_record::reply_queue), audio_done_queue);
            EXPECT_EQ(load_u32(rdram, slot + scheduler::task_record::reply_message), 0u);
            EXPECT_EQ(load_u32(rdram, slot + scheduler::task_record::console_task), task_type_audio);
            EXPECT_EQ(load_u32(rdram, slot + scheduler::task_record::console_task + 0x18), audio_microcode_data);
        };
        // Both queues are made before the thread starts, since it runs at once and soon waits for
        // a message.
        call(rdram, ctx, by_address::guest_create_message_queue, audio_done_queue, audio_done_messages, audio_queue_slots);
        call(rdram, ctx, by_address::guest_create_message_queue, audio_frame_queue, audio_frame_messages, audio_queue_slots);
        {
            // The create call takes six arguments. The MIPS calling convention passes four in
            // registers, so the stack top and the priority 110 need room on the stack.
            GuestStackFrame frame(rdram, ctx, 0, 2);
            frame.call(
                by_address::guest_create_thread, audio_thread_record, 110u, address_of::audio_thread, 0u, audio_thread_stack_top, 110u);
            frame.call(by_address::guest_start_thread, audio_thread_record); // runs until it waits for a message
        }
        harness::trace_line("no manager");
        // With no manager the retrace still reaches rumble_update, but no task is queued, hence
        // "none" in the trace.
        send(audio_frame_queue, retrace);
        take_task();

        // The heap is set up first because the configuration below hands its record to
        // audio_mgr_create.
        call(rdram, ctx, audio_heap_init, audio_heap_record, at_heap_area, 0x40000u);
        store_f32(rdram, at_config + audio_mgr_config::frames_per_second, 60.0f);
        store_u32(rdram, at_config + audio_mgr_config::output_rate, 22050);
        store_u32(rdram, at_config + audio_mgr_config::list_length, 3072);
        store_u32(rdram, at_config + audio_mgr_config::heap, audio_heap_record);
        store_u32(rdram, at_config + audio_mgr_config::effect_type, 2);
        call(rdram, ctx, audio_mgr_create, at_config);
        harness::trace_line("manager");
        // Four frames are the fewest that show the slots wrap round: 0, 1, 2, then 0 again.
        for (int frame = 0; frame < 4; ++frame) {
            send(audio_frame_queue, retrace); // the audio thread outranks this one: it builds and waits
            take_task();
            // The second take must find nothing: a single retrace yields a single task, and the
            // thread is held until the reply.
            take_task();
            // Plays the scheduler reporting the task finished, which lets the audio thread go on
            // to the next retrace.
            send(audio_done_queue, 0);
        }
        harness::trace_line("pre-NMI");
        send(audio_frame_queue, pre_nmi);
        // A retrace after the pre-NMI shows the stop lasts: the two messages leave one
        // rumble_update() in the trace and no task.
        send(audio_frame_queue, retrace);
        take_task();
        send(audio_done_queue, 0);
        send(audio_frame_queue, end);
        // Read on the guest thread right after the send. The audio thread has the higher priority,
        // so it has already handled the end message when the send returns.
        closed = load_u32(rdram, synth_globals_word) == 0 && load_u32(rdram, driver_active) == 0;
    });
    run(root);

    EXPECT_EQ(trace(),
        (Lines {"no manager", "rumble_update()", "none", "manager", "rumble_update()", "task 0", "none", "rumble_update()", "task 1",
            "none", "rumble_update()", "task 2", "none", "rumble_update()", "task 0", "none", "pre-NMI", "rumble_update()", "none"}));
    // Registered once, its client record on the thread's stack.
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].a[0], scheduler::scheduler_record::base);
    // The client record must lie within the 0x100 bytes below the stack top, which places it in
    // the thread's own first frames.
    EXPECT_LT(clients[0].a[1], audio_thread_stack_top);
    EXPECT_GT(clients[0].a[1], audio_thread_stack_top - 0x100);
    EXPECT_EQ(clients[0].a[2], audio_frame_queue);
    // take_task returns before the push when the queue is empty, so the four entries are those of
    // the four frames.
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_NE(lists[0], lists[1]) << "the two command lists alternate";
    EXPECT_EQ(lists[0], lists[2]);
    EXPECT_TRUE(closed) << "message 10 closes the manager: the driver stopped, the synthesizer removed";
}

} // namespace
