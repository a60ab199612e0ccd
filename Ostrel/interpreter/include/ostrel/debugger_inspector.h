#pragma once
// The frame debugger's state that the State reads at full synchronisation and
// at each screen update, and copies into every Workload it finishes.
//
// A stand-in with no inspector around it yet: it never pauses, views nothing
// and keeps its camera off.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "ostrel/matrix.h"
#include "ostrel/rdp_records.h"
#include "ostrel/vector_types.h"

namespace Ostrel {

struct Workload;

// A draw call by position: framebuffer pair, projection within the pair,
// draw call within the projection.
struct CallIndices {
    std::uint32_t pairIndex = 0;
    std::uint32_t projectionIndex = 0;
    std::uint32_t callIndex = 0;
    friend bool operator==(const CallIndices&, const CallIndices&) = default;
};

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

struct DebuggerInspector {
    bool paused = false; // the picture is frozen
    DebuggerView view;

    // ---- Picking and the texture tools ---------------------------------------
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

    std::shared_ptr<FileDialogResults> fileDialogResults = std::make_shared<FileDialogResults>();
    std::vector<CallIndices> popupCallIndices; // the candidates of the popup "##popupCallindices"

    // The draw calls under (x, y), in the frame's framebuffer pixels,
    // nearest first and each once, become `popupCallIndices` and the popup
    // "##popupCallindices" opens (application layer: it opens a GUI
    // popup). Rectangles count with their right and bottom edges, later
    // ones nearer; triangles by their interpolated depth, which must lie in
    // [0, 1]. With nothing under the point the list is kept and no popup
    // opens.
    void pickCallsAt(const Workload& workload, float x, float y);
    // ---- End of picking and the texture tools ---------------------------------
};

} // namespace Ostrel
