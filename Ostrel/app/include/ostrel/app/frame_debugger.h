#pragma once
// The frame debugger: the "Debugger" tab of the developer-mode "Game editor"
// window. It works on the Workload of the frame being finished (or, while
// paused, the frozen one): it freezes the picture, chooses what is presented
// (one framebuffer pair's colour or depth image), limits the draw calls
// drawn, tints draw calls by hover, transform group or sampler kind, flies a
// free camera and browses every call's recorded state. Its record is the
// State's DebuggerInspector (ostrel/interpreter/debugger_inspector.h);
// addFrameDebuggerServices installs what the State calls of it.
//
// Threads: everything runs on the graphics thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "ostrel/interpreter/debugger_inspector.h"
#include "ostrel/settings/vector_types.h"

namespace Ostrel {

struct DrawCallKey;
struct StateServices;
struct Workload;
class FramebufferManager;
class RenderWorker;
class TextureCache;
struct VI;

// The mouse buttons and keys a camera move reads.
struct FreeCameraInput {
    bool middleButton = false;
    bool leftCtrl = false;
    bool leftAlt = false;
};

// Draws the debugger: controls, highlights,
// statistics, camera, VI, warnings, S2D commands, RSP records and the
// call tree. Sets `createDrawCallMod` and fills `drawCallKey` when the
// developer starts a draw-call preset. `worker` and `window` are unused.
void inspect(DebuggerInspector& debugger, RenderWorker* worker, const VI& vi, Workload& workload, FramebufferManager& framebufferManager,
    TextureCache& textureCache, DrawCallKey& drawCallKey, bool& createDrawCallMod, void* window);
// The popup "##popupCallindices"; true when an
// entry was chosen, and then the selection opens in the next inspect.
bool callIndicesPopup(DebuggerInspector& debugger, Workload& workload);

// The camera from the view and projection of a projection's transform:
// enabled, matrices, planes and field of view. Remembers the source.
void setCameraFromProjection(DebuggerInspector& debugger, Workload& workload, std::uint32_t pairIndex, std::uint32_t projectionIndex);

// The draw calls under (x, y), in the frame's framebuffer pixels,
// nearest first and each once, become `popupCallIndices` and the popup
// "##popupCallindices" opens.
// Rectangles count with their right and bottom edges, later ones
// nearer; triangles by their interpolated depth, which must lie in
// [0, 1]. With nothing under the point the list is kept and no popup
// opens.
void pickCallsAt(DebuggerInspector& debugger, const Workload& workload, float x, float y);

// The highlight pass over every call but `hoveredCall`, the statistics
// and viewAddress (what inspect works out before it draws, without the GUI).
struct DebuggerFrameStats {
    std::uint32_t drawCalls = 0;
    std::uint32_t triangles = 0;
    std::uint32_t pairs = 0;
    std::uint32_t rdramSyncs = 0;
};
DebuggerFrameStats updateHighlights(DebuggerInspector& debugger, Workload& workload);
// Turning the free camera on: the first perspective projection of the
// last pair that has one; the camera keeps its matrices when none has.
void enableCameraFromWorkload(DebuggerInspector& debugger, Workload& workload);
// Clicking a warning: what it names becomes the selection.
void selectWarning(DebuggerInspector& debugger, const Workload& workload, std::size_t warningIndex);

// The camera moves with the mouse (middle button held): Ctrl moves along the
// view axis, Alt turns it, otherwise it slides sideways. `lastMouse` always
// takes `mouse`. The application's updateFreeCamera reads the input from
// the GUI library and calls this unless the GUI captures the mouse.
void moveFreeCamera(std::array<std::int32_t, 4>& lastMouse, DebuggerCamera& camera, const std::array<std::int32_t, 4>& mouse,
    const std::array<std::int32_t, 4>& displaySize, const FreeCameraInput& input);
// The mouse-driven wrapper (reads the GUI's state).
void updateFreeCamera(std::array<std::int32_t, 4>& lastMouse, DebuggerCamera& camera, const std::array<std::int32_t, 4>& mouse,
    const std::array<std::int32_t, 4>& displaySize);

// "Framebuffers #<index>".
std::string framebufferPairLabel(std::uint32_t pairIndex);
// The projection's type name, " #" and its index.
std::string projectionLabel(const Workload& workload, std::uint32_t pairIndex, std::uint32_t projectionIndex);

// The highlight colours (RGBA8, red in the top byte).
namespace DebuggerColors {
std::uint32_t hovered();
std::uint32_t groupZero();
// A call without a transform group, by its minimum world-matrix index.
std::uint32_t noGroup(std::uint32_t minWorldIndex);
// Any other group, by its id.
std::uint32_t group(std::uint32_t id);
std::uint32_t allTilesNative();
std::uint32_t someTilesNative();
std::uint32_t noTileNative();
std::uint32_t withoutTiles();
// A colour's channels scaled by 255, limited to 0-255, a fraction of one
// half rounding down; red in the top byte.
std::uint32_t pack(const float4& color);
} // namespace DebuggerColors

// Which perspective projection group of the workload's interpolation scene
// (built from this workload alone) holds a projection: projections of type 1
// in pair and projection order, each joining the first earlier group on the
// same colour image (and depth image, when both use depth) with view and
// projection matrices within 1e-6; nothing when the projection is not a
// perspective one.
std::optional<std::uint32_t> perspectiveGroupIndex(const Workload& workload, std::uint32_t pairIndex, std::uint32_t projectionIndex);

// The blender's two cycles as the browser explains them.
struct BlenderAnalysis {
    struct Cycle {
        std::uint32_t p = 0;
        std::uint32_t a = 0;
        std::uint32_t m = 0;
        std::uint32_t b = 0;
        bool passthrough = false;
        bool numeratorCanOverflow = false;
        bool usesFramebufferColor = false;
    };
    std::int32_t cyclesUsed = 0;
    std::int32_t cyclesComputed = 0;
    bool simpleEmulation = true;
    std::int32_t approximation = 0;
    std::array<Cycle, 2> cycles;
};
BlenderAnalysis analyzeBlender(std::uint32_t otherModeL, std::uint32_t otherModeH);

// Sets services.perspectiveGroupIndex to perspectiveGroupIndex.
void addFrameDebuggerServices(StateServices& services);

} // namespace Ostrel
