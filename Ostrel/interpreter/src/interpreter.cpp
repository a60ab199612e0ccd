// The walk of display lists and of raw RDP lists, and the selection of the
// command table per microcode.
#include "ostrel/interpreter/interpreter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gbi_handlers.h"
#include "ostrel/interpreter/rdp.h"
#include "ostrel/interpreter/rsp_state.h"
#include "ostrel/interpreter/state.h"

namespace Ostrel {

namespace {

constexpr std::uint32_t commandBytes = sizeof(DisplayList);

std::uint8_t opcodeOf(const DisplayList& command) {
    return static_cast<std::uint8_t>(command.w0 >> 24);
}

} // namespace

Interpreter::Interpreter() : extendedFunction(gbiManager.getExtendedFunction()) {
}

void Interpreter::loadUCodeGBI(std::uint32_t textAddress, std::uint32_t dataAddress, bool fromTask) {
    if (state == nullptr) {
        return;
    }
    if (!fromTask) {
        state->flush(); // the draw calls recorded under the old microcode end here
    }
    textAddress &= 0xFFFFF8;
    dataAddress &= 0xFFFFF8;
    if (textAddress != lastTextAddress || dataAddress != lastDataAddress) {
        curGBI = gbiManager.getGBIForUCode(state->rdram, state->rdramSize, textAddress, dataAddress);
        if (curGBI != nullptr) {
            state->rsp->setGBI(*curGBI);
        }
        // Kept whether or not the microcode was recognised: a failed pair is
        // not tried again until the pair changes.
        lastTextAddress = textAddress;
        lastDataAddress = dataAddress;
        skipReported = false;
    }
    if (curGBI != nullptr) {
        const GBIResetFunction reset = fromTask ? curGBI->resetFromTask : curGBI->resetFromLoad;
        if (reset != nullptr) {
            reset(*state);
        }
    }
}

bool Interpreter::inside(const DisplayList* cursor) const {
    const auto offset = reinterpret_cast<std::uintptr_t>(cursor) - reinterpret_cast<std::uintptr_t>(state->rdram);
    return offset % commandBytes == 0 && commandsInside(*state, cursor, 1);
}

void Interpreter::processDisplayLists(std::uint32_t address, const DisplayList* first) {
    if (state == nullptr) {
        return;
    }
    // Only a family with its own handlers can end a walk: without one the
    // display list is not walked at all.
    if (curGBI == nullptr || !GBIManager::familyWalkable(curGBI->ucode)) {
        if (!skipReported) {
            std::fprintf(stderr, "No command table for the microcode at 0x%06X (data 0x%06X): its display lists are not drawn.\n",
                lastTextAddress, lastDataAddress);
            skipReported = true;
        }
        return;
    }
    state->displayListTimer.start();
    state->displayListAddress = address;
    state->displayListCounter++;
    state->checkRAMChanges();
    state->returnStack.clear(); // what a walk that ended early left behind

    const DisplayList* cursor = first;
    while (cursor != nullptr && inside(cursor)) {
        const std::uint8_t opcode = opcodeOf(*cursor);
        if (extendedOpCode != 0 && opcode == extendedOpCode) {
            extendedFunction(*state, &cursor);
        } else if (curGBI == nullptr || !GBIManager::familyWalkable(curGBI->ucode)) {
            break; // a microcode-load command selected no walkable table
        } else if (const GBIFunction handler = curGBI->map[opcode]) {
            handler(*state, &cursor);
        }
        if (cursor == nullptr) {
            break;
        }
        cursor++;
    }
    state->displayListTimer.end();
}

void Interpreter::runBufferedCommand(const GBI& table) {
    RDP& rdp = *state->rdp;
    const DisplayList* cursor = reinterpret_cast<const DisplayList*>(rdp.commandBuffer.data());
    if (const GBIFunction handler = table.map[opcodeOf(*cursor) & 0x3F]) {
        handler(*state, &cursor);
    }
}

void Interpreter::processRDPLists(std::uint32_t address, const std::uint8_t* first, const std::uint8_t* end) {
    if (state == nullptr) {
        return;
    }
    state->displayListTimer.start();
    state->displayListAddress = address;
    state->displayListCounter++;
    state->checkRAMChanges();

    // The range as offsets into usable RDRAM, in whole commands.
    const auto base = reinterpret_cast<std::uintptr_t>(state->rdram);
    std::uint64_t position = reinterpret_cast<std::uintptr_t>(first) - base;
    std::uint64_t limit = end != nullptr ? reinterpret_cast<std::uintptr_t>(end) - base : 0;
    limit = std::min<std::uint64_t>(limit, state->rdramSize) & ~std::uint64_t {commandBytes - 1};
    if (end == nullptr || position % commandBytes != 0 || position >= limit) {
        state->displayListTimer.end();
        return;
    }

    const GBI& table = *gbiManager.getGBIForRDP();
    RDP& rdp = *state->rdp;
    if (rdp.commandBytesNeeded > 0) {
        // The rest of the command the previous range cut.
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(limit - position, rdp.commandBytesNeeded));
        std::memcpy(rdp.commandBuffer.data() + rdp.commandBytesHeld, state->rdram + position, n);
        position += n;
        if (n < rdp.commandBytesNeeded) {
            rdp.commandBytesHeld += n;
            rdp.commandBytesNeeded -= n;
            state->displayListTimer.end();
            return;
        }
        runBufferedCommand(table);
        rdp.commandBytesHeld = 0;
        rdp.commandBytesNeeded = 0;
    }

    while (position < limit) {
        const DisplayList* command = reinterpret_cast<const DisplayList*>(state->rdram + position);
        const std::uint8_t opcode = opcodeOf(*command) & 0x3F;
        if (extendedOpCode != 0 && opcode == extendedOpCode) {
            // The dispatcher may redirect the walk.
            const DisplayList* cursor = command;
            extendedFunction(*state, &cursor);
            if (cursor == nullptr) {
                break;
            }
            position = reinterpret_cast<std::uintptr_t>(cursor + 1) - base;
            if (position % commandBytes != 0) {
                break;
            }
            continue;
        }
        const std::uint32_t length = rdp.commandLengths[opcode] * commandBytes;
        if (limit - position < length) {
            // Cut by the end of the range: kept for the next call.
            const auto held = static_cast<std::uint32_t>(limit - position);
            std::memcpy(rdp.commandBuffer.data(), state->rdram + position, held);
            rdp.commandBytesHeld = held;
            rdp.commandBytesNeeded = length - held;
            break;
        }
        if (const GBIFunction handler = table.map[opcode]) {
            const DisplayList* copy = command; // raw handlers cannot redirect the walk
            handler(*state, &copy);
        }
        position += length;
    }
    state->displayListTimer.end();
}

} // namespace Ostrel
