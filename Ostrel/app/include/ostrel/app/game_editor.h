#pragma once
// Builds the "Game editor" window while the overlay is open. It is reached
// through a function pointer in the State's services, which keeps the GUI
// library out of the interpreter's build. Its tabs change the user settings while the
// game runs (with a note where a restart is needed), the emulation and
// enhancement options, load and save texture packs and dump textures, plot
// frame times and list what the device offers. Called on the graphics
// thread between the overlay's newFrame and endFrame; does nothing when no
// overlay exists.

#include <cstdint>
#include <vector>

namespace Ostrel {

class Application;
class State;

// Builds the window once; the settings it changed are handed to the
// renderer after the overlay's frame is finished.
void inspectState(Application& application, State& state);

// Notes the last item drawn under `label` for test_hooks::lastItemRect
// (the debugger's controls, drawn inside the window, are noted this way).
void noteEditorItem(const char* label);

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
// Where each notice with this text was drawn in the last frame, top to
// bottom.
std::vector<ItemRect> lastTextRects(const char* text);
// Forgets what the window kept from its earlier frames (the captured colour
// format and present wait, the plot's hidden lines, the last frame's
// rectangles), as if it had never been drawn: for tests that keep one
// application running from case to case (test_hooks::resetAppState puts
// this back with the rest).
void forgetGameEditorHistory();
} // namespace test_hooks

} // namespace Ostrel
