#pragma once
// What the program's window shows, read from a grab: the launcher's rows
// (where they lie in the 1600 x 900 window, which one has the focus) and the
// stage program's game picture; and grabbing until one of them shows. For
// the end-to-end tests and the start-up benchmark.

#include <chrono>
#include <cstdint>

#include "image_support.h"
#include "program_process.h"

namespace program_test {

// Where the launcher's "Exit" row lies in the 1600 x 900 window.
struct Box {
    std::uint32_t x, y, width, height;
};
inline constexpr Box exit_row {740, 770, 120, 45};
// And the start row ("Load ROM", then "Start Game"), the first.
inline constexpr Box start_row {700, 515, 200, 45};

// The focused row's text takes a focus colour of the theme (the secondary
// or the danger colour, and their anti-aliased edges): strong red, little
// green, unlike the rows' white and the wave's dark red.
inline bool shows_focus(const vantil::test::Image& picture, const Box& box) {
    int focus_pixels = 0;
    for (std::uint32_t y = box.y; y < box.y + box.height; ++y) {
        for (std::uint32_t x = box.x; x < box.x + box.width; ++x) {
            const auto rgb = picture.rgb(x, y);
            focus_pixels += (rgb[0] > 200 && rgb[1] < 170) ? 1 : 0;
        }
    }
    return focus_pixels > 40;
}

// The stage's game picture: its backdrop fills the window in one strong
// blue, at every point of a 5 x 5 grid (the launcher has white text, dark
// parts and a moving colour wave; the frames before the game's first are
// black). The quit prompt's box covers the window's centre in a dark colour.
inline bool strong_blue(const vantil::test::Image& picture, std::uint32_t x, std::uint32_t y) {
    const auto rgb = picture.rgb(x, y);
    return rgb[2] > rgb[0] + 60 && rgb[2] > rgb[1] + 60;
}

inline bool shows_stage_backdrop(const vantil::test::Image& picture) {
    for (std::uint32_t row = 1; row <= 5; ++row) {
        for (std::uint32_t column = 1; column <= 5; ++column) {
            if (!strong_blue(picture, picture.width * column / 6, picture.height * row / 6)) {
                return false;
            }
        }
    }
    return true;
}

// Grabs until `wanted` holds for the picture; false after `bound`.
template <class Wanted>
inline bool wait_until_shown(ProgramProcess& program, Wanted wanted, std::chrono::milliseconds bound) {
    WaitBudget left = program.budget(bound);
    while (!program.ran_out(left, "a picture to show")) {
        const vantil::test::Image picture = program.grab();
        if (!picture.empty() && wanted(picture)) {
            return true;
        }
    }
    return false;
}

} // namespace program_test
