// The event threads together, driven through a recording render context: task
// routing and the completion messages around the renderer, screen updates and
// placeholder frames from the VI Thread, configuration changes, the set-up
// failures and the orderly shut-down. The VI Thread runs on a hand-driven
// clock; nothing here waits on the wall clock.
#include "recording_render_context.h"

#include "nucleon/events.h"
#include "nucleon/external_messages.h"
#include "nucleon/graphics_config.h"
#include "nucleon/message_queue.h"
#include "nucleon/renderer_context.h"
#include "nucleon/runtime_state.h"
#include "nucleon/tasks.h"
#include "nucleon/time_source.h"
#include "nucleon/vi.h"
#include "talvex/guest_memory.h"
#include "talvex/run_state.h"
#include "translated/game/frame.h"

#include "platform_testing.h"
#include "test_time.h"
#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace nucleon;
using korvalis::game::frame::framebuffers; // the game's two frame buffers
using nucleon::recording::hex;
using nucleon::recording::RenderRecord;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using nucleon::harness::ms;
constexpr std::uint32_t event_queue = 0x80300000u;
constexpr std::uint32_t task_records = 0x80320000u; // 0x40 bytes each
constexpr std::uint32_t event_mode_address = 0x80310000u;
int g_window_marker = 0;

// Writes a task record: type, microcode addresses and the data pointer, the
// other words numbered so that a copy that misses one shows it.
std::uint32_t write_task(std::uint8_t* rdram, std::uint32_t index, std::uint32_t type, std::uint32_t data) {
    const std::uint32_t task = task_records + index * guest_task::size;
    for (std::uint32_t off = 0; off < guest_task::size; off += 4) {
        talvex::store_u32(rdram, task + off, 0xA0000000u + index * 0x100 + off);
    }
    talvex::store_u32(rdram, task + guest_task::type, type);
    talvex::store_u32(rdram, task + guest_task::data_ptr, data);
    return task;
}

class EventThreads : public ::testing::Test {
protected:
    void SetUp() override {
        memory_ = talvex::GuestMemory::reserve();
        ASSERT_TRUE(memory_);
        rdram_ = memory_.rdram();
        talvex::test_hooks::reset_run_state();
        nucleon::test_hooks::reset_runtime_state();
        nucleon::test_hooks::set_time_source(&clock_);
        set_message_requeue_flags({1, 1, 1, 0, 0, 0, 1});
        for (std::uint32_t off = 0; off < guest_message_queue::size; off += 4) {
            talvex::store_u32(rdram_, event_queue + off, 0);
        }
        talvex::store_u32(rdram_, event_queue + guest_message_queue::capacity, 32);
        talvex::store_u32(rdram_, event_queue + guest_message_queue::messages, event_queue + 0x20);
        recording::install(&record_);
    }
    void TearDown() override {
        if (started_ && !stopped_) {
            stop();
        }
        recording::install(nullptr);
        nucleon::test_hooks::reset_runtime_state();
        talvex::test_hooks::reset_run_state();
    }

