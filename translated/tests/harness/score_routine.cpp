// add_score's assembled words and where a stage image puts them.
#include "harness/score_routine.h"

#include "translated/game.h"
#include "translated/game/routines.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace harness::score_routine {

namespace {

// Finds the entry by the host function's pointer and takes its size in the ROM, which bounds the
// assembled code.
std::uint32_t routine_size() {
    for (const func_entry& entry : korvalis::translated_functions()) {
        if (entry.func == add_score) {
            return entry.rom_size;
        }
    }
    throw std::runtime_error("add_score is not in the game's function table");
}

std::vector<std::uint8_t> read_code() {
    const std::filesystem::path file = std::filesystem::path(TRANSLATED_MIPS_FIXTURES) / "score_routine.bin";
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::vector<std::uint8_t> bytes {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::uint32_t size = routine_size();
    // MIPS instructions are four bytes each, so a partial word means a damaged file. Code longer
    // than the routine would run into whatever follows it in the ROM.
    if (bytes.empty() || bytes.size() % 4 != 0 || bytes.size() > size) {
        throw std::runtime_error(
            file.string() + " holds " + std::to_string(bytes.size()) + " bytes, not whole words up to add_score's " + std::to_string(size));
    }
    // A zero word is a MIPS no-op, so the padding does nothing if it is executed.
    bytes.resize(size, 0); // no-ops
    return bytes;
}

} // namespace

const std::vector<std::uint8_t>& code() {
    // The file is read on the first call only. If that read throws, the static stays uninitialised
    // and the next call tries again.
    static const std::vector<std::uint8_t> bytes = read_code();
    return bytes;
}

std::uint32_t rom_offset() {
    // The routine lies as far from the start of the code in the ROM as it does at its link
    // address.
    return korvalis::code_rom_address + (korvalis::address_of::add_score - korvalis::code_link_address);
}

void add_to(romtools::RomBuilder& builder) {
    builder.code_bytes(korvalis::address_of::add_score, code());
}

} // namespace harness::score_routine

namespace harness::score_rule {

std::filesystem::path object() {
    return std::filesystem::path(TRANSLATED_MIPS_FIXTURES) / "score_rule.o";
}

} // namespace harness::score_rule
