/*
 * Runs the renderer from start-up to shutdown: it reads the settings, opens the window, chooses a
 * device, builds the workers, caches, queues and State over it, and then forwards display lists
 * and screen updates from the host. The factories in Services make the replaceable parts, such as
 * the render interface, recorder, presenter and overlay. setup() builds in dependency order and
 * passes raw pointers from owner to user, so end() and the destructor must stop the queues first
 * and free the device near the end. Settings reach the queues as copies in QueueSharedState,
 * written under its configuration mutex, so a changed member takes effect there only once an
 * update method has published it.
 */
#include "ostrel/app/application.h"

#include <SDL.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include "ostrel/app/developer_overlay.h"
#include "ostrel/app/file_dialog.h"
#include "ostrel/app/frame_debugger.h"
#include "ostrel/app/game_editor.h"
#include "ostrel/app/presets.h"
#include "ostrel/interpreter/interpreter.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/memory/render_formats.h"
#include "ostrel/render/framebuffer_operations.h"
#include "ostrel/render/framebuffer_renderer_services.h"
#include "ostrel/render/framebuffer_transfers.h"
#include "ostrel/render/gpu_buffer_uploader.h"
#include "ostrel/render/gpu_present_queue.h"
#include "ostrel/render/gpu_presenter.h"
#include "ostrel/render/gpu_raster_shader_cache.h"
#include "ostrel/render/gpu_texture_cache.h"
#include "ostrel/render/gpu_workload_queue.h"
#include "ostrel/render/gpu_workload_recorder.h"
#include "ostrel/render/queue_shared_state.h"
#include "ostrel/render/raster_shader.h"
#include "ostrel/render/render_workers.h"
#include "ostrel/render/shader_library.h"
#include "ostrel/render/shader_services.h"
#include "ostrel/render/uber_warm_up.h"
#include "ostrel/render/worker_services.h"
#include "ostrel/settings/renderer_hooks.h"
#include "platform/platform.h"

