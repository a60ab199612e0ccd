#pragma once
// The renderer's model of the console's graphics hardware during a frame.
//
// The State owns the RSP and RDP emulations, the CPU-side framebuffer
// tracking, the per-frame texture bookkeeping, the GPU-side objects that
// draw a frame at once when it must be written back to RDRAM, the preset
// libraries and the debugger, and the pending draw call. The renderer
// application creates it over guest memory, completes it with the device,
// queues and caches (`setup`) and destroys it at shut-down. Every command
// handler of the interpreter gets the State; at the end of each graphics task
// the application raises the SP interrupt, and the full-synchronisation
// command the DP interrupt, through the MI interrupt register the console
// runtime gave it.
//
// The State reaches the layers above the interpreter (render targets,
// textures, shaders, workers, queues, the application) only through the
// references of StateExternals, whose classes are declared here as the
// operations it calls, and through StateServices for the objects it makes
// itself.
//
// Everything runs on the graphics thread; no locks. The only effects on other
// threads are those of the queues, caches and uploaders it calls and the
// interrupt callback into the console runtime.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/interpreter/buffer_uploader.h"
#include "ostrel/interpreter/debugger_inspector.h"
#include "ostrel/interpreter/display_list.h"
#include "ostrel/interpreter/draw_attributes.h"
#include "ostrel/interpreter/framebuffer_pair.h"
#include "ostrel/interpreter/framebuffer_renderer.h"
#include "ostrel/interpreter/interpreter.h"
#include "ostrel/interpreter/preset_libraries.h"
#include "ostrel/interpreter/profiling_timer.h"
#include "ostrel/interpreter/rdp.h"
#include "ostrel/interpreter/render_targets.h"
#include "ostrel/interpreter/render_worker.h"
#include "ostrel/interpreter/rsp_state.h"
#include "ostrel/interpreter/texture_manager.h"
#include "ostrel/interpreter/vertex_processor.h"
#include "ostrel/interpreter/vi.h"
#include "ostrel/memory/framebuffer_manager.h"
#include "ostrel/memory/texture_pool.h"
#include "ostrel/settings/emulator_configuration.h"
#include "ostrel/settings/user_configuration.h"
#include "ostrel/settings/vector_types.h"

namespace vantil {
class RenderDevice;
class RenderSwapChain;
} // namespace vantil

