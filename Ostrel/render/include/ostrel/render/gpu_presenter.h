#pragma once
// The present thread's GPU side: draws each present entry into the swap
// chain and presents it.
//
// For an entry it chooses the framebuffer to show (the one the VI points at,
// or with SkipBuffering the latest drawn one that matches a recent VI
// configuration), takes its render target (or, with no framebuffer at that
// address, the VI image uploaded from RDRAM into a target of its own),
// and presents one frame, or, when the workload thread generates in-between
// frames for the shown framebuffer, each of them as it is produced, paced to
// the target rate. Every frame: acquire an image, clear it black, draw the
// source with the VI renderer fitted into the window, let the UI's frame
// hook and the inspector draw over it, submit, wait, present.
//
// The swap chain follows window resizes and failed presents at the next
// entry, and the shared display refresh rate follows the window's display.
//
// Later work behind seams: the framebuffer operations of an entry and the
// upload of the RDRAM image (std::function members; unset, the operations
// are not recorded and the RDRAM image shows black).
//
// Threads: constructed and destroyed by the application; every other call
// from the present thread (GPUPresentQueue).

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ostrel/interpreter/profiling_timer.h"
#include "ostrel/interpreter/vi.h"
#include "ostrel/memory/framebuffer_manager.h"
#include "ostrel/render/descriptor_sets.h"
#include "ostrel/render/gpu_present_queue.h"
#include "ostrel/render/gpu_render_targets.h"
#include "ostrel/render/present_window.h"
#include "ostrel/render/queue_shared_state.h"
#include "ostrel/render/render_workers.h"
#include "ostrel/render/shader_library.h"
#include "vantil/render_interface.h"

namespace Ostrel {

// The steady-clock time (nucleon's time source) to wait for before the next
// present: only with a last present, a target rate and that rate above the
// game's; one target-rate period after the last present.
std::optional<std::uint64_t> pacingDeadline(std::uint64_t lastPresentNs, std::uint32_t targetRate, std::uint32_t gameRate);

// The refresh rate to store: the lower of the swap chain's and the window's,
// where 0 means unknown (no limit) for either.
std::uint32_t combinedRefreshRate(std::uint32_t swapChainRate, std::uint32_t windowRate);

// The framebuffer an entry shows. `vi` framebuffer (s) and override (p, s
// when there is none) both exist. Walks `displayedAddresses` (the last
// workload's drawn colour images, last first), clearing each listed
// framebuffer's presented mark until one is chosen: p, or with
// `skipBuffering` one whose address, width and pixel size equal a VI history
// record's while `vi`'s geometry matches that record's. The chosen one is
// marked and shown; when none is, p is shown unmarked.
struct PresentSource {
    Framebuffer* shown = nullptr;
    bool marked = false; // the workload thread may generate frames for it
};
PresentSource choosePresentSource(FramebufferManager& manager, const std::vector<std::uint32_t>& displayedAddresses,
    const VIHistory& history, const VI& vi, bool skipBuffering, Framebuffer* shown);

// Draws a texture into the bound swap-chain framebuffer: pipeline and
// sampler set by the filtering, fitted and centred (fitVideoInterface), the
// VI resolution at the scale over the downsample factor and the texture's
// size as push constants, the VI's gamma, one full-screen triangle.
class VIRenderer {
public:
    struct Source {
        vantil::RenderTexture* texture = nullptr; // in the shader-read layout
        std::uint32_t width = 0;                  // its size
        std::uint32_t height = 0;
        std::array<float, 2> resolutionScale = {1.0f, 1.0f};
        std::uint32_t downsample = 1;
    };

