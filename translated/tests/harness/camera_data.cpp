/*
 * Fills a guest image with the data the camera code reads: numeric constants, the view list and
 * its names, per-view tables and shake tables. Everything is written by one call to write(), which
 * takes the values from the header's constants and computes the table entries in loops. It keeps
 * no state, so a second call writes the same data again.
 */
#include "harness/camera_data.h"

#include "translated/game/camera.h"

#include <utility>

namespace harness::camera_data {

namespace cam = korvalis::game::camera;
namespace ck = korvalis::game::camera::constants;

void write(GuestImage& image) {
    const Constants& c = constants;
    // Each address is paired with its value by hand, so a new constant needs an entry here as well
    // as a field in Constants.
    const std::pair<std::uint32_t, float> floats[] = {{ck::c_fc3c, c.fc3c}, {ck::c_fc40, c.fc40}, {ck::c_fc44, c.fc44},
        {ck::c_fc50, c.fc50}, {ck::c_fc54, c.fc54}, {ck::c_fc58, c.fc58}, {ck::c_fc5c, c.fc5c}, {ck::c_fc60, c.fc60}, {ck::c_fc64, c.fc64},
        {ck::c_fc68, c.fc68}, {ck::c_fc6c, c.fc6c}, {ck::c_fc70, c.fc70}, {ck::c_fc74, c.fc74}, {ck::c_fc78, c.fc78}, {ck::c_fc7c, c.fc7c},
        {ck::c_fc80, c.fc80}, {ck::c_fc84, c.fc84}, {ck::c_fc88, c.fc88}, {ck::c_fc8c, c.fc8c}, {ck::c_fc90, c.fc90}, {ck::c_fc94, c.fc94},
        {ck::c_fc98, c.fc98}, {ck::c_fc9c, c.fc9c}, {ck::c_fca0, c.fca0}, {ck::c_fca4, c.fca4}, {ck::c_fcb0, c.fcb0}, {ck::c_fcb4, c.fcb4},
        {ck::c_fcb8, c.fcb8}, {ck::c_fce8, c.fce8}, {ck::c_fcec, c.fcec}, {ck::c_fcf8, c.fcf8}, {ck::c_fd18, c.fd18}, {ck::c_fd1c, c.fd1c},
        {ck::c_fd28, c.fd28}, {ck::c_fd2c, c.fd2c}, {ck::c_fd38, c.fd38}, {ck::c_fd3c, c.fd3c}, {ck::c_fd80, c.fd80}};
    for (const auto& [a, v] : floats) {
        image.f32(a, v);
    }
    // These are kept apart from the floats because an f64 takes eight bytes and an f32 four; in
    // the wrong list a constant would be read back as a different number.
    const std::pair<std::uint32_t, double> doubles[] = {{ck::c_fc48, c.fc48}, {ck::c_fca8, c.fca8}, {ck::c_fcc0, c.fcc0},
        {ck::c_fcc8, c.fcc8}, {ck::c_fcd8, c.fcd8}, {ck::c_fcd0, c.fcd0}, {ck::c_fce0, c.fce0}, {ck::c_fcf0, c.fcf0}, {ck::c_fd00, c.fd00},
        {ck::c_fd08, c.fd08}, {ck::c_fd10, c.fd10}, {ck::c_fd20, c.fd20}, {ck::c_fd30, c.fd30}, {ck::c_fd40, c.fd40}, {ck::c_fd48, c.fd48},
        {ck::c_fd50, c.fd50}, {ck::c_fd58, c.fd58}, {ck::c_fd60, c.fd60}, {ck::c_fd68, c.fd68}, {ck::c_fd70, c.fd70}, {ck::c_fd78, c.fd78}};
    for (const auto& [a, v] : doubles) {
        image.f64(a, v);
    }
    image.f32(cam::angle_to_radians, angle_factor);
    image.words(cam::view_list, {1, 2, 3, 0, 0});
    const char* names[] = {"ZOOM", "CHASE", "OVERHEAD", "", "FIRST PERSON"};
    for (std::uint32_t i = 0; i < 5; ++i) {
        // Entry i points to its own 16-byte slot, so i = 2 gives 0x80780220. The longest name has
        // 12 characters, which leaves room for a terminator.
        image.word(cam::view_name_table + 4 * i, view_names + 0x10 * i).string(view_names + 0x10 * i, names[i]);
    }
    // Negative heights are stored as two's-complement words: -900 becomes 0xFFFFFC7C.
    image.words(cam::view3_heights, {static_cast<std::uint32_t>(view3_heights[0]), static_cast<std::uint32_t>(view3_heights[1]), 0});
    // Nine direction codes, 0 to 8; code 8 gives a pitch offset of 0.08 and a heading offset of
    // -1.6.
    for (std::uint32_t d = 0; d < 9; ++d) {
        image.f32(cam::view1_pitch_offsets + 4 * d, 0.01f * static_cast<float>(d));
        image.f32(cam::view2_heading_offsets + 4 * d, -0.2f * static_cast<float>(d));
    }
    // The three axes differ at every index, so a mixed-up axis shows in the result: entry 2 is 3,
    // -2 and 102.
    for (std::uint32_t i = 0; i < cam::shake_table_entries; ++i) {
        image.word(cam::shake_table_x + 4 * i, i + 1);
        image.word(cam::shake_table_y + 4 * i, static_cast<std::uint32_t>(-static_cast<std::int32_t>(i)));
        image.word(cam::shake_table_z + 4 * i, 100 + i);
    }
}

} // namespace harness::camera_data
