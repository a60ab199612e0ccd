#pragma once
// Texture packs for window pictures of DL-A: a pack replacing its texture
// with one flat colour (folder or archive entries), and the checks that the
// window shows DL-A with that colour on every texel of the textured square.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "first_picture.h"
#include "frame_harness.h"
#include "gpu_test_support.h"
#include "ostrel/memory/replacement_database.h"
#include "ostrel/render/gpu_texture_cache.h"
#include "pack_fixtures.h"

namespace Ostrel::test {

using Colour = std::array<std::uint8_t, 3>;

// Colours whose channels are 5-bit values widened to 8 bits, which every
// colour format on the way to the window keeps exactly.
inline constexpr Colour orange = {255, 82, 33};
inline constexpr Colour teal = {16, 173, 148};

// A BC1 DDS of 4 x 4 texels (one block), for a second entry of the pack.
inline std::vector<std::uint8_t> bc1File() {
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

inline std::vector<std::uint8_t> flatPng(const std::filesystem::path& scratch, Colour colour) {
    const vantil::test::Image image(16, 16, {colour[0], colour[1], colour[2], 255});
    const std::filesystem::path path = scratch / "flat.png";
    EXPECT_TRUE(vantil::test::writePng(path.string(), image));
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The database of a pack replacing `hash` by "tex/a.png" (and another hash
// by "tex/b.dds").
inline std::vector<std::uint8_t> packDatabase(std::uint64_t hash) {
    const nlohmann::json document = {{"configuration", {{"configurationVersion", 3}, {"hashVersion", 5}}},
        {"textures",
            {{{"path", "tex/a.png"}, {"hashes", {{"ostrel", hashToString(hash)}}}, {"operation", "stall"}},
                {{"path", "tex/b.dds"}, {"hashes", {{"ostrel", hashToString(hash ^ 0x5A5A)}}}}}}};
    return bytesOf(document.dump(4));
}

// A pack folder replacing `hash` with `colour`.
inline void writeFolderPack(const std::filesystem::path& folder, std::uint64_t hash, Colour colour) {
    writeFixtureFile(folder / "ostrel.json", packDatabase(hash));
    writeFixtureFile(folder / "tex" / "a.png", flatPng(folder.parent_path(), colour));
    writeFixtureFile(folder / "tex" / "b.dds", bc1File());
}

// A pack folder of the given hash version that replaces nothing of `hash`
// (another hash only, by "tex/b.dds"), with a flat teal "tex/new.png" that
// its database does not name: an image to choose as a replacement.
inline void writeReplaceablePack(const std::filesystem::path& folder, std::uint64_t hash, std::uint32_t hashVersion) {
    const nlohmann::json database = {{"configuration", {{"configurationVersion", 3}, {"hashVersion", hashVersion}}},
        {"textures", {{{"path", "tex/b.dds"}, {"hashes", {{"ostrel", hashToString(hash ^ 0x5A5A)}}}}}}};
    writeFixtureFile(folder / "ostrel.json", bytesOf(database.dump(4)));
    writeFixtureFile(folder / "tex" / "b.dds", bc1File());
    writeFixtureFile(folder / "tex" / "new.png", flatPng(folder.parent_path(), teal));
}

// The picture of a window wider than the frame: the frame's width, from
// `left` on (the frame is centred in a wider window).
inline vantil::test::Image pictureAt(const vantil::test::Image& window, std::uint32_t left) {
    vantil::test::Image picture(FrameHarness::width, FrameHarness::height);
    for (std::uint32_t y = 0; y < picture.height; y++) {
        for (std::uint32_t x = 0; x < picture.width; x++) {
            picture.set(x, y, window.at(left + x, y));
        }
    }
    return picture;
}

// DL-A's reference with every texel of the textured square `colour`
// (none: the reference itself).
inline ::testing::AssertionResult showsWithTexels(
    const vantil::test::Image& shown, const std::string& name, const std::optional<Colour>& colour) {
    if (!colour) {
        return showsFirstPicture(shown, name);
    }
    FirstPictureImages images = firstPictureImages();
    vantil::test::Image& picture = images.picture;
    const vantil::test::Image& notExact = images.notExact;
    picture.fillRect(FirstPicture::texturedLeft, FirstPicture::texturedTop, 16, 16, {(*colour)[0], (*colour)[1], (*colour)[2], 255});
    return vantil::test::imagesMatch(shown, picture, name, {.tolerance = 0, .ignore = &notExact});
}

// Frames until the window shows the expected picture; a bounded number
// (the replacement is attached by the upload thread between frames). In a
// window wider than the frame, the picture starts at `left`.
inline ::testing::AssertionResult framesShow(
    FrameHarness& harness, std::uint32_t listStart, const std::string& name, const std::optional<Colour>& colour, std::uint32_t left = 0) {
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    for (int frame = 0; frame < 8; frame++) {
        harness.runFrame(listStart);
        harness.waitForPresents();
        harness.app->textureCache->waitForGPUUploads();
        if (frame >= 2) {
            const vantil::test::Image shown = harness.grab(name);
            result = showsWithTexels(left == 0 ? shown : pictureAt(shown, left), name, colour);
            if (result) {
                return result;
            }
        }
    }
    return result;
}

} // namespace Ostrel::test
