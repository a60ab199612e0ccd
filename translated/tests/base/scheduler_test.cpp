// The task scheduler and the graphics client: their routines against faked
// console OS calls, and their threads on game threads with the event threads
// and the recording render context, the VI Thread ticking on the manual
// clock.
#include "harness/event_threads.h"
#include "harness/harness.h"

#include "translated/game/frame.h"
#include "translated/game/routines.h"
#include "translated/game/scheduler.h"

#include "nucleon/external_messages.h"
#include "nucleon/graphics_config.h"
#include "nucleon/message_queue.h"
#include "nucleon/runtime_state.h"
#include "nucleon/sdk.h"
#include "nucleon/tasks.h"
#include "nucleon/threads.h"
#include "nucleon/vi.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::scheduler;
namespace address_of = korvalis::address_of;
namespace sc_record = scheduler_record;
using harness::format_call;
using harness::Lines;

constexpr std::uint32_t sc = sc_record::base;
const std::uint32_t fb0 = frame::framebuffers[0];
const std::uint32_t fb1 = frame::framebuffers[1];

using harness::line;

std::uint32_t gfx_task_record(std::uint32_t index) {
    return gfx_task_records + task_record::size * index;
}

// ---- The routines, against faked OS calls -----------------------------------------

class SchedulerRoutinesTest : public harness::TranslatedTest {
protected:
    void TearDown() override {
        // Tests that set the runtime's video state leave none behind.
        nucleon::test_hooks::reset_runtime_state();
        harness::TranslatedTest::TearDown();
    }
};

TEST_F(SchedulerRoutinesTest, CreateSetsUpQueuesVideoEventsAndThreads) {
    for (const auto& [name, address, args] : std::initializer_list<std::tuple<const char*, std::uint32_t, int>> {
             {"create_queue", address_of::guest_create_message_queue, 3},
             {"vi_manager", address_of::guest_create_vi_manager, 1},
             {"vi_set_mode", address_of::guest_vi_set_mode, 1},
             {"vi_black", address_of::guest_vi_black, 1},
             {"vi_set_event", address_of::guest_vi_set_event, 3},
             {"set_event", address_of::guest_set_event_message, 3},
             {"create_thread", address_of::guest_create_thread, 6},
             {"start_thread", address_of::guest_start_thread, 1},
         }) {
        fake_routine(name, address, args);
    }
    image.fill(sc, sc_record::unblank_pending + 4, 0xEE);
    // Only the low byte of the mode and of the retrace count is used.
    call(scheduler_create, harness::Args().arg(sc).arg(0x101).arg(0x102));

    const auto queue = [](std::uint32_t q, std::uint32_t messages) { return line("create_queue", {sc + q, sc + messages, 8}); };
    EXPECT_EQ(trace(),
        (Lines {
            queue(sc_record::video_queue, sc_record::video_messages),
            queue(sc_record::sp_queue, sc_record::sp_messages),
            queue(sc_record::dp_queue, sc_record::dp_messages),
            queue(sc_record::gfx_queue, sc_record::gfx_messages),
            queue(sc_record::audio_queue, sc_record::audio_messages),
            queue(sc_record::wait_queue, sc_record::wait_messages),
            "vi_manager(254)",
            line("vi_set_mode", {vi_mode_table + vi_mode_size}),
            "vi_black(1)",
            line("vi_set_event", {sc + sc_record::video_queue, 666, 2}),
            line("set_event", {4, sc + sc_record::sp_queue, 667}),
            line("set_event", {9, sc + sc_record::dp_queue, 668}),
            line("set_event", {14, sc + sc_record::video_queue, 669}),
            line("create_thread", {sc + sc_record::retrace_thread, 19, address_of::scheduler_retrace_thread, sc, retrace_stack_top, 120}),
            line("start_thread", {sc + sc_record::retrace_thread}),
            line("create_thread", {sc + sc_record::audio_thread, 18, address_of::scheduler_audio_thread, sc, audio_stack_top, 110}),
            line("start_thread", {sc + sc_record::audio_thread}),
            line("create_thread", {sc + sc_record::gfx_thread, 17, address_of::scheduler_gfx_thread, sc, gfx_stack_top, 100}),
            line("start_thread", {sc + sc_record::gfx_thread}),
        }));
    EXPECT_EQ(image.read_half(sc + sc_record::retrace_value), 1);
    EXPECT_EQ(image.read_half(sc + sc_record::pre_nmi_value), 3);
    for (const std::uint32_t field : {sc_record::clients, sc_record::gfx_task, sc_record::audio_task, sc_record::waiting_gfx_task}) {
        EXPECT_EQ(image.read_word(sc + field), 0u) << field;
    }
    EXPECT_EQ(image.read_word(sc + sc_record::unblank_pending), 2u);
    EXPECT_EQ(call(scheduler_audio_queue, harness::Args().arg(sc)).v0_u32(), sc + sc_record::audio_queue);
    EXPECT_EQ(call(scheduler_gfx_queue, harness::Args().arg(sc)).v0_u32(), sc + sc_record::gfx_queue);
}

