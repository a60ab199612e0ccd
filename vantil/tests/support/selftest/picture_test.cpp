// The picture helpers: PNG files and the comparison that keeps its evidence.

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "image_support.h"

namespace vantil::test {
namespace {

// The picture is not square and some pixels are partly transparent, so swapped dimensions or lost
// alpha would show in the comparisons.
TEST(PictureTest, PngRoundTrip) {
    Image image(7, 5, {10, 20, 30, 255});
    // Columns 2 to 11 are asked for and 2 to 6 exist, so (6, 2), read back below, is the last
    // pixel filled.
    image.fillRect(2, 1, 10, 2, {200, 100, 0, 128}); // clipped at the right edge
    image.set(0, 4, {1, 2, 3, 4});
    const std::string path = outputPath("picture_round_trip.png");
    ASSERT_TRUE(writePng(path, image));
    const Image read = readPng(path);
    EXPECT_EQ(read.width, 7u);
    EXPECT_EQ(read.height, 5u);
    EXPECT_EQ(read.rgba, image.rgba);
    EXPECT_EQ(read.at(6, 2), (Rgba{200, 100, 0, 128}));
    EXPECT_EQ(read.rgb(0, 4), (std::array<uint8_t, 3>{1, 2, 3}));
}

// Sizes whose byte counts are not a power of two stop the fill's doubling
// copies part way.
TEST(PictureTest, AFilledPictureHoldsTheFillInEveryPixel) {
    // Four different channel values make a misplaced or shifted copy visible.
    const Rgba fill {9, 8, 7, 6};
    // The fills take 4, 12, 140 and 0 bytes: 140 lies between 128 and 256, so the last copy is a
    // partial one, and the width of zero must give an empty buffer.
    for (const auto& [width, height] : {std::pair {1u, 1u}, {3u, 1u}, {7u, 5u}, {0u, 4u}}) {
        const Image image(width, height, fill);
        std::vector<uint8_t> expected;
        for (uint32_t pixel = 0; pixel < width * height; ++pixel) {
            expected.insert(expected.end(), fill.begin(), fill.end());
        }
        EXPECT_EQ(image.rgba, expected) << width << " x " << height;
    }
}

TEST(PictureTest, MatchingPicturesWriteNothing) {
    const Image a(4, 4, {50, 60, 70, 255});
    Image b = a;
    // Red and green each differ by exactly 2, so the limit itself still counts as a match.
    b.set(1, 1, {52, 58, 70, 0}); // within the tolerance; alpha not compared
    // A diff left by an earlier run would make the check for its absence fail.
    std::filesystem::remove(outputPath("picture_same.diff.png"));
    EXPECT_TRUE(imagesMatch(b, a, "picture_same", {.tolerance = 2}));
    EXPECT_FALSE(std::filesystem::exists(outputPath("picture_same.diff.png")));
    // The same pair differs by 255 in alpha, far over the tolerance once alpha is compared.
    EXPECT_FALSE(imagesMatch(b, a, "picture_same_alpha", {.tolerance = 2, .compareAlpha = true}));
}

TEST(PictureTest, AMismatchKeepsActualExpectedAndDiff) {
    const Image expected(8, 6, {0, 0, 255, 255});
    Image actual = expected;
    actual.fillRect(3, 2, 2, 2, {255, 255, 255, 255});
    Image ignore(8, 6, {0, 0, 0, 0});
    // The fill changes four pixels, (3, 2) to (4, 3); leaving this one out gives the 3 in the
    // message, while the total stays 8 x 6 = 48.
    ignore.set(4, 3, {0, 0, 0, 255}); // one of the differing pixels is an edge to ignore

    const ::testing::AssertionResult result = imagesMatch(actual, expected, "picture_mismatch", {.ignore = &ignore});
    ASSERT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find("3 of 48 pixels differ by more than 0 (largest difference 255); first at (3, 2): (255, 255, 255, 255), expected (0, 0, 255, 255)"),
              std::string::npos)
        << message;
    for (const char* suffix : {".actual.png", ".expected.png", ".diff.png"}) {
        const std::string path = outputPath(std::string("picture_mismatch") + suffix);
        EXPECT_NE(message.find(path), std::string::npos) << message;
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
    }
    EXPECT_EQ(readPng(outputPath("picture_mismatch.actual.png")).rgba, actual.rgba);
    EXPECT_EQ(readPng(outputPath("picture_mismatch.expected.png")).rgba, expected.rgba);
    const Image diff = readPng(outputPath("picture_mismatch.diff.png"));
    EXPECT_EQ(diff.at(3, 2), (Rgba{255, 0, 0, 255}));
    // The ignored difference is drawn blue, apart from the red of a counted one.
    EXPECT_EQ(diff.at(4, 3), (Rgba{0, 0, 255, 255}));
    // The expected picture is pure blue here, so equal red and blue show that the diff does not
    // simply copy it.
    EXPECT_EQ(diff.at(0, 0)[0], diff.at(0, 0)[2]); // grey where equal

    const ::testing::AssertionResult sizes = imagesMatch(Image(3, 3), expected, "picture_sizes");
    ASSERT_FALSE(sizes);
    EXPECT_NE(std::string(sizes.message()).find("the image is 3 x 3, expected 8 x 6"), std::string::npos) << sizes.message();
}

} // namespace
} // namespace vantil::test
