#pragma once
// The frame debugger's window side (the "Debugger" tab of "Game editor"):
// inspect, its call popup and the free camera's mouse input are drawn with
// the GUI library here; what needs no GUI is in ostrel/app/frame_debugger.cpp
// and the record in ostrel/interpreter/debugger_inspector.h.
//
// The debugger reaches four pieces that live with the combiner text, the
// draw-call picking and the texture tools through `debuggerPieces()`: each
// is the real function unless a test stands in for it. A piece left empty
// draws nothing.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ostrel/app/frame_debugger.h"
#include "ostrel/memory/replacement_database.h"

namespace Ostrel {

struct CallTile;
struct DrawCall;

struct DebuggerPieces {
    // The colour and alpha text of one combiner cycle (0 or 1).
    std::function<std::string(std::uint32_t combineL, std::uint32_t combineH, std::uint32_t cycle)> colorCombinerText;
    std::function<std::string(std::uint32_t combineL, std::uint32_t combineH, std::uint32_t cycle)> alphaCombinerText;
    // The texture row of a hash: the hash, "Replace", "Copy hash", their
    // popups and the replacement's properties.
    std::function<void(DebuggerInspector& debugger, TextureCache& cache, std::uint64_t hash, ReplacementShift shift)> textureRow;
    // The dump buttons of a draw-call tile and the dumps they leave pending.
    std::function<void(DebuggerInspector& debugger, TextureCache& cache, Workload& workload, const CallTile& tile, const DrawCall& call)>
        dumpButtons;
    // Fills the popup list with the calls under a point of the frame
    // (framebuffer pixels) and opens the popup.
    std::function<void(DebuggerInspector& debugger, Workload& workload, float x, float y)> pickCalls;
};

DebuggerPieces& debuggerPieces();

namespace test_hooks {
// While on, every text, header, node, button and control the debugger
// draws is recorded as one line (indented by two spaces per level; items on
// the same line appended after a space): headers and nodes as "> label"
// when open and "+ label" when closed, buttons as "[label]", sliders as
// "label min..max = value", check boxes as "label = 0/1" with " (disabled)".
// Turning it on or off forgets what was recorded.
void recordDebuggerText(bool on);
// Forgets the recorded lines and rectangles; the State inspector does this
// at the start of each overlay frame.
void clearDebuggerText();
// The lines recorded since they were last forgotten.
const std::vector<std::string>& debuggerTextLines();
// While on, every header and node opens the first time it is drawn (this
// wins over a selection forcing that item in the same frame).
void expandDebuggerItems(bool on);
// Where the labelled debugger item was drawn in the last frame (window
// pixels: left, top, right, bottom); false when it was not drawn.
bool debuggerItemRect(const std::string& label, float rect[4]);
} // namespace test_hooks

} // namespace Ostrel
