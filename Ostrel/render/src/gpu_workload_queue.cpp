/*
 * Takes workloads from a ring of slots on a thread of its own and turns each into one or more
 * recorded frames. For a workload it applies the configuration, matches the scene with the
 * previous one, asks FrameSchedule how many frames to make and hands them to the recorder. Two
 * present records, used in turn under presentRecordMutex, tell the present thread how many frames
 * exist and tell this side how many were shown, so a target is not reused too early. A second
 * thread does idle work when the GPU mutex is free. setup() has to come before any workload is
 * processed, and stop() wakes and joins both threads.
 */
#include "ostrel/render/gpu_workload_queue.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "nucleon/time_source.h"
#include "ostrel/render/render_workers.h"

namespace Ostrel {

namespace {

// The frame budget is measured on the program's clock (nucleon's time
// source), so tests decide how long a frame takes.
std::uint64_t nowNs() {
    return nucleon::time_source().now_ns();
}

std::uint64_t microsecondsSince(std::uint64_t startNs) {
    return (nowNs() - startNs) / 1000;
}

float clamp01(double value) { return static_cast<float>(std::clamp(value, 0.0, 1.0)); }

} // namespace

// Reads shared state without locking; applyConfiguration calls it with configurationMutex held. A
// height of zero falls back to 4:3 instead of dividing by it. For 320x240 shown at 16:9 the native
// aspect is 1.333, the target 1.778 and the scale between them 1.333.
WorkloadParameters deriveWorkloadParameters(const QueueSharedState& shared, VIResolution resolution) {
    const UserConfiguration& config = shared.userConfig;
    const FrameParameters frame = config.deriveFrameParameters(resolution.width, resolution.height, shared.swapChainWidth,
                                                               shared.swapChainHeight, shared.displayRefreshRate);
    WorkloadParameters params;
    params.nativeAspect = resolution.height == 0 ? 4.0f / 3.0f : static_cast<float>(resolution.width) / static_cast<float>(resolution.height);
    params.targetAspect = static_cast<float>(frame.aspectRatio);
    params.aspectScale = params.targetAspect / params.nativeAspect;
    params.extendedAspectWeight = static_cast<float>(frame.extendedShare);
    params.resolutionScale = {static_cast<float>(frame.scaleX), static_cast<float>(frame.scaleY)};
    params.downsampleMultiplier = static_cast<std::uint32_t>(std::max(frame.downsampleMultiplier, 1));
    params.targetRate = frame.presentationRate;
    params.postBlendNoise = shared.emulatorConfig.postBlendNoise;
    params.postBlendNoiseNegative = shared.emulatorConfig.postBlendNoiseNegative;
    return params;
}

void FrameSchedule::restart(std::uint32_t g, std::uint32_t t) {
    accumulator = 0;
    consumed = 0;
    restartGameRate = g;
    restartTargetRate = t;
    restarted = true;
}

// Decides how many frames a workload gets. Each call adds t to the accumulator and each frame uses
// up g, so the remainder carries over: at g = 24 and t = 60 the first call has 60 and gives 2
// frames, leaving 12; the next has 72 and gives 3.
FrameSchedule::Plan FrameSchedule::begin(std::uint32_t g, std::uint32_t t, bool generationAllowed) {
    gameRate = g;
    targetRate = t;
    Plan plan;
    plan.generation = t != 0 && g != 0 && t > g && generationAllowed;
    // Changed rates, or a workload without generation, start the count afresh, since a remainder
    // counted in other rates would have no meaning here.
    if (!restarted || g != restartGameRate || t != restartTargetRate || (!plan.generation && t != 0)) {
        restart(g, t);
    }
    if (!plan.generation) {
        plan.frames = 1;
        // Without generation the single frame lasts a whole game frame; an unknown rate of 0 is
        // taken as 30 per second.
        plan.secondsPerFrame = g == 0 ? 1.0 / 30.0 : 1.0 / g;
        return plan;
    }
    accumulator += t;
    // Limiting consumed to the accumulator keeps the unsigned subtraction from wrapping to a huge
    // frame count.
    plan.frames = static_cast<std::uint32_t>((accumulator - std::min(consumed, accumulator)) / g);
    plan.secondsPerFrame = 1.0 / t;
    // Pays back a wait reported through setSkipOne(). The dropped frame's share is still consumed,
    // so later frames keep their place in time. The request stays pending until a plan has two or
    // more frames, so a workload is never left with none.
    if (plan.frames >= 2 && skipOne) {
        plan.frames--;
        consumed += g;
        skipOne = false;
    }
    return plan;
}

// Gives the start and end of the next frame's step between two game frames. At g = 20 and t = 60
// the three frames get 0 to 1/3, 1/3 to 2/3 and 2/3 to 1. Doubles let the difference go below
// zero: at 24 and 60 the second workload's first frame starts at -0.2, which is clamped to 0.
FrameSchedule::Weights FrameSchedule::nextGenerated() {
    const double c = static_cast<double>(consumed);
    const double a = static_cast<double>(accumulator);
    const double t = static_cast<double>(targetRate);
    Weights weights;
    weights.previous = clamp01((c + t - a) / t);
    weights.current = clamp01((c + gameRate + t - a) / t);
    consumed += gameRate;
    return weights;
}

GPUWorkloadQueue::GPUWorkloadQueue(PooledTextureSetFactory texturePoolSets) {
    for (std::size_t i = 0; i < slots.size(); i++) {
        slots[i] = std::make_unique<Workload>(texturePoolSets);
        slots[i]->reset();
        slotPointers[i] = slots[i].get();
    }
}

// The threads have to be gone before the slots are freed, because they work on them through plain
// references.
GPUWorkloadQueue::~GPUWorkloadQueue() {
    stop();
    for (std::size_t i = slots.size(); i-- > 0;) {
        slots[i].reset();
    }
}

// Only the first call acts, so an explicit stop() followed by the destructor is fine. The flag is
// cleared first, then every place where the threads may sleep is woken, and only then are they
// joined.
void GPUWorkloadQueue::stop() {
    if (std::exchange(stopped, true)) {
        return;
    }
    running = false;
    ring.stop();
    {
        // Taken and released with nothing inside: the idle thread is then either asleep already,
        // and gets the notification, or has yet to test `running` and sees it false. Without this
        // the wake-up could fall between its test and its sleep.
        std::scoped_lock lock(idleMutex);
    }
    idleCondition.notify_all();
    // Null when setup() was never called.
    if (refs.shared != nullptr) {
        // A workload thread waiting for the present thread's records.
        std::scoped_lock lock(refs.shared->presentRecordMutex);
        refs.shared->presentRecordCondition.notify_all();
    }
    if (workloadThread.joinable()) {
        workloadThread.join();
    }
    if (idleThread.joinable()) {
        idleThread.join();
    }
    processedId.stop();
}

// The ring and the id counter start before the threads, as workloadLoop takes from the ring at
// once.
void GPUWorkloadQueue::setup(const References& references) {
    refs = references;
    running = true;
    ring.start();
    processedId.start();
    try {
        workloadThread = std::thread([this] { workloadLoop(); });
        idleThread = std::thread([this] { idleLoop(); });
    } catch (const std::system_error&) {
        running = false;
        ring.stop();
        processedId.stop();
        idleCondition.notify_all();
        throw;
    }
}

std::uint32_t GPUWorkloadQueue::writeSlotIndex() const { return ring.writeIndex(); }

std::uint32_t GPUWorkloadQueue::currentSlot() const { return ring.currentSlot(); }

// The producer waits on the ring's condition instead of polling; the
// workload thread broadcasts it whenever it frees a slot.
void GPUWorkloadQueue::advanceWriteCursor() { ring.publish(); }

void GPUWorkloadQueue::commit() { ring.commit(); }

// workloadLoop holds workingMutex for the whole of a workload, so getting it means the one in
// progress is done. Workloads still queued in the ring are not waited for.
void GPUWorkloadQueue::waitForIdle() {
    std::scoped_lock lock(workingMutex);
}

void GPUWorkloadQueue::waitForWorkloadId(std::uint64_t id) { processedId.waitFor(id); }

std::uint64_t GPUWorkloadQueue::processedWorkloadId() const { return processedId.get(); }

std::uint32_t GPUWorkloadQueue::freeCursorValue() const { return ring.freeIndex(); }

bool GPUWorkloadQueue::idleActiveValue() const {
    std::scoped_lock lock(idleMutex);
    return idleActive;
}

// Takes over the shared configuration for one workload and carries out a pending target reset.
// Must run before openPresentRecord, because the wait below relies on presentRecordIndex still
// naming the last workload's record.
WorkloadParameters GPUWorkloadQueue::applyConfiguration(VIResolution resolution, bool newPresent) {
    QueueSharedState& shared = *refs.shared;
    std::unique_lock config(shared.configurationMutex);
    // The request is read and cleared in one step under the mutex, so a size change arriving later
    // is kept for the next workload.
    const bool sizeChanged = std::exchange(shared.sizeChanged, false);
    WorkloadParameters params = deriveWorkloadParameters(shared, resolution);
    shared.resolutionScale = params.resolutionScale;
    shared.targetRate = params.targetRate;
    const bool reset = sizeChanged || shared.resetRequested;
    // Taken now: a configuration copied in while this workload runs waits
    // for the next one.
    const bool changed = std::exchange(shared.configurationChanged, false);
    configurationApplied = changed;
    const bool idleWork = shared.userConfig.idleWorkActive;
    // Released before the wait for the present thread, which may be long and would hold up
    // everyone who needs the configuration.
    config.unlock();

    if (reset) {
        {
            // The reset destroys the targets the present thread shows
            // generated frames from: wait until it has shown every frame of
            // the record it may be on. After a new present that is the
            // current record. Within one present (no screen update since the
            // last workload) the current record's entry is not queued yet and
            // will wait for this very workload, so waiting for that record
            // would never end; the present thread may instead still be on
            // the previous record.
            std::unique_lock records(shared.presentRecordMutex);
            // Testing `running` lets stop() end this wait even if the present thread shows nothing
            // more.
            shared.presentRecordCondition.wait(records, [&] {
                const PresentRecord& record = shared.presentRecords[shared.presentRecordIndex ^ (newPresent ? 0u : 1u)];
                return record.consumed >= record.produced || !running;
            });
        }
        {
            std::scoped_lock targets(shared.targetMutex);
            if (refs.recorder != nullptr) {
                refs.recorder->resetTargets(shared);
            }
            shared.interpolationTargets.clear();
        }
        // Not nested in targetMutex: the configuration mutex comes first.
        std::scoped_lock again(shared.configurationMutex);
        // Cleared only after the targets have been reset, so the flag stays up while old targets
        // still exist.
        shared.resetRequested = false;
    }
    if (changed) {
        {
            std::scoped_lock lock(idleMutex);
            idleActive = idleWork;
        }
        idleCondition.notify_all();
    }
    return params;
}

// Walks the pairs from last to first, so the last drawing to each color address speaks for that
// address. The first one found whose framebuffer was presented is selected. `key` is written only
// then, so callers must not use it when the result is empty.
std::optional<std::uint32_t> GPUWorkloadQueue::selectDisplayedPair(const Workload& workload, RenderTargetKey& key) {
    QueueSharedState& shared = *refs.shared;
    std::scoped_lock targets(shared.targetMutex);
    shared.displayedAddresses.clear();
    shared.displayedAddressSet.clear();
    std::optional<std::uint32_t> selected;
    for (std::uint32_t i = workload.fbPairCount; i-- > 0;) {
        const FramebufferPair& pair = workload.fbPairs[i];
        if (pair.drawColorArea.isNull() || pair.drawColorArea.isEmpty() || shared.displayedAddressSet.contains(pair.colorAddress)) {
            continue;
        }
        // Noted before the interpolation test: if the last drawing to an address does not
        // interpolate, an earlier pair with the same address must not take its place.
        shared.displayedAddressSet.insert(pair.colorAddress);
        if (refs.pairInterpolates && !refs.pairInterpolates(pair)) {
            continue;
        }
        shared.displayedAddresses.push_back(pair.colorAddress);
        // The loop goes on after a selection because displayedAddresses still has to collect the
        // remaining addresses.
        if (selected.has_value()) {
            continue;
        }
        const Framebuffer* framebuffer = shared.framebufferManager.find(pair.colorAddress);
        if (framebuffer != nullptr && framebuffer->presented) {
            selected = i;
            key = RenderTargetKey {pair.colorAddress, pair.colorWidth, pair.colorSiz, RenderTargetType::Color};
        }
    }
    return selected;
}

// Two scenes take turns, so after the switch the other one holds the previous workload's scene to
// match against. A rerun of the same slot is rebuilt in place; switching would make the workload
// its own predecessor and lose the earlier scene.
void GPUWorkloadQueue::rotateScenes(std::uint32_t index, const Workload& workload) {
    const InterpolationScene& current = scenes[currentScene];
    const bool repeat = workload.rerun != 0 && (current.slots.empty() || current.slots.front() == index);
    if (!repeat) {
        currentScene ^= 1;
    }
    const std::uint32_t slotList[] = {index};
    scenes[currentScene].build(slotPointers, slotList);
}

void GPUWorkloadQueue::workloadLoop() {
    Thread::setCurrentName("Ostrel Workload");
    Thread::setCurrentPriority(Thread::Normal);
    while (true) {
        const std::optional<HandOverRing::Taken> taken = ring.take();
        if (!taken.has_value()) {
            return;
        }
        const std::uint32_t index = taken->index;
        // Held until the workload is finished, including the wait for its present; waitForIdle
        // depends on this.
        std::scoped_lock working(workingMutex);
        if (refs.presentQueue != nullptr) {
            refs.presentQueue->waitForPresentId(slots[index]->presentId);
        }
        // Tested again because stop() may have been called during the wait, in which case the slot
        // is left unprocessed.
        if (!running) {
            return;
        }
        processSlot(index);
    }
}

namespace {

// The present record a workload's frames go into, and how many frames the
// other record (the previous present's) had produced when this one was taken.
struct RecordHandOver {
    std::uint32_t index = 0;
    std::uint32_t previousProduced = 0;
};

// Takes the present record for a workload of `frames` frames: a new present
// switches to the other record; more frames generated for the same present
// wait until the present thread has shown what the record holds.
RecordHandOver openPresentRecord(QueueSharedState& shared, const Workload& workload, const FrameSchedule::Plan& plan,
    std::uint64_t& lastPresentId, const std::atomic<bool>& running) {
    RecordHandOver handOver;
    {
        std::unique_lock records(shared.presentRecordMutex);
        shared.workloadGameRate = workload.gameRate;
        if (workload.presentId != lastPresentId) {
            // Read before the index is switched, while it still names the previous present's
            // record. processSlot needs the number to know which targets that present filled.
            handOver.previousProduced = shared.presentRecords[shared.presentRecordIndex].produced;
            shared.presentRecordIndex ^= 1;
            lastPresentId = workload.presentId;
        } else if (plan.generation) {
            shared.presentRecordCondition.wait(records, [&] {
                const PresentRecord& record = shared.presentRecords[shared.presentRecordIndex];
                return record.consumed == 0 || record.consumed >= record.produced || !running;
            });
        }
        handOver.index = shared.presentRecordIndex;
        shared.presentRecords[handOver.index] = PresentRecord {0, 0, plan.frames, false};
    }
    shared.presentRecordCondition.notify_all();
    return handOver;
}

// Before generated frame `target` reuses its interpolation target, waits
// until the present thread has shown that target of the previous present;
// a frame that had to wait makes the schedule drop one frame later.
void waitForPreviousPresent(
    QueueSharedState& shared, std::uint32_t recordIndex, std::uint32_t target, const std::atomic<bool>& running, FrameSchedule& schedule) {
    std::unique_lock records(shared.presentRecordMutex);
    const std::uint32_t previous = recordIndex ^ 1;
    bool waited = false;
    shared.presentRecordCondition.wait(records, [&] {
        // Targets count from 0, so target 0 has been shown once consumed reaches 1.
        const bool done = shared.presentRecords[previous].consumed > target || !running;
        // The predicate runs before the first sleep, so this stays false when the target had been
        // shown already, and the schedule then loses no frame.
        waited = waited || !done;
        return done;
    });
    if (waited) {
        schedule.setSkipOne();
    }
}

// Counts one more generated frame in the record; `complete`: no more follow.
void recordProduced(QueueSharedState& shared, std::uint32_t recordIndex, bool complete) {
    {
        std::scoped_lock records(shared.presentRecordMutex);
        // Count and flag change under one lock, so the present thread cannot see the last frame
        // without also learning that none follow.
        PresentRecord& record = shared.presentRecords[recordIndex];
        record.complete = complete;
        record.produced++;
    }
    shared.presentRecordCondition.notify_all();
}

// Closes a record without adding a frame, for when the frames that were planned last were skipped.
void completeRecord(QueueSharedState& shared, std::uint32_t recordIndex) {
    {
        std::scoped_lock records(shared.presentRecordMutex);
        shared.presentRecords[recordIndex].complete = true;
    }
    shared.presentRecordCondition.notify_all();
}

// The frame time a workload's frames share: a game frame's period less what
// the matching took, split evenly; a frame that starts late, or whose average
// time would overrun what is left, is skipped.
struct FramePacing {
    std::uint64_t period = 0;
    std::uint64_t remaining = 0;
    std::uint64_t budget = 0;
    std::uint64_t framesStart = 0;
    std::uint64_t frameTime = 0;
    std::uint32_t framesMade = 0;

