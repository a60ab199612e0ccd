#pragma once
// The translator's whole input for one body of MIPS code: its sections and
// functions with their instruction words, each section's relocations, the
// symbols the code names outside itself, and the mod's dependencies,
// callbacks, replacements, exports and hooks, with the byte image all of it
// was read from.
//
// Filled once (from a mod's symbol file, or from the game's own tables for
// functions that are translated again), then only read: by the translator
// while it translates, and by the mod system's binding afterwards. Used on
// one thread (the one that loads mods); nothing locks it. A context is moved,
// never copied.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace N64Talvex {

// Section indices that stand in a section field for something that is not a
// section of the code.
inline constexpr std::uint16_t absolute_section_index = 0xFFFE; // an absolute address
inline constexpr std::uint16_t import_section_index = 0xFFFD;   // an import symbol
inline constexpr std::uint16_t event_section_index = 0xFFFC;    // an event symbol

// Relocation types, numbered as the MIPS ELF types.
enum class RelocType : std::uint8_t {
    R_MIPS_NONE = 0,
    R_MIPS_32 = 2,
    R_MIPS_26 = 4,
    R_MIPS_HI16 = 5,
    R_MIPS_LO16 = 6,
};

struct Reloc {
    std::uint32_t address = 0;               // guest address of the relocated instruction
    std::uint32_t target_section_offset = 0; // offset of the target in its section
    std::uint32_t symbol_index = 0;          // for import, event and reference-section targets
    std::uint16_t target_section = 0;        // a section index or a special index
    RelocType type = RelocType::R_MIPS_NONE;
    bool reference_section = false; // target_section names a section of the game
};

struct Section {
    std::uint32_t rom_addr = 0; // offset of the section's bytes in the context's rom
    std::uint32_t ram_addr = 0; // address the code was linked at
    std::uint32_t size = 0;
    std::uint32_t bss_size = 0;
    std::vector<Reloc> relocs; // by address, ascending
    std::string name;
    bool relocatable = false; // placed at load time: its relocations are applied
    bool fixed_address = false;
    bool globally_loaded = false;
    std::uint32_t gp_ram_addr = 0;
    bool has_gp = false;
};

struct Function {
    std::uint32_t vram = 0;
    std::uint32_t rom = 0; // offset of the first instruction in the context's rom
    // The instruction words, each holding its four image bytes in file order
    // (the instruction is their big-endian reading).
    std::vector<std::uint32_t> words;
    std::string name;
    std::uint16_t section_index = 0;
    bool stubbed = false; // generated as an empty body
    // Text written before the instruction of that index; 0xFFFFFFFF is the
    // place before the first instruction.
    std::map<std::uint32_t, std::string> text_insertions;
};

// A section of the game that relocations can name.
struct ReferenceSection {
    bool relocatable = false;
};

struct ReferenceSymbol {
    std::string name;
    std::uint16_t section_index = 0;
    std::uint32_t section_offset = 0;
    bool is_function = false;
};

// A function imported from a dependency: section index import_section_index,
// offset 0, a function.
struct ImportSymbol : ReferenceSymbol {
    std::uint64_t dependency_index = 0;
};

struct DependencyEvent {
    std::uint64_t dependency_index = 0;
    std::string name;
};

struct Callback {
    std::uint64_t function_index = 0;
    std::uint64_t dependency_event_index = 0;
};

struct FunctionReplacement {
    std::uint32_t function_index = 0;
    std::uint32_t replaced_section_vrom = 0;
    std::uint32_t replaced_vram = 0;
    std::uint32_t flags = 0;
};

struct FunctionHook {
    std::uint32_t function_index = 0;
    std::uint32_t hooked_section_vrom = 0;
    std::uint32_t hooked_vram = 0;
    std::uint32_t flags = 0; // bit 0: run when the hooked function returns, else at its entry
};

struct SymbolLocation {
    std::uint16_t section_index = 0;
    std::uint64_t symbol_index = 0;
};

// The members of a context; Context adds its move and copy rules.
struct ContextMembers {
    std::vector<ReferenceSection> reference_sections;
    std::vector<ReferenceSymbol> reference_symbols;
    std::unordered_map<std::string, SymbolLocation> symbols_by_name;
    // While false, HI16/LO16 relocations against absolute addresses or
    // non-relocatable game sections are dropped (the immediate stays).
    bool keep_all_reference_relocs = false;
    std::vector<Section> sections;
    std::vector<Function> functions;
    std::vector<std::vector<std::size_t>> section_functions;
    // Every function starting at an address, in function-index order.
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> functions_by_address;
    std::unordered_map<std::uint16_t, std::uint16_t> section_index_remap;
    std::vector<std::uint8_t> rom;
    bool accept_jal_addends = true;
    // Every jal without a symbol goes through the run-time address lookup.
    bool call_lookup_for_all = false;
    std::vector<std::string> dependencies;
    std::unordered_map<std::string, std::size_t> dependencies_by_name;
    std::vector<ImportSymbol> import_symbols;
    std::vector<DependencyEvent> dependency_events;
    std::vector<std::unordered_map<std::string, std::size_t>> dependency_event_names;
    std::vector<std::unordered_map<std::string, std::size_t>> dependency_import_names;
    std::vector<FunctionReplacement> replacements;
    std::vector<std::size_t> exported_functions;
    std::vector<Callback> callbacks;
    std::vector<ReferenceSymbol> event_symbols;
    std::vector<FunctionHook> hooks;
    // The driver writes a trace line at the start of every function.
    bool trace_mode = false;
};

struct Context : ContextMembers {
    Context() = default;
    ~Context() = default;
    Context(Context&&) noexcept = default;
    // Moves every member; a context moved onto itself stays as it was (the
    // standard library may leave a container moved onto itself empty).
    Context& operator=(Context&& other) noexcept {
        if (this != &other) {
            ContextMembers::operator=(std::move(other));
        }
        return *this;
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

} // namespace N64Talvex
