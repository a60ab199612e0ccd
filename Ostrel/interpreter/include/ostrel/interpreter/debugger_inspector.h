#pragma once
// What the frame debugger keeps between frames: the selection, the hovered
// call, the pause, what is presented, the draw limit, the free camera and the
// projection it was taken from. The State owns this record and copies its
// view settings (DebuggerView) into every Workload it finishes and into every
// re-run while paused; the debugger window reads and changes it through the
// State's services.
//
// Threads: everything runs on the graphics thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ostrel/interpreter/matrix.h"
#include "ostrel/memory/rdp_records.h"
#include "ostrel/settings/vector_types.h"

namespace Ostrel {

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

// The free camera. As in the renderer's other matrices, a point is a row
// vector to the left of the matrix (p x M) and the translation is the fourth
// row.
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
    std::int32_t viewFramebuffer = -1; // framebuffer pair to present; -1 = the picture the video interface shows
    std::uint32_t viewAddress = 0;
    std::int32_t viewDrawCall = -1;   // -1 = none
    float interpolationWeight = 1.0f; // weight of the current frame when a paused frame is drawn again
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

    DebuggerInspector() : fileDialogResults(std::make_shared<FileDialogResults>()) {}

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

    // What the State copies into each workload.
    DebuggerView view() const {
        DebuggerView result;
        result.camera = camera;
        result.viewDepthBuffer = viewDepthBuffer;
        result.viewFramebuffer = viewFramebuffer;
        result.viewAddress = viewAddress;
        result.viewDrawCall = viewDrawCall;
        result.interpolationWeight = interpolationWeight;
        return result;
    }
};

} // namespace Ostrel
