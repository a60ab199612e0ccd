#pragma once
// The renderer's top-level object, the only one that knows a render backend.
//
// The UI's render context constructs one on the graphics thread and drives it
// from there: `setup` chooses the graphics API and device (device_selection.h),
// opens or adopts the window, and creates the interpreter and the State, the
// buffer uploaders, the five render workers, the swap chain, the shader
// library, the raster shader and texture caches, the workload and present
// queues with their GPU sides and the state the queues share, and wires them
// together. Afterwards `processDisplayLists` runs each graphics task,
// `updateScreen` each video frame, the update operations hand configuration
// changes to the queues' threads, and `end` tears everything down in a fixed
// order (the interpreter and the window stay until the destructor).
//
// Calling order: constructor, `setup` once; after anything but Success the
// owner destroys the object without calling anything else. After Success
// any of the operations, `end` once, destructor.
//
// Threads: the graphics thread calls everything but the window listener's
// operations, which run where SDL queues events (the developer keys).
//
// What the set-up makes of the render backend, the GPU sides of the queues
// and the shader-compiler libraries comes from `Services`, so tests can put
// fake interfaces and descriptions in their place.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ostrel/app/application_paths.h"
#include "ostrel/app/application_window.h"
#include "ostrel/app/device_selection.h"
#include "ostrel/interpreter/profiling_timer.h"
#include "ostrel/settings/emulator_configuration.h"
#include "ostrel/settings/user_configuration.h"
#include "vantil/render_interface.h"

namespace Ostrel {

class EntryPresenter;
class PresentInspector;
class GPUBufferUploader;
class GPUPresentQueue;
class GPURasterShaderCache;
class GPURenderWorker;
class GPUTextureCache;
class GPUWorkloadQueue;
class Interpreter;
class ShaderLibrary;
class UberPipelineGate;
class State;
class WorkloadRecorder;
struct QueueSharedState;

class Application final : public ApplicationWindow::Listener {
public:
    using SetupResult = Ostrel::SetupResult;

    // The host's record: where the window, guest memory and the console
    // registers the renderer reads and writes are.
    struct Core {
        // The host's native window: a vantil::RenderWindow record (an X11
        // window needs its display connection too, which one handle cannot
        // carry), alive as long as the application; null: the application
        // opens a window of its own.
        void* window = nullptr;
        std::uint8_t* header = nullptr; // 64 bytes; not read
        std::uint8_t* rdram = nullptr;
        std::uint8_t* dmem = nullptr; // 4 KiB each
        std::uint8_t* imem = nullptr;
        std::uint32_t* miIntrReg = nullptr; // the State raises SP (0x01) and DP (0x20) here
        std::uint32_t* dpcStartReg = nullptr;
        std::uint32_t* dpcEndReg = nullptr;
        std::uint32_t* dpcCurrentReg = nullptr;
        std::uint32_t* dpcStatusReg = nullptr;
        std::uint32_t* dpcClockReg = nullptr;
        std::uint32_t* dpcBufbusyReg = nullptr;
        std::uint32_t* dpcPipebusyReg = nullptr;
        std::uint32_t* dpcTmemReg = nullptr;
        std::uint32_t* viStatusReg = nullptr; // the fourteen VI registers updateScreen reads
        std::uint32_t* viOriginReg = nullptr;
        std::uint32_t* viWidthReg = nullptr;
        std::uint32_t* viIntrReg = nullptr;
        std::uint32_t* viCurrentReg = nullptr;
        std::uint32_t* viBurstReg = nullptr;
        std::uint32_t* viVSyncReg = nullptr;
        std::uint32_t* viHSyncReg = nullptr;
        std::uint32_t* viLeapReg = nullptr;
        std::uint32_t* viHStartReg = nullptr;
        std::uint32_t* viVStartReg = nullptr;
        std::uint32_t* viVBurstReg = nullptr;
        std::uint32_t* viXScaleReg = nullptr;
        std::uint32_t* viYScaleReg = nullptr;
        void (*checkInterrupts)() = nullptr; // called after an interrupt bit was raised
    };

