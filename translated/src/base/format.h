#pragma once
// The formatter shared by the game's text and report routines: a format text
// in guest memory and values in consecutive 4-byte slots of guest memory (the
// variadic routines spill a0..a3 into their caller's argument area so that
// register and stack values line up), written into a guest buffer.

#include "talvex/cpu_context.h"

#include <cstdint>

namespace korvalis::format {

// The conversions after '%' differ between the game's routines only here.
struct Rules {
    // '%2'..'%5': the next format character is skipped and the value printed
    // in decimal, space-padded on the left to at least N + 1 characters.
    // Without this rule such a digit is an unhandled conversion.
    bool field_widths;
    // An unhandled conversion ('%' itself included) consumes a value slot.
    bool unhandled_consumes_value;
};

inline constexpr Rules caller_rules {true, false};  // format_text, debug_printf
inline constexpr Rules report_rules {false, false}; // fatal_report, debug_report
inline constexpr Rules stop_rules {false, true};    // error_print, debug_message

// No bound: the caller's buffer, whose size the caller knows.
inline constexpr std::uint32_t unbounded = 0;

// Formats into `out` and terminates it. With a capacity, at most capacity - 1
// characters are written, so the text and its terminator stay inside the
// buffer however long the values are. A format that ends in a lone '%' ends
// there. Uses the guest stack below sp for a number scratch and calls
// game_itoa, so a0..a3 and v0 do not survive. Returns the characters written.
std::uint32_t format_into(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t out, std::uint32_t capacity,
    std::uint32_t format, std::uint32_t values, const Rules& rules);

// Stores a0..a3 into the caller's argument area (sp + 0 .. sp + 15), as the
// game's variadic routines do on entry.
void spill_register_arguments(std::uint8_t* rdram, const cpu_context* ctx);

} // namespace korvalis::format
