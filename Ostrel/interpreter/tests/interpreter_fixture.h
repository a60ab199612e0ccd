#pragma once
// Tests of the interpreter: the RSP test State with the FakeServices'
// interpreter wired to it, a synthetic F3DEX 1.23 microcode registered in
// the database, and display lists written into the test RDRAM.

#include <gtest/gtest.h>

#include <cstdint>

#include "display_list.h"
#include "microcode_fixture.h"
#include "ostrel/interpreter/interpreter.h"
#include "rsp_fixture.h"

namespace Ostrel::test {

// Where the interpreter tests keep their microcode and display lists.
inline constexpr std::uint32_t textAddress = 0x200000;
inline constexpr std::uint32_t dataAddress = 0x210000;
inline constexpr std::uint32_t listAddress = 0x300000;

// Where the frame tests place their scene's records within its segment.
inline constexpr std::uint32_t viewportOffset = 0x0;
inline constexpr std::uint32_t projectionOffset = 0x40;
inline constexpr std::uint32_t modelViewOffset = 0x80;
inline constexpr std::uint32_t verticesOffset = 0x100;

class InterpreterTest : public RSPTest {
protected:
    InterpreterTest() {
        interpreter().setState(&state);
        rdp().setGBI();
    }

    Interpreter& interpreter() { return services.interpreter; }

    // What the renderer does per graphics task before the walk: the RSP's
    // reset and the microcode's selection.
    void startTask(std::uint32_t text = textAddress, std::uint32_t data = dataAddress) {
        state.rsp->reset();
        interpreter().loadUCodeGBI(text, data, true);
    }
    void run(const DisplayListWriter& list) { interpreter().processDisplayLists(list.start(), list.first()); }
    // A task that walks `commands` followed by an end.
    void runCommands(std::initializer_list<DisplayList> commands) {
        DisplayListWriter list(memory, listAddress);
        list.add(commands).add(encode::endList());
        run(list);
    }

    SyntheticMicrocode microcode {memory, textAddress, dataAddress};
};

} // namespace Ostrel::test