namespace Ostrel {

// Owned by the layers above the interpreter; the State only passes them on.
class Application;
class ApplicationWindow;
class ShaderLibrary;
struct QueueSharedState;

class PresentQueue;
struct PresentEntry;
class RasterShaderCache;
class TextureCache;
class WorkloadQueue;
struct Workload;
class RDRAMChangeStore;

// What recording a list of framebuffer operations reads besides the list.
struct OperationRecording {
    TexturePool* pool = nullptr;                 // holds the pooled textures of its WriteChanges
    const RDRAMChangeStore* snapshots = nullptr; // the workload's RDRAM snapshots (refills of grown targets); null: none
    std::uint32_t snapshotId = 0;                // refills read the newest snapshot up to this pair
    RenderTargetManager* targets = nullptr;
    TextureCache* textureCache = nullptr; // palettes of reinterpretations; null: none is found
    std::uint64_t cacheFrame = 0;         // the frame palettes are looked up at
    ShaderLibrary* shaderLibrary = nullptr;
};

// The objects of the layers above the interpreter that the State makes
// itself, and the one function of theirs it calls. The renderer application
// sets each member its layer provides; an unset maker makes nothing (the
// State then goes without that object), an unset
// makeRenderMultisampling gives single sampling, an unset
// shaderLibraryUsesHDR answers false.
struct StateServices {
    std::function<std::unique_ptr<VertexProcessor>(vantil::RenderDevice* device)> makeVertexProcessor;
    std::function<std::unique_ptr<FramebufferRenderer>(
        RenderWorker* worker, bool flag, UserConfiguration::GraphicsAPI graphicsAPI, ShaderLibrary* shaderLibrary)>
        makeFramebufferRenderer;
    std::function<std::unique_ptr<FramebufferCache>(vantil::RenderDevice* device)> makeFramebufferCache;
    std::function<std::unique_ptr<RenderTargetManager>()> makeRenderTargetManager;
    // A render target without textures (the State's dummy depth target).
    std::function<std::unique_ptr<RenderTarget>(
        std::uint32_t address, RenderTargetType type, const vantil::RenderMultisampling& multisampling, bool usesHDR)>
        makeRenderTarget;
    // The multisampling of render targets and pipelines for a sample count,
    // with or without programmable sample positions.
    std::function<vantil::RenderMultisampling(std::uint32_t sampleCount, bool sampleLocationsSupported)> makeRenderMultisampling;
    // Draws the developer's "Game editor" window over the frame (the
    // application's; unset: nothing is drawn).
    std::function<void(State& state)> inspect;
    // The end of a frame's preset step: the frame-wide lights and each
    // call's material from the libraries (the application's; unset: each call
    // gets its default material block, as libraries that find nothing give).
    std::function<void(
        Workload& workload, PresetDrawCallLibrary& drawCalls, const PresetMaterialLibrary& materials, const PresetLightsLibrary& lights)>
        applyPresets;
    // The perspective projection group of the workload's interpolation scene
    // that holds a projection, for the free camera's override (the frame
    // debugger's; unset: the camera overrides no group).
    std::function<std::optional<std::uint32_t>(const Workload& workload, std::uint32_t pairIndex, std::uint32_t projectionIndex)>
        perspectiveGroupIndex;
    // The shader library's high-precision colour flag.
    std::function<bool(const ShaderLibrary* shaderLibrary)> shaderLibraryUsesHDR;
    // The descriptor sets of pooled textures (layouts of the shader library).
    PooledTextureSetFactory pooledTextureSets;

    // RDRAM tracking of the framebuffers, checked before a frame's first
    // display list (owned by the RDRAM-transfer side; unset: nothing is
    // recorded and no framebuffer counts as changed). Each reads only the
    // `rdramSize` usable bytes from `rdram`:
    // snapshots of every known framebuffer's RDRAM bytes under `id` (a pair
    // index of the workload);
    std::function<void(
        FramebufferManager& manager, RDRAMChangeStore& snapshots, const std::uint8_t* rdram, std::uint64_t rdramSize, std::uint32_t id)>
        recordRAMSnapshots;
    // lists (after emptying `changed`) the framebuffers whose RDRAM bytes no
    // longer match the hash taken when they were last written, keeping the
    // new hashes when `storeHash` is set;
    std::function<void(FramebufferManager& manager, const std::uint8_t* rdram, std::uint64_t rdramSize, std::vector<Framebuffer*>& changed,
        bool storeHash)>
        findChangedInRAM;
    // records the upload of those framebuffers' RDRAM into pooled textures,
    // appending an upload operation per framebuffer, or, when discarding is
    // allowed and a framebuffer changed too much, its address to `discards`.
    std::function<void(FramebufferManager& manager, RenderWorker* worker, const std::vector<Framebuffer*>& framebuffers,
        std::uint64_t workloadMarker, TexturePool& pool, const std::uint8_t* rdram, std::uint64_t rdramSize, bool discardAllowed,
        std::vector<FramebufferOperation>& operations, std::vector<std::uint32_t>& discards, ShaderLibrary* shaderLibrary)>
        uploadRAM;
    // Runs `record` inside one recording of the worker's command list, then
    // submits it and waits for it (the workers' execution scope). Unset:
    // `record` runs alone.
    std::function<void(RenderWorker* worker, const std::function<void()>& record)> executeOnWorker;

