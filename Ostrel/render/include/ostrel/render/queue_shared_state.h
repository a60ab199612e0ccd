#pragma once
// What the workload thread, the present thread and the application exchange
// besides the queued workloads and presents: the configuration and
// swap-chain size, the GPU side's framebuffer and render-target managers,
// the framebuffers the last workload drew, the targets of generated frames
// and the two frame-generation handshake records.
//
// No operations: the threads lock the mutexes directly. Each mutex guards
// only the fields listed above it. Lock order: configurationMutex (released
// before any wait) → targetMutex → presentRecordMutex; renderMutex before
// the workload queue's GPU mutex. Nobody waits on presentRecordCondition
// while holding configurationMutex or renderMutex.
//
// Configuration hand-off: the application and the inspector copy a user
// configuration in under configurationMutex, set configurationChanged, set
// resetRequested to their reset request and clear
// presentConfigurationChanged; the workload thread reads and clears the
// flags at the start of each workload and, after it, moves
// configurationChanged (as it read it) into presentConfigurationChanged,
// unless another configuration was copied in meanwhile (the next workload
// takes that one). The application saves the user configuration only once
// it sees that flag, so a configuration is saved only after a workload ran
// with it.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "ostrel/memory/framebuffer_manager.h"
#include "ostrel/render/gpu_render_targets.h"
#include "ostrel/settings/emulator_configuration.h"
#include "ostrel/settings/user_configuration.h"

namespace Ostrel {

// One frame-generation record: the workload thread plans `total` frames,
// raises `produced` after each generated frame and sets `complete` when it
// stops early; the present thread raises `consumed`.
struct PresentRecord {
    std::uint32_t consumed = 0;
    std::uint32_t produced = 0;
    std::uint32_t total = 0;
    bool complete = false;
};

// FNV-1a over the four bytes of an RDRAM address.
struct AddressHash {
    std::size_t operator()(std::uint32_t address) const {
        std::uint32_t hash = 2166136261u;
        for (int i = 0; i < 4; i++) {
            hash = (hash ^ ((address >> (8 * i)) & 0xFF)) * 16777619u;
        }
        return hash;
    }
};

struct QueueSharedState {
    std::uint32_t swapChainWidth = 0;
    std::uint32_t swapChainHeight = 0;
    std::uint32_t displayRefreshRate = 0;
    std::array<float, 2> resolutionScale = {1.0f, 1.0f}; // written by the workload thread
    std::uint32_t targetRate = 0;                        // frames per second; 0: the frames follow the game
    UserConfiguration userConfig;
    EnhancementConfiguration enhancementConfig;
    EmulatorConfiguration emulatorConfig;
    bool sizeChanged = false;                 // consumed by the workload thread like resetRequested
    bool hardwareResolve = true;              // multisampled targets may use the GPU's resolve
    bool configurationChanged = true;         // a copied-in user configuration awaits the workload thread
    bool resetRequested = false;              // every render target and framebuffer object is to be rebuilt
    bool presentConfigurationChanged = false; // the workload thread applied the last user configuration
    std::mutex configurationMutex;

    // Used by both threads, which serialise their use (renderMutex).
    FramebufferManager framebufferManager;
    GPURenderTargetManager renderTargetManager;

    std::uint32_t workloadGameRate = 0;
    // Colour addresses of the last workload's pairs with a drawn area, last
    // pair first, each once.
    std::vector<std::uint32_t> displayedAddresses;
    std::unordered_set<std::uint32_t, AddressHash> displayedAddressSet;
    // One target per generated frame; grows, never shrinks, except on a reset.
    std::vector<std::unique_ptr<GPURenderTarget>> interpolationTargets;
    std::mutex targetMutex; // the three fields above and the destruction of render targets

    std::array<PresentRecord, 2> presentRecords;
    std::uint32_t presentRecordIndex = 0; // 0 or 1
    std::mutex presentRecordMutex;
    std::condition_variable presentRecordCondition; // broadcast after every change of a record

    // Held by the workload thread for the whole recording of a workload, and
    // by the present thread while it presents a target not marked displayed.
    std::mutex renderMutex;
};

} // namespace Ostrel
