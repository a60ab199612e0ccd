// The texture cache's thread count and replacement budget, as the
// application derives them from the machine.

#include <gtest/gtest.h>

#include <cstdint>

#include "ostrel/render/gpu_texture_cache.h"

namespace Ostrel {
namespace {

TEST(TextureCacheSettingsTest, ApplicationSettingsOfTheCache) {
    EXPECT_EQ(GPUTextureCache::streamThreadCountFor(3), 1u);
    EXPECT_EQ(GPUTextureCache::streamThreadCountFor(16), 4u);
    EXPECT_EQ(GPUTextureCache::streamThreadCountFor(0), 1u);
    constexpr std::uint64_t MiB = 1024 * 1024;
    EXPECT_EQ(GPUTextureCache::replacementMemoryBudgetFor(6144 * MiB), 4096 * MiB);
    EXPECT_EQ(GPUTextureCache::replacementMemoryBudgetFor(512 * MiB), 512 * MiB);
    EXPECT_EQ(GPUTextureCache::replacementMemoryBudgetFor(0), 512 * MiB);
}

} // namespace
} // namespace Ostrel
