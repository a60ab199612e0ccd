#pragma once
// Game code on game threads: nucleon's game-thread harness (scenario threads
// whose bodies call game routines, parked at the end) with the game's code
// section loaded as the game start loads it (the translated routines and the
// runtime's console SDK replacements), a manual clock, scripted pads and the
// recording render context.
//
//   class ControllerThreadTest : public harness::GameThreadsTest {};
//   TEST_F(ControllerThreadTest, ReadsPadZero) {
//       pads.script(0, {{.buttons = 0x8000}});
//       const auto main = define_thread(10, [this](std::uint8_t* rdram) {
//           call(rdram, entry_context(), korvalis::by_address::some_routine);
//           park(rdram);
//       });
//       run(main);
//       EXPECT_EQ(trace(), ...);
//   }
//
// Scenario threads are nucleon's (game_thread_harness.h): define_thread,
// run, park, make_queue. Time: `clock` is installed as nucleon's time source; advance it instead of
// sleeping. The recording render context (`render`) is installed as the
// renderer and RSP callbacks; starting the event threads is the test's.

#include "harness/harness.h"
#include "harness/pads.h"

#include "game_thread_harness.h"
#include "recording_render_context.h"

#include "nucleon/time_source.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace harness {

// The register context a scenario thread's entry received (inside its body).
using nucleon::harness::entry_context;

class GameThreadsTest : public nucleon::harness::GameThreadTest, public Kit {
public:
    void SetUp() override;
    void TearDown() override;
    void register_code() override;

    // One ordered trace: the fakes' calls and what scenario bodies add with
    // harness::trace_line (the nucleon harness's own `record` is not used here).
    using Kit::clear_trace;
    using Kit::trace;

    // The game's first two threads as its boot makes them: an idle thread
    // that creates and starts a main thread of priority 10 running `body`
    // (then parked), drops to priority 0 and idles in the runtime's idle loop,
    // which delivers the host threads' messages while every other thread
    // waits. Returns the idle thread: the root to start or run.
    std::uint32_t define_main_thread(std::function<void(std::uint8_t* rdram, cpu_context* ctx)> body);

protected:
    GuestImage image;
    nucleon::ManualTimeSource clock;
    ScriptedPads pads;
    nucleon::recording::RenderRecord render;

private:
    friend void note_game_created_thread(std::uint32_t thread);
    // Threads the game's code created (through the thread-creation
    // replacement): tear-down destroys them beside the scenario's own.
    std::vector<std::uint32_t> game_created_threads_;
};

} // namespace harness