    // Starts the event threads and waits until the VI Thread's first tick has
    // run and it sleeps.
    void start() {
        started_ = true;
        start_event_threads(rdram_, WindowHandle {&g_window_marker, 77});
        deadline_ = clock_.next_wait_of("VI Thread");
    }
    // One more VI tick. The Gfx Thread polls the exit flag with waits on the
    // same clock; only the VI Thread's waits pace these tests.
    void tick() {
        clock_.advance_to(deadline_);
        deadline_ = clock_.next_wait_of("VI Thread");
    }
    // The main thread's part of the shut-down: exit flag, shut-down
    // semaphore, then the joins. The VI Thread sleeps on the hand-driven
    // clock, so the clock moves on to let it see the flag.
    void stop() {
        stopped_ = true;
        talvex::quit_program();
        record_.append("semaphore released");
        talvex::shutdown_semaphore().release();
        clock_.advance_by(1'000 * ms);
        stop_event_threads();
    }
    std::size_t screens() {
        return record_.locked([](RenderRecord& r) { return r.screens.size(); });
    }

    RenderRecord record_;
    ManualTimeSource clock_ {9'000'000 * ms};
    std::uint64_t deadline_ = 0;
    bool started_ = false;
    bool stopped_ = false;
    talvex::GuestMemory memory_;
    std::uint8_t* rdram_ = nullptr;
};

TEST_F(EventThreads, TheRendererIsUpBeforeTheVIThreadTicks) {
    renderer::GraphicsConfig config;
    config.developer_mode = true;
    config.res_option = 2;
    renderer::store_graphics_config(config); // before the Gfx Thread exists
    start();
    record_.wait_until([](const RenderRecord& r) { return !r.dummy_framebuffers.empty(); });

    EXPECT_THAT(record_.entries({"create", "gfx_init", "init_tables", "dummy"}),
        ElementsAre("create on Gfx Thread", "gfx_init", "init_tables", "dummy " + hex(0x80700000u)));
    record_.locked([&](RenderRecord& r) {
        EXPECT_EQ(r.rdram, rdram_);
        EXPECT_EQ(r.window.window, &g_window_marker);
        EXPECT_EQ(r.window.thread_id, 77u);
        EXPECT_TRUE(r.developer_mode); // from the configuration current at creation
    });
    EXPECT_EQ(renderer_setup_result(), 0u);
    EXPECT_EQ(chosen_graphics_api(), static_cast<std::uint32_t>(GraphicsApi::Vulkan));

    // The change stored before the start is compared with the configuration
    // the context was created with: the same, so not taken.
    record_.wait_until([](const RenderRecord& r) { return r.config_changes.size() == 1; });
    record_.locked([&](RenderRecord& r) {
        ASSERT_EQ(r.config_changes.size(), 1u);
        EXPECT_EQ(r.config_changes[0].first, config);
        EXPECT_EQ(r.config_changes[0].second, config);
    });
}

TEST_F(EventThreads, RspDoneThenTheDisplayListThenRdpDone) {
    register_event_message(os_event_sp, event_queue, 0x5B);
    register_event_message(os_event_dp, event_queue, 0xD9);
    record_.drain_queue = event_queue;
    start();

    const std::uint32_t task = write_task(rdram_, 0, task_type_graphics, 0x80123450u);
    dispatch_sp_task(rdram_, task);
    record_.wait_until([](const RenderRecord& r) { return r.tasks.size() == 1; });
    stop();
    record_.drain(rdram_, event_queue);

    ASSERT_THAT(record_.entries({"msg", "send_dl", "run_task"}),
        ElementsAre("msg " + hex(0x5B), "send_dl type 1 data " + hex(0x80123450u), "msg " + hex(0xD9)));
    // The renderer got a copy of all sixteen words.
    record_.locked([&](RenderRecord& r) {
        for (std::uint32_t off = 0; off < guest_task::size; off += 4) {
            EXPECT_EQ(r.tasks[0].word(off), talvex::load_u32(rdram_, task + off)) << off;
        }
    });
}

TEST_F(EventThreads, AudioTasksRunOnTheSpTaskThreadWithOneRspDoneEach) {
    register_event_message(os_event_sp, event_queue, 0x5B);
    register_event_message(os_event_dp, event_queue, 0xD9);
    start();
    const std::uint32_t task = write_task(rdram_, 0, task_type_audio, 0x80200000u);
    dispatch_sp_task(rdram_, task);
    record_.wait_until([](const RenderRecord& r) { return r.run_tasks.size() == 1; });
    stop();
    record_.drain(rdram_, event_queue);

    ASSERT_THAT(record_.entries({"msg", "send_dl", "run_task"}), ElementsAre("run_task type 2", "msg " + hex(0x5B)));
    record_.locked([&](RenderRecord& r) {
        // The record stays in guest memory: the runner reads it in place.
        EXPECT_EQ(r.run_tasks[0].task, reinterpret_cast<const OSTask*>(talvex::host_ptr(rdram_, task)));
        EXPECT_EQ(r.run_tasks[0].thread_name, "SP Task Thread");
    });
}

TEST_F(EventThreads, ShutDownRunsTheTasksQueuedBeforeIt) {
    register_event_message(os_event_sp, event_queue, 0x5B);
    record_.hold_first_task = true;
    // The first task is let go only while the threads are being joined, after
    // the exit flag is set: the other two are still queued then.
    record_.on_destroy = [this] { record_.release_first_task(); };
    start();
    for (std::uint32_t i = 0; i < 3; ++i) {
        dispatch_sp_task(rdram_, write_task(rdram_, i, task_type_audio, 0x80200000u + i));
    }
    stop();
    record_.drain(rdram_, event_queue);

    ASSERT_THAT(record_.entries({"run_task"}), ElementsAre("run_task type 2", "run_task type 2", "run_task type 2"));
    EXPECT_EQ(record_.entries({"msg"}).size(), 3u);
    record_.locked([&](RenderRecord& r) {
        for (std::uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(r.run_tasks[i].task,
                reinterpret_cast<const OSTask*>(talvex::host_ptr(rdram_, task_records + i * guest_task::size)));
        }
    });
}

TEST_F(EventThreads, PlaceholderFramesAlternateBeforeTheGameStarts) {
    start();
    for (int i = 0; i < 3; ++i) {
        tick();
    }
    record_.wait_until([](const RenderRecord& r) { return r.screens.size() == 4; });
    record_.locked([&](RenderRecord& r) {
        EXPECT_THAT(r.dummy_framebuffers, ElementsAre(0x80700000u, 0x80725800u, 0x80700000u, 0x80725800u));
        std::vector<std::uint32_t> origins;
        for (const ViRegisters& s : r.screens) {
            origins.push_back(s.origin);
        }
        EXPECT_THAT(origins, ElementsAre(0u, 0x00700280u, 0x00725A80u, 0x00700280u));
    });
    // Each placeholder frame goes out before the screen update of its tick.
    EXPECT_THAT(record_.entries({"dummy", "update_screen"}),
        ElementsAre("dummy " + hex(0x80700000u), "update_screen origin " + hex(0), "dummy " + hex(0x80725800u),
            "update_screen origin " + hex(0x00700280u), "dummy " + hex(0x80700000u),
            "update_screen origin " + hex(0x00725A80u), "dummy " + hex(0x80725800u),
            "update_screen origin " + hex(0x00700280u)));
}

TEST_F(EventThreads, ScreenUpdatesCarryTheNewFramebufferOrigin) {
    // The placeholder mode's words with a different field-0 origin offset.
    const std::uint8_t* placeholder = placeholder_mode();
    for (std::uint32_t off = 0; off < vi_mode::size; off += 4) {
        std::uint32_t word;
        std::memcpy(&word, placeholder + off, 4);
        talvex::store_u32(rdram_, event_mode_address + off, word);
    }
    talvex::store_u32(rdram_, event_mode_address + vi_mode::field0 + vi_mode::origin_offset, 0x500);
    set_vi_mode(rdram_, event_mode_address);
    set_next_framebuffer(framebuffers[0]);
    talvex::game_status().store(talvex::game_status_starting);
    record_.display_framerate = 144;
    record_.resolution_scale = 2.5f;

    start();
    tick();
    record_.wait_until([](const RenderRecord& r) { return r.screens.size() == 2; });
    set_next_framebuffer(framebuffers[1]); // the game's swap, between two ticks
    tick();
    tick();
    record_.wait_until([](const RenderRecord& r) { return r.screens.size() == 4; });

    record_.locked([&](RenderRecord& r) {
        ASSERT_EQ(r.screens.size(), 4u);
        std::vector<std::uint32_t> origins;
        for (const ViRegisters& s : r.screens) {
            origins.push_back(s.origin);
        }
        EXPECT_THAT(origins, ElementsAre(0u, 0x001B5500u, 0x001B5500u, 0x001DAD00u));
        EXPECT_EQ(r.screens[3].width, 320u);
        EXPECT_EQ(r.screens[3].status, 0x311Eu);
        EXPECT_THAT(r.dummy_framebuffers, IsEmpty());
    });
    EXPECT_EQ(get_vi_registers().origin, 0x001DAD00u);
    // The renderer's reports after each screen update.
    EXPECT_EQ(display_refresh_rate(), 144u);
    EXPECT_EQ(resolution_scale(), 2.5f);
    renderer::GraphicsConfig config;
    config.rr_option = renderer::option_number(renderer::RefreshRateOption::Display);
    renderer::store_graphics_config(config);
    EXPECT_EQ(get_target_framerate(30), 144u);
}

TEST_F(EventThreads, ARefusedConfigurationChangeKeepsTheOldConfiguration) {
    record_.refuse_manual_values = {90};
    start();
    auto store_and_wait = [&](std::int32_t manual, std::size_t count) {
        renderer::GraphicsConfig config;
        config.rr_manual_value = manual;
        renderer::store_graphics_config(config);
        record_.wait_until([&](const RenderRecord& r) { return r.config_changes.size() == count; });
    };
    store_and_wait(120, 1); // taken
    store_and_wait(120, 2); // the same again: posted, not taken
    store_and_wait(90, 3);  // refused
    store_and_wait(75, 4);  // compared with 120, the last one taken

    EXPECT_THAT(record_.entries({"update_config"}),
        ElementsAre("update_config taken", "update_config refused", "update_config refused", "update_config taken"));
    record_.locked([&](RenderRecord& r) {
        ASSERT_EQ(r.config_changes.size(), 4u);
        const std::pair<std::int32_t, std::int32_t> expected[] = {{0, 120}, {120, 120}, {120, 90}, {120, 75}};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(r.config_changes[i].first.rr_manual_value, expected[i].first) << i;
            EXPECT_EQ(r.config_changes[i].second.rr_manual_value, expected[i].second) << i;
        }
    });
}

