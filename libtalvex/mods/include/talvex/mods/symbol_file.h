#pragma once
// A code mod's symbol file "mod_syms.bin" (magic "N64TSYMS", version 1) with
// its code file "mod_binary.bin", read into the mod's translator context.
//
// The symbol file is little-endian: a 52-byte header of counts, the string
// data, then the sections (each followed by its functions and relocations),
// dependencies, imports, dependency events, replacements, exports, callbacks,
// events and hooks, and nothing after them. The code file holds the sections'
// bytes in the console's byte order.
//
// Reading never throws for a bad file and allocates only what the files'
// sizes justify: a record list is sized only once the file holds its records,
// a function's words only once they lie inside the code file. Each problem
// the format names prints one line to standard output; the caller learns
// only the result code.

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace N64Talvex {
struct Context;
}

namespace talvex::mods {

// The game's code sections by ROM address (talvex::overlays::
// get_code_sections_by_rom): relocations name game sections this way.
using SectionRomMap = std::unordered_map<std::uint32_t, std::uint16_t>;

enum class SymbolFileResult : int {
    Good = 0,
    BadMagic = 1,             // shorter than 12 bytes, or not "N64TSYMS"
    UnsupportedVersion = 2,   // version other than 1
    BadRecords = 3,           // read_mod_symbol_records failed
    WordsOutsideCodeFile = 4, // a function's bytes reach past the code file
};

// Where a function's bytes lie in the code file, as its records give them
// (the offset is the 64-bit sum of its section's file offset and its own).
struct FunctionExtent {
    std::uint64_t file_offset = 0;
    std::uint32_t size = 0;
};

// Fills `context` (emptied first) from the two files. Every function's words
// are its bytes in the code file, four at a time, as stored. On any result
// but Good the context is left empty. `mod_id` names the mod in the messages
// about its relocations.
//
// Each section's relocations are kept by ascending address (records of one
// address in file order), as the translator walks them. A relocation must
// name an import or event below the header's count, or a place in one of
// the file's sections no further from its start than its size with BSS.
SymbolFileResult read_mod_symbol_file(std::span<const char> symbols, std::span<const char> code, const SectionRomMap& section_rom_map,
    N64Talvex::Context& context, std::string_view mod_id = {});

// Reads the header and every record into `context` (which should be empty);
// `function_extents` receives one entry per function, in function order,
// whose words are left for the caller to fill. False at the first problem.
bool read_mod_symbol_records(std::span<const char> symbols, const SectionRomMap& section_rom_map, N64Talvex::Context& context,
    std::vector<FunctionExtent>& function_extents, std::string_view mod_id = {});

} // namespace talvex::mods