    // Times are in microseconds. At 30 game frames a second the period is 33333; if 3333 are gone,
    // 30000 remain, and 3 frames get a budget of 10000 each. `frames` must not be 0, as it
    // divides. A game rate of 0 gives a period of 0, which switches late() off.
    FramePacing(std::uint32_t gameRate, std::uint64_t start, std::uint32_t frames) {
        period = gameRate == 0 ? 0 : 1000000 / gameRate;
        const std::uint64_t elapsed = microsecondsSince(start);
        remaining = period > elapsed ? period - elapsed : 0;
        budget = remaining / frames;
        framesStart = nowNs();
    }

    // Frame 0 is never late, so each workload gets at least one frame. With 30000 remaining and a
    // budget of 10000, a first frame that took 19000 makes frame 1 late; frame 2 is within its
    // start limit of 20000, yet 19000 plus the average of 19000 exceeds 30000, so it is skipped
    // too.
    bool late(std::uint32_t frame) const {
        if (frame == 0 || period == 0) {
            return false;
        }
        const std::uint64_t since = microsecondsSince(framesStart);
        const std::uint64_t average = framesMade == 0 ? 0 : frameTime / framesMade;
        return since > frame * budget || since + average > remaining;
    }

    void made(std::uint64_t frameStart) {
        frameTime += microsecondsSince(frameStart);
        framesMade++;
    }
};

} // namespace

// Carries one workload from configuration to recorded frames. The steps depend on each other:
// scenes are rotated before matching, the pair is selected before the schedule is asked, and the
// present record is opened before a frame is counted in it.
void GPUWorkloadQueue::processSlot(std::uint32_t index) {
    QueueSharedState& shared = *refs.shared;
    Workload& workload = *slots[index];
    const std::uint64_t start = nowNs();
    const WorkloadParameters params = applyConfiguration(workload.viResolution, workload.presentId != lastPresentId);
    const std::uint32_t g = workload.gameRate;
    const std::uint32_t t = params.targetRate;

    rotateScenes(index, workload);
    InterpolationScene& current = scenes[currentScene];
    const InterpolationScene* previous = &scenes[currentScene ^ 1];

    RenderTargetKey selectedKey;
    const std::optional<std::uint32_t> selectedPair = selectDisplayedPair(workload, selectedKey);
    // Frames are generated only from a scene matched against the previous one.
    InterpolationMatchResult matched;
    if (t != 0) {
        matchingTimer.start();
        matched = refs.recorder != nullptr ? refs.recorder->matchScenes(current, previous, slotPointers)
                                           : current.match(nullptr, slotPointers, previous, nullptr);
        matchingTimer.end();
        matchingTimer.log();
        matchingTimer.clear();
    }
    // A rerun is drawn with its own weight, and without a displayed pair there is nothing to
    // interpolate; both get a plan without generation.
    const FrameSchedule::Plan plan = schedule.begin(g, t, workload.rerun == 0 && selectedPair.has_value());

    // The handshake record with the present thread.
    const bool newPresent = workload.presentId != lastPresentId;
    // Updates lastPresentId, so newPresent has to be worked out before this call.
    const RecordHandOver handOver = openPresentRecord(shared, workload, plan, lastPresentId, running);

    const bool multisampled = shared.renderTargetManager.getMultisampling().sampleCount >= 2;
    // Without multisampling the first frame stays in its own target, so 3 frames need 2 extra
    // ones. With multisampling each generated frame needs one, so 3 frames need 3.
    const std::uint32_t needed = plan.frames - 1 + ((plan.generation && multisampled) ? 1 : 0);
    // Generation implies a selected pair, so selectedKey is filled in here. Existing targets are
    // kept and the list only grows.
    if (plan.generation && needed > 0) {
        std::scoped_lock targets(shared.targetMutex);
        if (shared.interpolationTargets.size() < needed && refs.recorder != nullptr) {
            refs.recorder->growInterpolationTargets(shared, needed, selectedKey);
        }
    }

    FramePacing pacing(g, start, plan.frames);
    WorkloadFrame base;
    base.slotIndex = index;
    base.parameters = &params;
    base.secondsPerFrame = plan.secondsPerFrame;
    base.gpuMutex = &gpuMutex;
    base.currentScene = &current;
    base.previousScene = previous->valid ? previous : nullptr;
    base.workloads = slotPointers;
    base.matched = matched;
    if (selectedPair.has_value()) {
        base.selectedKey = selectedKey;
        base.selectedPairIndex = selectedPair;
    }
    bool skipped = false;
    bool stoppedEarly = false;
    std::uint32_t nextTarget = 0;
    for (std::uint32_t r = 0; r < plan.frames; r++) {
        if (pacing.late(r)) {
            // The schedule is told about each frame left out, so its count still matches the plan
            // it gave.
            schedule.skipFrame();
            skipped = true;
            continue;
        }
        WorkloadFrame frame = base;
        if (plan.generation) {
            frame.weights = schedule.nextGenerated();
        } else if (workload.rerun != 0) {
            // A rerun brings its own weight: 0.25 blends 0.75 of the previous state with 0.25 of
            // the current one.
            frame.weights = {1.0f - workload.rerunWeight, workload.rerunWeight};
        }
        const bool ownTarget = !plan.generation || (r == 0 && !multisampled);
        if (!ownTarget) {
            // Counted apart from r, so skipped frames leave no gaps in the targets. The frame
            // stores i + 1, so the first interpolation target has index 1.
            const std::uint32_t i = nextTarget++;
            frame.targetIndex = i + 1;
            // Waits only for a target the previous present really filled. Had it produced 2
            // frames, target 2 would never be shown and the wait would not end until stop().
            if (newPresent && handOver.previousProduced > i) {
                waitForPreviousPresent(shared, handOver.index, i, running, schedule);
            }
        }

        const std::uint64_t frameStart = nowNs();
        if (refs.recorder != nullptr) {
            refs.recorder->recordFrame(workload, frame);
        }
        pacing.made(frameStart);

        // Set after the first frame, so those in waitForWorkloadId can go on while the remaining
        // frames are recorded. As frame 0 is never skipped, every processed workload reports its
        // id.
        if (r == 0) {
            processedId.set(workload.workloadId);
        }
        if (!ownTarget) {
            const bool waiting = ring.anotherWaits();
            // Completes the record early when another workload is waiting, since catching up
            // matters more than the frames left. The last planned frame does not set it, because
            // the record already holds the planned number.
            const bool complete = r + 1 < plan.frames && waiting;
            recordProduced(shared, handOver.index, complete);
            if (complete) {
                // The dropped frames are counted as skipped, so the next plan does not try to make
                // up for them.
                for (std::uint32_t rest = r + 1; rest < plan.frames; rest++) {
                    schedule.skipFrame();
                }
                stoppedEarly = true;
                break;
            }
        }
    }
    // Fewer frames exist than the record announced, so the present thread has to be told that no
    // more will come. After an early stop recordProduced has done this already.
    if (skipped && !stoppedEarly) {
        completeRecord(shared, handOver.index);
    }
    // Passed on only after the frames made with the new configuration have been recorded.
    if (std::exchange(configurationApplied, false)) {
        // Unless a newer one was copied in meanwhile: the next workload
        // reports that one.
        std::scoped_lock config(shared.configurationMutex);
        if (!shared.configurationChanged) {
            shared.presentConfigurationChanged = true;
        }
    }
    // A rerun does not give its slot back to the ring.
    if (workload.rerun == 0) {
        ring.release();
    }
}

// Sleeps on the condition while idle work is switched off. Once it is on, tries about once a
// millisecond until it is switched off or stop() clears `running`.
void GPUWorkloadQueue::idleLoop() {
    Thread::setCurrentName("Ostrel Idle");
    while (true) {
        {
            std::unique_lock lock(idleMutex);
            idleCondition.wait(lock, [&] { return idleActive || !running; });
        }
        if (!running) {
            return;
        }
        // Tries instead of waiting, so idle work uses the GPU mutex only when it is free; frames
        // are given the same mutex through WorkloadFrame. If it is taken, this round is left out.
        if (gpuMutex.try_lock()) {
            if (refs.recorder != nullptr) {
                refs.recorder->recordIdleWork();
            }
            gpuMutex.unlock();
        }
        // Sleeps with both mutexes released, so a frame can take the GPU in between.
        Thread::sleepMilliseconds(1);
    }
}

} // namespace Ostrel
