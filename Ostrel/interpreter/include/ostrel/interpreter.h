#pragma once
// The display-list interpreter: picks a command table by microcode digest
// and walks a graphics task's display lists into the State.
//
// So far only what the State and the RDP use of it; the interpreter issue
// builds the rest.

#include <cstdint>

namespace Ostrel {

// A microcode family's command table and constants (the interpreter's).
struct GBI;

class Interpreter {
public:
    // The command table of raw RDP lists; none until the interpreter builds
    // its GBI records.
    GBI* getGBIForRDP() { return rdpCommands; }

    // The opcode of the extended display-list commands; 0 = off. Tested
    // before the command table on every command of the walk.
    std::uint8_t extendedOpCode = 0;
    GBI* rdpCommands = nullptr;
};

} // namespace Ostrel
