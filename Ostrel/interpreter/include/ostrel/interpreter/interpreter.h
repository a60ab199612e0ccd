#pragma once
// The display-list interpreter, the renderer's front end: for every graphics
// task it selects the command table of the task's microcode (by digest, see
// GBIManager), walks the task's display list in guest RDRAM command by
// command and hands each command to its handler, which drives the RSP, the
// RDP and the State. It also feeds raw RDP command streams to the RDP
// handlers.
//
// Display lists and every address they carry come from guest memory that
// mods can write. The walk stops when the command under the cursor leaves the
// State's usable RDRAM (`State::rdramSize`) or is not 8-byte aligned, when a
// call would nest display lists deeper than 64, and when no walkable command
// table is selected; handlers refuse records that would leave usable RDRAM.
//
// Graphics thread only; no locks.

#include <cstddef>
#include <cstdint>

#include "ostrel/interpreter/display_list.h"
#include "ostrel/interpreter/gbi_manager.h"
#include "ostrel/interpreter/microcode_family.h"

namespace Ostrel {

class State;

class Interpreter {
public:
    // The deepest nesting of display-list calls a walk follows.
    static constexpr std::size_t maxCallDepth = 64;

    Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    void setState(State* value) { state = value; }

    // Selects the command table of the microcode at the two addresses (each
    // masked to 0xFFFFF8): detection runs when the pair differs from the last
    // one, successful or not; the family's reset runs on every call. From a
    // microcode-load command (`fromTask` false) the pending draw call is
    // committed first.
    void loadUCodeGBI(std::uint32_t textAddress, std::uint32_t dataAddress, bool fromTask);
    // Walks the display list at RDRAM `address`, whose first command is
    // `first` (the RDRAM base plus the address). Without a walkable table it
    // is skipped, with one message per microcode address pair.
    void processDisplayLists(std::uint32_t address, const DisplayList* first);
    // Feeds the raw RDP commands in [first, end) (host pointers into RDRAM;
    // an end of null feeds nothing). A command cut by the end is kept and
    // completed by the next call.
    void processRDPLists(std::uint32_t address, const std::uint8_t* first, const std::uint8_t* end);

    // The command table of raw RDP lists.
    GBI* getGBIForRDP() { return gbiManager.getGBIForRDP(); }

    State* state = nullptr;
    GBIManager gbiManager;
    GBI* curGBI = nullptr;
    // The opcode of the extended display-list commands; 0 = off. Tested
    // before the command table on every command of the walk.
    std::uint8_t extendedOpCode = 0;
    GBIFunction extendedFunction = nullptr;
    std::uint32_t lastTextAddress = 0;
    std::uint32_t lastDataAddress = 0;

private:
    // Whether the command under the cursor lies wholly inside usable RDRAM
    // at an 8-byte aligned address.
    bool inside(const DisplayList* cursor) const;
    void runBufferedCommand(const GBI& table);

    bool skipReported = false; // the skipped walk was reported for the current pair
};

} // namespace Ostrel
