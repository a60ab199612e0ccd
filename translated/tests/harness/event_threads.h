#pragma once
// Game code on game threads with the OS layer's event threads running: the
// Gfx Thread and the SP Task Thread hand the game's tasks to the recording
// render context (`render`), and the VI Thread ticks on the manual clock,
// posting retraces once the game has set its video mode and events.
//
//   class FrameTest : public harness::GameEventThreadsTest {};
//   TEST_F(FrameTest, OneFramePerRetrace) {
//       start_event_threads();          // the game counts as started
//       const auto main = define_thread(10, [this](std::uint8_t* rdram) { ...; park(rdram); });
//       start_root(main);
//       render.wait_until(...);         // what the game threads did
//       tick();                         // one more VI tick
//       await_park();
//   }
//
// The program's requeue flags apply (retraces dropped for a full queue, task
// completions held). Tear-down stops the event threads before the game
// threads are destroyed.

#include "harness/game_threads.h"

#include <cstdint>

namespace harness {

class GameEventThreadsTest : public GameThreadsTest {
public:
    void TearDown() override;

protected:
    // Marks the game started and starts the Gfx, SP Task and VI threads;
    // returns once the VI Thread's first tick has run and it sleeps.
    void start_event_threads();
    // Moves the clock to the VI Thread's next deadline and returns once that
    // tick has run (the thread sleeps again).
    void tick();

private:
    bool started_ = false;
    std::uint64_t deadline_ = 0;
};

} // namespace harness
