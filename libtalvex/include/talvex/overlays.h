#pragma once
// Code sections, patches and the lookup from console address to host function.
//
// Translated code calls most routines directly; every call through a function
// pointer, every indirect jump into another function and every thread entry
// goes through get_function. Registration runs on the main thread before the
// runtime starts; init_overlays and load_overlays run on the Game Start Thread
// before the game's first thread; from then on the tables are only read, by
// any game thread, without a lock.

#include "talvex/cpu_context.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

// One translated function of a section.
struct func_entry {
    translated_func* func;
    std::uint32_t offset;   // console address minus the section's link address
    std::uint32_t rom_size; // size of its MIPS code; 0 = replaced by a runtime routine
};

// A relocation record of a section (handed to the mod loader; empty here).
struct reloc_entry {
    std::uint32_t offset;
    std::uint32_t target_section_offset;
    std::uint16_t target_section;
    std::uint8_t type;
    std::uint8_t pad;
};

struct section_table_entry {
    std::uint32_t rom_addr;
    std::uint32_t ram_addr;
    std::uint32_t size;
    func_entry* funcs;
    std::uint64_t num_funcs;
    reloc_entry* relocs;
    std::uint64_t num_relocs;
    std::uint64_t index; // slot in the section-address table
};

struct code_section_table {
    section_table_entry* code_sections;
    std::uint64_t num_code_sections;
    std::uint64_t total_num_sections;
};

// Position value that selects the manual patch symbols.
inline constexpr std::uint16_t manual_patch_symbol_section = 0xFFFE;

extern "C" {
// Empties the loaded-function map, allocates the section-address table, sorts
// the code sections by ROM address and makes the patch functions callable.
void init_overlays();
// Loads every code section whose whole ROM range lies in [rom, rom + size) at
// load_address + (its ROM address - rom).
void load_overlays(std::uint32_t rom, std::int32_t load_address, std::uint32_t size);
// The host function at a function's entry address. A miss ends the program
// with status 1 ("Failed to find function at 0x%08X").
translated_func* get_function(std::int32_t address);
// For the mod loader: the function at `offset` in the code section at
// `section`, or (section 0xFFFE, offset 0x8F000000..0x8FFFFFFF) a manual patch
// symbol; null otherwise.
translated_func* get_function_by_section_offset(std::uint16_t section, std::uint32_t offset);
std::uint32_t get_patch_section_ram_addr(std::uint16_t section);

// Exceptional paths of translated code. Each prints and exits with status 1.
[[noreturn]] void switch_error(const char* func, std::uint32_t vram, std::uint32_t jtbl);
[[noreturn]] void do_break(std::uint32_t vram);
// COP0 status moves. Changing bit 26 (FR) switches the odd-register view;
// changing any other bit ends the program.
void cop0_status_write(cpu_context* ctx, gpr value);
gpr cop0_status_read(cpu_context* ctx);
}

namespace talvex::overlays {

struct manual_patch_symbol {
    std::uint32_t address;
    translated_func* func; // null ends a list
};

struct patch_function_export {
    const char* name; // null ends a list
    std::uint32_t address;
};

// ---- Registration (main thread, before the runtime starts) ----------------
void register_overlays(const code_section_table& sections, const std::uint32_t* overlay_indices, std::size_t overlay_count);
void register_patches(const std::uint8_t* patch_code, std::size_t size, section_table_entry* patch_sections, std::size_t count);
// A duplicate address is fatal.
void register_manual_patch_symbols(const manual_patch_symbol* list);

// ---- Game start ------------------------------------------------------------
// Writes the patch bytes to guest memory at `address` with the byte rule.
void read_patch_code(std::uint8_t* rdram, std::uint32_t address);

// ---- For the mod loader ----------------------------------------------------
translated_func* get_function_by_section_rom(std::uint32_t rom_addr, std::uint32_t ram_addr);
bool find_section_function(std::uint16_t section, std::uint32_t offset, func_entry* out);
bool find_patch_section_function(std::uint16_t section, std::uint32_t offset, func_entry* out);
std::uint32_t get_section_ram_addr(std::uint16_t section); // position must be valid
std::pair<const reloc_entry*, std::size_t> get_section_relocs(std::uint16_t section);
std::uint32_t get_patch_section_rom_addr(std::uint16_t section);
const func_entry* get_patch_section_function(std::uint16_t section, std::size_t index);
std::pair<const reloc_entry*, std::size_t> get_patch_section_relocs(std::uint16_t section);
std::pair<const std::uint8_t*, std::size_t> get_patch_code();
const std::unordered_map<std::uint32_t, std::uint16_t>& get_code_sections_by_rom();
const std::unordered_map<std::uint32_t, std::uint16_t>& get_patch_sections_by_rom();
// Sets (or replaces) the function at a console address.
void add_loaded_function(std::int32_t address, translated_func* func);
// Host function -> {patch section position, entry index} for code-section
// functions that are also patch functions.
std::unordered_map<translated_func*, std::pair<std::uint16_t, std::size_t>> get_patched_function_map();
// The section-address table: where each section is loaded now.
const std::uint32_t* section_addresses();
std::size_t section_address_count();

// ---- Export registry and game events ---------------------------------------
// First registration of a name wins in each table.
using mod_indexed_func = void(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t mod_index);
void register_export(const std::string& name, translated_func* func);
void register_export_with_mod_index(const std::string& name, mod_indexed_func* func);
translated_func* find_export(const std::string& name);
mod_indexed_func* find_export_with_mod_index(const std::string& name);
void register_patch_function_exports(const patch_function_export* list);
void register_game_events(const char* const* names);
// Index of a game event, or -1.
std::int64_t get_game_event_index(const std::string& name);
std::size_t get_game_event_count();

} // namespace talvex::overlays
