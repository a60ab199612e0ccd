#pragma once
// A log of the first uses a driver may compile for when they happen rather
// than when the objects were made: per device, the first dispatch with each
// compute pipeline, the first draw with each graphics pipeline into targets
// of each set of formats and sample counts, the first texture of each
// format, kind and sample count.
//
// Pipelines are known by a digest of what they were made from (their
// shaders' code and their fixed state), so the same pipeline made on two
// devices has the same digest: a test compares what a device did with what
// another one did before it. Nothing is logged, and nothing hashed, unless a
// log is installed (before the devices' shaders and pipelines are made); the
// backends that log are named in NOTES.md.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace vantil {

class RenderDevice;

struct RenderUse {
    enum class Kind : std::uint8_t { Dispatch, Draw, Texture };
    Kind kind = Kind::Dispatch;
    // The pipeline's digest with the targets' formats and sample counts for
    // a draw; the format, kind and sample count for a texture.
    std::uint64_t digest = 0;
    // For messages: what was used, in words.
    std::string what;
};

class RenderUseLog {
public:
    struct Entry {
        const void* device = nullptr;
        RenderUse use;
    };

    // Adds the use when the device has not made it before; from any thread.
    void add(const void* device, RenderUse use);
    // Every first use so far, in order.
    std::vector<Entry> entries() const;

private:
    mutable std::mutex mutex;
    std::vector<Entry> logged;
    std::unordered_set<std::string> seen; // device and digest
};

// The installed log, or null (the default). Installing or removing one while
// devices record is the caller's to avoid.
void setRenderUseLog(RenderUseLog* log);
RenderUseLog* renderUseLog();

// A 64-bit digest step (FNV-1a over the value's bytes), for the backends.
std::uint64_t useDigest(std::uint64_t digest, const void* bytes, std::size_t size);
inline std::uint64_t useDigest(std::uint64_t digest, std::uint64_t value) {
    return useDigest(digest, &value, sizeof(value));
}

} // namespace vantil