    // Framebuffer operations on the GPU (owned by the framebuffer-operation
    // side; unset: none are set up or recorded): sizing the textures of tile
    // copies and reinterpretations and growing their source targets at the
    // pair's scale (each grown target listed once in `grownTargets`), then
    // recording them.
    std::function<void(FramebufferManager& manager, RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
        std::array<float, 2> resolutionScale, RenderTargetManager* targets, std::vector<RenderTarget*>& grownTargets)>
        setupOperations;
    std::function<void(FramebufferManager& manager, RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
        const OperationRecording& recording)>
        recordOperations;

    // RDRAM transfers of frames rendered to RAM (owned by the RDRAM-transfer
    // side). Frames are rendered to RAM only while copyReadbackToRAM is set.
    // Keeps only the most recently used transfer buffer of a framebuffer;
    std::function<void(Framebuffer& framebuffer)> recycleTransferBuffers;
    // rows [rowsLoaded, height) of the framebuffer from its newest snapshot
    // taken for a pair up to `snapshotId`, uploaded into a pooled texture
    // (null when there is none);
    std::function<PooledTexture*(Framebuffer& framebuffer, RenderWorker* worker, const RDRAMChangeStore& snapshots,
        RenderTargetType targetType, std::uint32_t snapshotId, TexturePool& pool, ShaderLibrary* shaderLibrary)>
        copyChangesToStorage;
    // records the read-back of the target's rows [0, height) with the
    // framebuffer's format (`readbackIndex` seeds the dither noise);
    std::function<void(
        Framebuffer& framebuffer, RenderWorker* worker, RenderTarget* target, std::uint32_t readbackIndex, ShaderLibrary* shaderLibrary)>
        copyTargetToRAM;
    // after execution, copies the next recorded read-back's rows
    // [firstRow, endRow) into RDRAM at the framebuffer's address (never at
    // or past `rdramSize`);
    std::function<void(Framebuffer& framebuffer, std::uint8_t* rdram, std::uint64_t rdramSize, std::uint32_t width, std::uint32_t firstRow,
        std::uint32_t endRow)>
        copyReadbackToRAM;
    // stores the RDRAM hash of every framebuffer the GPU wrote (of those
    // written as colour images only, with `depthBuffers` false).
    std::function<void(FramebufferManager& manager, const std::uint8_t* rdram, std::uint64_t rdramSize, bool depthBuffers)> storeRAMHashes;
};

// The references State::setup copies (none owned).
struct StateExternals {
    Application* app = nullptr;             // rebuilds multisampling after an inspector change
    ApplicationWindow* appWindow = nullptr; // window and display refresh rate
    Interpreter* interpreter = nullptr;     // the extended opcode
    vantil::RenderDevice* device = nullptr;
    vantil::RenderSwapChain* swapChain = nullptr;
    RenderWorker* worker = nullptr; // the worker the State records and executes on
    ShaderLibrary* shaderLibrary = nullptr;
    BufferUploader* drawDataUploader = nullptr;
    BufferUploader* transformsUploader = nullptr;
    BufferUploader* tilesUploader = nullptr; // GPU tiles of render-to-RAM frames
    WorkloadQueue* workloadQueue = nullptr;
    PresentQueue* presentQueue = nullptr;
    QueueSharedState* sharedQueueResources = nullptr;
    RasterShaderCache* rasterShaderCache = nullptr;
    TextureCache* textureCache = nullptr;
    EmulatorConfiguration* emulatorConfig = nullptr;
    EnhancementConfiguration* enhancementConfig = nullptr;
    UserConfiguration* userConfig = nullptr;
    ProfilingTimer* apiDisplayListTimer = nullptr;  // "Display List (API)"
    ProfilingTimer* apiScreenUpdateTimer = nullptr; // "Update Screen (API)"
    UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
    StateServices services;
};

// The calls of one S2DEX command while its key is set (0 = none).
struct CallRange {
    std::uint32_t pairIndex = 0;
    std::uint32_t projectionIndex = 0;
    std::uint32_t callIndex = 0;
    std::uint32_t callCount = 0;
    std::uint64_t key = 0;
};

class State {
public:
    using CheckInterrupts = void (*)();

