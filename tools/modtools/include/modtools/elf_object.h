#pragma once
// Code mods from assembled MIPS: a relocatable ELF object (32-bit,
// big-endian, as mips-linux-gnu-as writes it) becomes a symbol file. Its
// ".text" and ".data" become sections 0 and 1 (linked at 0x80100000 and after
// the text), its function symbols (with .type and .size) the functions in
// address order, its HI16, LO16, 26 and 32 relocations the sections'
// relocations (the words patched to the link address as a linker would).
// What an object cannot say comes from a side table: the dependencies, which
// undefined symbol is an import, an event of the mod or a game function, the
// mod's events, exports, callbacks, replacements and hooks.
//
// Throws std::runtime_error naming the problem when the object or the side
// table does not fit (a fixture that was not made must stop the test).

#include "modtools/symbol_file_builder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace modtools {

struct CodeModSideTable {
    struct Import {
        std::string symbol;
        std::string dependency; // an id of `dependencies`
    };
    struct GameFunction {
        std::string symbol;
        std::uint32_t section_rom = 0; // the game section's ROM address
        std::uint32_t offset = 0;      // in that section
    };
    struct Callback {
        std::string dependency;
        std::string event;
        std::string function;
    };
    struct Redirect {
        std::string function;
        std::uint32_t section_rom = 0;
        std::uint32_t vram = 0;
        std::uint32_t flags = 0;
    };
    std::vector<std::string> dependencies; // in order; "*" and "." are allowed
    std::vector<Import> imports;           // in import order
    std::vector<std::string> events;       // the mod's own events, in order
    std::vector<GameFunction> game_functions;
    std::vector<std::string> exports; // function symbols exported under their names
    std::vector<Callback> callbacks;
    std::vector<Redirect> replacements;
    std::vector<Redirect> hooks;
};

inline constexpr std::uint32_t elf_text_address = 0x80100000u;

// The symbol file of the object at `object_path`.
SymbolFileBuilder symbols_from_object(const std::string& object_path, const CodeModSideTable& side);
// The function symbols of the object in function-index order.
std::vector<std::string> object_function_names(const std::string& object_path);

} // namespace modtools