TEST_F(SchedulerRoutinesTest, ClientsHearBroadcastsNewestFirst) {
    constexpr std::uint32_t clients = 0x80300000u; // 8 bytes each
    constexpr std::uint32_t queues = 0x80300100u;  // any distinct addresses
    harness::Fake& send = fake_routine("send", address_of::guest_send_message, 3);
    const auto client = [](std::uint32_t n) { return clients + 8 * n; };
    for (std::uint32_t n = 0; n < 3; ++n) {
        call(scheduler_add_client, harness::Args().arg(sc).arg(client(n)).arg(queues + 0x20 * n));
    }
    const auto broadcast = [&](std::uint32_t message) {
        clear_trace();
        call(scheduler_broadcast, harness::Args().arg(sc).arg(message));
        return trace();
    };
    const auto sends = [](std::initializer_list<std::uint32_t> ns, std::uint32_t message) {
        Lines out;
        for (const std::uint32_t n : ns) {
            out.push_back(line("send", {queues + 0x20 * n, message, 0}));
        }
        return out;
    };
    // A full queue (send answers -1) misses the message; the others still get it.
    send.returns_each({static_cast<std::uint32_t>(-1), 0});
    EXPECT_EQ(broadcast(sc), sends({2, 1, 0}, sc));
    call(scheduler_remove_client, harness::Args().arg(sc).arg(client(1)));
    EXPECT_EQ(broadcast(sc + 2), sends({2, 0}, sc + 2));
    call(scheduler_remove_client, harness::Args().arg(sc).arg(client(2)));
    call(scheduler_remove_client, harness::Args().arg(sc).arg(client(7))); // not a client
    EXPECT_EQ(broadcast(sc), sends({0}, sc));
    call(scheduler_remove_client, harness::Args().arg(sc).arg(client(0)));
    EXPECT_EQ(broadcast(sc), Lines {});
    EXPECT_EQ(image.read_word(sc + sc_record::clients), 0u);
}

TEST_F(SchedulerRoutinesTest, ClientInitRegistersTheFrameQueue) {
    image.word(sc + sc_record::clients, 0);
    call(gfx_client_init, harness::Args().arg(sc));
    EXPECT_EQ(image.read_half(done_swap_value), 2);
    EXPECT_EQ(image.read_half(done_value), 4);
    EXPECT_EQ(image.read_s32(client_thread_word), -1);
    EXPECT_EQ(image.read_word(task_counter), 0u);
    EXPECT_EQ(image.read_word(frame_queue + nucleon::guest_message_queue::capacity), frame_queue_capacity);
    EXPECT_EQ(image.read_word(frame_queue + nucleon::guest_message_queue::messages), frame_messages);
    EXPECT_EQ(image.read_word(sc + sc_record::clients), frame_client);
    EXPECT_EQ(image.read_word(frame_client + client_record::queue), frame_queue);
    EXPECT_EQ(image.read_word(gfx_queue_word), sc + sc_record::gfx_queue);
}

// gfx_wait_frame: the done reply of a task that swapped, then a retrace.
TEST_F(SchedulerRoutinesTest, WaitFrameNeedsADoneReplyThenARetrace) {
    call(gfx_client_reset);
    image.half(sc + sc_record::retrace_value, 1).half(sc + sc_record::pre_nmi_value, 3);
    const std::uint32_t retrace = sc + sc_record::retrace_value, pre_nmi = sc + sc_record::pre_nmi_value;
    const std::vector<std::uint32_t> messages = {
        retrace, done_value, retrace, pre_nmi, done_swap_value, pre_nmi, done_value, retrace, retrace};
    std::size_t received = 0;
    fake(address_of::guest_receive_message, [&](std::uint8_t* rdram, cpu_context* ctx) {
        EXPECT_EQ(a0(ctx), frame_queue);
        EXPECT_EQ(a2(ctx), 1u) << "blocking";
        store_u32(rdram, a1(ctx), messages.at(received++));
        ret_u32(ctx, 0);
    });
    call(gfx_wait_frame);
    EXPECT_EQ(received, 8u) << "returns at the first retrace after the done-with-swap reply";

    EXPECT_EQ(call(gfx_receive_frame_message).v0(), 1);
}

