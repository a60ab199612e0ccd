// The throttled render context on a hand-driven clock, over an inner context
// that records every call.
#include "shell/throttled_render_context.h"

#include "nucleon/base/errors.h"
#include "translated/game/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korvalis::game::frame::framebuffers;
using nucleon::renderer::GraphicsConfig;
using shell::ThrottledRenderContext;

// The manual clock counts in nanoseconds, so times below are written as a number of milliseconds
// times this. It is 64 bits wide because a start such as 7'000 * ms is 7,000,000,000, more than 32
// bits hold.
constexpr std::uint64_t ms = 1'000'000;

// Records each call as one log line and answers with values the test sets.
struct InnerRecord {
    // The record belongs to the test, not to the context, so the log can still be read once the
    // context is gone.
    std::vector<std::string> log;
    bool valid = true;
    // The numeric answers differ from one another, so a wrapper that forwarded to the wrong getter
    // would return a value the test does not expect.
    std::uint32_t setup_result = 3;
    std::uint32_t chosen_api = 2;
    bool update_answer = true;
    std::uint32_t display_framerate = 144;
    float resolution_scale = 1.5f;
    GraphicsConfig seen_old;
    GraphicsConfig seen_new;
    nucleon::OSTask seen_task;
};

// Stands in for the real renderer. It holds only a reference to its record, so the record must be
// declared before the wrapper that owns this context and outlive it.
class RecordingInnerContext final : public nucleon::renderer::RendererContext {
public:
    explicit RecordingInnerContext(InnerRecord& record) : r_(record) {}
    // Logging here lets a test see when the owning wrapper lets go of its inner context.
    ~RecordingInnerContext() override { r_.log.push_back("destroyed"); }

    bool valid() const override {
        r_.log.push_back("valid");
        return r_.valid;
    }
    std::uint32_t get_setup_result() const override {
        r_.log.push_back("get_setup_result");
        return r_.setup_result;
    }
    std::uint32_t get_chosen_api() const override {
        r_.log.push_back("get_chosen_api");
        return r_.chosen_api;
    }
    bool update_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) override {
        r_.log.push_back("update_config");
        r_.seen_old = old_config;
        r_.seen_new = new_config;
        return r_.update_answer;
    }
    void enable_present_early() override { r_.log.push_back("enable_present_early"); }
    void send_dl(const nucleon::OSTask& task) override {
        r_.log.push_back("send_dl");
        r_.seen_task = task;
    }
    void send_dummy_workload(std::uint32_t framebuffer) override { r_.log.push_back("dummy " + std::to_string(framebuffer)); }
    void update_screen() override { r_.log.push_back("update_screen"); }
    void shutdown() override { r_.log.push_back("shutdown"); }
    std::uint32_t get_display_framerate() override {
        r_.log.push_back("get_display_framerate");
        return r_.display_framerate;
    }
    float get_resolution_scale() override {
        r_.log.push_back("get_resolution_scale");
        return r_.resolution_scale;
    }

private:
    // A reference to a non-const record lets the const overrides above append to the log.
    InnerRecord& r_;
};