TEST_F(EventThreads, TheGfxThreadPollsTheExitFlagOnTheTimeSource) {
    start();
    // Without actions, the Gfx Thread waits 1 ms on the hand-driven clock,
    // and again after each time-out. Moving the clock 1 ms on ends whatever
    // wait it is in; waits begun earlier (deadline already reached) are
    // passed over.
    for (int round = 0; round < 2; ++round) {
        clock_.advance_by(1 * ms);
        std::uint64_t wait = 0;
        do {
            wait = clock_.next_wait_of("Gfx Thread");
        } while (wait <= clock_.now_ns());
        EXPECT_EQ(wait, clock_.now_ns() + 1 * ms) << "round " << round;
    }
}

// What a test moving the time by hand waits for before it moves it: a game
// thread waiting for a message, and every item posted handled, including one
// already taken off its queue and still being handled.
TEST_F(EventThreads, TheRuntimeIsIdleOnlyWhileAGameThreadWaitsAndEveryPostedItemIsHandled) {
    start();
    EXPECT_FALSE(nucleon::test_hooks::runtime_idle()) << "no game thread waits";
    std::thread waiter([&] { await_external_message(rdram_); });
    // Whatever fails below, the waiter gets a message and is joined.
    struct WakeAndJoin {
        std::thread& thread;
        ~WakeAndJoin() {
            if (thread.joinable()) {
                post_external_message(event_queue, 0x77, false, talvex::ExternalEvent::Vi);
                thread.join();
            }
        }
    } wake_and_join {waiter};
    ASSERT_TRUE(nucleon::test_hooks::await_runtime_idle(std::chrono::seconds(30)));

    // No completion message is registered: the graphics task posts nothing
    // the waiting thread could wake on.
    bool idle_while_the_display_list_is_sent = true;
    record_.on_send_dl = [&](RenderRecord&, const OSTask&) { idle_while_the_display_list_is_sent = nucleon::test_hooks::runtime_idle(); };
    dispatch_sp_task(rdram_, write_task(rdram_, 0, task_type_graphics, 0x80123450u));
    record_.wait_until([](const RenderRecord& r) { return r.tasks.size() == 1; });
    EXPECT_FALSE(idle_while_the_display_list_is_sent) << "the action was taken off its queue but not yet handled";
    ASSERT_TRUE(nucleon::test_hooks::await_runtime_idle(std::chrono::seconds(30)));

    // A message wakes the waiting thread, which delivers it and waits no more.
    post_external_message(event_queue, 0x77, false, talvex::ExternalEvent::Vi);
    waiter.join();
    EXPECT_FALSE(nucleon::test_hooks::runtime_idle());
    EXPECT_EQ(talvex::load_s32(rdram_, event_queue + guest_message_queue::valid_count), 1);
}