TEST_F(SchedulerRoutinesTest, BuildTaskFillsTheRecordAndAlternatesFramebuffers) {
    fake_routine("send", address_of::guest_send_message, 3);
    image.words(frame::framebuffer_words, {fb0, fb1}).word(frame::framebuffer_index_word, 0);
    image.words(microcode_table + microcode_entry_size, {0x80101000u, 0x80102000u});
    image.word(gfx_queue_word, sc + sc_record::gfx_queue).word(task_counter, 6).word(swap_toggle_word, 0);
    call(gfx_client_reset);
    image.word(task_counter, 6);
    for (std::uint32_t i = 0; i < 2; ++i) {
        image.fill(gfx_task_record(i), task_record::size, 0xEE);
    }
    const auto build = [&](std::uint32_t task, std::uint32_t list, std::uint32_t flags) {
        call(gfx_build_task, harness::Args().arg(task).arg(list).arg(0x120).arg(1).arg(flags));
    };
    build(gfx_task_record(0), frame::dl_buffers[1], task_swap);
    const std::uint32_t t0 = gfx_task_record(0);
    const std::vector<std::uint32_t> expected = {
        0,
        0xEEEEEEEEu,
        task_swap,
        fb0, // next, state (not written), flags, framebuffer
        1,
        0,
        boot_microcode,
        boot_microcode_size, // console task: type, flags, boot microcode
        0x80101000u,
        0xEEEEEEEEu,
        0x80102000u,
        2048, // microcode text (size not written), data
        matrix_stack,
        1024,
        output_buffer,
        output_buffer_end,
        frame::dl_buffers[1],
        0x120,
        yield_buffer,
        3072,
        frame_queue,
        done_swap_value,
    };
    std::vector<std::uint32_t> words;
    for (std::uint32_t off = 0; off < task_record::size; off += 4) {
        words.push_back(image.read_word(t0 + off));
    }
    EXPECT_EQ(words, expected);
    EXPECT_EQ(image.read_word(frame::framebuffer_index_word), 1u);
    EXPECT_EQ(image.read_word(swap_toggle_word), 1u);
    EXPECT_EQ(image.read_word(task_counter), 7u);

    // The next frame uses the other record and framebuffer; after two tasks
    // that swap, both indices are back. The counter wraps from 7 to 0.
    build(gfx_task_record(1), frame::dl_buffers[0], task_swap);
    EXPECT_EQ(image.read_word(gfx_task_record(1) + task_record::framebuffer), fb1);
    EXPECT_EQ(image.read_word(frame::framebuffer_index_word), 0u);
    EXPECT_EQ(image.read_word(swap_toggle_word), 0u);
    EXPECT_EQ(image.read_word(task_counter), 0u);

    // A task that does not swap replies "done" and leaves the indices.
    build(gfx_task_record(0), frame::dl_buffers[1], 0);
    EXPECT_EQ(image.read_word(t0 + task_record::reply_message), done_value);
    EXPECT_EQ(image.read_word(frame::framebuffer_index_word), 0u);
    EXPECT_EQ(image.read_word(task_counter), 1u);
    EXPECT_EQ(trace(),
        (Lines {line("send", {sc + sc_record::gfx_queue, gfx_task_record(0), 1}),
            line("send", {sc + sc_record::gfx_queue, gfx_task_record(1), 1}),
            line("send", {sc + sc_record::gfx_queue, gfx_task_record(0), 1})}));
}

// The SDK's next-framebuffer query reads the SDK's own video state, which
// nothing maintains here (the word naming it stays 0): the runtime's pending
// swap answers instead, and the current framebuffer when none is pending.
TEST_F(SchedulerRoutinesTest, NextFramebufferIsTheRuntimesPendingSwap) {
    nucleon::test_hooks::reset_runtime_state();
    EXPECT_EQ(image.read_word(vi_next_context_word), 0u);
    EXPECT_EQ(call(sdk_vi_next_framebuffer).v0_u32(), 0u);
    nucleon::set_next_framebuffer(fb1);
    EXPECT_EQ(call(sdk_vi_next_framebuffer).v0_u32(), fb1);
    image.word(vi_current_context_word, 0x80301234u);
    EXPECT_EQ(call(sdk_vi_current_context).v0_u32(), 0x80301234u);
}

TEST_F(SchedulerRoutinesTest, TaskCopyWithPhysicalAddresses) {
    constexpr std::uint32_t task = 0x80300000u;
    for (std::uint32_t off = 0; off < 0x40; off += 4) {
        image.word(task + off, 0x80000000u + 0x1000 * off);
    }
    image.word(task + 0x18, 0).word(task + 0x2C, 0xA0123450u);
    EXPECT_EQ(call(sdk_task_to_physical, harness::Args().arg(task)).v0_u32(), physical_task_copy);
    for (std::uint32_t off = 0; off < 0x40; off += 4) {
        const std::uint32_t original = image.read_word(task + off);
        const bool converted = off == 0x10 || off == 0x20 || off == 0x28 || off == 0x2C || off == 0x30 || off == 0x38;
        EXPECT_EQ(image.read_word(physical_task_copy + off), converted ? original & 0x1FFFFFFFu : original) << off;
    }
}

