#pragma once
// Symbol files for the reader's tests and its mutation test: one that uses
// every kind of record, and how to read a builder's files.

#include "talvex/mods/symbol_file.h"

#include "modtools/symbol_file_builder.h"

#include "n64talvex/context.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace talvex_test {

// The game section the fixtures' relocations and hooks name.
inline constexpr std::uint32_t game_section_rom = 0x1000;
inline const talvex::mods::SectionRomMap& fixture_section_map() {
    static const talvex::mods::SectionRomMap map {{game_section_rom, 3}};
    return map;
}

inline std::span<const char> chars(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Two sections (code with two functions and one relocation of every target
// kind; data with BSS), two dependencies ("*" and "other_mod"), an import
// from each, a dependency event, a replacement, an export, a callback, an
// event and a return hook.
inline modtools::SymbolFileBuilder full_symbol_file() {
    using namespace modtools;
    return SymbolFileBuilder()
        .section(SymbolSection {
            .address = 0x80100000u,
            .bytes = big_endian_words({0x27BDFFE8u, 0x0C000000u, 0x00000000u, 0x03E00008u, 0x24020001u, 0x03E00008u}),
            .functions = {{0, 16}, {16, 8}},
            .relocs = {{4, 4, 0, import_target}, {8, 4, 0, event_target}, {12, 4, 0x10, game_section_rom}, {16, 5, 0, local_section(1)}},
        })
        .section(SymbolSection {.address = 0x80200000u,
            .bytes = big_endian_words({0x80100000u, 0x00000005u}),
            .bss_size = 16,
            .relocs = {{0, 2, 0, local_section(0)}}})
        .dependency("*")
        .dependency("other_mod")
        .import("game_function", 0)
        .import("other_function", 1)
        .dependency_event("on_tick", 1)
        .replacement(0, game_section_rom, 0x80000400u)
        .export_function(1, "exported_name")
        .callback(0, 1)
        .event("my_event")
        .hook(1, game_section_rom, 0x80000500u, 1);
}

struct SymbolRead {
    talvex::mods::SymbolFileResult result = talvex::mods::SymbolFileResult::Good;
    N64Talvex::Context context;
    std::string printed;
};

// Reads the builder's two files, as the mod "fixture_mod", with standard
// output captured.
inline SymbolRead read_symbols(const std::vector<std::uint8_t>& symbols, const std::vector<std::uint8_t>& code) {
    SymbolRead read;
    ::testing::internal::CaptureStdout();
    read.result = talvex::mods::read_mod_symbol_file(chars(symbols), chars(code), fixture_section_map(), read.context, "fixture_mod");
    read.printed = ::testing::internal::GetCapturedStdout();
    return read;
}
inline SymbolRead read_symbols(const modtools::SymbolFileBuilder& builder) {
    return read_symbols(builder.symbols(), builder.code());
}

// Whether nothing of a read is left in the context.
inline bool context_is_empty(const N64Talvex::Context& c) {
    return c.sections.empty() && c.functions.empty() && c.functions_by_address.empty() && c.dependencies.empty() &&
        c.dependencies_by_name.empty() && c.import_symbols.empty() && c.dependency_events.empty() && c.dependency_event_names.empty() &&
        c.dependency_import_names.empty() && c.replacements.empty() && c.exported_functions.empty() && c.callbacks.empty() &&
        c.event_symbols.empty() && c.symbols_by_name.empty() && c.hooks.empty() && c.rom.empty();
}

} // namespace talvex_test