    // The MI interrupt bits the State raises.
    static constexpr std::uint32_t spInterrupt = 0x01;
    static constexpr std::uint32_t dpInterrupt = 0x20;
    // Every draw attribute set (bits 0-27): the first draw call copies all.
    static constexpr std::uint32_t allDrawAttributes = 0x0FFFFFFF;

    // What the inspector's file dialogs hand back: the chosen pack,
    // directory and dump folder waiting to be taken over, and the sources
    // "Load packs"/"Load directories" gather until a dialog is cancelled.
    // Recursive: the dialog callbacks run inside the inspector while it
    // holds the lock.
    struct FileDialogResults {
        std::recursive_mutex lock;
        std::filesystem::path packPath;
        std::filesystem::path directoryPath;
        std::filesystem::path dumpPath;
        std::vector<std::pair<std::filesystem::path, std::string>> pendingSources; // the string is always empty
        bool packsRequested = false;
        bool directoriesRequested = false;
    };

    // Over guest memory as the console runtime maps it, with its MI
    // interrupt register and check-interrupts callback. Creates and resets
    // the RSP and the RDP.
    State(std::uint8_t* rdram, std::uint32_t* miInterrupt, CheckInterrupts checkInterrupts);
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();

    // Copies the references and makes the GPU-side objects (replacing those
    // of an earlier setup): the vertex processor, the framebuffer renderer and
    // the framebuffer cache; the render-target manager the first time. Gives
    // the render-target manager the configured multisampling and the shader
    // library's precision, and notes the sample count's base-2 logarithm.
    void setup(const StateExternals& externals);

    // ---- Full synchronisation (full_sync.cpp) ----------------------------------------
    // The frame's end (the RDP's full synchronisation, or the placeholder
    // frame): closes the last call and pair, completes every call (shader
    // key, tile checks, warnings), uploads the draw data, replays the TMEM
    // loads and resolves the textures of each pair (drawing the frame into
    // RDRAM first when rendering to RAM), publishes the Workload on the
    // workload ring, may present at once (Present Early) and resets the next
    // slot and the per-frame extended state.
    void fullSync();
    // For one pair: replays the loads of its calls into TMEM and resolves the
    // texture of each of their tiles; advances both cursors (indices into
    // the Workload's loadOperations and callTiles).
    void loadTextures(Workload& workload, std::uint32_t pairIndex, std::uint64_t& loadCursor, std::uint64_t& tileCursor);
    // Render to RAM: draws pairs [first not yet drawn, upTo), writes them
    // back to RDRAM and waits for the GPU.
    void renderFramebufferPairs(std::uint32_t upTo);
    // Whether this frame is drawn at once and written to RDRAM: the extended
    // override or the emulator configuration's "Render to RAM", while the
    // RDRAM transfers exist (StateServices::copyReadbackToRAM).
    bool renderToRAMEnabled() const;

    // ---- Screen update (screen_update.cpp) ----------------------------------------------
    // Once per video frame (and from full synchronisation in Present Early
    // mode): pushes a present entry when the VI registers, the CPU's writes
    // into the shown framebuffer or the raw bytes the VI shows changed. While
    // the debugger is paused, re-publishes the last workload and entry.
    void updateScreen(const VI& vi, bool fromFullSync);
    // After the antialiasing setting changed: new multisampling for every
    // render target, cached framebuffers and pipelines dropped.
    void updateMultisampling();
    // Around the placeholder frame's fill rectangle.
    void startDisplayListTimer() { displayListTimer.start(); }
    double endDisplayListTimer() { return displayListTimer.end(); }

    // MI interrupt register |= 0x01 (0x20), then the check-interrupts callback.
    void raiseSPInterrupt();
    void raiseDPInterrupt();

    // The return addresses of display-list calls; no depth limit here.
    void pushReturnAddress(const DisplayList* cursor) { returnStack.push_back(cursor); }
    // The top of the stack, removed; null when it is empty.
    const DisplayList* popReturnAddress();

