#pragma once
// Pictures for tests that check what a person would see: an RGBA8 image in
// memory, PNG files, and a comparison that leaves the evidence behind.
//
//   const vantil::test::Image actual = window.grabPresented("menu");
//   const vantil::test::Image expected = vantil::test::readPng(referenceFolder + "/menu.png");
//   EXPECT_TRUE(vantil::test::imagesMatch(actual, expected, "menu", {.tolerance = 2}));
//
// On a mismatch imagesMatch writes <name>.actual.png, <name>.expected.png and
// <name>.diff.png into the test output folder (outputPath) and names them in
// its message. In the diff, differing pixels are red, ignored ones blue and
// matching ones a dimmed grey copy of the expected picture.
//
// No GPU and no window here: any test may use these.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vantil::test {

using Rgba = std::array<uint8_t, 4>;

// 8-bit RGBA, rows top first, no padding.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    Image() = default;
    Image(uint32_t width, uint32_t height, Rgba fill = {0, 0, 0, 255});

    bool empty() const { return width == 0 || height == 0; }
    // The pixel at (x, y); a pixel outside the image fails the test and reads
    // as all zeros.
    Rgba at(uint32_t x, uint32_t y) const;
    std::array<uint8_t, 3> rgb(uint32_t x, uint32_t y) const;
    void set(uint32_t x, uint32_t y, Rgba color);
    // Fills the part of the rectangle that lies inside the image.
    void fillRect(uint32_t x, uint32_t y, uint32_t width, uint32_t height, Rgba color);
};

// A folder under the build folder for files the tests write for reviewers;
// returns the path of `fileName` in it.
std::string outputPath(const std::string& fileName);

// False (and a test failure naming the path) when the file cannot be written.
bool writePng(const std::string& path, const Image& image);
// The PNG's pixels as RGBA; an empty image and a test failure when it cannot
// be read.
Image readPng(const std::string& path);

struct ImageCompare {
    // Largest difference per channel that still counts as equal.
    uint8_t tolerance = 0;
    // Window grabs carry no meaningful alpha; compare it only when asked.
    bool compareAlpha = false;
    // Pixels where this image (of the same size) has a non-zero alpha are
    // not compared: edges that rasterisers may place differently.
    const Image* ignore = nullptr;
};

// Success when both images have the same size and every compared pixel is
// within the tolerance; otherwise the files above and a message giving the
// number of differing pixels and the first of them.
::testing::AssertionResult imagesMatch(const Image& actual, const Image& expected, const std::string& name, const ImageCompare& options = {});

// The picture against the reviewed golden PNG at `goldenPath` (imagesMatch
// under `name`). With TALVEX_UPDATE_GOLDEN=1 the picture is written there
// instead (review it before committing); a missing golden fails naming it.
// With TALVEX_CAPTURE_DIR set, the picture is also written there as
// <name>.png before the comparison (scripts/repeat-tests.sh hashes them).
::testing::AssertionResult matchesGolden(
    const Image& picture, const std::string& goldenPath, const std::string& name, const ImageCompare& options = {});

} // namespace vantil::test