namespace Ostrel {

namespace {

// Stands in when the host supplies no interrupt callback, so the State is handed a function it can
// call in either case.
void noInterruptCheck() {}

// SDL's key-down event and the scancodes of F1 to F4.
constexpr std::uint32_t sdlKeyDown = 0x300;
constexpr std::int32_t scancodeF1 = 58;
constexpr std::int32_t scancodeF4 = 61;
// WM_KEYDOWN and the virtual keys of F1 to F4.
constexpr std::uint32_t windowKeyDown = 0x100;
// The handlers subtract the F1 code to get a key index from 0 to 3, which needs the four codes to
// be consecutive.
constexpr std::uint64_t virtualKeyF1 = 0x70;
constexpr std::uint64_t virtualKeyF4 = 0x73;

} // namespace

// The factories run later, from setup() or toggleInspector(). Those for the recorder and presenter
// see only the raw pointers in QueueObjects, which stay owned by the Application and must outlive
// what is made here.
Application::Services Application::defaultServices() {
    Services made;
    made.loadDynamicLibraries = [] { return Ostrel::loadDynamicLibraries(); };
    made.createInterface = createRenderInterface;
    made.makeWorkloadRecorder = [](const QueueObjects& objects) -> std::unique_ptr<WorkloadRecorder> {
        GPUWorkloadRecorder::References references;
        references.device = objects.device;
        references.worker = objects.workloadWorker;
        references.uploaders = {objects.workloadUploaders[0], objects.workloadUploaders[1], objects.workloadUploaders[2]};
        references.shared = objects.shared;
        references.rasterShaderCache = objects.rasterShaderCache;
        references.textureCache = objects.textureCache;
        references.shaderLibrary = objects.shaderLibrary;
        references.graphicsAPI = objects.graphicsAPI;
        // A temporary service table, filled only so that four of its functions can be copied into
        // the recorder's references; the rest is dropped with it.
        StateServices transfers;
        addFramebufferTransferServices(transfers);
        addFramebufferOperationServices(transfers);
        references.services.recycleTransferBuffers = transfers.recycleTransferBuffers;
        references.services.copyChangesToStorage = transfers.copyChangesToStorage;
        references.services.setupOperations = transfers.setupOperations;
        references.services.recordOperations = transfers.recordOperations;
        return std::make_unique<GPUWorkloadRecorder>(references);
    };
    made.makeEntryPresenter = [](const QueueObjects& objects) -> std::unique_ptr<EntryPresenter> {
        GPUEntryPresenter::References references;
        references.device = objects.device;
        references.swapChain = objects.swapChain;
        references.worker = objects.presentWorker;
        references.shared = objects.shared;
        references.shaderLibrary = objects.shaderLibrary;
        references.window = objects.window;
        // These four addresses point into the present queue object itself, so the queue must exist
        // before this factory runs. createQueues makes both queues first for that reason.
        references.inspector = &objects.presentQueue->inspectorSlot;
        references.operationsPool = &objects.presentQueue->uploadTexturePool();
        references.operationsMutex = &objects.presentQueue->operationsLock();
        references.skipFramebuffers = &objects.presentQueue->skipFramebuffers;
        references.presentWait = objects.presentWait;
        auto presenter = std::make_unique<GPUEntryPresenter>(references);
        presenter->uploadRDRAMImage = rdramImageUploader(objects.shaderLibrary);
        // The entry's RAM uploads go into the GPU side's targets, which the
        // workload thread also uses: under its render lock.
        presenter->recordOperations = [shared = objects.shared, library = objects.shaderLibrary](RenderWorker* worker,
                                          std::vector<FramebufferOperation>& operations, TexturePool& pool,
                                          std::array<float, 2> resolutionScale) {
            std::scoped_lock render(shared->renderMutex);
            OperationRecording recording;
            recording.pool = &pool;
            recording.targets = &shared->renderTargetManager;
            recording.shaderLibrary = library;
            // Needed only as an argument of the call below; its contents are discarded when the
            // lambda returns.
            std::vector<RenderTarget*> grown;
            setupAndRecordOperations(shared->framebufferManager, worker, operations, resolutionScale, grown, recording);
        };
        return presenter;
    };
    // Called by toggleInspector with the inspector slot locked. The layout path is set before the
    // overlay is constructed, and is left as it was when there is no data folder.
    made.makeInspector = [](Application& application) -> std::unique_ptr<PresentInspector> {
        if (!application.appDataPath.empty()) {
            Inspector::setIniFilename(application.appDataPath / "ostrel-imgui.ini");
        }
        // Translates the chosen API to the numbering of the Inspector constructor: 0 for Direct3D
        // 12, 1 for everything else.
        const std::uint32_t api = application.chosenGraphicsAPI == UserConfiguration::GraphicsAPI::D3D12 ? 0 : 1;
        return std::make_unique<Inspector>(application.device.get(), application.swapChain.get(), api,
            application.appWindow != nullptr ? application.appWindow->sdlWindow : nullptr);
    };
    return made;
}

// Starts from the default factories and replaces the interface factory, then adds the warm-up
// factory that createRenderer calls if it is present.
Application::Services Application::programServices() {
    Services made = defaultServices();
    // The interface the program's start-up began making ahead, when it is
    // of the API asked for.
    made.createInterface = [](UserConfiguration::GraphicsAPI api) {
        // Null means there is no prepared interface for this API, and one is then created on the
        // spot, so the caller sees no difference apart from the time taken.
        std::unique_ptr<vantil::RenderInterface> ahead = takeInterfaceMadeAhead(api);
        return ahead != nullptr ? std::move(ahead) : createRenderInterface(api);
    };
    // createRenderer calls this after it has settled usesHDR and the supported antialiasing,
    // because the description below copies both. For any device that is not of the CPU type it
    // returns null, and then no gate is installed.
    made.makeUberWarmUp = [](Application& application) -> std::shared_ptr<UberPipelineGate> {
        if (application.device == nullptr || application.renderInterface == nullptr ||
            application.device->getDescription().type != vantil::RenderDeviceType::CPU) {
            return nullptr;
        }
        UberWarmUpDesc desc;
        // The same physical device, through the application's interface,
        // which outlives the warm-up (releaseDevice: the cache, holding the
        // warm-up, goes before the interface).
        desc.makeDevice = [renderInterface = application.renderInterface.get(), name = application.device->getDescription().name] {
            return renderInterface->createDevice(name);
        };
        desc.renderInterface = application.renderInterface.get();
        desc.shaderFormat = application.renderInterface->getCapabilities().shaderFormat;
        // Built from the same sample count and capability as in createRenderer, so that the
        // warm-up describes the same multisampling as the shader cache.
        desc.multisampling =
            makeRenderMultisampling(application.userConfig.msaaSampleCount(), application.device->getCapabilities().sampleLocations);
        desc.usesHDR = application.usesHDR;
        desc.hardwareResolve = application.hardwareResolve;
        desc.creationThreads = rasterShaderThreadCounts(application.threadCount).uber;
        return std::make_shared<UberPipelineWarmUp>(std::move(desc));
    };
    return made;
}

// Only starts the dialog thread and settles the paths; no window or device exists until setup().
// Each early return leaves `paths` without a data folder, which loadConfiguration and
// saveConfiguration take as having no file to use.
Application::Application(const Core& core, const ApplicationConfiguration& configuration, Services services)
    : core(core), services(std::move(services)) {
    FileDialog::initialize();
    // Remembers that a finish() is owed. end() clears it, so the destructor does not stop the
    // dialogs a second time.
    fileDialogsStarted = true;
    appId = configuration.appId;
    appDataPath = configuration.appDataPath;
    detectDataPath = configuration.detectDataPath;
    useConfigurationFile = configuration.useConfigurationFile;
    // hardware_concurrency() may return 0 when the count is unknown; the thread counts derived
    // later start from at least 1.
    threadCount = std::max<std::uint32_t>(std::thread::hardware_concurrency(), 1);
    inspectorOpened = false;
    if (detectDataPath) {
        // The detected folder replaces any appDataPath given in the configuration.
        ApplicationConfiguration detected = configuration;
        appDataPath = ApplicationPaths::defaultDataPath(detected);
    }
    if (appDataPath.empty()) {
        return;
    }
    // A folder that cannot be made is reported and leaves every path empty:
    // the renderer then runs without its files.
    std::error_code error;
    // With the error_code form nothing is thrown, and a folder that exists already is not an
    // error.
    std::filesystem::create_directories(appDataPath, error);
    if (error) {
        dataFolderError = "Unable to create the data folder \"" + appDataPath.string() + "\": " + error.message();
        std::fprintf(stderr, "%s\n", dataFolderError.c_str());
        return;
    }
    paths.setDataPath(appDataPath);
}

// Also runs after end(), where the pointers it shares with end() are already null and resetting
// them again does nothing. Unlike end() it neither waits for idle queues nor calls the shutdown
// hook. The window goes after the swap chain made for it, and the interpreter after the State that
// was given a pointer to it.
Application::~Application() {
    // Without end(): the State's GPU objects and the queues' threads go
    // before the objects they use, as in end().
    state.reset();
    stopQueues();
    releaseDevice();
    appWindow.reset();
    interpreter.reset();
    if (fileDialogsStarted) {
        FileDialog::finish();
    }
}

// Returns true only if a file was opened and read successfully. The settings are validated even
// after a failed read, since the read may have changed some of them, so userConfig holds validated
// values whenever a file was opened.
bool Application::loadConfiguration() {
    if (!useConfigurationFile || paths.dataPath.empty()) {
        return false;
    }
    std::ifstream stream(paths.userConfigPath, std::ios::binary);
    if (!stream.is_open()) {
        return false;
    }
    const bool read = userConfig.read(stream);
    userConfig.validate();
    return read;
}

// Writes the current userConfig over the old file. False means that no file is in use, or that the
// folder, the file or the write failed.
bool Application::saveConfiguration() {
    if (!useConfigurationFile || paths.dataPath.empty()) {
        return false;
    }
    std::error_code error;
    // Repeated here although the constructor has done it, because the folder may have been removed
    // while the program was running.
    std::filesystem::create_directories(paths.dataPath, error);
    if (error) {
        return false;
    }
    std::ofstream stream(paths.userConfigPath, std::ios::binary | std::ios::trunc);
    if (!stream.is_open()) {
        return false;
    }
    return userConfig.write(stream);
}

// Must succeed before display lists or screen updates are passed in, as those methods use the
// State, the window and the shared queue state without checking for null. On failure the objects
// made so far stay in their members until end() or the destructor releases them.
Application::SetupResult Application::setup(std::uint32_t threadId) {
    if (services.loadDynamicLibraries && !services.loadDynamicLibraries()) {
        std::fprintf(stderr, "Failed to load dynamic libraries. Make sure the dependencies are next to the Plugin's DLL.\n");
        return SetupResult::DynamicLibrariesNotFound;
    }
    // A missing file is created here with the current settings. A file that could not be read is
    // replaced too, because loadConfiguration reports both cases as false.
    if (!loadConfiguration()) {
        saveConfiguration();
    }

    // The old State, if there is one, holds a pointer to the old interpreter, so it is destroyed
    // before the next line replaces that interpreter.
    state.reset();
    interpreter = std::make_unique<Interpreter>();
    state = std::make_unique<State>(core.rdram, core.miIntrReg, core.checkInterrupts != nullptr ? core.checkInterrupts : noInterruptCheck);
    interpreter->setState(state.get());

    appWindow = std::make_unique<ApplicationWindow>();
    // A host window is adopted; without one the application opens its own. Either way this object
    // becomes the listener that receives the window's events.
    if (core.window != nullptr) {
        appWindow->setup(*static_cast<const vantil::RenderWindow*>(core.window), this, threadId);
    } else {
        appWindow->setup("Ostrel", this);
    }
    appWindow->detectRefreshRate();

    // A device that is already held is kept, and the selection is skipped along with the values it
    // would set.
    if (device == nullptr) {
        DeviceChoice choice = chooseDevice(userConfig, UserConfiguration::resolveGraphicsAPI(userConfig.graphicsAPI), services.createInterface);
        // The members take over the results before the outcome is checked, so whatever a failed
        // choice did return is owned here and released in releaseDevice.
        renderInterface = std::move(choice.renderInterface);
        device = std::move(choice.device);
        chosenGraphicsAPI = choice.chosenGraphicsAPI;
        hardwareResolve = choice.hardwareResolve;
        if (choice.result != SetupResult::Success) {
            return choice.result;
        }
    }
    return createRenderer();
}

// Needs the device, the interface and the window from setup(). The order matters: usesHDR and the
// multisampling feed the shader library, the library feeds the caches, and the queues and State
// come last because they point to all of these.
Application::SetupResult Application::createRenderer() {
    const vantil::RenderDeviceCapabilities& capabilities = device->getCapabilities();
    switch (userConfig.internalColorFormat) {
    case UserConfiguration::InternalColorFormat::High:
        usesHDR = true;
        break;
    case UserConfiguration::InternalColorFormat::Automatic:
        usesHDR = capabilities.preferHDR;
        break;
    default:
        usesHDR = false;
        break;
    }
    // Runs before any renderer object is created on the device. The matching shutdown hook is
    // called in end() while the device and interface still exist.
    if (const RendererInitHook initHook = getInitHook()) {
        initHook(renderInterface.get(), device.get());
    }

    // The uploaders are divided by index later: 0 to 2 go to the State in setupState, and 3 to 5
    // to the workload recorder in createQueues, so the two sides do not share one.
    for (auto& uploader : bufferUploaders) {
        uploader = std::make_unique<GPUBufferUploader>(device.get());
    }
    framebufferGraphicsWorker = std::make_unique<GPURenderWorker>(device.get(), "Framebuffer Graphics", vantil::RenderCommandListType::DIRECT);
    textureDirectWorker = std::make_unique<GPURenderWorker>(device.get(), "Texture Direct", vantil::RenderCommandListType::DIRECT);
    textureCopyWorker = std::make_unique<GPURenderWorker>(device.get(), "Texture Copy", vantil::RenderCommandListType::COPY);
    workloadGraphicsWorker = std::make_unique<GPURenderWorker>(device.get(), "Workload Graphics", vantil::RenderCommandListType::DIRECT);
    presentGraphicsWorker = std::make_unique<GPURenderWorker>(device.get(), "Present Graphics", vantil::RenderCommandListType::DIRECT);

    vantil::RenderSwapChainDesc swapChainDesc;
    swapChainDesc.renderWindow = appWindow->windowHandle;
    swapChainDesc.format = vantil::RenderFormat::B8G8R8A8_UNORM;
    swapChainDesc.textureCount = swapChainTextureCount(userConfig.displayBuffering);
    // Both the device and the user setting must allow it. The member keeps the result because
    // createQueues passes the same answer to the presenter.
    presentWaitEnabled = capabilities.presentWait && userConfig.presentWait != UserConfiguration::PresentWait::Disabled;
    swapChainDesc.presentWaitEnabled = presentWaitEnabled;
    // With present wait the latency is 2 on Vulkan and 1 on any other API; without it the value is
    // 0.
    swapChainDesc.maxFrameLatency = presentWaitEnabled ? (chosenGraphicsAPI == UserConfiguration::GraphicsAPI::Vulkan ? 2 : 1) : 0;
    // Without a command queue the swap chain stays null, and createQueues then publishes a size of
    // 0 by 0.
    if (presentGraphicsWorker->commandQueue != nullptr) {
        swapChain = presentGraphicsWorker->commandQueue->createSwapChain(swapChainDesc);
    }

    // Replaces the user's choice in userConfig itself, using the sample counts of both the colour
    // and the depth format. This has to come before the multisampling is built, and before
    // createQueues copies userConfig for the queues.
    userConfig.antialiasing = supportedAntialiasing(userConfig.antialiasing, device->getSampleCountsSupported(colorBufferFormat(usesHDR)),
        device->getSampleCountsSupported(vantil::RenderFormat::D32_FLOAT));
    const vantil::RenderMultisampling multisampling = makeRenderMultisampling(userConfig.msaaSampleCount(), capabilities.sampleLocations);

    shaderLibrary = std::make_unique<ShaderLibrary>(usesHDR, hardwareResolve);
    shaderLibrary->setupCommonShaders(renderInterface.get(), device.get());
    shaderLibrary->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling);

