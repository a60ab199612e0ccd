#pragma once
// A fixture for the tests of the geometry emitters, mesh streams, face
// materials and floors: the frame's display list in buffer 0, the frame's
// vertex region at 12,000 with the cursor at its start, the region reports'
// texts ("<value> of <limit> in <source>:<line>", sources "r0.c" .. "r16.c"),
// and the list as command pairs or text.

#include "harness/harness.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rendering_tests {

using ListCommand = std::pair<std::uint32_t, std::uint32_t>;
using ListCommands = std::vector<ListCommand>;

class PrimitiveListTest : public harness::TranslatedTest {
protected:
    void SetUp() override;

    // The list is emptied: the cursor back at the buffer's start.
    void restart_list();
    std::uint32_t list_cursor() const;
    ListCommands list() const;
    std::string list_text() const;

    // vertex_frame_base and vertex_cursor.
    void region(std::int32_t base, std::int32_t cursor);
    std::int32_t cursor() const;
    // Console address of pool record `index`.
    static std::uint32_t vertex(std::int32_t index);
    // Fields of a pool record.
    std::int16_t vx(std::int32_t index, int field) const;
    std::uint8_t vbyte(std::int32_t index, int byte) const;
    // Writes points {s32 x, y, z} from `at` on and returns their addresses.
    std::vector<std::uint32_t> points(std::uint32_t at, std::initializer_list<std::array<std::int32_t, 3>> values);
};

} // namespace rendering_tests
