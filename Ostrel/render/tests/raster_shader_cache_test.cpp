// The raster shader cache's queue, maps and compile threads, with builders
// that record what they build and can be held at a gate (no device: the
// builds make records without pipelines).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "ostrel/render/gpu_raster_shader_cache.h"
#include "platform/platform.h"

namespace Ostrel {
namespace {

ShaderKey key(std::uint32_t n) {
    ShaderKey k;
    k.ccL = n;
    k.ccH = 0x1234;
    return k;
}

// A builder that records the keys in the order their builds start, counts
// the shaders alive, and holds the builds that started while its gate was
// closed until they are let go.
class RecordingBuilder {
public:
    RasterShaderBuilder builder() {
        return [this](const ShaderKey& k, const RasterShaderBuildInputs&) -> std::unique_ptr<SpecializedRasterShader> {
            {
                std::unique_lock lock(mutex);
                const std::size_t index = started.size();
                started.push_back(k.ccL);
                threadNames.push_back(platform::current_thread_name());
                changed.notify_all();
                changed.wait(lock, [&] { return index < allowed; });
            }
            if (k.ccL == failingKey) {
                throw std::runtime_error("build failed");
            }
            auto shader = std::make_unique<SpecializedRasterShader>();
            shader->key = k;
            shader->pipeline = std::make_unique<CountedPipeline>(alive);
            return shader;
        };
    }
    // Open: every build goes on. Closed: the builds that start from now on
    // are held.
    void setOpen(bool value) {
        std::lock_guard lock(mutex);
        allowed = value ? std::numeric_limits<std::size_t>::max() : started.size();
        changed.notify_all();
    }
    // Lets the builds started so far go on; later ones are held.
    void letStartedGo() {
        std::lock_guard lock(mutex);
        allowed = started.size();
        changed.notify_all();
    }
    // Returns once `count` builds have started; false (a failure of the
    // test) when that has not happened after half a minute.
    bool waitForStarts(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return started.size() >= count; });
    }
    std::vector<std::uint32_t> starts() {
        std::lock_guard lock(mutex);
        return started;
    }
    // The name of the thread each build ran on.
    std::vector<std::string> names() {
        std::lock_guard lock(mutex);
        return threadNames;
    }

    std::atomic<int> alive {0};
    std::uint32_t failingKey = 0xFFFFFFFF;

private:
    // A pipeline that only counts the live ones.
    struct CountedPipeline : vantil::RenderPipeline {
        explicit CountedPipeline(std::atomic<int>& alive) : alive(alive) { alive++; }
        ~CountedPipeline() override { alive--; }
        void setName(const std::string&) const override {}
        vantil::RenderProgramId getProgram(const std::string&) const override { return {}; }
        bool isValid() const override { return true; }
        std::atomic<int>& alive;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint32_t> started;
    std::vector<std::string> threadNames;
    std::size_t allowed = std::numeric_limits<std::size_t>::max(); // builds started before this count go on
};

// Returns once `count` builds have started and every compile thread is idle
// again, each build stored: with every submitted key taken, cancelQueued
// drops nothing and only waits for the builds in progress.
bool finishBuilds(GPURasterShaderCache& cache, RecordingBuilder& recorder, std::size_t count) {
    if (!recorder.waitForStarts(count)) {
        return false;
    }
    cache.cancelQueued();
    return true;
}

TEST(RasterShaderCacheTest, ThreadCountsFollowTheHardwareThreads) {
    struct Case {
        std::uint32_t hardware, compile, uber;
    };
    for (const Case& c : {Case {0, 1, 1}, Case {1, 1, 1}, Case {2, 1, 1}, Case {3, 1, 1}, Case {16, 8, 14}}) {
        const RasterShaderThreadCounts counts = rasterShaderThreadCounts(c.hardware);
        EXPECT_EQ(counts.compile, c.compile) << c.hardware;
        EXPECT_EQ(counts.uber, c.uber) << c.hardware;
    }
    GPURasterShaderCache cache(8, 14);
    EXPECT_EQ(cache.threadCount(), 8u);
    EXPECT_EQ(cache.uberThreadCount(), 14u);
    EXPECT_EQ(cache.getUber(), nullptr) << "no uber object before setup";
}

// The builds are waited for, not cancelled: a second copy of the key that
// reached the queue would be built by the other thread.
TEST(RasterShaderCacheTest, AKeySubmittedTwiceIsBuiltOnceAndFoundAsOnePointer) {
    RecordingBuilder recorder;
    recorder.setOpen(false);
    GPURasterShaderCache cache(2, 1, recorder.builder());
    cache.submit(key(1));
    ASSERT_TRUE(recorder.waitForStarts(1));
    cache.submit(key(1)); // while its build runs
    EXPECT_EQ(cache.find(key(1)), nullptr) << "not stored before the build ends";
    recorder.setOpen(true);
    ASSERT_TRUE(test_hooks::wait_for_raster_shader_builds(cache, std::chrono::seconds(30)));
    EXPECT_EQ(cache.shaderCount(), 1u);
    cache.submit(key(1)); // after it is stored
    ASSERT_TRUE(test_hooks::wait_for_raster_shader_builds(cache, std::chrono::seconds(30)));
    EXPECT_EQ(recorder.starts(), std::vector<std::uint32_t> {1});
    SpecializedRasterShader* found = cache.find(key(1));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->key, key(1));
    EXPECT_EQ(cache.find(key(1)), found);
    EXPECT_EQ(cache.find(key(2)), nullptr);
}

