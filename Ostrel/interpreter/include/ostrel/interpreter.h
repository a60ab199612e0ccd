#pragma once
// The display-list interpreter: picks a command table by microcode digest
// and walks a graphics task's display lists into the State.
//
// So far only what the State sets on it; the interpreter issue builds the
// rest.

#include <cstdint>

namespace Ostrel {

class Interpreter {
public:
    // The opcode of the extended display-list commands; 0 = off. Tested
    // before the command table on every command of the walk.
    std::uint8_t extendedOpCode = 0;
};

} // namespace Ostrel