    // What the workload and present queues' GPU sides are made over.
    struct QueueObjects {
        vantil::RenderDevice* device = nullptr;
        vantil::RenderSwapChain* swapChain = nullptr;
        ApplicationWindow* window = nullptr;
        GPURenderWorker* workloadWorker = nullptr; // "Workload Graphics"
        GPURenderWorker* presentWorker = nullptr;  // "Present Graphics"
        std::array<GPUBufferUploader*, 3> workloadUploaders = {};
        GPUPresentQueue* presentQueue = nullptr;
        QueueSharedState* shared = nullptr;
        GPURasterShaderCache* rasterShaderCache = nullptr;
        GPUTextureCache* textureCache = nullptr;
        ShaderLibrary* shaderLibrary = nullptr;
        UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
        bool presentWait = false;
    };

    struct Services {
        // Loads the shader-compiler libraries next to the executable.
        std::function<bool()> loadDynamicLibraries;
        InterfaceFactory createInterface;
        // The GPU sides of the two queues; a maker left unset makes none
        // (the queue then runs without drawing).
        std::function<std::unique_ptr<WorkloadRecorder>(const QueueObjects& objects)> makeWorkloadRecorder;
        std::function<std::unique_ptr<EntryPresenter>(const QueueObjects& objects)> makeEntryPresenter;
        // The developer overlay over each presented frame (F1); unset makes
        // none (the default makes the Inspector over the SDL window).
        std::function<std::unique_ptr<PresentInspector>(Application& application)> makeInspector;
        // The uber pipelines' first draws made ahead (uber_warm_up.h), as
        // the gate of the uber object: made at the set-up (null makes
        // none), started by the first screen update after the first frame
        // was presented. Unset makes none.
        std::function<std::shared_ptr<UberPipelineGate>(Application& application)> makeUberWarmUp;
    };
    // The real libraries, backends and GPU sides.
    static Services defaultServices();
    // The program's: defaultServices() with the uber pipelines' first draws
    // made ahead on a device of their own where the device draws on the CPU
    // (a software device compiles a pipeline's code at its first draw).
    static Services programServices();

    // Creates the data folder (see dataFolderError) and starts the native
    // file dialogs' thread.
    Application(const Core& core, const ApplicationConfiguration& configuration, Services services = defaultServices());
    // Releases whatever `end` (or a failed set-up) left, in reverse order.
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // `threadId`: the native id of the thread that owns the core's window.
    SetupResult setup(std::uint32_t threadId);
    void end();

    // The user configuration file ("ostrel.json" in the data folder), only
    // while useConfigurationFile is set and a data folder exists.
    bool loadConfiguration();
    bool saveConfiguration();

    // One graphics task: an HLE display list from `dlStartAddress`, or raw
    // RDP commands up to `dlEndAddress` (none when it is 0).
    void processDisplayLists(std::uint8_t* rdram, std::uint32_t dlStartAddress, std::uint32_t dlEndAddress, bool isHLE);
    // One video frame: the VI registers go to the State, which commits the
    // frame's workload and a present entry.
    void updateScreen();
    void updateUserConfiguration(bool resolutionChanged);
    void updateEnhancementConfiguration();
    // After userConfig's antialiasing changed; nothing without programmable
    // sample positions.
    void updateMultisampling();
    void setFullScreen(bool fullScreen);
    // Returns once the workload and present threads have drawn and presented
    // everything the State handed them so far.
    void waitUntilIdle();
    // 0 the inspector overlay, 1 nothing, 2 the present side's framebuffer
    // skip, 3 the texture map's replacements.
    void toggleDebugFlag(std::uint32_t flag);