TEST_F(SchedulerRoutinesTest, ClearBuffersAppendsTheDepthFill) {
    constexpr std::uint32_t list = 0x80300000u;
    image.word(clear_list_pointer_word, list);
    call(gfx_clear_buffers);
    const std::vector<std::uint32_t> expected = {
        0xFE000000u,
        0x00200000u,
        0xE7000000u,
        0,
        0xBA001402u,
        0x00300000u,
        0xFF10013Fu,
        0x00200000u,
        0xF7000000u,
        0xFFFCFFFCu,
        0xF64FC3BCu,
        0,
        0xE7000000u,
        0,
        0xF7000000u,
        0x00010001u,
        0xF64FC3BCu,
        0,
        0xE7000000u,
        0,
    };
    std::vector<std::uint32_t> words;
    for (std::uint32_t i = 0; i < expected.size(); ++i) {
        words.push_back(image.read_word(list + 4 * i));
    }
    EXPECT_EQ(words, expected);
    EXPECT_EQ(image.read_word(clear_list_pointer_word), list + 8 * 10);
}

TEST_F(SchedulerRoutinesTest, KeepArgumentStoresItsArgumentInItsHomeSlot) {
    const auto r = call(keep_argument_80050150, harness::Args().arg(0x1234u));
    EXPECT_EQ(r.v0(), 0x1234);
    EXPECT_EQ(image.read_word(harness::stack_top), 0x1234u);
}

// ---- On game threads ---------------------------------------------------------------

// What the game threads did, in order, for the test thread to wait on.
class ProtocolLog {
public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(entry));
        changed_.notify_all();
    }
    Lines lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The entries that start with one of the prefixes.
    Lines with(std::initializer_list<std::string_view> prefixes) {
        Lines out;
        for (const std::string& l : lines()) {
            for (const std::string_view p : prefixes) {
                if (l.rfind(p, 0) == 0) {
                    out.push_back(l);
                    break;
                }
            }
        }
        return out;
    }
    // Waits until `count` entries equal `entry` (fails the test after 30 s).
    void wait_for(const std::string& entry, std::size_t count = 1) { wait_for_any({{entry, count}}); }
    // Waits until, for one of the pairs, `count` entries equal `entry`.
    void wait_for_any(std::initializer_list<std::pair<std::string, std::size_t>> wanted) {
        std::unique_lock lock(mutex_);
        const bool reached = changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::any_of(wanted.begin(), wanted.end(),
                [&](const auto& w) { return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), w.first)) >= w.second; });
        });
        if (!reached) {
            std::string what;
            for (const auto& [entry, count] : wanted) {
                what += " \"" + entry + "\" x" + std::to_string(count);
            }
            ADD_FAILURE() << "waited in vain for" << what;
            throw std::runtime_error("protocol log wait timed out");
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Lines lines_;
};

class SchedulerThreadsTest : public harness::GameEventThreadsTest {
protected:
    void SetUp() override {
        harness::GameEventThreadsTest::SetUp();
        // Video mode 0: only the first field's origin offset matters here.
        image.word(vi_mode_table + 0x28, 640);
        image.words(frame::framebuffer_words, {fb0, fb1});
        talvex::store_u64(rdram_, frame::console_clock_rate, 46'875'000);
        queue_names_ = {{sc + sc_record::video_queue, "video"}, {sc + sc_record::sp_queue, "sp"}, {sc + sc_record::dp_queue, "dp"},
            {sc + sc_record::gfx_queue, "gfx"}, {sc + sc_record::audio_queue, "audio"}, {sc + sc_record::wait_queue, "wait"},
            {frame_queue, "frame"}};
        message_names_ = {{sc + sc_record::retrace_value, "retrace"}, {sc + sc_record::pre_nmi_value, "pre-NMI"},
            {done_swap_value, "done+swap"}, {done_value, "done"}, {fb0, "fb0"}, {fb1, "fb1"}};
        watch_os_calls();
    }

    // The threads by id: the scheduler's and the scenario's main thread.
    std::string who(std::uint8_t* rdram) const {
        switch (load_u32(rdram, nucleon::current_os_thread() + nucleon::guest_thread::id)) {
        case retrace_thread_id:
            return "retrace";
        case audio_thread_id:
            return "audio";
        case gfx_thread_id:
            return "gfx";
        case 1:
            return "main";
        default:
            return "other";
        }
    }
    std::string name(const std::map<std::uint32_t, std::string>& names, std::uint32_t value) const {
        const auto it = names.find(value);
        return it != names.end() ? it->second : std::to_string(value);
    }

