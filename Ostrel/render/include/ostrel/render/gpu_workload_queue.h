#pragma once
// The workload ring with its thread, "Ostrel Workload": the graphics thread
// fills and publishes Workload slots, the workload thread applies the
// configuration, decides how many frames the workload yields (one, or more
// when the presentation rate is above the game's) and has each recorded.
// A generated frame that would not fit in the rest of the game's frame period
// is skipped; that time is read on nucleon's time source, so tests decide
// how long a frame takes.
//
// Recording a frame on the GPU, making the targets of generated frames and
// dropping every target on a reset go through a WorkloadRecorder, so the
// ring, the schedule and the hand-shakes with the present thread run
// without a device in tests.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "ostrel/interpreter/framebuffer_pair.h"
#include "ostrel/interpreter/present_queue.h"
#include "ostrel/interpreter/profiling_timer.h"
#include "ostrel/interpreter/render_targets.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/interpreter/workload_queue.h"
#include "ostrel/render/hand_over_ring.h"
#include "ostrel/render/interpolation_scene.h"
#include "ostrel/render/queue_shared_state.h"

namespace Ostrel {

// What applyConfiguration derives for one workload.
struct WorkloadParameters {
    std::array<float, 2> resolutionScale = {1.0f, 1.0f};
    std::uint32_t downsampleMultiplier = 1;
    float nativeAspect = 1.0f;
    float targetAspect = 1.0f;
    float aspectScale = 1.0f;
    float extendedAspectWeight = 1.0f;
    std::uint32_t targetRate = 0;
    bool postBlendNoise = false;
    bool postBlendNoiseNegative = false;
};

// The parameters of a workload whose VI shows `resolution`, from the shared
// configuration and swap-chain size (the caller holds configurationMutex).
WorkloadParameters deriveWorkloadParameters(const QueueSharedState& shared, VIResolution resolution);

// How many frames each workload yields and their interpolation weights.
// With a target rate T above the game rate G, a workload yields about T / G
// frames: an accumulator grows by T per workload and a consumed counter by G
// per frame made or skipped, so the remainders carry over to the next
// workload. Both restart when G or T change, and for a workload without
// generation while T is set.
class FrameSchedule {
public:
    struct Plan {
        std::uint32_t frames = 1;
        bool generation = false;
        double secondsPerFrame = 1.0 / 30.0; // of the frames this workload makes
    };
    struct Weights {
        float previous = 0.0f; // prevFrameWeight
        float current = 1.0f;  // curFrameWeight
        friend bool operator==(const Weights&, const Weights&) = default;
    };

    // `generationAllowed`: the game has a steady rate, the workload is no
    // re-run, a displayed pair was selected (the rates are checked here).
    Plan begin(std::uint32_t gameRate, std::uint32_t targetRate, bool generationAllowed);
    // The weights of the next generated frame; consumed advances by G.
    Weights nextGenerated();
    // A frame not made (skipped, or cut short by a newer workload).
    void skipFrame() { consumed += gameRate; }
    // The present thread fell behind: the next workload with two or more
    // frames makes one fewer.
    void setSkipOne() { skipOne = true; }

    std::uint64_t accumulatorValue() const { return accumulator; }
    std::uint64_t consumedValue() const { return consumed; }

private:
    void restart(std::uint32_t g, std::uint32_t t);