    // ApplicationWindow::Listener: developer mode routes window input here;
    // F1 to F4 are consumed.
    bool wantsWindowMessages() override;
    bool handleSdlEvent(SDL_Event* event) override;
    bool handleWindowMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) override;

    Core core;
    // The live settings: the host changes them in place, then hands them to
    // the queues' threads (updateUserConfiguration,
    // updateEnhancementConfiguration).
    UserConfiguration userConfig;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    std::wstring appId = L"ostrel";
    std::filesystem::path appDataPath;
    bool detectDataPath = true;
    bool useConfigurationFile = true;
    UserConfiguration::GraphicsAPI chosenGraphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
    bool inspectorOpened = false;
    ApplicationPaths paths;
    // Set when the data folder could not be created: the message printed
    // (naming the folder and the reason); the paths then stay empty.
    std::string dataFolderError;

    std::unique_ptr<Interpreter> interpreter;
    std::unique_ptr<State> state;
    std::unique_ptr<ApplicationWindow> appWindow;
    std::unique_ptr<vantil::RenderDevice> device;
    std::unique_ptr<vantil::RenderSwapChain> swapChain;
    std::unique_ptr<GPURenderWorker> framebufferGraphicsWorker;
    std::array<std::unique_ptr<GPUBufferUploader>, 6> bufferUploaders; // 0-2 the State's, 3-5 the workload queue's
    std::unique_ptr<GPURenderWorker> textureDirectWorker;
    std::unique_ptr<GPURenderWorker> textureCopyWorker;
    std::unique_ptr<GPURenderWorker> workloadGraphicsWorker;
    std::unique_ptr<GPURenderWorker> presentGraphicsWorker;
    std::unique_ptr<GPURasterShaderCache> rasterShaderCache;
    std::unique_ptr<GPUTextureCache> textureCache;
    std::unique_ptr<ShaderLibrary> shaderLibrary;
    std::unique_ptr<GPUWorkloadQueue> workloadQueue;
    std::unique_ptr<GPUPresentQueue> presentQueue;
    std::unique_ptr<QueueSharedState> sharedQueueResources;
    std::unique_ptr<vantil::RenderInterface> renderInterface;
    // The queues' GPU sides (destroyed after their queues have stopped).
    std::unique_ptr<WorkloadRecorder> workloadRecorder;
    std::unique_ptr<EntryPresenter> entryPresenter;
    // The uber object's gate from makeUberWarmUp, until a screen update
    // starts it (null afterwards, and without one).
    std::shared_ptr<UberPipelineGate> pendingUberWarmUp;

    // Hardware threads, at least 1 (tests may set it before setup).
    std::uint32_t threadCount = 1;
    ProfilingTimer displayListProfiler {120};
    ProfilingTimer screenUpdateProfiler {120};

    // Decided during set-up.
    bool usesHDR = false;
    bool hardwareResolve = true;
    bool presentWaitEnabled = false;
    std::uint64_t texturePoolLimit = 0;
    std::uint32_t textureStreamThreads = 1; // asked of the texture cache
    // Set while the inspector's configuration change waits to be saved.
    bool userConfigSavePending = false;
    // The workload-queue switch of F2 (nothing reads it).
    bool workloadDebugFlag = false;

private:
    // Steps 13 to 29 of the set-up, over the device.
    SetupResult createRenderer();
    // Its two last parts: the queues and what they share, then the State.
    void createQueues(const vantil::RenderMultisampling& multisampling);
    void setupState();
    // end() in two halves: the State's queues with their GPU sides, then
    // everything else down to the interface.
    void stopQueues();
    void releaseDevice();
    // F1 in developer mode; F3.
    void toggleInspector();
    void toggleSkipFramebuffers();
    // A developer key (F1 = 0 ... F4 = 3); true when consumed.
    bool handleDebugKey(std::uint32_t index);

    Services services;
    bool fileDialogsStarted = false;
};

} // namespace Ostrel