    // The OS calls of the scheduler's protocol, logged around the runtime's
    // own replacements.
    void watch_os_calls() {
        fake(address_of::guest_send_message, [this](std::uint8_t* rdram, cpu_context* ctx) {
            log.add(who(rdram) + " sends " + name(queue_names_, a0(ctx)) + " " + name(message_names_, a1(ctx)));
            guest_send_message(rdram, ctx);
        });
        fake(address_of::guest_receive_message, [this](std::uint8_t* rdram, cpu_context* ctx) {
            const std::uint32_t queue = a0(ctx);
            const std::uint32_t out = a1(ctx);
            const std::string receiver = who(rdram);
            log.add(receiver + " waits " + name(queue_names_, queue));
            guest_receive_message(rdram, ctx);
            log.add(receiver + " got " + name(queue_names_, queue) + (out != 0 ? " " + name(message_names_, load_u32(rdram, out)) : ""));
        });
        fake(address_of::guest_sp_task_start, [this](std::uint8_t* rdram, cpu_context* ctx) {
            log.add(who(rdram) + " starts task type " + std::to_string(load_u32(rdram, a0(ctx) + nucleon::guest_task::type)));
            guest_sp_task_start(rdram, ctx);
        });
        fake(address_of::guest_vi_black, [this](std::uint8_t* rdram, cpu_context* ctx) {
            log.add("black " + std::to_string(a0(ctx)));
            guest_vi_black(rdram, ctx);
        });
        fake(address_of::guest_vi_swap_buffer, [this](std::uint8_t* rdram, cpu_context* ctx) {
            log.add("swap " + name(message_names_, a0(ctx)));
            guest_vi_swap_buffer(rdram, ctx);
        });
    }

    // The main thread's start-up: the scheduler and the graphics client.
    static void start_scheduler(std::uint8_t* rdram, cpu_context* ctx) {
        call(rdram, ctx, scheduler_create, sc, 0u, 1u);
        call(rdram, ctx, gfx_client_init, sc);
    }
    // A graphics task for the current framebuffer, as the frame end builds it.
    static void submit_frame(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t list, std::uint32_t flags) {
        GuestStackFrame frame(rdram, ctx, 0, 1);
        frame.call(gfx_build_task, gfx_task_record(load_u32(rdram, frame::framebuffer_index_word)), list, 8u, 0u, flags);
    }
    // Receives frame-queue messages until one has the value `v`.
    static void await_frame_message(std::uint8_t* rdram, cpu_context* ctx, std::int32_t v) {
        while (call(rdram, ctx, gfx_receive_frame_message).v0_s32() != v) {
        }
    }

    ProtocolLog log;
    std::map<std::uint32_t, std::string> queue_names_;
    std::map<std::uint32_t, std::string> message_names_;
};

constexpr std::uint32_t display_lists[] = {0x80300000u, 0x80300100u};

// The frame hand-shake: each frame after the first waits for the previous
// task's done reply and then a retrace, so one VI tick lets exactly one frame
// through; framebuffers alternate and the screen is unblanked once.
TEST_F(SchedulerThreadsTest, OneFramePerRetraceWithAlternatingFramebuffers) {
    constexpr int frames = 4;
    start_event_threads();
    start_root(define_main_thread([this](std::uint8_t* rdram, cpu_context* ctx) {
        start_scheduler(rdram, ctx);
        for (int k = 0; k < frames; ++k) {
            log.add("frame " + std::to_string(k));
            submit_frame(rdram, ctx, display_lists[k % 2], task_swap);
            call(rdram, ctx, gfx_wait_frame);
        }
    }));
    for (int k = 0; k < frames; ++k) {
        // The main thread has the done reply and waits for a retrace.
        log.wait_for("main got frame done+swap", static_cast<std::size_t>(k) + 1);
        log.add("tick");
        tick();
    }
    await_park();

    EXPECT_EQ(log.with({"frame", "tick"}), (Lines {"frame 0", "tick", "frame 1", "tick", "frame 2", "tick", "frame 3", "tick"}));
    EXPECT_EQ(log.with({"swap"}), (Lines {"swap fb0", "swap fb1", "swap fb0", "swap fb1"}));
    EXPECT_EQ(log.with({"black"}), (Lines {"black 1", "black 0"})) << "blank from creation to the first task's end";
    render.wait_until([](const nucleon::recording::RenderRecord& r) { return r.screens.size() == frames + 1; });
    render.locked([&](nucleon::recording::RenderRecord& r) {
        ASSERT_EQ(r.tasks.size(), static_cast<std::size_t>(frames));
        for (int k = 0; k < frames; ++k) {
            EXPECT_EQ(r.tasks[k].data_ptr(), display_lists[k % 2]) << k;
        }
        // A screen update carries the registers of the tick before: two
        // without a swap, then the framebuffers in turn (physical + 640).
        std::vector<std::uint32_t> origins;
        for (const nucleon::ViRegisters& s : r.screens) {
            origins.push_back(s.origin);
        }
        const std::uint32_t p0 = nucleon::virtual_to_physical(fb0) + 640, p1 = nucleon::virtual_to_physical(fb1) + 640;
        EXPECT_EQ(origins, (std::vector<std::uint32_t> {0, 0, p0, p1, p0}));
    });
}

