// The render interface's arithmetic: the matrix product and the two hashes.

#include <gtest/gtest.h>

#include "talvexui/render_interface.h"

namespace talvexui {
namespace {

TEST(Mat4Multiply, AppliesTheRightOperandFirst) {
    const uiengine::Matrix4f move = uiengine::Matrix4f::translate(10, 20);
    const uiengine::Matrix4f grow = uiengine::Matrix4f::scale(2, 3);
    // Scale, then move: (1, 1) -> (2, 3) -> (12, 23).
    EXPECT_EQ(mat4_multiply(move, grow).transform_point({1, 1}), (uiengine::Vector2f {12, 23}));
    // Move, then scale: (1, 1) -> (11, 21) -> (22, 63).
    EXPECT_EQ(mat4_multiply(grow, move).transform_point({1, 1}), (uiengine::Vector2f {22, 63}));

    uiengine::Matrix4f a;
    uiengine::Matrix4f b;
    for (int i = 0; i < 16; ++i) {
        a.m[i] = float(i + 1);
        b.m[i] = float(16 - i);
    }
    // Element (row 0, column 0): row 0 of a (1, 5, 9, 13) by column 0 of b
    // (16, 15, 14, 13); element (row 3, column 1): (4, 8, 12, 16) by (12, 11,
    // 10, 9).
    const uiengine::Matrix4f product = mat4_multiply(a, b);
    EXPECT_EQ(product.at(0, 0), 1 * 16 + 5 * 15 + 9 * 14 + 13 * 13);
    EXPECT_EQ(product.at(3, 1), 4 * 12 + 8 * 11 + 12 * 10 + 16 * 9);
    EXPECT_EQ(product, a * b);
    EXPECT_EQ(mat4_multiply(a, uiengine::Matrix4f::identity()), a);
}

TEST(TextureTableHashes, AreFnv1a) {
    // FNV-1a 64 of "" and "a", and of eight zero bytes.
    EXPECT_EQ(SourceNameHash {}(""), std::size_t(0xcbf29ce484222325ull));
    EXPECT_EQ(SourceNameHash {}("a"), std::size_t(0xaf63dc4c8601ec8cull));
    EXPECT_EQ(TextureHandleHash {}(0), SourceNameHash {}(std::string(8, '\0')));
    // The handle's bytes go lowest first.
    EXPECT_EQ(TextureHandleHash {}(0x6867666564636261ull), SourceNameHash {}("abcdefgh"));
}

} // namespace
} // namespace talvexui
