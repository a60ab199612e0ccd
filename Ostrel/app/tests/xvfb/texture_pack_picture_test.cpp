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
#include "ostrel/gpu_texture_cache.h"
#include "ostrel/replacement_database.h"
#include "pack_fixtures.h"

namespace Ostrel {
namespace {

namespace fs = std::filesystem;
using Colour = std::array<std::uint8_t, 3>;

// Colours whose channels are 5-bit values widened to 8 bits, which every
// colour format on the way to the window keeps exactly.
constexpr Colour orange = {255, 82, 33};
constexpr Colour teal = {16, 173, 148};

// A BC1 DDS of 4 x 4 texels (one block), for a second entry of the pack.
std::vector<std::uint8_t> bc1File() {
    std::vector<std::uint8_t> file = {'D', 'D', 'S', ' '};
    const auto put = [&](std::uint32_t value) {
        for (int i = 0; i < 4; i++) {
            file.push_back(std::uint8_t(value >> (8 * i)));
        }
    };
    put(124);
    put(0x1 | 0x2 | 0x4 | 0x1000 | 0x80000); // caps, height, width, pixel format, linear size
    put(4);                                  // height
    put(4);                                  // width
    put(8);                                  // linear size
    put(0);                                  // depth
    put(1);                                  // mip count
    for (int i = 0; i < 11; i++) {
        put(0);
    }
    put(32);         // pixel format size
    put(0x4);        // four-cc
    put(0x31545844); // "DXT1"
    for (int i = 0; i < 5; i++) {
        put(0);
    }
    put(0x1000); // caps: texture
    for (int i = 0; i < 4; i++) {
        put(0);
    }
    for (std::uint8_t byte : {0x00, 0xF8, 0x00, 0xF8, 0x00, 0x00, 0x00, 0x00}) {
        file.push_back(byte);
    }
    return file;
}

std::vector<std::uint8_t> flatPng(const fs::path& scratch, Colour colour) {
    const vantil::test::Image image(16, 16, {colour[0], colour[1], colour[2], 255});
    const fs::path path = scratch / "flat.png";
    EXPECT_TRUE(vantil::test::writePng(path.string(), image));
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> packDatabase(std::uint64_t hash) {
    const nlohmann::json document = {{"configuration", {{"configurationVersion", 3}, {"hashVersion", 5}}},
        {"textures",
            {{{"path", "tex/a.png"}, {"hashes", {{"ostrel", hashToString(hash)}}}, {"operation", "stall"}},
                {{"path", "tex/b.dds"}, {"hashes", {{"ostrel", hashToString(hash ^ 0x5A5A)}}}}}}};
    return test::bytesOf(document.dump(4));
}

class TexturePackPictureTest : public test::ValidatedWindowTest {
protected:
    // DL-A's reference with every texel of the textured square `colour`
    // (none: the reference itself).
    static ::testing::AssertionResult showsWithTexels(
        const vantil::test::Image& shown, const std::string& name, const std::optional<Colour>& colour) {
        if (!colour) {
            return test::showsFirstPicture(shown, name);
        }
        const test::ReferencePicture reference = test::firstPictureReference();
        vantil::test::Image picture(reference.width, reference.height);
        vantil::test::Image notExact(reference.width, reference.height, {0, 0, 0, 0});
        for (std::uint32_t y = 0; y < reference.height; y++) {
            for (std::uint32_t x = 0; x < reference.width; x++) {
                const std::size_t i = std::size_t {y} * reference.width + x;
                picture.set(x, y, {reference.rgba[4 * i], reference.rgba[4 * i + 1], reference.rgba[4 * i + 2], 255});
                if (reference.checks[i] != test::PixelCheck::Exact) {
                    notExact.set(x, y, {255, 255, 255, 255});
                }
            }
        }
        picture.fillRect(
            test::FirstPicture::texturedLeft, test::FirstPicture::texturedTop, 16, 16, {(*colour)[0], (*colour)[1], (*colour)[2], 255});
        return vantil::test::imagesMatch(shown, picture, name, {.tolerance = 0, .ignore = &notExact});
    }

    // Frames until the window shows the expected picture; a bounded number
    // (the replacement is attached by the upload thread between frames).
    ::testing::AssertionResult framesShow(
        test::FrameHarness& harness, std::uint32_t listStart, const std::string& name, const std::optional<Colour>& colour) {
        ::testing::AssertionResult result = ::testing::AssertionFailure();
        for (int frame = 0; frame < 8; frame++) {
            harness.runFrame(listStart);
            harness.waitForPresents();
            harness.app->textureCache->waitForGPUUploads();
            if (frame >= 2) {
                result = showsWithTexels(harness.grab(name), name, colour);
                if (result) {
                    return result;
                }
            }
        }
        return result;
    }
};

TEST_F(TexturePackPictureTest, APackChangesThePictureAndTheLaterPackWins) {
    test::FrameHarness harness(services());
    ASSERT_TRUE(harness.ready());
    test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
    test::FirstPicture::write(harness.memory, list);
    harness.showColorImage(test::FirstPicture::colorImage);
    ASSERT_TRUE(framesShow(harness, list.start(), "pack_none_before", std::nullopt));

    // DL-A's texture is the only one the cache holds.
    std::uint64_t hash = 0;
    {
        std::lock_guard lock(harness.app->textureCache->textureMapMutex);
        ASSERT_EQ(harness.app->textureCache->textureMap.hashMap.size(), 1u);
        hash = harness.app->textureCache->textureMap.hashMap.begin()->first;
    }

    const fs::path root = test::freshPackFolder("texture_pack_picture");
    test::writeFixtureFile(root / "orange.osz",
        test::zipArchive({{.name = "ostrel.json", .method = 8, .content = packDatabase(hash)},
            {.name = "tex/a.png", .content = flatPng(root, orange)}, {.name = "tex/b.dds", .method = 93, .content = bc1File()}}));
    test::writeFixtureFile(root / "teal" / "ostrel.json", packDatabase(hash));
    test::writeFixtureFile(root / "teal" / "tex" / "a.png", flatPng(root, teal));
    test::writeFixtureFile(root / "teal" / "tex" / "b.dds", bc1File());
    const ReplacementDirectory orangePack {(root / "orange.osz").wstring(), ""};
    const ReplacementDirectory tealPack {(root / "teal").wstring(), ""};
    GPUTextureCache& cache = *harness.app->textureCache;

    ASSERT_TRUE(cache.loadReplacementDirectories({orangePack}));
    EXPECT_TRUE(framesShow(harness, list.start(), "pack_orange", orange));
    cache.clearReplacements();
    EXPECT_TRUE(framesShow(harness, list.start(), "pack_none_after", std::nullopt));
    ASSERT_TRUE(cache.loadReplacementDirectories({orangePack, tealPack}));
    EXPECT_TRUE(framesShow(harness, list.start(), "pack_orange_then_teal", teal));
    ASSERT_TRUE(cache.loadReplacementDirectories({tealPack, orangePack}));
    EXPECT_TRUE(framesShow(harness, list.start(), "pack_teal_then_orange", orange));
    harness.end();
    expectNoValidationErrors();
}

} // namespace
} // namespace Ostrel
