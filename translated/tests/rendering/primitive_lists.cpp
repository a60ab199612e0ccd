/*
 * Sets up the display list and vertex region that the drawing routines write to, and reads both
 * back for the tests. Writers and readers share two guest cursors: list() covers the commands from
 * the buffer's start to the list cursor, while vertices are looked up by pool index. Restarting
 * the list leaves the vertex cursor alone, so a test that wants both fresh must also call region.
 */
#include "rendering/primitive_lists.h"

#include "harness/display_lists.h"
#include "harness/game_data.h"

#include "translated/game/frame.h"
#include "translated/game/rendering.h"

#include <array>
#include <iterator>

namespace rendering_tests {

using namespace korvalis::game;

namespace {
constexpr std::uint32_t primitive_list_buffer = frame::dl_buffers[0];
} // namespace

void PrimitiveListTest::SetUp() {
    TranslatedTest::SetUp();
    harness::game_data::write_digit_table(image);
    // Each source name carries its index, so a report's text shows which emitter made it.
    for (std::size_t k = 0; k < std::size(rendering::emitter_report_formats); ++k) {
        image.string(rendering::emitter_report_formats[k], "%d of %d in %s:%d");
        image.string(rendering::emitter_report_sources[k], "r" + std::to_string(k) + ".c");
    }
    restart_list();
    region(12000, 12000);
}

// The old commands stay in memory; they vanish from list() because it stops at the cursor.
void PrimitiveListTest::restart_list() {
    image.word(frame::dl_cursor, primitive_list_buffer);
}

std::uint32_t PrimitiveListTest::list_cursor() const {
    return image.read_word(frame::dl_cursor);
}

ListCommands PrimitiveListTest::list() const {
    ListCommands out;
    for (std::uint32_t a = primitive_list_buffer; a < list_cursor(); a += 8) {
        out.emplace_back(image.read_word(a), image.read_word(a + 4));
    }
    return out;
}

std::string PrimitiveListTest::list_text() const {
    return harness::display_list_text(rdram, primitive_list_buffer, list_cursor());
}

void PrimitiveListTest::region(std::int32_t base, std::int32_t at) {
    image.word(rendering::vertex_frame_base, static_cast<std::uint32_t>(base));
    image.word(rendering::vertex_cursor, static_cast<std::uint32_t>(at));
}

// Read as signed because a refused draw leaves -1 here.
std::int32_t PrimitiveListTest::cursor() const {
    return image.read_s32(rendering::vertex_cursor);
}

std::uint32_t PrimitiveListTest::vertex(std::int32_t index) {
    return rendering::vertex_pool + rendering::vertex_size * static_cast<std::uint32_t>(index);
}

// Fields are 16-bit halves, with x, y and z at 0, 1 and 2. The cast restores the sign: 0xFFF2
// reads as -14.
std::int16_t PrimitiveListTest::vx(std::int32_t index, int field) const {
    return static_cast<std::int16_t>(image.read_half(vertex(index) + 2 * static_cast<std::uint32_t>(field)));
}

std::uint8_t PrimitiveListTest::vbyte(std::int32_t index, int byte) const {
    return image.read_byte(vertex(index) + static_cast<std::uint32_t>(byte));
}

// Points are packed 12 bytes apart, so three from 0x80340000 lie at +0, +12 and +24.
std::vector<std::uint32_t> PrimitiveListTest::points(std::uint32_t at, std::initializer_list<std::array<std::int32_t, 3>> values) {
    std::vector<std::uint32_t> out;
    for (const auto& p : values) {
        image.words(at, {static_cast<std::uint32_t>(p[0]), static_cast<std::uint32_t>(p[1]), static_cast<std::uint32_t>(p[2])});
        out.push_back(at);
        at += 12;
    }
    return out;
}

} // namespace rendering_tests
