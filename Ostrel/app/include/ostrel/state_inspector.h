#pragma once
// The "Game editor" window the State draws over the game picture in
// developer mode (State::inspect reaches it through StateServices::inspect):
// the user configuration edited live with its restart notices, the
// emulator and enhancement options, texture packs and dumping, frame-time
// plots and the device's facts. Runs on the graphics thread inside the
// overlay's frame; nothing is drawn while the overlay is closed.

#include <cstdint>

namespace Ostrel {

class Application;
class State;

// One call of the window (see the header comment); the change flags it
// collects are published after the overlay's frame ends.
void inspectState(Application& application, State& state);

namespace test_hooks {
// The rectangle (window pixels) of each labelled item drawn in the last
// frame, by label; tests click and choose by label through it.
struct ItemRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};
const ItemRect* lastItemRect(const char* label);
} // namespace test_hooks

} // namespace Ostrel
