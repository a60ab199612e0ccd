/*
 * Checks how the two words of a display-list command are cut into bit fields, and how a callback
 * writes bytes at a given stream offset and returns the number written.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ostrel/interpreter/display_list.h"
#include "ostrel/interpreter/stream_write.h"

namespace Ostrel {
namespace {

TEST(DisplayListTest, BitFields) {
    const DisplayList command{0xE7A5C3F1u, 0x80000001u};
    // Row {8, 12} takes 0xE7A5C3F1 >> 8 = 0xE7A5C3 and keeps the low 12 bits, 0x5C3.
    const struct {
        std::uint32_t shift, width, w0, w1;
    } cases[] = {
        {24, 8, 0xE7, 0x80},
        {0, 0, 0, 0},         // width 0
        {0, 32, 0, 0},        // width 32 counts as 0
        {4, 4, 0xF, 0x0},
        {31, 1, 1, 1},
        {32, 8, 0xF1, 0x01},  // shifts count modulo 32
        {8, 12, 0x5C3, 0x000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(command.bitsW0(c.shift, c.width), c.w0) << c.shift << "/" << c.width;
        EXPECT_EQ(command.bitsW1(c.shift, c.width), c.w1) << c.shift << "/" << c.width;
    }
}

TEST(StreamWriteCallbackTest, WritesAtTheOffset) {
    std::stringstream stream;
    stream << "0123456789";
    EXPECT_EQ(streamWriteCallback(&stream, 2, "ab", 2), 2u);
    // Offset 10 is just past the ten characters, so this write extends the stream.
    EXPECT_EQ(streamWriteCallback(&stream, 10, "XYZ", 3), 3u);
    EXPECT_EQ(stream.str(), "01ab456789XYZ");

    std::ofstream closed; // never opened: writes fail
    EXPECT_EQ(streamWriteCallback(&closed, 0, "ab", 2), 0u);
    std::stringstream far;
    // An offset beyond what a stream position can hold must also report 0.
    EXPECT_EQ(streamWriteCallback(&far, ~std::uint64_t(0), "ab", 2), 0u);
}

} // namespace
} // namespace Ostrel
