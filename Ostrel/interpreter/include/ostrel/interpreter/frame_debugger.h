#pragma once
// The frame debugger: the "Debugger" tab of the developer-mode "Game editor"
// window. It works on the Workload of the frame being finished (or, while
// paused, the frozen one): it freezes the picture, chooses what is presented
// (one framebuffer pair's colour or depth image), limits the draw calls
// drawn, tints draw calls by hover, transform group or sampler kind, flies a
// free camera and browses every call's recorded state.
//
// The record lives in the State, which copies its view settings into every
// Workload it finishes and into every paused re-run (DebuggerView). The
// window itself is drawn by the application layer (the GUI library is not
// linked here); what needs no GUI (the camera from a projection, the camera
// moves, the highlight colours, the labels, the blender analysis) is here.
//
// Threads: everything runs on the graphics thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/interpreter/matrix.h"
#include "ostrel/memory/rdp_records.h"
#include "ostrel/settings/vector_types.h"

namespace Ostrel {

struct DrawCallKey;
struct Workload;
class FramebufferManager;
class RenderWorker;
class TextureCache;
struct VI;

// A draw call by position: framebuffer pair, projection within the pair,
// draw call within the projection.
struct CallIndices {
    std::uint32_t pairIndex = 0;
    std::uint32_t projectionIndex = 0;
    std::uint32_t callIndex = 0;
    friend bool operator==(const CallIndices&, const CallIndices&) = default;
};

// No call is hovered: a value of its own, so that the frame's first call
// (0, 0, 0) keeps getting its highlight rewritten.
inline constexpr CallIndices noHoveredCall {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

// The free camera, in the renderer's row-vector convention.
struct DebuggerCamera {
    bool enabled = false;
    float4x4 viewMatrix = identity4x4();
    float4x4 invViewMatrix; // camera to world; all zero until set
    float4x4 projMatrix;    // all zero until set
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    float fovRadians = 0.75f;
};

// What the State copies into a Workload from the debugger.
struct DebuggerView {
    DebuggerCamera camera;
    bool viewDepthBuffer = false;
    std::int32_t viewFramebuffer = -1; // framebuffer pair to present; -1 = the VI's own output
    std::uint32_t viewAddress = 0;
    std::int32_t viewDrawCall = -1;   // -1 = none
    float interpolationWeight = 1.0f; // weight of the current frame in a frozen re-run
};

// The mouse buttons and keys a camera move reads.
struct FreeCameraInput {
    bool middleButton = false;
    bool leftCtrl = false;
    bool leftAlt = false;
};

struct DebuggerInspector {
    // What the texture tools' file dialogs hand back (the dialogs call back
    // on the graphics thread while `inspect` holds `mutex`, hence recursive).
    struct FileDialogResults {
        std::recursive_mutex mutex;
        std::filesystem::path replacePath; // image chosen for "Replace"; empty = none pending
        std::uint64_t replaceHash = 0;
        std::filesystem::path dumpPngPath;
        std::filesystem::path dumpTmemPath;
        TileDescriptor dumpTile;
        std::uint32_t dumpTlut = 0; // the call's other mode high & 0xC000
        std::uint64_t dumpHash = 0;
    };

    DebuggerInspector();

    std::shared_ptr<FileDialogResults> fileDialogResults;
    std::int32_t selectedLoadIndex = -1; // workload-wide load operation to open; -1 none
    std::int32_t selectedTileIndex = -1; // workload-wide draw-call tile to open; -1 none
    CallIndices selectedCall;
    CallIndices hoveredCall = noHoveredCall;
    bool openSelection = false; // one inspect call: open the tree at the selection
    std::vector<CallIndices> popupCallIndices;
    bool paused = false;
    bool viewDepthBuffer = false;
    std::int32_t viewFramebuffer = -1;
    std::uint32_t viewAddress = 0;
    std::int32_t viewDrawCall = -1;
    float interpolationWeight = 1.0f;
    DebuggerCamera camera;
    bool viewTransformGroups = false;
    bool viewNativeSamplers = false;
    // The projection the camera was last taken from (pair, projection
    // within it); the State overrides the perspective group holding it.
    std::optional<CallIndices> cameraSource;

    // Draws the debugger (application layer): controls, highlights,
    // statistics, camera, VI, warnings, S2D commands, RSP records and the
    // call tree. Sets `createDrawCallMod` and fills `drawCallKey` when the
    // developer starts a draw-call preset. `worker` and `window` are unused.
    void inspect(RenderWorker* worker, const VI& vi, Workload& workload, FramebufferManager& framebufferManager, TextureCache& textureCache,
        DrawCallKey& drawCallKey, bool& createDrawCallMod, void* window);
    // The popup "##popupCallindices" (application layer); true when an
    // entry was chosen, and then the selection opens in the next inspect.
    bool callIndicesPopup(Workload& workload);

    // The camera from the view and projection of a projection's transform:
    // enabled, matrices, planes and field of view. Remembers the source.
    void setCameraFromProjection(Workload& workload, std::uint32_t pairIndex, std::uint32_t projectionIndex);

    // What the State copies into each workload.
    DebuggerView view() const;

    // The draw calls under (x, y), in the frame's framebuffer pixels,
    // nearest first and each once, become `popupCallIndices` and the popup
    // "##popupCallindices" opens (application layer: it opens a GUI popup).
    // Rectangles count with their right and bottom edges, later ones
    // nearer; triangles by their interpolated depth, which must lie in
    // [0, 1]. With nothing under the point the list is kept and no popup
    // opens.
    void pickCallsAt(const Workload& workload, float x, float y);

    // The highlight pass over every call but `hoveredCall`, the statistics
    // and viewAddress (what inspect works out before it draws, without the GUI).
    struct FrameStats {
        std::uint32_t drawCalls = 0;
        std::uint32_t triangles = 0;
        std::uint32_t pairs = 0;
        std::uint32_t rdramSyncs = 0;
    };
    FrameStats updateHighlights(Workload& workload);
    // Turning the free camera on: the first perspective projection of the
    // last pair that has one; the camera keeps its matrices when none has.
    void enableCameraFromWorkload(Workload& workload);
    // Clicking a warning: what it names becomes the selection.
    void selectWarning(const Workload& workload, std::size_t warningIndex);
};

// The camera moves with the mouse (middle button held): Ctrl moves along the
// view axis, Alt turns it, otherwise it slides sideways. `lastMouse` always
// takes `mouse`. The application's updateFreeCamera reads the input from
// the GUI library and calls this unless the GUI captures the mouse.
void moveFreeCamera(std::array<std::int32_t, 4>& lastMouse, DebuggerCamera& camera, const std::array<std::int32_t, 4>& mouse,
    const std::array<std::int32_t, 4>& displaySize, const FreeCameraInput& input);
// The application layer's mouse-driven wrapper (reads the GUI's state).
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

} // namespace Ostrel