    std::uint64_t accumulator = 0;
    std::uint64_t consumed = 0;
    std::uint32_t gameRate = 0;
    std::uint32_t targetRate = 0;
    std::uint32_t restartGameRate = 0;
    std::uint32_t restartTargetRate = 0;
    bool restarted = false;
    bool skipOne = false;
};

// One frame the workload thread asks to be recorded.
struct WorkloadFrame {
    std::uint32_t slotIndex = 0;
    const WorkloadParameters* parameters = nullptr;
    FrameSchedule::Weights weights;
    double secondsPerFrame = 1.0 / 30.0;
    std::optional<RenderTargetKey> selectedKey; // the displayed pair's colour image
    std::optional<std::uint32_t> selectedPairIndex;
    // The interpolation target the frame goes into (1-based), or 0 for the
    // framebuffers' own targets.
    std::uint32_t targetIndex = 0;
    // Held while the recorder records and submits (the idle thread only
    // try-locks it).
    std::mutex* gpuMutex = nullptr;
    // The interpolation scenes (none: the workload is drawn as recorded and
    // no buffer family runs), the queue's slots they index, and what
    // matching the current scene against the previous one found.
    const InterpolationScene* currentScene = nullptr;
    const InterpolationScene* previousScene = nullptr;
    std::span<Workload* const> workloads;
    InterpolationMatchResult matched;
};

// The GPU side of the workload thread.
class WorkloadRecorder {
public:
    virtual ~WorkloadRecorder() = default;
    virtual void recordFrame(Workload& workload, const WorkloadFrame& frame) = 0;
    // Appends interpolation targets for `key` until there are `count`
    // (called with the shared targetMutex held).
    virtual void growInterpolationTargets(QueueSharedState& shared, std::uint32_t count, const RenderTargetKey& key) = 0;
    // Drops every render target, framebuffer object, tile copy and
    // interpolation target (called with the shared targetMutex held).
    virtual void resetTargets(QueueSharedState& shared) = 0;
    // One small dispatch that keeps the GPU awake, when idle work is on.
    virtual void recordIdleWork() {}
    // Pairs `current` with `previous` (InterpolationScene::match); the GPU
    // recorder hands the vertex deltas to the application's second uploader,
    // this one uploads nothing.
    virtual InterpolationMatchResult matchScenes(
        InterpolationScene& current, const InterpolationScene* previous, std::span<Workload* const> workloads) {
        return current.match(nullptr, workloads, previous, nullptr);
    }
};

class GPUWorkloadQueue final : public WorkloadQueue {
public:
    struct References {
        QueueSharedState* shared = nullptr;
        PresentQueue* presentQueue = nullptr; // none: nothing to wait for
        WorkloadRecorder* recorder = nullptr;
        // The State's interpolation test of a pair: only pairs that pass are
        // listed as displayed. Unset: every pair passes.
        std::function<bool(const FramebufferPair&)> pairInterpolates;
    };

    explicit GPUWorkloadQueue(PooledTextureSetFactory texturePoolSets = {});
    // Stops (below), then destroys the slots (slot 3 first).
    ~GPUWorkloadQueue() override;
    GPUWorkloadQueue(const GPUWorkloadQueue&) = delete;
    GPUWorkloadQueue& operator=(const GPUWorkloadQueue&) = delete;

    // Starts the workload thread, then the idle thread.
    void setup(const References& references);
    // Ends the threads' waits, joins the workload thread, then the idle
    // thread, and ends every wait on this queue's workload id; later calls do
    // nothing. The present thread may be waiting on this queue (or about to)
    // until its own queue stops, so the owner stops both queues before it
    // destroys either.
    void stop();

    Workload& slot(std::uint32_t index) override { return *slots[index & 3]; }
    std::uint32_t writeSlotIndex() const override;
    std::uint32_t currentSlot() const override;
    void advanceWriteCursor() override;
    void commit() override;
    void waitForIdle() override;
    void waitForWorkloadId(std::uint64_t id) override;

    std::uint64_t processedWorkloadId() const;
    std::uint32_t freeCursorValue() const;
    // Whether the idle thread keeps the GPU busy (follows the setting from
    // the first workload on).
    bool idleActiveValue() const;

    // The per-workload configuration step (public for its callers' tests).
    // `newPresent`: the workload belongs to another present than the last
    // one (which record a reset waits for).
    WorkloadParameters applyConfiguration(VIResolution resolution, bool newPresent = true);

private:
    void workloadLoop();
    void idleLoop();
    void processSlot(std::uint32_t index);
    std::optional<std::uint32_t> selectDisplayedPair(const Workload& workload, RenderTargetKey& key);
    // Makes the other scene current (unless a re-run repeats the current
    // one) and rebuilds it over the slot.
    void rotateScenes(std::uint32_t index, const Workload& workload);

    References refs;
    std::array<std::unique_ptr<Workload>, slotCount> slots;
    std::array<Workload*, slotCount> slotPointers = {};
    // The current and the previous interpolation scene (workload thread only).
    std::array<InterpolationScene, 2> scenes;
    std::uint32_t currentScene = 0;

    HandOverRing ring {3};
    ReachedId processedId;

    mutable std::mutex idleMutex;
    std::condition_variable idleCondition;
    bool idleActive = false;

    std::mutex workingMutex;
    std::mutex gpuMutex;
    FrameSchedule schedule;
    ProfilingTimer matchingTimer {120};
    std::uint64_t lastPresentId = 0;
    // The workload being processed took a copied-in user configuration
    // (workload thread only).
    bool configurationApplied = false;
    // Cleared before the ring, idle and record waits are woken.
    std::atomic<bool> running = false;
    std::thread workloadThread;
    std::thread idleThread;
    bool stopped = false; // stop() ran (owner thread only)
};

} // namespace Ostrel