    // Per-frame values of the extended commands; full synchronisation puts
    // them back to their defaults.
    void setRefreshRate(std::uint16_t rate) { refreshRateOverride = rate; }
    void setRenderToRAM(std::uint8_t value) { renderToRAMOverride = value; }
    void setDitherNoiseStrength(float strength) { ditherNoiseStrength = strength; }
    void setExtendedRDRAM(bool enabled) { extendedRDRAM = enabled; }
    // Each period sign-extended, × 0.25.
    void setTexcoordWrapPeriod(std::uint16_t periodS, std::uint16_t periodT);
    void setExtendedOpCode(std::uint8_t opCode);
    void clearExtendedOpCode() { setExtendedOpCode(0); }

    // The user configuration's developer mode (warnings are recorded only
    // then) and the emulator configuration's "Copy with GPU" (on without one).
    // In developer mode at the end of each frame's display lists: the
    // inspector's window, through StateServices::inspect.
    void inspect();
    // The workload the inspector shows and writes highlights into.
    Workload& debuggerWorkload() const { return inspectedWorkload != nullptr ? *inspectedWorkload : currentWorkload(); }
    // Copies the debugger's state into a workload: its view settings, the
    // draw limit (last pair = the viewed framebuffer, last call = the viewed
    // draw call), the re-run weight and, while the free camera is on, the
    // projection override of the perspective group holding the projection
    // the camera was taken from.
    void copyDebuggerState(Workload& workload) const;
    bool developerMode() const { return ext.userConfig != nullptr && ext.userConfig->developerMode; }
    bool copyWithGPU() const { return ext.emulatorConfig == nullptr || ext.emulatorConfig->copyWithGPU; }

    // rdram + offset, unmasked: callers mask their addresses.
    std::uint8_t* rdramPointer(std::uint32_t offset) const { return rdram + offset; }

    // ---- Draw calls and framebuffer pairs ------------------------------------------
    // For each primitive the RSP and RDP follow this order: checkFramebufferPair
    // of the RDP; when the pair's last projection is not theirs, flush and add
    // it; flushIfChanged; beginDrawCall when that returned true; then add their
    // triangles to `drawCall`.

    // The Workload being recorded: the workload queue's slot at the write
    // cursor (needs setup).
    Workload& currentWorkload() const;
    FramebufferPair& currentFramebufferPair() const;
    void markAttributeChanged(std::uint32_t bit) { drawAttributes |= 1u << (bit & 31); }
    void markAttributeChanged(DrawAttribute attribute) { markAttributeChanged(static_cast<std::uint32_t>(attribute)); }
    // Commits the pending call when an attribute is pending; true when one was.
    bool flushIfChanged();
    // Commits the pending call into the current pair's last projection when
    // it has triangles; only its per-call counters restart.
    void flush();
    // Copies the changed attributes into the pending call and sets up its
    // texture tiles and its share of the recorded loads.
    void beginDrawCall();
    // Closes the current pair (when one is open): hands it the pending
    // framebuffer operations and discards, records what it drew in the
    // framebuffer tracking, and flags the RDP's images as changed so the next
    // primitive opens a new pair.
    void flushFramebufferPair(FlushReason reason);
    // Before a frame's first display list after a frame written to RDRAM:
    // finds the framebuffers the CPU changed since and uploads or discards
    // them ahead of the next pair.
    void checkRAMChanges();
    // Counts the calls committed while `key` is set (0 = none) and records
    // them as one command range at its end.
    void beginCommandRange(std::uint64_t key);
    void endCommandRange();

