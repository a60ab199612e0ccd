// Code sections, patches, the loaded-function map and its lookup.
#include "talvex/overlays.h"

#include "core_state_internal.h"
#include "function_map.h"
#include "nucleon/base/errors.h"
#include "platform/platform.h"
#include "talvex/arith.h"
#include "talvex/guest_memory.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace talvex::overlays {

namespace {

// The function map is a plain global reference to the record's map so that
// the lookup on every indirect call pays no initialisation guard.
FunctionMap& g_functions = core_state().functions;

OverlayState& state() {
    return core_state().overlays;
}

// Exits after a message on standard output: these are defects of the game or
// of a mod, reported the way the console's own crash paths are.
[[noreturn]] void exit_with_status(int status) {
    // A null argument flushes all open output streams. It has to come before the quick exit, or a
    // message still sitting in a buffer could be lost.
    std::fflush(nullptr);
    platform::quick_exit(status);
}

// Matches only the exact start of a function: an offset into the middle of one gives false. `out`
// is written on success alone, so the caller's value survives a miss.
bool find_in_section(const section_table_entry* sections, std::size_t count, std::uint16_t section, std::uint32_t offset, func_entry* out) {
    if (section >= count) {
        return false;
    }
    const section_table_entry& s = sections[section];
    if (offset >= s.size) {
        return false;
    }
    for (std::uint64_t i = 0; i < s.num_funcs; ++i) {
        if (s.funcs[i].offset == offset) {
            *out = s.funcs[i];
            return true;
        }
    }
    return false;
}

} // namespace

void register_overlays(const code_section_table& sections, const std::uint32_t* overlay_indices, std::size_t overlay_count) {
    OverlayState& s = state();
    // Copies the section entries, but their function and relocation pointers still lead to the
    // caller's arrays, which must stay alive. The copy matters because init_overlays() sorts it in
    // place.
    s.code_sections.assign(sections.code_sections, sections.code_sections + sections.num_code_sections);
    s.total_sections = sections.total_num_sections;
    s.overlay_indices.assign(overlay_indices, overlay_indices + overlay_count);
}

void register_patches(const std::uint8_t* patch_code, std::size_t size, section_table_entry* patch_sections, std::size_t count) {
    OverlayState& s = state();
    s.patch_code.assign(patch_code, patch_code + size);
    // Unlike the patch code above, the section table is not copied; it must stay valid for as long
    // as patch lookups are made.
    s.patch_sections = patch_sections;
    s.patch_section_count = count;
    for (std::size_t i = 0; i < count; ++i) {
        s.patch_sections_by_rom.emplace(patch_sections[i].rom_addr, static_cast<std::uint16_t>(i));
    }
}

void register_manual_patch_symbols(const manual_patch_symbol* list) {
    OverlayState& s = state();
    // The list ends at the first entry with a null function, and a null list registers nothing.
    for (const manual_patch_symbol* e = list; e != nullptr && e->func != nullptr; ++e) {
        // emplace() reports false when the address is already taken, so a duplicate ends the
        // program here and neither function silently wins.
        if (!s.manual_patch_symbols.emplace(e->address, e->func).second) {
            std::printf("Duplicate manual patch symbol address: %08X\n", e->address);
            nucleon::show_error_message("Duplicate manual patch symbol address (syms.ld)!");
            nucleon::fatal_exit(__FILE__, __LINE__, "talvex::overlays::register_manual_patch_symbols", 1);
        }
    }
}

void read_patch_code(std::uint8_t* rdram, std::uint32_t address) {
    const OverlayState& s = state();
    for (std::size_t i = 0; i < s.patch_code.size(); ++i) {
        store_u8(rdram, address + static_cast<std::uint32_t>(i), s.patch_code[i]);
    }
}

// Depends on the ROM index that init_overlays() builds. The offset is taken from the section's own
// `ram_addr`, not from where it was last loaded: with a section at 0x80100000, an address of
// 0x80100040 looks up offset 0x40.
translated_func* get_function_by_section_rom(std::uint32_t rom_addr, std::uint32_t ram_addr) {
    const OverlayState& s = state();
    auto it = s.code_sections_by_rom.find(rom_addr);
    if (it == s.code_sections_by_rom.end()) {
        return nullptr;
    }
    return ::get_function_by_section_offset(it->second, ram_addr - s.code_sections[it->second].ram_addr);
}