// An audio task that arrives while a graphics task runs takes the graphics
// task's signal-processor done message, runs, and posts a replacement before
// it replies; the graphics task then finishes and replies after it. The Gfx
// Thread is held (busy with a configuration change while the test holds the
// render record) until both task threads wait on the signal-processor queue.
TEST_F(SchedulerThreadsTest, AudioPreemptsARunningGraphicsTask) {
    constexpr std::uint32_t audio_task = 0x80310000u;
    const std::uint32_t audio_reply = make_queue(8);
    queue_names_[audio_reply] = "audio-reply";
    message_names_[audio_task] = "audio-task";
    image.word(audio_task + task_record::console_task + nucleon::guest_task::type, nucleon::task_type_audio);
    image.word(audio_task + task_record::reply_queue, audio_reply).word(audio_task + task_record::reply_message, 77);
    start_event_threads();
    std::unique_lock hold(render.mutex);
    nucleon::renderer::store_graphics_config({}); // the Gfx Thread blocks on the record
    start_root(define_main_thread([audio_reply](std::uint8_t* rdram, cpu_context* ctx) {
        start_scheduler(rdram, ctx);
        submit_frame(rdram, ctx, display_lists[0], task_swap);
        call(rdram, ctx, korvalis::by_address::guest_send_message, sc + sc_record::audio_queue, audio_task, 1u);
        GuestStackFrame frame(rdram, ctx, 4);
        call(rdram, ctx, korvalis::by_address::guest_receive_message, audio_reply, frame.data(), 1u);
        await_frame_message(rdram, ctx, client_done_swap);
    }));
    log.wait_for("audio waits sp");
    hold.unlock();
    await_park();

    EXPECT_EQ(log.with({"gfx starts", "audio starts", "gfx got sp", "audio got sp", "audio sends", "gfx sends", "gfx got dp"}),
        (Lines {
            "gfx starts task type 1",
            "audio got sp 667", // the graphics task's done message
            "audio starts task type 2",
            "audio got sp",       // its own
            "audio sends sp 667", // the replacement
            "audio sends audio-reply 77",
            "gfx got sp",
            "gfx got dp",
            "gfx sends frame done+swap",
        }));
}

// A graphics task that waits for a running audio task starts only once no
// audio task runs: when the next audio task is already queued as the first
// ends (the audio thread, late, built it at a retrace that came meanwhile),
// that one runs first and the graphics task waits for it too. Were the
// graphics task started beside it, the two would share the one SP queue and
// the audio thread could take the graphics task's done message for its own
// and reply before its task ran. The SP Task Thread runs each audio task only
// when the test lets it.
TEST_F(SchedulerThreadsTest, AGraphicsTaskWaitsForEveryAudioTaskQueuedBeforeItStarts) {
    // Static: the main thread's lambda reads it without a capture (clang and
    // GCC disagree on whether an automatic array needs one).
    static constexpr std::uint32_t audio_tasks[] = {0x80310000u, 0x80310100u};
    const std::uint32_t audio_reply = make_queue(8);
    queue_names_[audio_reply] = "audio-reply";
    for (std::uint32_t k = 0; k < 2; ++k) {
        message_names_[audio_tasks[k]] = "audio-task " + std::to_string(k);
        image.word(audio_tasks[k] + task_record::console_task + nucleon::guest_task::type, nucleon::task_type_audio);
        image.word(audio_tasks[k] + task_record::reply_queue, audio_reply).word(audio_tasks[k] + task_record::reply_message, 70 + k);
    }
    render.hold_every_task = true;
    start_event_threads();
    start_root(define_main_thread([audio_reply](std::uint8_t* rdram, cpu_context* ctx) {
        start_scheduler(rdram, ctx);
        call(rdram, ctx, korvalis::by_address::guest_send_message, sc + sc_record::audio_queue, audio_tasks[0], 1u);
        submit_frame(rdram, ctx, display_lists[0], task_swap);
        call(rdram, ctx, korvalis::by_address::guest_send_message, sc + sc_record::audio_queue, audio_tasks[1], 1u);
        GuestStackFrame frame(rdram, ctx, 4);
        for (int k = 0; k < 2; ++k) {
            call(rdram, ctx, korvalis::by_address::guest_receive_message, audio_reply, frame.data(), 1u);
        }
        await_frame_message(rdram, ctx, client_done_swap);
    }));
    log.wait_for("gfx waits wait");
    log.wait_for("main waits audio-reply");
    render.release_task(); // the first audio task
    // The second starts; the graphics thread either waits again or (the
    // fault) starts its task beside it.
    log.wait_for_any({{"gfx waits wait", 2}, {"gfx starts task type 1", 1}});
    render.release_task();
    await_park();

    EXPECT_EQ(log.with({"gfx starts", "audio starts", "gfx got sp", "audio got sp", "audio sends", "gfx got wait"}),
        (Lines {
            "audio starts task type 2",
            "audio got sp",
            "audio sends wait 0", // the graphics thread may go on
            "audio sends audio-reply 70",
            "audio starts task type 2", // the second, queued meanwhile
            "gfx got wait",             // and the graphics thread waits again
            "audio got sp",
            "audio sends wait 0",
            "audio sends audio-reply 71",
            "gfx got wait",
            "gfx starts task type 1",
            "gfx got sp",
        }));
    render.locked([](nucleon::recording::RenderRecord& r) { EXPECT_EQ(r.run_tasks.size(), 2u); });
}

