// The log of first uses (render_use_log.h).
#include "vantil/render_use_log.h"

#include <atomic>
#include <cstdio>

namespace vantil {

namespace {

// vantil's process-wide state, in one record: constant-initialised and never
// destroyed (its destruction is trivial), so the backends may read it on any
// thread until exit.
// - installedLog: the log the backends add first uses to, or null. No test
//   reset: the test that installs a log takes it back.
struct VantilState {
    std::atomic<RenderUseLog*> installedLog {nullptr};
};

VantilState& vantilState() {
    static VantilState state;
    return state;
}

} // namespace

void RenderUseLog::add(const void* device, RenderUse use) {
    char key[48];
    std::snprintf(key, sizeof(key), "%p %u %016llx", device, unsigned(use.kind), static_cast<unsigned long long>(use.digest));
    std::lock_guard lock(mutex);
    if (seen.insert(key).second) {
        logged.push_back({device, std::move(use)});
    }
}

std::vector<RenderUseLog::Entry> RenderUseLog::entries() const {
    std::lock_guard lock(mutex);
    return logged;
}

void setRenderUseLog(RenderUseLog* log) {
    vantilState().installedLog.store(log, std::memory_order_release);
}

RenderUseLog* renderUseLog() {
    return vantilState().installedLog.load(std::memory_order_acquire);
}

std::uint64_t useDigest(std::uint64_t digest, const void* bytes, std::size_t size) {
    if (digest == 0) {
        digest = 1469598103934665603ull;
    }
    const auto* byte = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; i++) {
        digest = (digest ^ byte[i]) * 1099511628211ull;
    }
    return digest;
}

} // namespace vantil
