#pragma once
// The camera's game data as a test image holds it: the constants the camera
// step reads (f32 or f64 as the image holds each), the view list {1, 2, 3}
// with a name text per position, the view tables, the shake tables and the
// camera record's radians factor. The values are this project's stand-ins,
// chosen so that the views keep the player in sight on an arena of ±700
// render units (a render scale divisor K of 60000).
//
//   harness::camera_data::write(image);
//   const float f = harness::camera_data::constants.fc3c;

#include "harness/guest_image.h"

#include <cstdint>
#include <numbers>

namespace harness::camera_data {

struct Constants {
    float fc3c = 0.02f, fc40 = 0.9f, fc44 = 0.01f, fc50 = 0.03f, fc54 = 0.01f, fc58 = 1300.0f, fc5c = -0.2f, fc60 = -0.3f, fc64 = -0.9f,
          fc68 = -1.0f, fc6c = 0.228f, fc70 = 0.567f, fc74 = 2800.0f, fc78 = 0.25f, fc7c = 0.6f, fc80 = 0.6f, fc84 = 0.55f, fc88 = 0.1f,
          fc8c = 0.9f, fc90 = 0.2f, fc94 = 0.8f, fc98 = 0.15f, fc9c = 0.85f, fca0 = 0.1f, fca4 = 60.0f, fcb0 = 300.0f, fcb4 = 0.1f,
          fcb8 = 0.9f, fce8 = 1.2f, fcec = 0.5f, fcf8 = 700.0f, fd18 = 600.0f, fd1c = 0.4f, fd28 = 800.0f, fd2c = 1.01f, fd38 = 0.1f,
          fd3c = 0.9f, fd80 = std::numbers::pi_v<float>;
    double fc48 = 0.5, fca8 = std::numbers::pi, fcc0 = 0.6, fcc8 = 0.45, fcd0 = std::numbers::pi, fcd8 = 0.55, fce0 = 0.7,
           fcf0 = std::numbers::pi, fd00 = 200.0, fd08 = std::numbers::pi, fd10 = std::numbers::pi, fd20 = std::numbers::pi,
           fd30 = std::numbers::pi, fd40 = std::numbers::pi, fd48 = 2 * std::numbers::pi, fd50 = 0.001, fd58 = 0.98, fd60 = 1.02,
           fd68 = std::numbers::pi, fd70 = std::numbers::pi, fd78 = std::numbers::pi;
};
inline constexpr Constants constants;

// Where the view names are written (one 16-byte text per list position).
inline constexpr std::uint32_t view_names = 0x80780200u;
inline constexpr std::int32_t view3_heights[2] = {-900, -1200};
// The radians factor of the camera record's angle setter: pi per half turn.
inline constexpr float angle_factor = std::numbers::pi_v<float>;

// Writes all of it. Pitch offsets of view 1 are 0.01 x the direction code,
// heading offsets of view 2 -0.2 x the code; shake entry i is i + 1 on x,
// -i on y and 100 + i on z.
void write(GuestImage& image);

} // namespace harness::camera_data
