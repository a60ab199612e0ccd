// Thread priorities on Linux: the idle class, per-thread nice values, and
// normal for indices past the table.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "ostrel/render/gpu_raster_shader_cache.h"
#include "ostrel/render/render_workers.h"

namespace Ostrel {
namespace {

struct Observed {
    int policy = -1;
    int nice = 0;
};

Observed observe() {
    Observed observed;
    observed.policy = sched_getscheduler(0);
    errno = 0;
    observed.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    return observed;
}

// Applies the indices in order on a new thread and reports what it ended with.
Observed onNewThread(std::initializer_list<std::uint32_t> priorities) {
    Observed observed;
    std::thread thread([&] {
        for (std::uint32_t priority : priorities) {
            Thread::setCurrentPriority(priority);
        }
        observed = observe();
    });
    thread.join();
    return observed;
}

// Whether this process may lower a thread's nice value back to 0.
bool mayRaiseToNormal() {
    rlimit limit {};
    getrlimit(RLIMIT_NICE, &limit);
    return geteuid() == 0 || limit.rlim_cur >= 20;
}

TEST(RendererThreadPriority, IndicesMapToTheIdleClassAndNiceValues) {
    const struct {
        std::uint32_t priority;
        int policy;
        int nice;
    } lowering[] = {
        {Thread::Idle, SCHED_IDLE, 0},
        {Thread::Lowest, SCHED_OTHER, 10},
        {Thread::Low, SCHED_OTHER, 5},
        {Thread::Normal, SCHED_OTHER, 0},
    };
    for (const auto& row : lowering) {
        const Observed observed = onNewThread({row.priority});
        EXPECT_EQ(observed.policy, row.policy) << "index " << row.priority;
        if (row.policy != SCHED_IDLE) {
            EXPECT_EQ(observed.nice, row.nice) << "index " << row.priority;
        }
    }
}

TEST(RendererThreadPriority, AnIndexPastTheTableMeansNormal) {
    const Observed observed = onNewThread({Thread::Lowest, 6});
    EXPECT_EQ(observed.policy, SCHED_OTHER);
    // Without the right to raise it the thread keeps its lowered value.
    EXPECT_EQ(observed.nice, mayRaiseToNormal() ? 0 : 10);
    const Observed fromIdle = onNewThread({Thread::Idle, 200});
    if (mayRaiseToNormal()) {
        EXPECT_EQ(fromIdle.policy, SCHED_OTHER);
        EXPECT_EQ(fromIdle.nice, 0);
    }
}

TEST(RendererThreadPriority, ShaderCompileThreadsRunInTheIdleClass) {
    std::atomic<int> policy {-1};
    GPURasterShaderCache cache(1, 1, [&](const ShaderKey&, const RasterShaderBuildInputs&) -> std::unique_ptr<SpecializedRasterShader> {
        policy = observe().policy;
        return nullptr;
    });
    cache.submit(ShaderKey {});
    ASSERT_TRUE(test_hooks::wait_for_raster_shader_builds(cache, std::chrono::seconds(30)));
    EXPECT_EQ(policy, SCHED_IDLE);
}

} // namespace
} // namespace Ostrel