// A graphics task whose framebuffer is on screen, or queued for it, waits for
// retraces (as a client of the wait queue) until it is neither.
TEST_F(SchedulerThreadsTest, ATaskOnTheShownFramebufferWaitsForRetraces) {
    start_event_threads();
    start_root(define_main_thread([this](std::uint8_t* rdram, cpu_context* ctx) {
        start_scheduler(rdram, ctx);
        // Framebuffer 0 goes on screen at the next retrace.
        call(rdram, ctx, korvalis::by_address::guest_vi_swap_buffer, fb0);
        await_frame_message(rdram, ctx, client_retrace);
        log.add("fb0 shown");
        submit_frame(rdram, ctx, display_lists[0], task_swap); // into framebuffer 0
        await_frame_message(rdram, ctx, client_done_swap);
    }));
    log.wait_for("main waits frame");
    tick();
    log.wait_for("gfx waits wait");
    // A retrace with framebuffer 0 still shown: the task keeps waiting.
    tick();
    log.wait_for("gfx waits wait", 2);
    EXPECT_EQ(render.locked([](nucleon::recording::RenderRecord& r) { return r.tasks.size(); }), 0u);
    // The game moves the screen to framebuffer 1: queued, the task still
    // waits; shown at the next retrace, it runs.
    nucleon::set_next_framebuffer(fb1);
    tick();
    await_park();

    EXPECT_EQ(log.with({"gfx got wait", "gfx starts", "fb0 shown"}),
        (Lines {"fb0 shown", "gfx got wait", "gfx got wait", "gfx starts task type 1"}));
    EXPECT_EQ(image.read_word(sc + sc_record::clients), frame_client) << "the waiting client is gone";
}

// At most 8 graphics and 4 audio tasks are timed per record; without a
// retrace the first record of the ring takes them all.
TEST_F(SchedulerThreadsTest, TimingRecordsCountEightGraphicsAndFourAudioTasks) {
    constexpr std::uint32_t audio_task = 0x80310000u;
    const std::uint32_t audio_reply = make_queue(8);
    image.word(audio_task + task_record::console_task + nucleon::guest_task::type, nucleon::task_type_audio);
    image.word(audio_task + task_record::reply_queue, audio_reply);
    start_event_threads();
    run(define_main_thread([audio_reply](std::uint8_t* rdram, cpu_context* ctx) {
        start_scheduler(rdram, ctx);
        for (int k = 0; k < 9; ++k) {
            submit_frame(rdram, ctx, display_lists[0], 0); // no swap: no new record
            await_frame_message(rdram, ctx, client_done);
        }
        GuestStackFrame frame(rdram, ctx, 4);
        for (int k = 0; k < 5; ++k) {
            call(rdram, ctx, korvalis::by_address::guest_send_message, sc + sc_record::audio_queue, audio_task, 1u);
            call(rdram, ctx, korvalis::by_address::guest_receive_message, audio_reply, frame.data(), 1u);
        }
    }));
    EXPECT_EQ(image.read_word(timing_current_word), timing_records);
    EXPECT_EQ(image.read_word(timing_records + timing_record::gfx_count), timing_record::gfx_max);
    EXPECT_EQ(image.read_word(timing_records + timing_record::audio_count), timing_record::audio_max);
    render.locked([](nucleon::recording::RenderRecord& r) {
        EXPECT_EQ(r.tasks.size(), 9u);
        EXPECT_EQ(r.run_tasks.size(), 5u);
    });
}

// ---- The retrace thread and the unstarted client thread, without event threads -------

class RetraceThreadTest : public harness::GameThreadsTest {
protected:
    // Posts a video event as the VI Thread would.
    void post_video(std::uint32_t message) {
        nucleon::post_external_message(sc + sc_record::video_queue, message, false, talvex::ExternalEvent::Vi);
    }
    ProtocolLog log;
};