    std::uint8_t* rdram;
    // Bytes readable from `rdram`. The RSP checks reads at offsets a display
    // list computes against it. 16 MiB covers every masked address; the
    // application sets the guest memory's usable size, parts of which only
    // extended addressing reaches.
    std::uint64_t rdramSize = 0x1000000;
    std::uint32_t* miInterrupt;
    CheckInterrupts checkInterrupts;
    std::uint32_t rdpHalf1 = 0;
    std::uint32_t rdpHalf2 = 0;
    std::unique_ptr<RSP> rsp;
    std::unique_ptr<RDP> rdp;
    TextureManager textureManager;
    FramebufferManager framebufferManager;
    TexturePool texturePool {PooledTextureSetFactory {}}; // pooled textures of render-to-RAM frames
    std::unique_ptr<FramebufferRenderer> framebufferRenderer;
    std::unique_ptr<RenderTargetManager> renderTargetManager;
    std::unique_ptr<FramebufferCache> framebufferCache;
    std::unique_ptr<VertexProcessor> vertexProcessor;
    std::uint64_t workloadCounter = 0; // frame number of the next Workload
    std::vector<std::uint64_t> evictedTextures;
    std::unique_ptr<RenderTarget> dummyDepthTarget;   // made on first use
    DrawCall drawCall;                                // the pending draw call
    std::uint32_t drawAttributes = allDrawAttributes; // DrawAttribute bits changed since the pending call was set up
    CallRange callRange;
    bool lightsPending = false;
    std::vector<FramebufferOperation> pendingOperations;
    std::vector<std::uint32_t> pendingDiscards;
    std::vector<const DisplayList*> returnStack;
    std::vector<Framebuffer*> changedFramebuffers;
    std::uint32_t displayListAddress = 0; // written by the interpreter per display list
    std::uint64_t displayListCounter = 0;
    bool ramCheckPending = true;
    std::uint32_t workloadSlot = 0; // the WorkloadQueue slot last published
    VI lastVI;
    std::uint64_t lastVIHash = 0;
    std::uint32_t unchangedCount = 0;
    VIHistory viHistory;
    PresetDrawCallLibrary drawCallPresets;
    PresetLightsLibrary lightPresets;
    PresetMaterialLibrary materialPresets;
    PresetSceneLibrary scenePresets;
    DrawCallPresetInspector drawCallPresetInspector;
    LightsPresetInspector lightPresetInspector;
    MaterialPresetInspector materialPresetInspector;
    ScenePresetInspector scenePresetInspector;
    DebuggerInspector debuggerInspector;
    // The mouse position the free camera last moved from (x, y and two
    // further lanes).
    std::array<std::int32_t, 4> freeCameraMouse = {};
    // The workload the inspector works on: the one being finished, or the
    // frozen one during a paused re-run (null = currentWorkload()).
    Workload* inspectedWorkload = nullptr;
    std::stringstream log;
    ProfilingTimer displayListTimer {120};
    ProfilingTimer screenUpdateTimer {120};
    ProfilingTimer viChangedTimer {120};
    std::filesystem::path textureDumpPath; // texture dumping is on while not empty
    std::uint64_t workloadId = 0;
    std::uint64_t presentId = 0;
    std::uint32_t transferCount = 0; // numbers the copies of targets into RAM-transfer buffers; never reset
    std::uint32_t sampleCountLog2 = 0;
    StateExternals ext;
    std::array<float, 2> texcoordWrap = {8092.0f, 8092.0f};
    std::uint16_t refreshRateOverride = 0xFFFF; // 0xFFFF = automatic
    std::uint8_t renderToRAMOverride = 0xFF;    // 0xFF = the emulator configuration's
    bool testZActive = false;
    float ditherNoiseStrength = 1.0f;
    bool extendedRDRAM = false; // extended addressing of segmented addresses
    std::shared_ptr<FileDialogResults> fileDialogResults = std::make_shared<FileDialogResults>();
    // Render to RAM: the first pair of the frame not drawn yet, whether the
    // frame's draw data and vertex pass were recorded, how many GPU tiles
    // were computed, and the pairs' render targets (the depth target of a
    // pair without depth is dummyDepthTarget).
    std::uint32_t firstUndrawnPair = 0;
    bool drawDataRecorded = false;
    std::uint64_t gpuTilesComputed = 0;
    std::vector<RenderTarget*> pairColorTargets;
    std::vector<RenderTarget*> pairDepthTargets;
    std::vector<RenderTarget*> recreatedTargets;
    // Present Early: colour addresses already considered.
    std::vector<std::uint32_t> presentEarlySeen;

private:
    // Per pair, its render targets, grown to the frame's largest size.
    void prepareRenderTargets();
    // Resizes every pair's targets to that size; drops recreated targets
    // from the framebuffer cache.
    void updateRenderTargets(std::uint32_t width, std::uint32_t height);
    // Starts recording on the worker's command list (when it has one).
    void beginRecording();
    // Ends it, waits for the framebuffer renderer's uploads, executes, waits.
    void endRecordingAndExecute();
    // Brings a pair's colour (or depth) target up to date with RDRAM.
    void syncTarget(Workload& workload, std::uint32_t pairIndex, Framebuffer& framebuffer, RenderTarget* target, bool depth, bool needsSync);
    // The flag word of a call's shader key.
    std::uint32_t renderFlags(const Workload& workload, const Projection& projection, const DrawCall& call, std::uint32_t pairIndex,
        std::uint32_t projectionIndex, std::uint32_t callIndex);
    // The tile checks of full synchronisation, for every tile of the frame.
    void checkTiles(Workload& workload);
    // The steps of full synchronisation after the tile checks, in the order
    // fullSync calls them (full_sync.cpp).
    void closeFramePairs(Workload& workload);
    void completeCalls(Workload& workload);
    void uploadFrameData(Workload& workload, bool toRAM);
    void drawFrameIntoRAM(Workload& workload, std::uint64_t& loadCursor, std::uint64_t& tileCursor, bool gpuCopies);
    void loadFrameTextures(Workload& workload, std::uint64_t& loadCursor, std::uint64_t& tileCursor);
    void finishFrameTextures(bool toRAM);
    void publishWorkload(Workload& workload);
    void presentEarly(const Workload& workload);
    void beginNextWorkload();
    // Steps of renderFramebufferPairs.
    void addPairsToRenderer(Workload& workload, std::uint32_t first, std::uint32_t upTo);
    void uploadPairTiles(Workload& workload, std::uint32_t first, std::uint32_t upTo, std::vector<BufferUploader*>& uploaders);
    // Pieces of the screen update (screen_update.cpp).
    bool rerunPausedFrame();
    void uploadWrittenFramebuffer(Framebuffer& framebuffer, PresentEntry& entry);
    void resolveTileCopy(Workload& workload, FramebufferPair& pair, const DrawCall& call, CallTile& tile);

    // The pending call's tiles (Workload rdpTiles and callTiles) from the
    // RDP's tiles the combiner or the texture LOD uses, and its loads.
    void setupTiles();
    // A closing pair's colour and depth framebuffers in the tracking: their
    // size, what was written, and whether the pair must sync.
    void recordPairWrites(Workload& workload, std::uint32_t pairIndex);
};

// ---- Matrix loads of the RSP ----------------------------------------------------

// Converts an RSP matrix in the console's fixed-point layout (16 signed
// integer halfwords row by row, then 16 unsigned fraction halfwords) into
// floats: element = ((integer << 16) | fraction) / 65536. `source` points at
// the matrix in guest memory as the host holds it (the halfword at console
// offset o lies at host offset o ^ 2).
void fixedToFloatMatrix(const std::uint8_t* source, float4x4& destination);
// Replaces the integer part of one element, keeping its fraction; returns the
// new element.
float setMatrixInteger(float4x4& matrix, std::uint32_t row, std::uint32_t column, std::uint16_t value);
// Replaces the fraction of one element, keeping its integer part; returns the
// new element.
float setMatrixFraction(float4x4& matrix, std::uint32_t row, std::uint32_t column, std::uint16_t value);

} // namespace Ostrel