bool find_section_function(std::uint16_t section, std::uint32_t offset, func_entry* out) {
    const OverlayState& s = state();
    return find_in_section(s.code_sections.data(), s.code_sections.size(), section, offset, out);
}

bool find_patch_section_function(std::uint16_t section, std::uint32_t offset, func_entry* out) {
    const OverlayState& s = state();
    return find_in_section(s.patch_sections, s.patch_section_count, section, offset, out);
}

// at() throws std::out_of_range for a section past the table, whereas the patch counterpart
// answers 0xFFFFFFFF.
std::uint32_t get_section_ram_addr(std::uint16_t section) {
    return state().code_sections.at(section).ram_addr;
}

std::pair<const reloc_entry*, std::size_t> get_section_relocs(std::uint16_t section) {
    const OverlayState& s = state();
    if (section >= s.code_sections.size()) {
        return {nullptr, 0};
    }
    return {s.code_sections[section].relocs, s.code_sections[section].num_relocs};
}

std::uint32_t get_patch_section_rom_addr(std::uint16_t section) {
    const OverlayState& s = state();
    return section < s.patch_section_count ? s.patch_sections[section].rom_addr : 0xFFFFFFFFu;
}

const func_entry* get_patch_section_function(std::uint16_t section, std::size_t index) {
    const OverlayState& s = state();
    if (section >= s.patch_section_count || index >= s.patch_sections[section].num_funcs) {
        return nullptr;
    }
    return &s.patch_sections[section].funcs[index];
}

std::pair<const reloc_entry*, std::size_t> get_patch_section_relocs(std::uint16_t section) {
    const OverlayState& s = state();
    if (section >= s.patch_section_count) {
        return {nullptr, 0};
    }
    return {s.patch_sections[section].relocs, s.patch_sections[section].num_relocs};
}

std::pair<const std::uint8_t*, std::size_t> get_patch_code() {
    const OverlayState& s = state();
    return {s.patch_code.data(), s.patch_code.size()};
}

const std::unordered_map<std::uint32_t, std::uint16_t>& get_code_sections_by_rom() {
    return state().code_sections_by_rom;
}

const std::unordered_map<std::uint32_t, std::uint16_t>& get_patch_sections_by_rom() {
    return state().patch_sections_by_rom;
}

void add_loaded_function(std::int32_t address, translated_func* func) {
    g_functions.set(static_cast<std::uint32_t>(address), func);
}

// Finds the patch functions that also stand in the base code sections, and gives the patch section
// and function index of each. The patch table is first indexed by function pointer, so the base
// sections then need a single pass. A pointer listed twice among the patches keeps its first
// position.
std::unordered_map<translated_func*, std::pair<std::uint16_t, std::size_t>> get_patched_function_map() {
    const OverlayState& s = state();
    std::unordered_map<translated_func*, std::pair<std::uint16_t, std::size_t>> patch_funcs;
    for (std::size_t sec = 0; sec < s.patch_section_count; ++sec) {
        for (std::uint64_t i = 0; i < s.patch_sections[sec].num_funcs; ++i) {
            patch_funcs.emplace(s.patch_sections[sec].funcs[i].func, std::pair {static_cast<std::uint16_t>(sec), static_cast<std::size_t>(i)});
        }
    }
    std::unordered_map<translated_func*, std::pair<std::uint16_t, std::size_t>> result;
    for (const section_table_entry& sec : s.code_sections) {
        for (std::uint64_t i = 0; i < sec.num_funcs; ++i) {
            if (auto it = patch_funcs.find(sec.funcs[i].func); it != patch_funcs.end()) {
                result.emplace(it->first, it->second);
            }
        }
    }
    return result;
}

// load_overlays() updates the entries in place, so a holder of this pointer sees new addresses.
// init_overlays() assigns the vector anew, so the pointer should be fetched after it.
const std::uint32_t* section_addresses() {
    return state().section_addresses.data();
}

std::size_t section_address_count() {
    return state().section_addresses.size();
}

// ---- Export registry and game events ---------------------------------------

void register_export(const std::string& name, translated_func* func) {
    // emplace() keeps the first function registered under a name; a later one with the same name
    // is ignored.
    state().exports.emplace(name, func);
}

void register_export_with_mod_index(const std::string& name, mod_indexed_func* func) {
    state().mod_indexed_exports.emplace(name, func);
}

translated_func* find_export(const std::string& name) {
    const auto& m = state().exports;
    auto it = m.find(name);
    return it == m.end() ? nullptr : it->second;
}

