#pragma once
// The console controller state of a player, built from the bindings of the
// player's controller profile and keyboard profile: the button mask of the
// console controller and the analog stick as two floats in [-1, 1], right and
// up positive. The shell's pad callback asks for it on the game thread each
// time the game reads its controllers (after refresh_input_state); the
// runtime shapes the stick into the console's range.

#include <cstdint>

namespace talvexinput {

// Console controller button bits: the pad word the console's controller
// read returns, one bit a button.
inline constexpr std::uint16_t n64_button_a = 0x8000;
inline constexpr std::uint16_t n64_button_b = 0x4000;
inline constexpr std::uint16_t n64_button_z = 0x2000;
inline constexpr std::uint16_t n64_button_start = 0x1000;
inline constexpr std::uint16_t n64_button_dpad_up = 0x0800;
inline constexpr std::uint16_t n64_button_dpad_down = 0x0400;
inline constexpr std::uint16_t n64_button_dpad_left = 0x0200;
inline constexpr std::uint16_t n64_button_dpad_right = 0x0100;
inline constexpr std::uint16_t n64_button_l = 0x0020;
inline constexpr std::uint16_t n64_button_r = 0x0010;
inline constexpr std::uint16_t n64_button_c_up = 0x0008;
inline constexpr std::uint16_t n64_button_c_down = 0x0004;
inline constexpr std::uint16_t n64_button_c_left = 0x0002;
inline constexpr std::uint16_t n64_button_c_right = 0x0001;
// The four C buttons together.
inline constexpr std::uint16_t n64_buttons_c = n64_button_c_up | n64_button_c_down | n64_button_c_left | n64_button_c_right;

// The player's state; always true. All zero while a UI context captures
// input. In single-player mode the single-player profiles are read, otherwise
// the player's entries of the player profile table. The deadzone applies to
// the controller profile's part of the stick only; the sum is clamped.
bool read_console_pad(std::int32_t player, std::uint16_t& buttons, float& x, float& y);
// ORs the bits of the profile's pressed button inputs, evaluated for the
// player, into `buttons`; nothing for a negative profile.
void get_n64_buttons(std::int32_t player, std::int32_t profile, std::uint16_t& buttons);

} // namespace talvexinput