TEST_F(EventThreads, OrderlyShutDown) {
    start();
    tick();
    record_.wait_until([](const RenderRecord& r) { return r.screens.size() == 2; });
    stop();
    const std::vector<std::string> log = record_.entries({"semaphore released", "shutdown", "destroyed"});
    // The renderer is shut down only after the main loop released the
    // shut-down semaphore, then destroyed.
    EXPECT_THAT(log, ElementsAre("semaphore released", "shutdown", "destroyed"));
    // The VI Thread has ended: the clock moving on brings no more ticks.
    const int ticks = record_.locked([](RenderRecord& r) { return r.vi_ticks; });
    clock_.advance_by(1'000 * ms);
    EXPECT_EQ(clock_.pending_waits_of("VI Thread"), 0u);
    EXPECT_EQ(record_.locked([](RenderRecord& r) { return r.vi_ticks; }), ticks);
}

// ---- Failures that end the process ------------------------------------------------------------

// Matches `text` literally inside a death test's output.
std::string literal(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

struct SetupFailure {
    const char* name;
    std::uint32_t setup_result;
    GraphicsApi api;
    const char* text;
};

void PrintTo(const SetupFailure& failure, std::ostream* os) {
    *os << failure.name;
}

class RendererSetupFailure : public EventThreads, public ::testing::WithParamInterface<SetupFailure> {};

TEST_P(RendererSetupFailure, IsShownThroughTheErrorBoxAndEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    record_.valid = false;
    record_.setup_result = GetParam().setup_result;
    record_.chosen_api = static_cast<std::uint32_t>(GetParam().api);
    const std::string shown = std::string("An error has been encountered on startup: ") + GetParam().text;
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(1),
        platform_testing::output_matches(literal("[error box] " + shown + "\n") + "[\\s\\S]*Failed to initialize the renderer\n" +
                                         "Exiting with exit status '1'. Function start_event_threads, at file nucleon/src/events.cpp:[0-9]+\n$"));
}

INSTANTIATE_TEST_SUITE_P(Codes, RendererSetupFailure,
    ::testing::Values(
        SetupFailure {"libraries", 1, GraphicsApi::Vulkan,
            "Failed to load dynamic libraries. Make sure the DLLs are next to the talvex executable."},
        SetupFailure {"unsupported", 2, GraphicsApi::Metal,
            "Metal is not supported on this platform. Please select a different graphics API."},
        SetupFailure {"init", 3, GraphicsApi::Vulkan,
            "Unable to initialize Vulkan.\nPlease make sure your GPU drivers and your OS are up to date."},
        SetupFailure {"device", 4, GraphicsApi::D3D12,
            "Unable to find compatible graphics device.\nPlease make sure your GPU drivers and your OS are up to date."},
        SetupFailure {"unknown_code", 9, GraphicsApi::Vulkan, ""}),
    [](const ::testing::TestParamInfo<SetupFailure>& info) { return std::string(info.param.name); });

TEST(RendererSetupText, NamesTheApiThroughTheShellsNameCallbackWhenThereIsOne) {
    EXPECT_EQ(renderer_setup_error_text(2, renderer::get_graphics_api_name(static_cast<GraphicsApi>(7))),
        "[Unknown graphics API] is not supported on this platform. Please select a different graphics API.");
    renderer::store_renderer_callbacks(RendererCallbacks {nullptr, [](GraphicsApi api) {
        return std::string("API #") + std::to_string(static_cast<int>(api));
    }});
    EXPECT_EQ(renderer_setup_error_text(3, renderer::get_graphics_api_name(GraphicsApi::Vulkan)),
        "Unable to initialize API #2.\nPlease make sure your GPU drivers and your OS are up to date.");
    renderer::store_renderer_callbacks({});
    EXPECT_EQ(renderer_setup_error_text(0, "Vulkan"), "");
}

TEST_F(EventThreads, ATaskWithoutMicrocodeEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            start();
            dispatch_sp_task(rdram_, write_task(rdram_, 0, 0, 0x80200000u));
            // The SP Task Thread ends the process; this thread waits for it.
            record_.wait_until([](const RenderRecord& r) { return r.run_tasks.size() == 2; });
        },
        ::testing::ExitedWithCode(1),
        platform_testing::output_matches("Failed to execute task type: 0\n"
                                         "Exiting with exit status '1'. Function task_thread_func, at file nucleon/src/events.cpp:[0-9]+\n$"));
}

TEST_F(EventThreads, AMissingCreateCallbackEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    renderer::store_renderer_callbacks({});
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(1),
        platform_testing::output_matches(literal("[error box] [Error] The mandatory render callback `create_render_context` was not registered\n") +
                                         "Exiting with exit status '1'. Function create_render_context, at file "
                                         "nucleon/src/renderer_context.cpp:[0-9]+\n$"));
}

} // namespace