    const RasterShaderThreadCounts counts = rasterShaderThreadCounts(threadCount);
    rasterShaderCache = std::make_unique<GPURasterShaderCache>(counts.compile, counts.uber, buildSpecializedRasterShader);
    rasterShaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(), multisampling);
    // The warm-up is only created and attached here. Its work starts in updateScreen, after the
    // first frame has been presented.
    if (services.makeUberWarmUp) {
        pendingUberWarmUp = services.makeUberWarmUp(*this);
        if (pendingUberWarmUp != nullptr && rasterShaderCache->getGPUUber() != nullptr) {
            rasterShaderCache->getGPUUber()->setGate(pendingUberWarmUp);
        }
    }

    textureStreamThreads = GPUTextureCache::streamThreadCountFor(threadCount);
    textureCache = std::make_unique<GPUTextureCache>(textureDirectWorker.get(), textureCopyWorker.get(), textureStreamThreads, shaderLibrary.get());
    // The budget is derived from the device's dedicated video memory and kept in a member as well
    // as given to the cache.
    texturePoolLimit = GPUTextureCache::replacementMemoryBudgetFor(device->getDescription().dedicatedVideoMemory);
    textureCache->setReplacementMemoryBudget(texturePoolLimit);

    createQueues(multisampling);
    setupState();
    return SetupResult::Success;
}