mod_indexed_func* find_export_with_mod_index(const std::string& name) {
    const auto& m = state().mod_indexed_exports;
    auto it = m.find(name);
    return it == m.end() ? nullptr : it->second;
}

// The patch sections must be registered before this runs, because names are resolved through their
// addresses: a section at 0x80400000 with a function at offset 0x20 answers for 0x80400020.
void register_patch_function_exports(const patch_function_export* list) {
    const OverlayState& s = state();
    std::unordered_map<std::uint32_t, translated_func*> by_address;
    for (std::size_t sec = 0; sec < s.patch_section_count; ++sec) {
        const section_table_entry& p = s.patch_sections[sec];
        for (std::uint64_t i = 0; i < p.num_funcs; ++i) {
            by_address.emplace(p.ram_addr + p.funcs[i].offset, p.funcs[i].func);
        }
    }
    for (const patch_function_export* e = list; e != nullptr && e->name != nullptr; ++e) {
        auto it = by_address.find(e->address);
        if (it == by_address.end()) {
            // An export must name a patch function: refuse at registration
            // rather than hand a mod a null function later.
            std::fprintf(stderr, "Patch function export %s names 0x%08X, which is no patch function\n", e->name, e->address);
            nucleon::fatal_exit(__FILE__, __LINE__, "talvex::overlays::register_patch_function_exports", 1);
        }
        register_export(e->name, it->second);
    }
}

void register_game_events(const char* const* names) {
    auto& events = state().game_events;
    for (std::size_t i = 0; names != nullptr && names[i] != nullptr; ++i) {
        // The size before insertion becomes the index, and a repeated name keeps its first one:
        // "a", "b", "a", "c" give a = 0, b = 1 and c = 2.
        events.emplace(names[i], events.size());
    }
}

// The return type is signed so that -1 can stand for an unknown name beside the valid index 0.
std::int64_t get_game_event_index(const std::string& name) {
    const auto& events = state().game_events;
    auto it = events.find(name);
    return it == events.end() ? -1 : static_cast<std::int64_t>(it->second);
}

std::size_t get_game_event_count() {
    return state().game_events.size();
}

} // namespace talvex::overlays

// ---- The unnamespaced services ---------------------------------------------

using talvex::overlays::OverlayState;

// Resets the lookup state from the registered tables, so register_overlays() and
// register_patches() have to come first. Sorting must precede the loop below it, because the ROM
// index stores positions in the sorted table and load_overlays() searches that table by halves.
extern "C" void init_overlays() {
    auto& s = talvex::overlays::state();
    talvex::overlays::g_functions.clear();
    s.section_addresses.assign(s.total_sections, 0);
    // A stable sort keeps entries with equal ROM addresses in registration order; as emplace()
    // keeps the first, the earliest registered one answers for that address.
    std::stable_sort(s.code_sections.begin(), s.code_sections.end(),
        [](const section_table_entry& a, const section_table_entry& b) { return a.rom_addr < b.rom_addr; });
    s.code_sections_by_rom.clear();
    for (std::size_t i = 0; i < s.code_sections.size(); ++i) {
        const section_table_entry& sec = s.code_sections[i];
        // Two numberings meet here: `sec.index` selects the slot in `section_addresses`, while `i`
        // is the position in the sorted table. An index beyond the address table is skipped, not
        // written out of bounds.
        if (sec.index < s.section_addresses.size()) {
            s.section_addresses[sec.index] = sec.ram_addr;
        }
        s.code_sections_by_rom.emplace(sec.rom_addr, static_cast<std::uint16_t>(i));
    }
    // Patch functions enter the map here at their fixed addresses; base sections get there through
    // load_overlays().
    for (std::size_t p = 0; p < s.patch_section_count; ++p) {
        const section_table_entry& sec = s.patch_sections[p];
        for (std::uint64_t i = 0; i < sec.num_funcs; ++i) {
            talvex::overlays::g_functions.set(sec.ram_addr + sec.funcs[i].offset, sec.funcs[i].func);
        }
    }
}

