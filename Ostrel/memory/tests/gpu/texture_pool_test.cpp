/*
 * Checks how a pool of GPU textures hands out, takes back and reuses its entries, and which pixel
 * format each request gets. The pool gets its descriptor sets through a factory built here, so it
 * runs with only the binding layouts and no shaders. The main test is one long sequence: each
 * request depends on which entries earlier steps left in use, so its steps can't be reordered.
 */
#include <gtest/gtest.h>

#include "gpu_test_support.h"
#include "ostrel/memory/texture_pool.h"

namespace Ostrel {
namespace {

using vantil::RenderDescriptorRangeType;

// Sets of the two layouts the shader library gives pooled textures: three
// sampled textures, and three storage textures.
std::unique_ptr<vantil::RenderDescriptorSetBuilder> makeSet(vantil::RenderDevice* device, RenderDescriptorRangeType type,
                                                            uint32_t firstBinding) {
    auto set = std::make_unique<vantil::RenderDescriptorSetBuilder>();
    set->begin();
    // Three consecutive bindings: the read set starts at 1 and covers 1 to 3, the write set starts
    // at 0 and covers 0 to 2.
    for (uint32_t binding = firstBinding; binding < firstBinding + 3; binding++) {
        set->addRange(type, binding);
    }
    set->end();
    set->create(device);
    return set;
}

PooledTextureSetFactory layoutFactory() {
    PooledTextureSetFactory factory;
    factory.makeReadSet = [](vantil::RenderDevice* device) { return makeSet(device, RenderDescriptorRangeType::TEXTURE, 1); };
    factory.makeWriteSet = [](vantil::RenderDevice* device) { return makeSet(device, RenderDescriptorRangeType::READ_WRITE_TEXTURE, 0); };
    return factory;
}

class TexturePoolTest : public vantil::test::GpuTest {};

// The first flag selects depth and overrides the second, which only widens colour from 8 to 16
// bits a channel.
TEST(PooledTextureFormatTest, ColourFollowsThePrecisionDepthIsFloat) {
    EXPECT_EQ(pooledTextureFormat(false, false), vantil::RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(pooledTextureFormat(false, true), vantil::RenderFormat::R16G16B16A16_UNORM);
    EXPECT_EQ(pooledTextureFormat(true, false), vantil::RenderFormat::R32_FLOAT);
    EXPECT_EQ(pooledTextureFormat(true, true), vantil::RenderFormat::R32_FLOAT);
}

TEST_F(TexturePoolTest, ReusesFreeEntriesOfTheSameKindAndSize) {
    {
        // The inner scope destroys the pool before the validation check, so errors raised by its
        // teardown count too.
        TexturePool pool(layoutFactory());
        PooledTexture& first = pool.use(device.get(), false, 320, 240, false);
        EXPECT_EQ(first.id, 1u);
        EXPECT_EQ(first.width, 320u);
        EXPECT_EQ(first.height, 256u);
        EXPECT_FALSE(first.depth);
        EXPECT_TRUE(first.used);
        ASSERT_TRUE(first.texture != nullptr && first.texture->isValid());
        ASSERT_TRUE(first.byteTexture != nullptr && first.byteTexture->isValid());
        ASSERT_TRUE(first.readSet != nullptr && first.readSet->get()->isValid());
        ASSERT_TRUE(first.writeSet != nullptr && first.writeSet->get()->isValid());

        // Still in use: a second request makes another entry.
        PooledTexture& second = pool.use(device.get(), false, 320, 240, false);
        EXPECT_EQ(second.id, 2u);
        EXPECT_NE(&second, &first);

        // A depth request never takes a colour entry, free or not.
        pool.releaseAll();
        EXPECT_FALSE(first.used);
        // Both colour entries are free and of the same rounded size here, so id 3 shows that kind
        // alone ruled them out.
        PooledTexture& depth = pool.use(device.get(), true, 320, 240, false);
        EXPECT_EQ(depth.id, 3u);
        EXPECT_TRUE(depth.depth);
        EXPECT_TRUE(depth.texture->isValid());

        // Released entries come back in id order; sizes round to 32.
        EXPECT_EQ(&pool.use(device.get(), false, 300, 230, false), &first);
        EXPECT_EQ(&pool.use(device.get(), false, 320, 256, false), &second);
        // 321 rounds up to 352, which no entry has, so a new one is made.
        EXPECT_EQ(pool.use(device.get(), false, 321, 240, false).id, 4u);
        EXPECT_EQ(pool.use(device.get(), false, 33, 1, false).width, 64u);

        EXPECT_EQ(pool.find(2), &second);
        EXPECT_EQ(pool.find(99), nullptr);
        pool.release(2);
        EXPECT_FALSE(second.used);
        EXPECT_TRUE(first.used);
        pool.release(99);
        // Entry 1 is still in use, so the search passes it and takes 2; releasing the unknown id
        // 99 changed nothing.
        EXPECT_EQ(pool.use(device.get(), false, 320, 240, false).id, 2u);
        // Five entries were made, and reuse consumed no ids.
        EXPECT_EQ(pool.nextId, 6u);
    }
    expectNoValidationErrors();
}

} // namespace
} // namespace Ostrel