// Every video event is counted; retraces and pre-NMIs go to the clients; a
// retrace opens the next timing record when none is open, stamped with the
// console clock in microseconds: count x 10^6 / rate with a 128-bit product,
// 0 for a clock rate of 0.
TEST_F(RetraceThreadTest, RetracesReachClientsAndOpenTimingRecords) {
    struct Case {
        const char* name;
        std::uint64_t count;
        std::uint64_t rate;
        std::uint64_t start;
    };
    const Case cases[] = {
        {"one second", 46'875'000, 46'875'000, 1'000'000},
        // The product wraps to 0 in 64 bits.
        {"past 2^64 / 10^6 counts", 1ull << 62, 46'875'000, 98'382'635'059'784'275ull},
        {"clock rate 0", 12345, 0, 0},
    };
    std::size_t next_case = 0;
    fake(address_of::guest_get_time, [&](std::uint8_t*, cpu_context* ctx) { ret_u64(ctx, cases[next_case].count); });
    constexpr std::uint32_t client = 0x80300000u;
    const std::uint32_t client_queue = make_queue(8);
    std::vector<std::uint32_t> heard;
    std::vector<std::uint64_t> starts;
    std::vector<std::uint32_t> records;
    start_root(define_main_thread([&](std::uint8_t* rdram, cpu_context* ctx) {
        call(rdram, ctx, scheduler_create, sc, 0u, 1u);
        call(rdram, ctx, scheduler_add_client, sc, client, client_queue);
        GuestStackFrame frame(rdram, ctx, 4);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            store_u64(rdram, frame::console_clock_rate, cases[i].rate);
            store_u32(rdram, timing_open_word, 0);
            next_case = i;
            log.add("ready");
            call(rdram, ctx, korvalis::by_address::guest_receive_message, client_queue, frame.data(), 1u);
            heard.push_back(load_u32(rdram, frame.data()));
            const std::uint32_t record = load_u32(rdram, timing_current_word);
            records.push_back(record);
            starts.push_back(load_u64(rdram, record + timing_record::start));
        }
        call(rdram, ctx, korvalis::by_address::guest_receive_message, client_queue, frame.data(), 1u);
        heard.push_back(load_u32(rdram, frame.data()));
    }));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        log.wait_for("ready", i + 1);
        post_video(i == 1 ? 12345 : 666); // anything else is only counted
        if (i == 1) {
            post_video(666);
        }
    }
    post_video(669);
    await_park();

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(starts[i], cases[i].start) << cases[i].name;
        EXPECT_EQ(records[i], timing_record::at(static_cast<std::uint32_t>(i + 1) % timing_ring_size)) << cases[i].name;
    }
    EXPECT_EQ(heard,
        (std::vector<std::uint32_t> {
            sc + sc_record::retrace_value, sc + sc_record::retrace_value, sc + sc_record::retrace_value, sc + sc_record::pre_nmi_value}));
    EXPECT_EQ(image.read_word(video_message_count), 5u);
    EXPECT_EQ(image.read_word(timing_previous_word), timing_record::at(2));
}

// gfx_client_thread: nothing starts it; run on a thread of its own, it counts
// a pending frame down at a done-with-swap reply and two up at a pre-NMI.
TEST_F(RetraceThreadTest, TheUnstartedClientThreadCountsPendingFrames) {
    std::vector<float> float_noop_arguments;
    fake(address_of::sdk_noop_float_80064CE0_talvex, [&](std::uint8_t*, cpu_context* ctx) { float_noop_arguments.push_back(f12(ctx)); });
    const std::uint32_t client_thread =
        define_thread(20, [](std::uint8_t* rdram) { call(rdram, harness::entry_context(), gfx_client_thread, sc); });
    image.word(pending_frames_word, 10).word(sc + sc_record::clients, 0);
    run(define_main_thread([&](std::uint8_t* rdram, cpu_context* ctx) {
        call(rdram, ctx, gfx_client_reset);
        store_u16(rdram, sc + sc_record::retrace_value, 1);
        store_u16(rdram, sc + sc_record::pre_nmi_value, 3);
        create(client_thread);
        nucleon::start_thread(rdram, client_thread); // registers its client and waits
        for (const std::uint32_t m :
            {done_swap_value, sc + sc_record::retrace_value, done_value, sc + sc_record::pre_nmi_value, done_swap_value}) {
            call(rdram, ctx, korvalis::by_address::guest_send_message, frame_queue, m, 1u);
        }
    }));
    EXPECT_EQ(image.read_s32(pending_frames_word), 10 - 1 + 2 - 1);
    EXPECT_EQ(image.read_word(sc + sc_record::clients), frame_client);
    EXPECT_EQ(float_noop_arguments, std::vector<float> {1.0f});
}

} // namespace
