#pragma once
// Compares a 320 × 240 RGBA8 read-back with the first picture's CPU
// reference: the clear and the texels exactly, the Gouraud interior within
// 2, the pixels along the triangles' edges not at all. Writes <name>.png
// for review either way.

#include <gtest/gtest.h>

#include <string>

#include "first_picture.h"
#include "image_support.h"

namespace Ostrel::test {

inline void expectFirstPicture(const vantil::test::Image& actual, const std::string& name) {
    const ReferencePicture reference = firstPictureReference();
    vantil::test::Image expected;
    expected.width = reference.width;
    expected.height = reference.height;
    expected.rgba = reference.rgba;
    // Two masks: the exact pixels (fill and texels), then the Gouraud ones.
    vantil::test::Image notExact(reference.width, reference.height, {0, 0, 0, 0});
    vantil::test::Image notGouraud(reference.width, reference.height, {0, 0, 0, 0});
    for (std::uint32_t y = 0; y < reference.height; y++) {
        for (std::uint32_t x = 0; x < reference.width; x++) {
            const PixelCheck check = reference.checks[std::size_t {y} * reference.width + x];
            if (check != PixelCheck::Exact) {
                notExact.set(x, y, {255, 255, 255, 255});
            }
            if (check != PixelCheck::Gouraud) {
                notGouraud.set(x, y, {255, 255, 255, 255});
            }
        }
    }
    EXPECT_TRUE(vantil::test::imagesMatch(actual, expected, name + "_exact", {.tolerance = 0, .compareAlpha = true, .ignore = &notExact}));
    EXPECT_TRUE(
        vantil::test::imagesMatch(actual, expected, name + "_gouraud", {.tolerance = 2, .compareAlpha = true, .ignore = &notGouraud}));
    vantil::test::writePng(vantil::test::outputPath(name + ".png"), actual);
}

} // namespace Ostrel::test