// Mirrors a copy of ROM to RAM by mapping the functions of the sections that lie wholly inside it.
// A section that starts before `rom` is left out, even if part of it is covered.
extern "C" void load_overlays(std::uint32_t rom, std::int32_t load_address, std::uint32_t size) {
    auto& s = talvex::overlays::state();
    auto& secs = s.code_sections;
    const std::uint32_t rom_end = rom + size;
    // First section starting at or after `rom`.
    auto first = std::lower_bound(secs.begin(), secs.end(), rom,
        [](const section_table_entry& e, std::uint32_t r) { return e.rom_addr < r; });
    // Sections are sorted by start; take them while their whole range fits.
    auto last = first;
    // With rom 0x1000 and size 0x300, sections at 0x1000 (size 0x100) and 0x1100 (size 0x200) are
    // both taken, as the second ends exactly at 0x1300.
    while (last != secs.end() && last->rom_addr + last->size <= rom_end) {
        ++last;
    }
    for (auto it = first; it != last; ++it) {
        // A section keeps its distance from the start of the copy: for a load at 0x80200000 from
        // ROM 0x1000, the section at 0x1100 lands at 0x80200100, and its function at offset 0x20
        // at 0x80200120.
        const std::uint32_t addr = static_cast<std::uint32_t>(load_address) + (it->rom_addr - rom);
        for (std::uint64_t i = 0; i < it->num_funcs; ++i) {
            talvex::overlays::g_functions.set(addr + it->funcs[i].offset, it->funcs[i].func);
        }
        if (it->index < s.section_addresses.size()) {
            s.section_addresses[it->index] = addr;
        }
    }
}

// Does not return null: an address without a function ends the program, so a caller can call the
// result straight away. The lookups by section offset return null instead.
extern "C" translated_func* get_function(std::int32_t address) {
    translated_func* f = talvex::overlays::g_functions.find(static_cast<std::uint32_t>(address));
    if (f == nullptr) {
        std::fprintf(stderr, "Failed to find function at 0x%08X\n", static_cast<std::uint32_t>(address));
        talvex::overlays::exit_with_status(1);
    }
    return f;
}

extern "C" translated_func* get_function_by_section_offset(std::uint16_t section, std::uint32_t offset) {
    auto& s = talvex::overlays::state();
    func_entry entry {};
    if (talvex::overlays::find_section_function(section, offset, &entry)) {
        return entry.func;
    }
    // For this section number the offset is a whole address, used directly as the key into the
    // manual symbols. The ordinary section table is tried first, so it takes precedence.
    if (section == manual_patch_symbol_section && offset >= 0x8F000000u && offset <= 0x8FFFFFFFu) {
        auto it = s.manual_patch_symbols.find(offset);
        return it == s.manual_patch_symbols.end() ? nullptr : it->second;
    }
    return nullptr;
}

extern "C" std::uint32_t get_patch_section_ram_addr(std::uint16_t section) {
    auto& s = talvex::overlays::state();
    return section < s.patch_section_count ? s.patch_sections[section].ram_addr : 0xFFFFFFFFu;
}

// Ends the program, as there is no valid case to continue with; the three values only serve the
// message.
extern "C" void switch_error(const char* func, std::uint32_t vram, std::uint32_t jtbl) {
    std::printf("Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n", func, vram, jtbl);
    talvex::overlays::exit_with_status(1);
}

extern "C" void do_break(std::uint32_t vram) {
    std::printf("Encountered break at original vram 0x%08X\n", vram);
    talvex::overlays::exit_with_status(1);
}

extern "C" void cop0_status_write(cpu_context* ctx, gpr value) {
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    // The exclusive or leaves just the bits that differ from the stored register, so writing the
    // same value again passes without effect. Going from 0 to 0x04000000 leaves only the handled
    // bit, which is cleared below, and the write is accepted.
    std::uint32_t changed = v ^ ctx->status_reg;
    constexpr std::uint32_t fr_bit = 0x04000000u;
    if (changed & fr_bit) {
        ctx->fr_mode = (v & fr_bit) ? 1 : 0;
        // Called after `fr_mode` has its new value and only when the bit really changes.
        ctx->point_odd_view();
        changed &= ~fr_bit;
    }
    // What remains are changes with no emulation here, so the program stops before the register
    // takes the new value.
    if (changed != 0) {
        std::printf("Unhandled status register bits changed: 0x%08X\n", changed);
        talvex::overlays::exit_with_status(1);
    }
    ctx->status_reg = v;
}

extern "C" gpr cop0_status_read(cpu_context* ctx) {
    // MIPS holds a 32-bit value sign-extended in a general register, so bit 31 is carried into the
    // upper half.
    return talvex::sext32(ctx->status_reg);
}