    void render(vantil::RenderCommandList* commandList, vantil::RenderDevice* device, const ShaderLibrary& library, const Source& source,
        const VI& vi, UserConfiguration::Filtering filtering, bool removeBlackBorders, std::uint32_t windowWidth,
        std::uint32_t windowHeight);

private:
    std::unique_ptr<VideoInterfaceDescriptorSet> set;
    const SamplerSet* setSamplers = nullptr; // the set `set` was made for
};

class GPUEntryPresenter final : public EntryPresenter {
public:
    struct References {
        vantil::RenderDevice* device = nullptr;
        vantil::RenderSwapChain* swapChain = nullptr;
        GPURenderWorker* worker = nullptr; // "Present Graphics", on the swap chain's queue
        QueueSharedState* shared = nullptr;
        ShaderLibrary* shaderLibrary = nullptr;
        PresentWindow* window = nullptr; // none: the refresh rate is the swap chain's alone
        InspectorSlot* inspector = nullptr;
        // The present queue's pool of the entries' RAM-upload textures and
        // the mutex it is used under.
        TexturePool* operationsPool = nullptr;
        std::mutex* operationsMutex = nullptr;
        // The queue's debug switch: ignore framebuffers, always show the
        // RDRAM image (none: off).
        const std::atomic<bool>* skipFramebuffers = nullptr;
        // The device can wait for presentation and the setting asks for it.
        bool presentWait = false;
    };
    // Records an entry's framebuffer operations (RAM uploads) on the worker.
    using RecordOperations = std::function<void(
        RenderWorker* worker, std::vector<FramebufferOperation>& operations, TexturePool& pool, std::array<float, 2> resolutionScale)>;
    // Uploads the entry's RDRAM copy of the VI image into `target` (already
    // sized and cleared) on the worker.
    using UploadRDRAMImage =
        std::function<void(RenderWorker* worker, const PresentEntry& entry, Framebuffer& framebuffer, GPURenderTarget& target)>;

    explicit GPUEntryPresenter(const References& references);
    // Drains the worker, then releases the GPU objects.
    ~GPUEntryPresenter() override;
    GPUEntryPresenter(const GPUEntryPresenter&) = delete;
    GPUEntryPresenter& operator=(const GPUEntryPresenter&) = delete;

    void threadStarted() override;
    void updateSwapChain() override;
    bool swapChainEmpty() override;
    void presentEntry(PresentEntry& entry, PresentProgress& progress) override;
    void threadStopping() override;

    const VIHistory& viHistory() const { return history; }
    bool swapChainValidValue() const { return swapChainValid; }

    RecordOperations recordOperations;
    UploadRDRAMImage uploadRDRAMImage;
    ProfilingTimer presentTimer {120};

private:
    struct Chosen {
        GPURenderTarget* target = nullptr; // null: only the black clear
        std::uint32_t frames = 1;
        std::unique_lock<std::mutex> renderLock; // held until the first frame is done
    };
    Chosen chooseSource(PresentEntry& entry, EnhancementConfiguration::PresentationMode mode, std::uint32_t recordTotal);
    void uploadRDRAM(PresentEntry& entry, Chosen& chosen);
    void createSwapChainObjects();
    void drainWorker();
    void storeRefreshRate(std::uint32_t windowRate);
    // Records, submits and waits for one frame into the acquired swap-chain
    // image: black, the source (if any), the UI hook, the inspector.
    void drawFrame(std::uint32_t imageIndex, GPURenderTarget* source, const PresentEntry& entry,
        UserConfiguration::Filtering filtering, bool removeBlackBorders);

    References refs;
    VIHistory history;
    VIRenderer viRenderer;
    Framebuffer ownFramebuffer;
    std::unique_ptr<GPURenderTarget> ownTarget;
    std::unique_ptr<vantil::RenderCommandSemaphore> acquireSemaphore;
    std::vector<std::unique_ptr<vantil::RenderCommandSemaphore>> releaseSemaphores;
    std::vector<std::unique_ptr<vantil::RenderFramebuffer>> swapChainFramebuffers;
    bool displayTiming = false;
    bool swapChainValid = true;
    std::uint32_t swapChainRate = 0; // 0: unlimited until read
    std::uint64_t lastPresentTime = 0;
};

} // namespace Ostrel