// The workload and present queues, the configuration they share, and the
// recorder and presenter the services make over them.
void Application::createQueues(const vantil::RenderMultisampling& multisampling) {
    // Both queues are created before either is set up, because each is given a pointer to the
    // other further down.
    workloadQueue = std::make_unique<GPUWorkloadQueue>(pooledTextureSetFactory());
    presentQueue = std::make_unique<GPUPresentQueue>(pooledTextureSetFactory());
    sharedQueueResources = std::make_unique<QueueSharedState>();
    QueueSharedState& shared = *sharedQueueResources;
    {
        std::scoped_lock lock(shared.configurationMutex);
        shared.userConfig = userConfig;
        shared.configurationChanged = true;
        shared.resetRequested = false;
        shared.presentConfigurationChanged = false;
    }
    {
        std::scoped_lock lock(shared.configurationMutex);
        shared.emulatorConfig = emulatorConfig;
    }
    {
        std::scoped_lock lock(shared.configurationMutex);
        shared.enhancementConfig = enhancementConfig;
    }
    // The size is compared with what the shared state already holds, so sizeChanged is raised only
    // for a real difference.
    const std::uint32_t width = swapChain != nullptr ? swapChain->getWidth() : 0;
    const std::uint32_t height = swapChain != nullptr ? swapChain->getHeight() : 0;
    {
        std::scoped_lock lock(shared.configurationMutex);
        if (width != shared.swapChainWidth || height != shared.swapChainHeight) {
            shared.swapChainWidth = width;
            shared.swapChainHeight = height;
            shared.sizeChanged = true;
        }
    }
    {
        std::scoped_lock lock(shared.configurationMutex);
        shared.displayRefreshRate = appWindow->getRefreshRate();
    }
    shared.renderTargetManager.setMultisampling(multisampling);
    shared.renderTargetManager.setUsesHDR(usesHDR);

    QueueObjects objects;
    objects.device = device.get();
    objects.swapChain = swapChain.get();
    objects.window = appWindow.get();
    objects.workloadWorker = workloadGraphicsWorker.get();
    objects.presentWorker = presentGraphicsWorker.get();
    objects.workloadUploaders = {bufferUploaders[3].get(), bufferUploaders[4].get(), bufferUploaders[5].get()};
    objects.presentQueue = presentQueue.get();
    objects.shared = &shared;
    objects.rasterShaderCache = rasterShaderCache.get();
    objects.textureCache = textureCache.get();
    objects.shaderLibrary = shaderLibrary.get();
    objects.graphicsAPI = chosenGraphicsAPI;
    objects.presentWait = presentWaitEnabled;
    // An empty factory leaves the pointer null, and the queue is then set up with a null recorder.
    // The presenter below is handled in the same way.
    if (services.makeWorkloadRecorder) {
        workloadRecorder = services.makeWorkloadRecorder(objects);
    }
    if (services.makeEntryPresenter) {
        entryPresenter = services.makeEntryPresenter(objects);
    }
    GPUWorkloadQueue::References workloadReferences;
    workloadReferences.shared = &shared;
    workloadReferences.presentQueue = presentQueue.get();
    workloadReferences.recorder = workloadRecorder.get();
    workloadQueue->setup(workloadReferences);
    GPUPresentQueue::References presentReferences;
    presentReferences.shared = &shared;
    presentReferences.workloadQueue = workloadQueue.get();
    presentReferences.presenter = entryPresenter.get();
    presentQueue->setup(presentReferences);
}