TEST(RasterShaderCacheTest, KeysAreStartedInSubmissionOrder) {
    RecordingBuilder recorder;
    recorder.setOpen(false);
    GPURasterShaderCache cache(1, 1, recorder.builder());
    for (std::uint32_t i = 1; i <= 6; i++) {
        cache.submit(key(i));
    }
    recorder.setOpen(true);
    ASSERT_TRUE(finishBuilds(cache, recorder, 6));
    EXPECT_EQ(cache.shaderCount(), 6u);
    EXPECT_EQ(recorder.starts(), (std::vector<std::uint32_t> {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(recorder.names(), std::vector<std::string>(6, "Ostrel Shader"));
}

TEST(RasterShaderCacheTest, CancelWaitsForTheRunningBuildAndClearAllowsARebuild) {
    RecordingBuilder recorder;
    GPURasterShaderCache cache(1, 1, recorder.builder());
    cache.cancelQueued(); // idle: returns at once

    recorder.setOpen(false);
    cache.submit(key(1));
    ASSERT_TRUE(recorder.waitForStarts(1));
    cache.submit(key(2)); // queued behind the running build
    cache.dropQueued();   // key 2 goes; the build of key 1 goes on
    // cancelQueued, begun while that build runs, returns once it is stored.
    std::promise<void> cancelling;
    std::future<void> cancelBegins = cancelling.get_future();
    bool storedAtReturn = false;
    std::thread canceller([&] {
        cancelling.set_value();
        cache.cancelQueued();
        storedAtReturn = cache.find(key(1)) != nullptr;
    });
    cancelBegins.wait();
    recorder.setOpen(true);
    canceller.join();
    EXPECT_TRUE(storedAtReturn) << "cancelQueued returned before the running build was stored";
    EXPECT_EQ(cache.find(key(2)), nullptr);
    EXPECT_EQ(recorder.starts(), std::vector<std::uint32_t> {1});

    // Both keys stay marked until the shaders are cleared.
    cache.submit(key(1));
    cache.submit(key(2));
    cache.cancelQueued();
    EXPECT_EQ(recorder.starts(), std::vector<std::uint32_t> {1});
    cache.clearShaders();
    EXPECT_EQ(cache.shaderCount(), 0u);
    EXPECT_EQ(recorder.alive, 0);
    cache.submit(key(1));
    cache.submit(key(2));
    ASSERT_TRUE(finishBuilds(cache, recorder, 3));
    EXPECT_EQ(cache.shaderCount(), 2u);
    EXPECT_EQ(recorder.starts(), (std::vector<std::uint32_t> {1, 1, 2}));
}

TEST(RasterShaderCacheTest, AFailedBuildStoresNothingAndIsNotRetried) {
    RecordingBuilder recorder;
    recorder.failingKey = 7;
    GPURasterShaderCache cache(1, 1, recorder.builder());
    cache.submit(key(7));
    cache.submit(key(8));
    ASSERT_TRUE(finishBuilds(cache, recorder, 2)) << "the thread goes on after a failed build";
    EXPECT_EQ(cache.shaderCount(), 1u);
    cache.submit(key(7));
    cache.cancelQueued();
    EXPECT_EQ(cache.find(key(7)), nullptr);
    EXPECT_NE(cache.find(key(8)), nullptr);
    EXPECT_EQ(recorder.starts(), (std::vector<std::uint32_t> {7, 8}));

    // Without a builder nothing is ever stored (once cancelQueued returns
    // the thread is idle and nothing is queued: nothing can come later).
    GPURasterShaderCache empty(1, 1);
    empty.submit(key(1));
    empty.cancelQueued();
    EXPECT_EQ(empty.shaderCount(), 0u);
}

// Destroying the cache with keys queued: the build in progress finishes and
// is stored (then destroyed with the map); keys still queued are dropped.
TEST(RasterShaderCacheTest, DestructionWithKeysQueuedStopsTheThreads) {
    RecordingBuilder recorder;
    recorder.setOpen(false);
    auto cache = std::make_unique<GPURasterShaderCache>(1, 1, recorder.builder());
    for (std::uint32_t i = 1; i <= 12; i++) {
        cache->submit(key(i));
    }
    ASSERT_TRUE(recorder.waitForStarts(1));
    GPURasterShaderCache* const destroyed = cache.get();
    std::thread destroyer([&] { cache.reset(); });
    // The build in progress is let go only once the destruction told the
    // compile thread to stop: the thread then finishes it and takes no
    // other key. (The cache lives until the held build is let go.)
    EXPECT_TRUE(test_hooks::wait_for_raster_shader_stop(*destroyed, std::chrono::seconds(30)))
        << "the destruction never stopped the thread";
    recorder.letStartedGo();
    destroyer.join();
    EXPECT_EQ(recorder.starts(), (std::vector<std::uint32_t> {1})) << "queued keys are dropped, not built";
    EXPECT_EQ(recorder.alive, 0) << "every stored shader is destroyed with the cache";
}

} // namespace
} // namespace Ostrel