// Calls each slot through the wrapper, then compares the arguments, the answers and the exact
// order of calls with what the inner context recorded.
TEST(ThrottledRenderContextTest, ForwardsEverySlotWithItsArgumentsAndResults) {
    InnerRecord record;
    nucleon::ManualTimeSource clock(5'000 * ms);
    {
        ThrottledRenderContext context(std::make_unique<RecordingInnerContext>(record), &clock);
        GraphicsConfig old_config;
        // The two configs differ, so passing them on in swapped order would fail the comparisons
        // with seen_old and seen_new.
        old_config.rr_option = 1;
        GraphicsConfig new_config;
        new_config.rr_option = 2;
        new_config.rr_manual_value = 120;
        nucleon::OSTask task;
        task.words[0] = 1;
        task.words[12] = korvalis::game::frame::dl_buffers[1];

        EXPECT_TRUE(context.valid());
        EXPECT_EQ(context.get_setup_result(), 3u);
        EXPECT_EQ(context.get_chosen_api(), 2u);
        EXPECT_TRUE(context.update_config(old_config, new_config));
        // With the answer flipped, the second call shows that the result comes from the inner
        // context and is not a fixed true.
        record.update_answer = false;
        EXPECT_FALSE(context.update_config(old_config, new_config));
        context.enable_present_early();
        context.send_dl(task);
        // This is the context's first placeholder frame, so it goes through although the clock
        // never moves in this test.
        context.send_dummy_workload(framebuffers[0]);
        context.update_screen();
        EXPECT_EQ(context.get_display_framerate(), 144u);
        EXPECT_FLOAT_EQ(context.get_resolution_scale(), 1.5f);
        context.shutdown();
        // Asking again after the change shows that valid() is passed on at each call and not
        // remembered from the first.
        record.valid = false;
        EXPECT_FALSE(context.valid());

        EXPECT_EQ(record.seen_old, old_config);
        EXPECT_EQ(record.seen_new, new_config);
        EXPECT_EQ(record.seen_task.words, task.words);
        // Compared while the wrapper still lives, so the list has no "destroyed" entry; that one
        // is checked after the scope ends.
        EXPECT_EQ(record.log,
            (std::vector<std::string> {"valid", "get_setup_result", "get_chosen_api", "update_config", "update_config",
                "enable_present_early", "send_dl", "dummy " + std::to_string(framebuffers[0]), "update_screen", "get_display_framerate",
                "get_resolution_scale", "shutdown", "valid"}));
    }
    // Destroying the wrapper destroys the inner context.
    EXPECT_EQ(record.log.back(), "destroyed");
}

TEST(ThrottledRenderContextTest, PassesPlaceholderFramesAtMostOncePer100Ms) {
    // Each step moves the clock forward, asks for a frame with a distinct
    // address, and says whether it reaches the renderer.
    struct Step {
        std::uint64_t advance_ns;
        bool forwarded;
    };
    // Counted from the start, the requests fall at 0, 16, 99, 100, 200 less 1 ns, 200, 200, 450
    // and 500 ms, and those at 0, 100, 200 and 450 pass. The interval runs from the last forwarded
    // frame, not the last request: the one at 100 passes 1 ms after a refused one. Nor is it a
    // fixed grid: 500 is refused because only 50 ms have gone by since 450.
    const Step steps[] = {
        {0, true},           // the first frame always goes through
        {16 * ms, false},
        {83 * ms, false},    // 99 ms after the forwarded one
        {1 * ms, true},      // exactly 100 ms
        {100 * ms - 1, false},
        {1, true},
        {0, false},          // at the same instant
        {250 * ms, true},    // a long pause: one frame, not the missed ones
        {50 * ms, false},
    };
    // The start at 0 catches a throttle that takes a zero time for an earlier frame: 0 - 0 is less
    // than 100 ms, and the first frame would be lost.
    const struct {
        const char* name;
        std::uint64_t start_ns;
    } clocks[] = {
        {"clock long running", 7'000 * ms},
        {"clock at its origin", 0}, // a first frame before 100 ms are on the clock still goes through
    };
    for (const auto& c : clocks) {
        SCOPED_TRACE(c.name);
        InnerRecord record;
        nucleon::ManualTimeSource clock(c.start_ns);
        // A new context for each clock begins with no forwarded frame, which the first step relies
        // on.
        ThrottledRenderContext context(std::make_unique<RecordingInnerContext>(record), &clock);
        std::vector<std::string> expected;
        std::uint32_t framebuffer = framebuffers[0];
        for (const Step& s : steps) {
            clock.advance_by(s.advance_ns);
            context.send_dummy_workload(framebuffer);
            if (s.forwarded) {
                expected.push_back("dummy " + std::to_string(framebuffer));
            }
            // The address moves on for refused frames too, so the log shows which request passed.
            // A frame that was held and sent later would show an older address; here the offsets
            // logged are 0, 0x300, 0x500 and 0x700.
            framebuffer += 0x100u;
        }
        EXPECT_EQ(record.log, expected);
    }
}

TEST(ThrottledRenderContextTest, ReadsTheRuntimeClockWhenGivenNone) {
    nucleon::ManualTimeSource clock(3'000 * ms);
    // Installed before the context is made, as the context gets no clock of its own here.
    nucleon::test_hooks::set_time_source(&clock);
    InnerRecord record;
    {
        ThrottledRenderContext context(std::make_unique<RecordingInnerContext>(record));
        context.send_dummy_workload(1);
        clock.advance_by(50 * ms);
        // At 50 ms this one is dropped; the next comes at 100 ms after frame 1 and passes.
        context.send_dummy_workload(2);
        clock.advance_by(50 * ms);
        context.send_dummy_workload(3);
    }
    // The hook holds the address of a local clock, so it is cleared before that clock goes out of
    // scope, and after the context that reads it is destroyed.
    nucleon::test_hooks::set_time_source(nullptr);
    EXPECT_EQ(record.log, (std::vector<std::string> {"dummy 1", "dummy 3", "destroyed"}));
}

// ---- The renderer callback ----------------------------------------------------------

struct FactoryCall {
    int calls = 0;
    std::uint8_t* rdram = nullptr;
    nucleon::WindowHandle window;
    // Starts at -1 so that a mode the factory never received is not mistaken for a real one.
    std::int32_t mode = -1;
    bool developer_mode = false;
};
// The factories are plain functions with no captures, so they report through these globals; a test
// that uses them must reset them first.
FactoryCall g_factory_call;
InnerRecord g_factory_record;

std::unique_ptr<nucleon::renderer::RendererContext> recording_factory(std::uint8_t* rdram, nucleon::WindowHandle window, std::int32_t mode, bool developer_mode) {
    ++g_factory_call.calls;
    g_factory_call.rdram = rdram;
    g_factory_call.window = window;
    g_factory_call.mode = mode;
    g_factory_call.developer_mode = developer_mode;
    return std::make_unique<RecordingInnerContext>(g_factory_record);
}

// A factory that is set but yields nothing, as distinct from no factory at all.
std::unique_ptr<nucleon::renderer::RendererContext> empty_factory(std::uint8_t*, nucleon::WindowHandle, std::int32_t, bool) {
    return nullptr;
}

TEST(ShellRenderCallbackTest, CreatesTheUiContextInMode2AndWrapsIt) {
    // The call count and log are compared in full below, so leftovers from an earlier run in the
    // same process would fail the test.
    g_factory_call = {};
    g_factory_record = {};
    shell::set_ui_render_context_factory(recording_factory);
    std::uint8_t memory[4];
    int native_window = 0;
    const nucleon::WindowHandle window {&native_window, 77};
    const nucleon::RendererCallbacks callbacks = shell::renderer_callbacks();
    ASSERT_NE(callbacks.create_render_context, nullptr);
    EXPECT_EQ(callbacks.get_graphics_api_name, nullptr);
    // Both values are tried, so a flag that was fixed or inverted on its way to the factory would
    // show in one of the rounds.
    for (const bool developer_mode : {true, false}) {
        std::unique_ptr<nucleon::renderer::RendererContext> context = callbacks.create_render_context(memory, window, developer_mode);
        ASSERT_NE(dynamic_cast<ThrottledRenderContext*>(context.get()), nullptr);
        EXPECT_EQ(g_factory_call.rdram, memory);
        EXPECT_EQ(g_factory_call.window.window, &native_window);
        EXPECT_EQ(g_factory_call.window.thread_id, 77u);
        EXPECT_EQ(g_factory_call.mode, shell::ui_render_context_mode);
        EXPECT_EQ(g_factory_call.developer_mode, developer_mode);
        // The wrapper reaches the UI's context and throttles in front of it.
        context->send_dummy_workload(9);
        // No manual clock is set here, so this frame is held back because it follows the first
        // within 100 ms of running time.
        context->send_dummy_workload(10);
        EXPECT_EQ(context->get_display_framerate(), 144u);
    }
    EXPECT_EQ(g_factory_call.calls, 2);
    // The context dies at the end of each round, hence "destroyed" between them. The second
    // round's frame 9 passes at once because the new wrapper has its own throttle state.
    EXPECT_EQ(g_factory_record.log, (std::vector<std::string> {"dummy 9", "get_display_framerate", "destroyed", "dummy 9",
                                                               "get_display_framerate", "destroyed"}));
    shell::set_ui_render_context_factory(nullptr);
}

TEST(ShellRenderCallbackDeathTest, EndsTheProcessWithoutAUiContext) {
    // In this style the child starts the test program anew and runs this test up to its death
    // statement, so the factory set just before each statement is in place there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::uint8_t memory[4];
    shell::set_ui_render_context_factory(nullptr);
    // Both the exit status 1 and the message on standard error must match; the two cases differ
    // only in the message.
    EXPECT_EXIT(shell::create_render_context(memory, {}, false), ::testing::ExitedWithCode(1),
                "No renderer is available: the UI render context creation was not set");
    shell::set_ui_render_context_factory(empty_factory);
    EXPECT_EXIT(shell::create_render_context(memory, {}, false), ::testing::ExitedWithCode(1),
                "No renderer is available: the UI created no render context");
    // The exits happen in child processes, so this process still has the empty factory set and
    // must clear it for later tests.
    shell::set_ui_render_context_factory(nullptr);
}

} // namespace