// The display-list State over everything made before it, with the services
// it calls.
void Application::setupState() {
    QueueSharedState& shared = *sharedQueueResources;
    StateExternals externals;
    externals.app = this;
    externals.appWindow = appWindow.get();
    externals.interpreter = interpreter.get();
    externals.device = device.get();
    externals.swapChain = swapChain.get();
    externals.worker = framebufferGraphicsWorker.get();
    externals.shaderLibrary = shaderLibrary.get();
    externals.drawDataUploader = bufferUploaders[0].get();
    externals.transformsUploader = bufferUploaders[1].get();
    externals.tilesUploader = bufferUploaders[2].get();
    externals.workloadQueue = workloadQueue.get();
    externals.presentQueue = presentQueue.get();
    externals.sharedQueueResources = &shared;
    externals.rasterShaderCache = rasterShaderCache.get();
    externals.textureCache = textureCache.get();
    // The State gets pointers to the Application's own settings and so sees edits directly,
    // whereas the queues work on the copies in the shared state.
    externals.emulatorConfig = &emulatorConfig;
    externals.enhancementConfig = &enhancementConfig;
    externals.userConfig = &userConfig;
    externals.apiDisplayListTimer = &displayListProfiler;
    externals.apiScreenUpdateTimer = &screenUpdateProfiler;
    externals.graphicsAPI = chosenGraphicsAPI;
    addShaderLibraryServices(externals.services);
    addWorkerServices(externals.services);
    addFramebufferRendererServices(externals.services);
    addFramebufferTransferServices(externals.services);
    addFramebufferOperationServices(externals.services);
    // Captures this object, so the State must not outlive the Application; end() and the
    // destructor both destroy the State first.
    externals.services.inspect = [this](State& inspected) { inspectState(*this, inspected); };
    addPresetServices(externals.services);
    addFrameDebuggerServices(externals.services);
    state->setup(externals);
    state->rdp->setGBI();
}

