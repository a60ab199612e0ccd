// A texture pack changes the picture: DL-A in a window on lavapipe with
// packs loaded into the application's texture cache, as the renderer's
// texture-pack actions load them. A pack replacing DL-A's texture with one
// flat colour shows that colour on every texel of the textured square;
// clearing the packs gives the reference again; of two packs replacing the
// same texture the later in the list wins, and reordering swaps them.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "first_picture.h"
#include "frame_harness.h"
#include "gpu_test_support.h"
#include "ostrel/memory/replacement_database.h"
#include "ostrel/render/gpu_texture_cache.h"
#include "pack_fixtures.h"
#include "pack_pictures.h"

namespace Ostrel {
namespace {

namespace fs = std::filesystem;
using test::orange;
using test::teal;

using TexturePackPictureTest = test::ValidatedWindowTest;

TEST_F(TexturePackPictureTest, APackChangesThePictureAndTheLaterPackWins) {
    test::FrameHarness harness(services());
    ASSERT_TRUE(harness.ready());
    test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
    test::FirstPicture::write(harness.memory, list);
    harness.showColorImage(test::FirstPicture::colorImage);
    ASSERT_TRUE(test::framesShow(harness, list.start(), "pack_none_before", std::nullopt));

    // DL-A's texture is the only one the cache holds.
    std::uint64_t hash = 0;
    {
        std::lock_guard lock(harness.app->textureCache->textureMapMutex);
        ASSERT_EQ(harness.app->textureCache->textureMap.hashMap.size(), 1u);
        hash = harness.app->textureCache->textureMap.hashMap.begin()->first;
    }

    const fs::path root = test::freshPackFolder("texture_pack_picture");
    test::writeFixtureFile(root / "orange.osz",
        test::zipArchive({{.name = "ostrel.json", .method = 8, .content = test::packDatabase(hash)},
            {.name = "tex/a.png", .content = test::flatPng(root, orange)},
            {.name = "tex/b.dds", .method = 93, .content = test::bc1File()}}));
    test::writeFixtureFile(root / "teal" / "ostrel.json", test::packDatabase(hash));
    test::writeFixtureFile(root / "teal" / "tex" / "a.png", test::flatPng(root, teal));
    test::writeFixtureFile(root / "teal" / "tex" / "b.dds", test::bc1File());
    const ReplacementDirectory orangePack {(root / "orange.osz").wstring(), ""};
    const ReplacementDirectory tealPack {(root / "teal").wstring(), ""};
    GPUTextureCache& cache = *harness.app->textureCache;

    ASSERT_TRUE(cache.loadReplacementDirectories({orangePack}));
    EXPECT_TRUE(test::framesShow(harness, list.start(), "pack_orange", orange));
    cache.clearReplacements();
    EXPECT_TRUE(test::framesShow(harness, list.start(), "pack_none_after", std::nullopt));
    ASSERT_TRUE(cache.loadReplacementDirectories({orangePack, tealPack}));
    EXPECT_TRUE(test::framesShow(harness, list.start(), "pack_orange_then_teal", teal));
    ASSERT_TRUE(cache.loadReplacementDirectories({tealPack, orangePack}));
    EXPECT_TRUE(test::framesShow(harness, list.start(), "pack_teal_then_orange", orange));
    harness.end();
    expectNoValidationErrors();
}

} // namespace
} // namespace Ostrel
