#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "nucleon/time_source.h"
#include "ostrel/render/gpu_workload_queue.h"

namespace Ostrel {
namespace {

using namespace std::chrono_literals;
using Weights = FrameSchedule::Weights;

std::vector<Weights> generatedWeights(FrameSchedule& schedule, std::uint32_t frames) {
    std::vector<Weights> weights;
    for (std::uint32_t i = 0; i < frames; i++) {
        weights.push_back(schedule.nextGenerated());
    }
    return weights;
}

TEST(FrameScheduleTest, GeneratedFramesAndWeights) {
    struct Case {
        std::uint32_t g, t, frames;
        std::vector<Weights> weights;
    };
    const std::vector<Case> cases = {
        {30, 60, 2, {{0.0f, 0.5f}, {0.5f, 1.0f}}},
        {20, 60, 3, {{0.0f, 1.0f / 3.0f}, {1.0f / 3.0f, 2.0f / 3.0f}, {2.0f / 3.0f, 1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.g << " -> " << c.t);
        FrameSchedule schedule;
        for (int workload = 0; workload < 3; workload++) { // steady over several workloads
            const FrameSchedule::Plan plan = schedule.begin(c.g, c.t, true);
            EXPECT_TRUE(plan.generation);
            ASSERT_EQ(plan.frames, c.frames);
            EXPECT_DOUBLE_EQ(plan.secondsPerFrame, 1.0 / c.t);
            const std::vector<Weights> weights = generatedWeights(schedule, plan.frames);
            for (std::size_t i = 0; i < weights.size(); i++) {
                EXPECT_FLOAT_EQ(weights[i].previous, c.weights[i].previous) << i;
                EXPECT_FLOAT_EQ(weights[i].current, c.weights[i].current) << i;
            }
        }
    }
}

TEST(FrameScheduleTest, EveryOffCaseMakesOneFrame) {
    struct Case {
        const char* name;
        std::uint32_t g, t;
        bool allowed;
        double seconds;
    };
    const Case cases[] = {
        {"no target rate", 30, 0, true, 1.0 / 30},     {"target at the game rate", 60, 60, true, 1.0 / 60},
        {"target below", 60, 30, true, 1.0 / 60},      {"unsteady game", 0, 60, true, 1.0 / 30},
        {"re-run or no pair", 30, 60, false, 1.0 / 30},
    };
    for (const Case& c : cases) {
        FrameSchedule schedule;
        const FrameSchedule::Plan plan = schedule.begin(c.g, c.t, c.allowed);
        EXPECT_FALSE(plan.generation) << c.name;
        EXPECT_EQ(plan.frames, 1u) << c.name;
        EXPECT_DOUBLE_EQ(plan.secondsPerFrame, c.seconds) << c.name;
    }
}

TEST(FrameScheduleTest, RateChangeRestartsAndSkipsCarryOver) {
    FrameSchedule schedule;
    // 25 -> 60: 2, 2, then 3 frames as the remainder accumulates.
    std::vector<std::uint32_t> frames;
    for (int i = 0; i < 5; i++) {
        const std::uint32_t n = schedule.begin(25, 60, true).frames;
        frames.push_back(n);
        generatedWeights(schedule, n);
    }
    EXPECT_EQ(frames, (std::vector<std::uint32_t> {2, 2, 3, 2, 3}));
    // A new game rate restarts: 60 / 40 rounds down to 1.
    EXPECT_EQ(schedule.begin(40, 60, true).frames, 1u);
    EXPECT_EQ(schedule.accumulatorValue(), 60u);
    // A workload without generation while T is set restarts too.
    schedule.nextGenerated();
    schedule.begin(40, 60, false);
    EXPECT_EQ(schedule.accumulatorValue(), 0u);
    EXPECT_EQ(schedule.consumedValue(), 0u);
    // Skip-one: one frame fewer, its time counted as consumed.
    schedule.setSkipOne();
    const FrameSchedule::Plan plan = schedule.begin(30, 60, true);
    EXPECT_EQ(plan.frames, 1u);
    EXPECT_EQ(schedule.consumedValue(), 30u);
    EXPECT_EQ(schedule.nextGenerated(), (Weights {0.5f, 1.0f}));
}

TEST(WorkloadParametersTest, FromTheSharedConfiguration) {
    QueueSharedState shared;
    shared.swapChainWidth = 1280;
    shared.swapChainHeight = 720;
    shared.displayRefreshRate = 60;
    shared.userConfig.resolution = UserConfiguration::Resolution::WindowIntegerScale;
    EXPECT_EQ(deriveWorkloadParameters(shared, {320, 240}).resolutionScale[1], 3.0f);
    shared.swapChainHeight = 721;
    EXPECT_EQ(deriveWorkloadParameters(shared, {320, 240}).resolutionScale[1], 4.0f);
    shared.swapChainHeight = 720;
    shared.userConfig.aspectRatio = UserConfiguration::AspectRatio::Expand;
    const WorkloadParameters wide = deriveWorkloadParameters(shared, {320, 240});
    EXPECT_FLOAT_EQ(wide.targetAspect, 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(wide.aspectScale, (16.0f / 9.0f) / (4.0f / 3.0f));
    EXPECT_FLOAT_EQ(wide.resolutionScale[0], 3.0f * wide.aspectScale);
    shared.userConfig.refreshRate = UserConfiguration::RefreshRate::Manual;
    shared.userConfig.refreshRateTarget = 144;
    EXPECT_EQ(deriveWorkloadParameters(shared, {320, 240}).targetRate, 60u);
    EXPECT_FLOAT_EQ(deriveWorkloadParameters(shared, {0, 0}).nativeAspect, 4.0f / 3.0f);
}

// Records what the workload thread asks for; can hold the thread inside a
// frame until released. `whileRecording` runs inside each frame (a test
// moves the clock there to say how long the frame took).
class RecordingRecorder : public WorkloadRecorder {
public:
    void recordFrame(Workload& workload, const WorkloadFrame& frame) override {
        if (whileRecording) {
            whileRecording();
        }
        std::unique_lock lock(mutex);
        Frame made {workload.workloadId, frame.slotIndex, frame.weights, frame.targetIndex};
        if (frame.currentScene != nullptr) {
            made.sceneSlots = frame.currentScene->slots;
            made.sceneMatched = frame.currentScene->valid;
        }
        if (frame.previousScene != nullptr) {
            made.previousSlots = frame.previousScene->slots;
        }
        frames.push_back(made);
        condition.notify_all();
        condition.wait(lock, [&] { return !holding || frames.size() < holdFrom; });
    }
    void growInterpolationTargets(QueueSharedState& shared, std::uint32_t count, const RenderTargetKey& key) override {
        grownFor = key;
        while (shared.interpolationTargets.size() < count) {
            shared.interpolationTargets.push_back(nullptr);
        }
    }
    // Keeps the frame-generation records as the reset found them (called
    // with targetMutex held, which comes before presentRecordMutex).
    void resetTargets(QueueSharedState& shared) override {
        std::scoped_lock records(shared.presentRecordMutex);
        recordsAtReset.push_back(shared.presentRecords);
        resets++;
    }
    void recordIdleWork() override {
        std::scoped_lock lock(mutex);
        idleDispatches++;
        condition.notify_all();
    }

    // Holds the frames from the `count`th recorded on.
    void hold(std::size_t count) {
        std::scoped_lock lock(mutex);
        holding = true;
        holdFrom = count;
    }
    void release() {
        std::scoped_lock lock(mutex);
        holding = false;
        condition.notify_all();
    }
    void waitForFrames(std::size_t count) {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(condition.wait_for(lock, 10s, [&] { return frames.size() >= count; }));
    }
    int idleDispatchCount() {
        std::scoped_lock lock(mutex);
        return idleDispatches;
    }

    struct Frame {
        std::uint64_t workloadId;
        std::uint32_t slot;
        Weights weights;
        std::uint32_t targetIndex;
        // The interpolation scenes the frame was given.
        std::vector<std::uint32_t> sceneSlots {};
        bool sceneMatched = false;
        std::vector<std::uint32_t> previousSlots {}; // none: no matched previous scene
    };
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<Frame> frames;
    bool holding = false;
    std::size_t holdFrom = 0; // holding holds only frames from this count on
    int idleDispatches = 0;
    int resets = 0;
    std::vector<std::array<PresentRecord, 2>> recordsAtReset;
    RenderTargetKey grownFor;
    std::function<void()> whileRecording;
};

// The present side as the workload thread sees it: every present is shown
// already, and each wait for one is counted. The workload thread waits for
// its slot's present right before it processes the slot, so a count tells a
// test that the thread has taken that slot.
class ShownPresentQueue : public PresentQueue {
public:
    PresentEntry& entry(std::uint32_t index) override { return entries[index & 3]; }
    std::uint32_t writeSlotIndex() const override { return 0; }
    std::uint32_t currentSlot() const override { return 3; }
    void advanceWriteCursor() override {}
    void commit() override {}
    void waitForIdle() override {}
    void waitForPresentId(std::uint64_t) override {
        std::scoped_lock lock(mutex);
        waits++;
        condition.notify_all();
    }
    bool inspectorActive() const override { return false; }
    TexturePool& uploadTexturePool() override { return pool; }
    std::mutex& operationsLock() override { return poolMutex; }

    // Returns once the workload thread has taken `count` slots; false (a
    // failure of the test) when that has not happened within ten seconds.
    bool waitForSlots(int count) {
        std::unique_lock lock(mutex);
        return condition.wait_for(lock, 10s, [&] { return waits >= count; });
    }

private:
    std::array<PresentEntry, entryCount> entries;
    TexturePool pool {PooledTextureSetFactory {}};
    std::mutex poolMutex;
    std::mutex mutex;
    std::condition_variable condition;
    int waits = 0;
};

// The queue's threads read and wait on a manual clock, which moves only when
// a test moves it: a frame takes no time unless the test says so.
class WorkloadQueueTest : public testing::Test {
protected:
    void SetUp() override { nucleon::test_hooks::set_time_source(&clock); }
    void TearDown() override {
        // An idle thread sleeping on the manual clock wakes and goes on on
        // the host's until the queue stops. (A test that leaves idle work on
        // waits until the idle thread sleeps.)
        nucleon::test_hooks::set_time_source(nullptr);
        clock.advance_by(1'000'000'000);
        queue.stop();
    }

    void start(bool idleWork = false, PresentQueue* presentQueue = nullptr) {
        shared.userConfig.idleWorkActive = idleWork;
        queue.setup({&shared, presentQueue, &recorder, {}});
    }
    // Copies a configuration in as the application does.
    void setIdleWork(bool active) {
        std::scoped_lock lock(shared.configurationMutex);
        shared.userConfig.idleWorkActive = active;
        shared.configurationChanged = true;
        shared.presentConfigurationChanged = false;
    }
    // Generated frames at 60 per second for a framebuffer at 0x100000 that
    // has been presented (what publishDrawn draws into).
    void generateAt60() {
        shared.userConfig.refreshRate = UserConfiguration::RefreshRate::Manual;
        shared.userConfig.refreshRateTarget = 60;
        shared.framebufferManager.get(0x100000, 2, 320, 240).presented = true;
    }
    // Fills the write slot as the State does and publishes it.
    void publish(std::uint64_t id, std::uint32_t gameRate = 0, std::uint64_t presentId = 0) {
        fillAndPublish(id, gameRate, presentId, false);
    }
    // The same with one drawn pair on the presented framebuffer at 0x100000,
    // so the workload generates frames.
    void publishDrawn(std::uint64_t id, std::uint32_t gameRate, std::uint64_t presentId = 0) {
        fillAndPublish(id, gameRate, presentId, true);
    }
    void fillAndPublish(std::uint64_t id, std::uint32_t gameRate, std::uint64_t presentId, bool drawn) {
        fill(id, gameRate, presentId, drawn);
        queue.advanceWriteCursor();
    }
    // Fills the write slot as the State does, without publishing it.
    void fill(std::uint64_t id, std::uint32_t gameRate = 0, std::uint64_t presentId = 0, bool drawn = false) {
        Workload& workload = queue.writeSlot();
        workload.reset();
        if (drawn) {
            const std::uint32_t index = workload.addFramebufferPair(0x100000, 0, 2, 320, 0);
            workload.fbPairs[index].drawColorArea = FixedRect(0, 0, 1280, 960);
            workload.fbPairs[index].drawCallCount = 1;
        }
        workload.workloadId = id;
        workload.presentId = presentId == 0 ? id : presentId;
        workload.gameRate = gameRate;
        workload.viResolution = {320, 240};
    }

    nucleon::ManualTimeSource clock;
    QueueSharedState shared;
    RecordingRecorder recorder;
    ShownPresentQueue presentQueue; // handed to the queue by the tests that need it
    GPUWorkloadQueue queue;
};

TEST_F(WorkloadQueueTest, RingHoldsTheProcessedSlotAndTheProducerWaitsForIt) {
    recorder.holding = true;
    start();
    EXPECT_EQ(queue.freeCursorValue(), 3u);
    publish(1);
    recorder.waitForFrames(1);
    EXPECT_EQ(recorder.frames[0].slot, 0u);
    publish(2); // slot 1
    // Slot 2 is filled; publishing it would move the write cursor onto the
    // held slot 3, so the producer waits until the workload thread frees
    // slot 0, which it can only do once the held frame is released.
    std::promise<void> publishing;
    std::future<void> publishingStarted = publishing.get_future();
    std::uint32_t freeAfterPublishing = 3;
    fill(3);
    std::thread third([&] {
        publishing.set_value();
        queue.advanceWriteCursor();
        freeAfterPublishing = queue.freeCursorValue();
    });
    publishingStarted.wait();
    recorder.release();
    third.join();
    EXPECT_NE(freeAfterPublishing, 3u) << "the producer published before the workload thread freed a slot";
    queue.waitForWorkloadId(3);
    queue.waitForIdle();
    EXPECT_EQ(queue.processedWorkloadId(), 3u);
    std::vector<std::uint32_t> slots;
    for (const auto& frame : recorder.frames) {
        slots.push_back(frame.slot);
        EXPECT_EQ(frame.weights, (Weights {0.0f, 1.0f}));
        EXPECT_EQ(frame.targetIndex, 0u);
    }
    EXPECT_EQ(slots, (std::vector<std::uint32_t> {0, 1, 2}));
    EXPECT_EQ(queue.freeCursorValue(), 2u);
    // The applied configuration was handed to the present side.
    std::scoped_lock lock(shared.configurationMutex);
    EXPECT_TRUE(shared.presentConfigurationChanged);
    EXPECT_FALSE(shared.configurationChanged);
}

TEST_F(WorkloadQueueTest, CommitProcessesTheLastSlotAgainWithTheRerunWeights) {
    start();
    publish(1);
    queue.waitForWorkloadId(1);
    queue.waitForIdle(); // the debugger rewrites the slot once the thread is done with it
    Workload& last = queue.slot(queue.currentSlot());
    last.workloadId = 2;
    last.rerun = 1;
    last.rerunWeight = 0.25f;
    queue.commit();
    queue.waitForWorkloadId(2);
    queue.waitForIdle();
    ASSERT_EQ(recorder.frames.size(), 2u);
    EXPECT_EQ(recorder.frames[1].slot, 0u);
    EXPECT_EQ(recorder.frames[1].weights, (Weights {0.75f, 0.25f}));
    EXPECT_EQ(queue.freeCursorValue(), 0u); // a re-run holds no new slot
}

TEST_F(WorkloadQueueTest, GeneratesFramesAfterAPresentedPair) {
    generateAt60();
    start();
    Workload& workload = queue.writeSlot();
    workload.reset();
    // Two pairs on the same image, then one never presented: the last pair
    // on the presented image is the selected one.
    for (std::uint32_t address : {0x100000u, 0x100000u, 0x200000u}) {
        const std::uint32_t index = workload.addFramebufferPair(address, 0, 2, 320, 0);
        workload.fbPairs[index].drawColorArea = FixedRect(0, 0, 1280, 960);
        workload.fbPairs[index].drawCallCount = 1;
    }
    workload.workloadId = 1;
    workload.presentId = 1;
    workload.gameRate = 30;
    workload.viResolution = {320, 240};
    queue.advanceWriteCursor();
    queue.waitForWorkloadId(1);
    queue.waitForIdle();

    ASSERT_EQ(recorder.frames.size(), 2u);
    EXPECT_EQ(recorder.frames[0].weights, (Weights {0.0f, 0.5f}));
    EXPECT_EQ(recorder.frames[0].targetIndex, 0u);
    EXPECT_EQ(recorder.frames[1].weights, (Weights {0.5f, 1.0f}));
    EXPECT_EQ(recorder.frames[1].targetIndex, 1u);
    EXPECT_EQ(recorder.grownFor, (RenderTargetKey {0x100000, 320, 2, RenderTargetType::Color}));
    std::scoped_lock targets(shared.targetMutex);
    EXPECT_EQ(shared.displayedAddresses, (std::vector<std::uint32_t> {0x200000, 0x100000}));
    EXPECT_EQ(shared.interpolationTargets.size(), 1u);
    std::scoped_lock records(shared.presentRecordMutex);
    const PresentRecord& record = shared.presentRecords[shared.presentRecordIndex];
    EXPECT_EQ(record.total, 2u);
    EXPECT_EQ(record.produced, 1u);
    EXPECT_EQ(shared.workloadGameRate, 30u);
    EXPECT_EQ(shared.targetRate, 60u);
}

// Each workload gets a scene of its own slot, the previous workload's scene
// becoming the previous one; a re-run of the same slot keeps both. Scenes
// are matched (and so drive generated frames) only under a target rate.
TEST_F(WorkloadQueueTest, ScenesFollowTheWorkloadsAndAreMatchedUnderATargetRate) {
    start();
    publish(1);
    publish(2);
    queue.waitForWorkloadId(2);
    queue.waitForIdle();
    generateAt60();
    // One present for both: no present thread has to show the first one's
    // generated frame before the second is made.
    publishDrawn(3, 30, 3);
    publishDrawn(4, 30, 3);
    queue.waitForWorkloadId(4);
    queue.waitForIdle();
    Workload& last = queue.slot(queue.currentSlot());
    last.workloadId = 5;
    last.rerun = 1;
    queue.commit();
    queue.waitForWorkloadId(5);
    queue.waitForIdle();

    using Slots = std::vector<std::uint32_t>;
    struct Expected {
        std::uint64_t workload;
        Slots scene;
        bool matched;
        Slots previous;
    };
    const Expected expected[] = {
        {1, {0}, false, {}}, {2, {1}, false, {}}, {3, {2}, true, {}},                      // the scene before was never matched
        {3, {2}, true, {}}, {4, {3}, true, {2}}, {4, {3}, true, {2}}, {5, {3}, true, {2}}, // the re-run: one frame, the same scenes
    };
    ASSERT_EQ(recorder.frames.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); i++) {
        const RecordingRecorder::Frame& frame = recorder.frames[i];
        SCOPED_TRACE(testing::Message() << "frame " << i);
        EXPECT_EQ(frame.workloadId, expected[i].workload);
        EXPECT_EQ(frame.sceneSlots, expected[i].scene);
        EXPECT_EQ(frame.sceneMatched, expected[i].matched);
        EXPECT_EQ(frame.previousSlots, expected[i].previous);
    }
}

TEST_F(WorkloadQueueTest, ANewWorkloadCutsTheGeneratedFramesShort) {
    generateAt60();
    recorder.holding = true;
    recorder.holdFrom = 2; // the first generated frame
    start();
    publishDrawn(1, 20); // 20 -> 60: three frames planned
    recorder.waitForFrames(2);
    publishDrawn(2, 20);
    recorder.release();
    recorder.waitForFrames(3);
    {
        // The first workload stopped after its first generated frame.
        std::scoped_lock records(shared.presentRecordMutex);
        const PresentRecord& first = shared.presentRecords[1];
        EXPECT_TRUE(first.complete);
        EXPECT_EQ(first.produced, 1u);
        EXPECT_EQ(first.total, 3u);
        // The present thread shows it, which lets the second workload use
        // the first interpolation target again.
        shared.presentRecords[1].consumed = 1;
    }
    shared.presentRecordCondition.notify_all();
    queue.waitForWorkloadId(2);
    queue.waitForIdle();
    ASSERT_EQ(recorder.frames.size(), 5u);
    std::vector<std::uint64_t> ids;
    for (const auto& frame : recorder.frames) {
        ids.push_back(frame.workloadId);
    }
    EXPECT_EQ(ids, (std::vector<std::uint64_t> {1, 1, 2, 2, 2}));
    // The frame not made was counted as consumed: the next workload starts
    // again at weight 0 with three frames.
    EXPECT_FLOAT_EQ(recorder.frames[2].weights.previous, 0.0f);
    EXPECT_FLOAT_EQ(recorder.frames[4].weights.current, 1.0f);
}

TEST_F(WorkloadQueueTest, ResetRequestDropsTheTargets) {
    shared.resetRequested = true;
    start();
    publish(1);
    queue.waitForWorkloadId(1);
    queue.waitForIdle();
    EXPECT_EQ(recorder.resets, 1);
    std::scoped_lock lock(shared.configurationMutex);
    EXPECT_FALSE(shared.resetRequested);
}

// Two workloads of one present (no screen update between them), the second
// with a reset. The entry that will show the current record is queued after
// both and waits for the second workload, so the reset cannot wait for that
// record; it waits for the previous record instead, which the present thread
// may still be showing from the interpolation targets the reset destroys.
TEST_F(WorkloadQueueTest, AResetWithinOnePresentWaitsForTheRecordBeingShown) {
    generateAt60();
    start(false, &presentQueue);
    publishDrawn(1, 30, 7); // 30 -> 60: its generated frame goes into record 1
    queue.waitForWorkloadId(1);
    queue.waitForIdle();
    {
        std::scoped_lock records(shared.presentRecordMutex);
        ASSERT_EQ(shared.presentRecordIndex, 1u);
        ASSERT_EQ(shared.presentRecords[1].produced, 1u);
        // The entry of the previous present still shows a generated frame.
        shared.presentRecords[0] = PresentRecord {0, 1, 2, false};
    }
    {
        std::scoped_lock config(shared.configurationMutex);
        shared.resetRequested = true;
    }
    publishDrawn(2, 30, 7);
    // The workload thread has taken the second slot: from here it runs on
    // to the reset, which must wait until the previous record is consumed.
    ASSERT_TRUE(presentQueue.waitForSlots(2));
    {
        std::scoped_lock records(shared.presentRecordMutex);
        shared.presentRecords[0].consumed = 1;
    }
    shared.presentRecordCondition.notify_all();
    // Its first frame comes after the reset (two frames per workload).
    recorder.waitForFrames(3);
    if (HasFatalFailure()) {
        ADD_FAILURE() << "the reset waits for a record nobody can consume";
        return;
    }
    queue.waitForIdle();
    ASSERT_EQ(recorder.resets, 1);
    EXPECT_EQ(recorder.recordsAtReset[0][0].consumed, 1u) << "the reset went ahead while the previous record was still shown";
}

// A generated frame is made only while it still fits in the game's frame
// period (1/20 s here, three frames planned): once the frames made so far
// leave less than one more takes, the rest are skipped and the record is
// marked complete.
struct FrameBudgetCase {
    std::uint64_t frameMs;     // how long each recorded frame takes
    std::vector<Weights> made; // the weights of the frames made
    std::uint32_t produced;    // generated frames handed to the present thread
};

void PrintTo(const FrameBudgetCase& c, std::ostream* os) {
    *os << c.frameMs << " ms per frame";
}

class FrameBudgetTest : public WorkloadQueueTest, public testing::WithParamInterface<FrameBudgetCase> {};

TEST_P(FrameBudgetTest, FramesThatWouldNotFitAreSkipped) {
    const FrameBudgetCase& c = GetParam();
    generateAt60();
    recorder.whileRecording = [&] { clock.advance_by(c.frameMs * 1'000'000); };
    start();
    publishDrawn(1, 20);
    queue.waitForWorkloadId(1);
    queue.waitForIdle();
    ASSERT_EQ(recorder.frames.size(), c.made.size());
    for (std::size_t i = 0; i < c.made.size(); i++) {
        EXPECT_FLOAT_EQ(recorder.frames[i].weights.previous, c.made[i].previous) << i;
        EXPECT_FLOAT_EQ(recorder.frames[i].weights.current, c.made[i].current) << i;
    }
    std::scoped_lock records(shared.presentRecordMutex);
    const PresentRecord& record = shared.presentRecords[shared.presentRecordIndex];
    EXPECT_EQ(record.total, 3u);
    EXPECT_EQ(record.produced, c.produced);
    EXPECT_EQ(record.complete, c.made.size() < 3) << "a record with skipped frames is complete";
}

INSTANTIATE_TEST_SUITE_P(FrameTimes, FrameBudgetTest,
    testing::Values(
        // 10 ms each: all three fit in 50 ms.
        FrameBudgetCase {10, {{0.0f, 1.0f / 3.0f}, {1.0f / 3.0f, 2.0f / 3.0f}, {2.0f / 3.0f, 1.0f}}, 2},
        // 20 ms: the second would start after its share of the period
        // (16.7 ms); the third fits (40 of 50 ms).
        FrameBudgetCase {20, {{0.0f, 1.0f / 3.0f}, {2.0f / 3.0f, 1.0f}}, 1},
        // 30 ms: after the first, no other fits (30 + 30 > 50).
        FrameBudgetCase {30, {{0.0f, 1.0f / 3.0f}}, 0}),
    [](const testing::TestParamInfo<FrameBudgetCase>& info) { return std::to_string(info.param.frameMs) + "ms"; });

// The idle thread dispatches, sleeps a millisecond on the program's clock
// and dispatches again, while the setting is on.
TEST_F(WorkloadQueueTest, IdleWorkFollowsTheSetting) {
    constexpr std::uint64_t ms = 1'000'000;
    start(false);
    publish(1);
    queue.waitForWorkloadId(1);
    queue.waitForIdle();
    EXPECT_FALSE(queue.idleActiveValue());
    setIdleWork(true);
    publish(2);
    queue.waitForWorkloadId(2);
    queue.waitForIdle();
    EXPECT_TRUE(queue.idleActiveValue());
    const std::uint64_t firstSleepEnd = clock.next_wait_of("Ostrel Idle");
    EXPECT_EQ(firstSleepEnd, clock.now_ns() + ms);
    EXPECT_EQ(recorder.idleDispatchCount(), 1);
    clock.advance_to(firstSleepEnd);
    EXPECT_EQ(clock.next_wait_of("Ostrel Idle"), firstSleepEnd + ms);
    EXPECT_EQ(recorder.idleDispatchCount(), 2);
    // Switched off: once its sleep ends the thread waits for the setting.
    setIdleWork(false);
    publish(3);
    queue.waitForWorkloadId(3);
    EXPECT_FALSE(queue.idleActiveValue());
    clock.advance_by(ms);
}

// A configuration copied in while a workload is being recorded is taken by
// the next workload, and only that one reports it applied.
TEST_F(WorkloadQueueTest, AConfigurationCopiedInDuringAWorkloadIsTakenByTheNext) {
    start(false);
    publish(1);
    queue.waitForWorkloadId(1);
    queue.waitForIdle();
    recorder.hold(2); // workload 2's frame
    publish(2);
    recorder.waitForFrames(2);
    setIdleWork(true);
    recorder.release();
    queue.waitForIdle();
    EXPECT_FALSE(queue.idleActiveValue()) << "workload 2 ran with the configuration before";
    {
        std::scoped_lock config(shared.configurationMutex);
        EXPECT_TRUE(shared.configurationChanged);
        EXPECT_FALSE(shared.presentConfigurationChanged);
    }
    publish(3);
    queue.waitForWorkloadId(3);
    queue.waitForIdle();
    EXPECT_TRUE(queue.idleActiveValue());
    {
        std::scoped_lock config(shared.configurationMutex);
        EXPECT_FALSE(shared.configurationChanged);
        EXPECT_TRUE(shared.presentConfigurationChanged);
    }
    // The idle thread has dispatched and sleeps (until the end of the test).
    EXPECT_EQ(clock.next_wait_of("Ostrel Idle"), clock.now_ns() + 1'000'000);
}

} // namespace
} // namespace Ostrel