// Takes a display list (isHLE) or raw RDP commands; both addresses are byte offsets into rdram.
// Afterwards it may write a settings file that is waiting to be saved.
void Application::processDisplayLists(std::uint8_t* rdram, std::uint32_t dlStartAddress, std::uint32_t dlEndAddress, bool isHLE) {
    // While the debugger holds the frame nothing is interpreted, but the interrupts are still
    // raised so that a game waiting for them can go on. The SP interrupt belongs to display lists
    // only, as in the normal path below.
    if (state->debuggerInspector.paused) {
        state->raiseDPInterrupt();
        if (isHLE) {
            state->raiseSPInterrupt();
        }
    } else if (isHLE) {
        displayListProfiler.logAndRestart();
        interpreter->processDisplayLists(dlStartAddress, reinterpret_cast<const DisplayList*>(rdram + dlStartAddress));
        state->raiseSPInterrupt();
    } else {
        // Raw RDP commands; without an end address nothing is fed.
        interpreter->processRDPLists(dlStartAddress, rdram + dlStartAddress, dlEndAddress != 0 ? rdram + dlEndAddress : nullptr);
    }
    // The save is held back until presentConfigurationChanged is true. updateUserConfiguration
    // clears that flag, so newly published settings are not written before it has been set again.
    // The flag is copied under the lock and the file is written after the lock is released, so
    // disk access does not hold up the queues.
    if (userConfigSavePending) {
        bool applied = false;
        {
            std::scoped_lock lock(sharedQueueResources->configurationMutex);
            applied = sharedQueueResources->presentConfigurationChanged;
        }
        if (applied) {
            saveConfiguration();
            userConfigSavePending = false;
        }
    }
}

// Takes a snapshot of the host's VI registers and hands it to the State, so the rest of the update
// works on one set of values even if the game writes the registers meanwhile.
void Application::updateScreen() {
    appWindow->installEventFilter();
    screenUpdateProfiler.logAndRestart();
    VI vi;
    vi.status = *core.viStatusReg;
    // The masks keep only the bits each register uses. An origin of 0x80123456, for example,
    // becomes 0x123456, a plain 24-bit memory address.
    vi.origin = *core.viOriginReg & 0xFFFFFF;
    vi.width = *core.viWidthReg & 0xFFF;
    vi.intr = *core.viIntrReg & 0x3FF;
    vi.current = *core.viCurrentReg & 0x3FF;
    vi.burst = *core.viBurstReg;
    vi.vSync = *core.viVSyncReg & 0x3FF;
    vi.hSync = *core.viHSyncReg;
    vi.leap = *core.viLeapReg;
    vi.hStart = *core.viHStartReg;
    vi.vStart = *core.viVStartReg;
    vi.vBurst = *core.viVBurstReg;
    vi.xScale = *core.viXScaleReg;
    vi.yScale = *core.viYScaleReg;
    state->updateScreen(vi, false);
    // Once the first frame has been presented, the warm-up's work runs
    // beside the frames that follow (not beside the first picture's).
    if (pendingUberWarmUp != nullptr && presentQueue != nullptr && presentQueue->presentedIdValue() != 0) {
        // Dropping the pointer after the start makes this a one-time step: later updates find it
        // null and skip the block.
        pendingUberWarmUp->start();
        pendingUberWarmUp.reset();
    }
}

