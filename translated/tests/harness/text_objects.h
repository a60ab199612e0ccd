#pragma once
// A model of the game's on-screen text objects and of the screen fade, the
// neighbour fakes of the rendering routines that own them
// (harness/neighbours/text_objects.cpp), for the tests of other folders that
// fake those routines (a contract test in tests/rendering/text_objects_test.cpp
// holds the model's cases to the routines):
//
// - Text objects: 30 records handed out lowest-free-first, each with its
//   string (at most 60 characters), sizes, mode, the 18-bit flag field with
//   the set-up times its flags record, and what the last animation step was
//   given (position, angles, spacing, colour). The animation step ends the
//   effects that end by themselves, clearing their flags: the size pulse
//   (0x1), the shrink (0x4), the spin wave (0x10), blinking (0x20), the
//   gather (0x80), the type-in reveal (0x200) and the marked glyph's shrink
//   (0x2000). Glyphs, layout and drawing are not modelled. A 31st text is
//   the game's fatal report.
// - The fade: its colour, level and speed live in the game's words
//   (flow::fade_colour_word, fade_level_word, fade_speed_word); fade_start,
//   fade_in, fade_out, fade_step and fade_cancel change them as the game
//   does.
//
// "Now" for the text objects is the clock's millisecond word
// (clock::now_word). Every test starts with all records free.
//
//   const auto& caption = harness::text_objects::record(handle);
//   EXPECT_EQ(caption.text, "hello");
//   EXPECT_EQ(caption.position[0], 120);

#include "translated/game/text_objects.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace harness::text_objects {

inline constexpr std::int32_t capacity = 30;
inline constexpr std::uint32_t full_message = korvalis::game::text_objects::full_message;
inline constexpr std::size_t longest_text = 60;

// Flags whose effects the model ends.
inline constexpr std::uint32_t flag_pulse = 0x1;
inline constexpr std::uint32_t flag_grow = 0x2;
inline constexpr std::uint32_t flag_shrink = 0x4;
inline constexpr std::uint32_t flag_spin = 0x10;
inline constexpr std::uint32_t flag_blink = 0x20;
inline constexpr std::uint32_t flag_gather = 0x80;
inline constexpr std::uint32_t flag_scatter = 0x100;
inline constexpr std::uint32_t flag_type_in = 0x200;
inline constexpr std::uint32_t flag_mark_blink = 0x400;
inline constexpr std::uint32_t flag_mark_grow = 0x1000;
inline constexpr std::uint32_t flag_mark_shrink = 0x2000;
inline constexpr std::uint32_t flag_ring = 0x8000;
inline constexpr std::uint32_t flag_cursor_colour = 0x10000;
inline constexpr std::uint32_t flag_field_mask = 0x3FFFF;

struct Record {
    bool in_use = false;
    std::string text;
    std::int32_t base_size = 0;
    std::int32_t size = 0; // the current size (the pulse, grow and shrink change it)
    std::int32_t mode = 0;
    std::uint32_t flags = 0; // the 18-bit flag field
    std::int32_t marked = 0; // the marked glyph (flags 0x400, 0x1000, 0x2000)
    std::int32_t cursor = 0; // the ring's cursor (flag 0x8000)
    // Set-up times of the effects (now, when the flag was given).
    std::int32_t size_start = 0, blink_start = 0, spin_start = 0, gather_start = 0, reveal_start = 0;
    // What the last animation step was given; `steps` counts the steps
    // since creation.
    std::array<std::int32_t, 3> position {};
    std::array<std::int32_t, 3> angles {};
    std::int32_t spacing = 0;
    std::int32_t colour = 24;
    std::int32_t steps = 0;
    bool shown = true; // hidden while flag 0x8 is set, blinking in its off half
};

// `text` with its digits '0'..'9' as the font's digit codes 170..179, as
// digits_to_font_codes leaves a string.
inline std::string font_digits(std::string text) {
    for (char& c : text) {
        if (c >= '0' && c <= '9') {
            c = static_cast<char>(c + 122);
        }
    }
    return text;
}

// The record of a handle 0..29 (free or not).
const Record& record(std::int32_t handle);
// The handles in use, ascending.
std::vector<std::int32_t> live();
// The handle of the first text in use whose string is `text`, or -1.
std::int32_t find(std::string_view text);

} // namespace harness::text_objects
