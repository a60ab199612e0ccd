#pragma once
// The fixed default bindings of each device kind: every reset of a profile,
// every game input that "controls.json" does not supply and every newly seen
// controller's profile take their bindings from here. The tables are constant
// data (initialised before any code runs) and never change: any thread may
// read them, and a returned list stays valid for the life of the process.

#include "talvexinput/game_input.h"
#include "talvexinput/input_field.h"

#include <span>

namespace talvexinput {

// The default list of one game input: one or two bindings (slot 0 takes the
// first, slot 1 the second). Empty for a kind other than Keyboard and
// Controller and for a game input without an entry (24 and above).
std::span<const InputField> get_default_bindings(InputDevice device, GameInput input);

} // namespace talvexinput