// Publishes a copy of userConfig to the queues. Flags and settings change under one lock, so a
// reader that takes the same mutex cannot see the new flags with the old settings. Clearing
// presentConfigurationChanged also delays a pending save in processDisplayLists.
void Application::updateUserConfiguration(bool resolutionChanged) {
    std::scoped_lock lock(sharedQueueResources->configurationMutex);
    sharedQueueResources->userConfig = userConfig;
    sharedQueueResources->configurationChanged = true;
    sharedQueueResources->resetRequested = resolutionChanged;
    sharedQueueResources->presentConfigurationChanged = false;
}

void Application::updateEnhancementConfiguration() {
    std::scoped_lock lock(sharedQueueResources->configurationMutex);
    sharedQueueResources->enhancementConfig = enhancementConfig;
}

// Rebuilds everything that depends on the sample count after the antialiasing setting has changed.
// It does nothing on devices without sample locations. The queues are drained first, because the
// shaders and targets that recorded work may use are about to be destroyed.
void Application::updateMultisampling() {
    if (!device->getCapabilities().sampleLocations) {
        return;
    }
    waitUntilIdle();

    // Queued compilations are cancelled before the shaders are cleared, so that old requests are
    // not left waiting when the cache is set up again with the new multisampling.
    rasterShaderCache->cancelQueued();
    rasterShaderCache->clearShaders();
    // The capability is passed as true because the check at the top has already returned for
    // devices without it.
    const vantil::RenderMultisampling multisampling = makeRenderMultisampling(userConfig.msaaSampleCount(), true);
    shaderLibrary->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling);
    rasterShaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(), multisampling);

    QueueSharedState& shared = *sharedQueueResources;
    {
        // Both sides rebuild: the frame records end, every target goes.
        std::scoped_lock records(shared.presentRecordMutex);
        // Anyone waiting for a record to complete is released by this and by the notification
        // below, instead of waiting for a frame whose targets are going away.
        for (PresentRecord& record : shared.presentRecords) {
            record.complete = true;
        }
    }
    shared.presentRecordCondition.notify_all();
    {
        std::scoped_lock lock(shared.configurationMutex);
        shared.resetRequested = true;
    }
    {
        std::scoped_lock lock(shared.targetMutex);
        // The old targets have the old sample count, so they are all destroyed before the manager
        // takes the new one, under the same lock.
        shared.renderTargetManager.destroyAll();
        shared.renderTargetManager.setMultisampling(multisampling);
    }
    // A recorder from another factory may be of a different type, or there may be none; the cast
    // then gives null and the step is skipped.
    if (auto* recorder = dynamic_cast<GPUWorkloadRecorder*>(workloadRecorder.get())) {
        recorder->releaseMultisampleResources();
    }
    state->updateMultisampling();
    // Does not return until the uber shader's pipelines for the new sample count have been
    // created.
    if (RasterShaderUber* uber = rasterShaderCache->getUber()) {
        uber->waitForPipelineCreation();
    }
}

// Returns at once if setup() has not yet made the State and both queues. Otherwise it waits for
// the last ids the State gave out, first the workload and then the present, and after that for
// both queues to become idle.
void Application::waitUntilIdle() {
    if (state == nullptr || workloadQueue == nullptr || presentQueue == nullptr) {
        return;
    }
    workloadQueue->waitForWorkloadId(state->workloadId);
    presentQueue->waitForPresentId(state->presentId);
    workloadQueue->waitForIdle();
    presentQueue->waitForIdle();
}

void Application::setFullScreen(bool fullScreen) {
    appWindow->setFullScreen(fullScreen);
}

// Index 0 toggles the overlay, 2 the skipping of framebuffers and 3 the texture replacements; any
// other index is ignored. Only the overlay depends on developer mode here.
void Application::toggleDebugFlag(std::uint32_t flag) {
    switch (flag) {
    case 0:
        if (!userConfig.developerMode) {
            std::printf("Inspector is not available: developer mode is not enabled in the configuration.\n");
            std::fflush(stdout);
            return;
        }
        toggleInspector();
        return;
    case 2:
        toggleSkipFramebuffers();
        return;
    case 3:
        if (textureCache != nullptr) {
            textureCache->textureMap.replacementsEnabled = !textureCache->textureMap.replacementsEnabled;
        }
        return;
    default:
        return;
    }
}

bool Application::wantsWindowMessages() {
    return userConfig.developerMode;
}

// Claims all four keys. Index 1 (F2) triggers nothing but still returns true, so the caller treats
// the event as handled.
bool Application::handleDebugKey(std::uint32_t index) {
    if (index != 1) {
        toggleDebugFlag(index);
    }
    return true;
}

