#pragma once
// One binding of a game input, and the two device kinds a profile is for.

#include <cstddef>
#include <cstdint>
#include <string>

namespace talvexinput {

// The kind of one binding (InputField::input_type). Type 2 is produced by
// nothing in the program: it, and any value above 4, can only come from the
// configuration file; such a binding is kept, saved back unchanged and never
// reads as pressed.
enum class InputType : std::uint32_t {
    None = 0,             // the empty binding; the id is not used
    Keyboard = 1,         // id = SDL scancode
    ControllerButton = 3, // id = SDL game-controller button (0-20)
    ControllerAxis = 4,   // id = +(axis + 1) for the positive direction of SDL
                          // game-controller axis `axis` (0-5), -(axis + 1) for
                          // the negative one
};

// One binding, 8 bytes. {0, 0} is the empty binding. Where a binding travels
// as one 64-bit word (binding capture, the mod interface) the type is the low
// 32 bits and the id the high 32 bits: packed() / from_packed().
struct InputField {
    std::uint32_t input_type = 0; // an InputType value, or whatever the file held
    std::int32_t input_id = 0;

    constexpr std::uint64_t packed() const {
        return static_cast<std::uint64_t>(input_type) | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(input_id)) << 32);
    }
    static constexpr InputField from_packed(std::uint64_t word) {
        return {static_cast<std::uint32_t>(word), static_cast<std::int32_t>(static_cast<std::uint32_t>(word >> 32))};
    }
    constexpr bool operator==(const InputField&) const = default;

    // The text the controls page shows for the binding, in UTF-8: one glyph
    // of the prompt font for most keys and for every controller button and
    // axis direction, "F13"-"F24" as plain text, "" for the empty binding and
    // "UNKNOWN" for anything without a glyph (type 2, unknown ids).
    std::string to_string() const;
};
static_assert(sizeof(InputField) == 8 && offsetof(InputField, input_type) == 0 && offsetof(InputField, input_id) == 4);

// The device kind of a profile. Queries that can answer "no device" return 2
// (None); every operation that takes a kind treats any value other than 0 and
// 1 as neither kind.
enum class InputDevice : std::int32_t {
    Controller = 0,
    Keyboard = 1,
    None = 2,
};

} // namespace talvexinput