bool Application::handleSdlEvent(SDL_Event* event) {
    // The overlay first: what it claims goes no further.
    if (event != nullptr && presentQueue != nullptr) {
        // The lock keeps the overlay from being destroyed during the call. It is released at the
        // end of this block, before handleDebugKey can reach toggleInspector, which locks the same
        // mutex. With the overlay closed the cast gives null and the event goes on to the key
        // check.
        std::scoped_lock lock(presentQueue->inspectorSlot.mutex);
        if (auto* overlay = dynamic_cast<Inspector*>(presentQueue->inspectorSlot.inspector.get());
            overlay != nullptr && overlay->handleSdlEvent(*event)) {
            return true;
        }
    }
    if (event == nullptr || event->type != sdlKeyDown) {
        return false;
    }
    const std::int32_t scancode = event->key.keysym.scancode;
    if (scancode < scancodeF1 || scancode > scancodeF4) {
        return false;
    }
    // F3 has scancode 60, so 60 - 58 gives index 2 and toggles the skipping of framebuffers.
    return handleDebugKey(static_cast<std::uint32_t>(scancode - scancodeF1));
}

// The same mapping for native key messages: virtual key 0x73 minus 0x70 gives index 3, the texture
// replacements. Unlike handleSdlEvent it does not offer the message to the overlay.
bool Application::handleWindowMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t) {
    if (message != windowKeyDown || wParam < virtualKeyF1 || wParam > virtualKeyF4) {
        return false;
    }
    return handleDebugKey(static_cast<std::uint32_t>(wParam - virtualKeyF1));
}

// The orderly shutdown. The wait must come first because it reads the last ids from the State,
// which is destroyed next. The shutdown hook runs once no queue is working any more, but before
// the device it may refer to is released. The window and the interpreter stay until the
// destructor.
void Application::end() {
    // Let both threads finish what the State handed them, so that neither
    // waits on the other's queue while it is destroyed.
    waitUntilIdle();
    state.reset();
    stopQueues();
    if (const RendererShutdownHook shutdownHook = getShutdownHook()) {
        shutdownHook();
    }
    releaseDevice();
    if (fileDialogsStarted) {
        FileDialog::finish();
        fileDialogsStarted = false;
    }
}

void Application::stopQueues() {
    // Each thread may be waiting on the other queue (an entry on its
    // workload, a workload on its present), so both queues stop and join
    // before either is destroyed: a queue destroyed first would leave the
    // other thread calling into freed memory.
    if (workloadQueue != nullptr) {
        workloadQueue->stop();
    }
    if (presentQueue != nullptr) {
        presentQueue->stop();
    }
    workloadQueue.reset();
    // The recorder is freed only after the queue that points to it, and the presenter below
    // follows the present queue for the same reason.
    workloadRecorder.reset();
    presentQueue.reset();
    entryPresenter.reset();
}

// Frees users before what they use: the shared state with its render targets and the two caches go
// before the workers and the shader library, and the device and interface come last. The queues
// must have been stopped already, since their threads use these objects.
void Application::releaseDevice() {
    for (auto& uploader : bufferUploaders) {
        uploader.reset();
    }
    pendingUberWarmUp.reset();
    sharedQueueResources.reset();
    rasterShaderCache.reset();
    textureCache.reset();
    framebufferGraphicsWorker.reset();
    textureDirectWorker.reset();
    textureCopyWorker.reset();
    // Was created from the present worker's command queue, so it goes before that worker.
    swapChain.reset();
    workloadGraphicsWorker.reset();
    presentGraphicsWorker.reset();
    shaderLibrary.reset();
    device.reset();
    renderInterface.reset();
}

} // namespace Ostrel

namespace Ostrel {

// Opens the overlay or closes the open one. The slot's mutex is held throughout, including while
// the factory runs, so another thread that takes it sees either a complete overlay or none.
void Application::toggleInspector() {
    if (presentQueue == nullptr) {
        return;
    }
    InspectorSlot& slot = presentQueue->inspectorSlot;
    std::scoped_lock lock(slot.mutex);
    if (slot.inspector != nullptr) {
        slot.inspector.reset();
        return;
    }
    if (services.makeInspector) {
        slot.inspector = services.makeInspector(*this);
        inspectorOpened = slot.inspector != nullptr;
    }
}

// Flips the flag atomically. If another thread changes it between the load and the exchange, the
// exchange fails and reloads `value`, and the loop then inverts that newer state. If false was
// read but the flag has become true, the next attempt stores false.
void Application::toggleSkipFramebuffers() {
    if (presentQueue == nullptr) {
        return;
    }
    std::atomic<bool>& flag = presentQueue->skipFramebuffers;
    bool value = flag.load();
    while (!flag.compare_exchange_weak(value, !value)) {
    }
}

} // namespace Ostrel
