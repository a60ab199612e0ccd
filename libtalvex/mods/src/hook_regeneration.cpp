// Hooked game functions that no replacing function carries: translated again
// from the game's code (or the base project's patch code) with their hook
// calls, and their host entries redirected to the new code.
#include "talvex/mods/hook_regeneration.h"

#include "talvex/mods/code_handles.h"
#include "talvex/mods/hooks.h"

#include "talvex/overlays.h"

#include <algorithm>
#include <cstdio>

namespace talvex::mods {

namespace {

// Translates hooked functions again with their hook calls and points their host entries at the
// result. describe_hooked_functions groups the hooks by section and function into a
// HookedFunctionSet, build_regeneration_context turns that set and the code image into translator
// input, and compile_regenerated_functions makes the code and redirects the entries.
// regenerate_hooked_functions runs these steps on the game's code first. Hooks on functions that
// the base project has patched are set aside there and go through the same steps against the patch
// code. The code handles are kept in the ModSystemContext, because redirected entries jump into
// the code they own.
ModLoadErrorRecord hook_error(CodeModLoadError error, const PendingHook& hook) {
    char text[64];
    std::snprintf(text, sizeof(text), "section: 0x%x func: 0x%08x", hook.section_rom, hook.vram);
    return ModLoadErrorRecord {"", ModLoadError::FailedToLoadCode, code_mod_load_error_to_string(error) + ":" + text};
}

ModLoadErrorRecord translation_failed() {
    return ModLoadErrorRecord {"", ModLoadError::FailedToLoadCode, code_mod_load_error_to_string(CodeModLoadError::InternalError)};
}

// The accessors of one kind of section table.
struct SectionTable {
    // Gives the address that is subtracted from a hook's vram to get an offset in the section. The
    // three lookups have the same signatures for game and patch sections, so one walk serves both.
    std::uint32_t (*ram_addr)(std::uint16_t section);
    bool (*function_at)(std::uint16_t section, std::uint32_t offset, func_entry* out);
    // A pointer to the first relocation and the number of them; the walk treats them as sorted by
    // offset.
    std::pair<const reloc_entry*, std::size_t> (*relocs)(std::uint16_t section);
};

const SectionTable game_table {overlays::get_section_ram_addr, overlays::find_section_function, overlays::get_section_relocs};
const SectionTable patch_table {::get_patch_section_ram_addr, overlays::find_patch_section_function, overlays::get_patch_section_relocs};

// Orders hooks the way describe_hooked_functions needs them: by section first, then by address.
// Hooks on the same function compare equal.
bool by_place(const PendingHook& a, const PendingHook& b) {
    return a.section_rom != b.section_rom ? a.section_rom < b.section_rom : a.vram < b.vram;
}

} // namespace

// Hooks must come grouped by section and, within a section, by ascending function address. A new
// section or function is opened whenever the value changes, and the relocation cursor only moves
// forward, so unsorted hooks would list a function twice or miss its relocations. The first hook
// that cannot be placed ends the walk with an error record.
std::variant<HookedFunctionSet, ModLoadErrorRecord> describe_hooked_functions(const std::vector<PendingHook>& hooks,
    const SectionRomMap& section_rom_map, HookedSections kind, const BasePatchedFunctions* base_patched_functions) {
    const SectionTable& table = kind == HookedSections::Game ? game_table : patch_table;
    HookedFunctionSet set;
    // A flag of its own is needed because section_rom starts at 0, which a first hook could also
    // carry.
    bool have_section = false;
    std::uint16_t section = 0;
    std::uint32_t section_rom = 0;
    std::uint32_t section_ram = 0;
    std::pair<const reloc_entry*, std::size_t> relocs {nullptr, 0};
    std::size_t reloc_cursor = 0;
    std::optional<std::uint32_t> previous_vram;
    std::optional<std::pair<std::uint16_t, std::size_t>> patched; // the current function's patch function

    for (const PendingHook& hook : hooks) {
        if (!have_section || hook.section_rom != section_rom) {
            const auto found = section_rom_map.find(hook.section_rom);
            if (found == section_rom_map.end()) {
                return hook_error(CodeModLoadError::InvalidHook, hook);
            }
            have_section = true;
            section = found->second;
            section_rom = hook.section_rom;
            section_ram = table.ram_addr(section);
            relocs = table.relocs(section);
            // The current sizes are the indices of this section's first function and first
            // relocation; its end is the start of the next section. With two functions in the
            // first section and three in the second, first_function is 0 and then 2.
            set.sections.push_back(HookedFunctionSet::SetSection {section_rom, section_ram, section, set.functions.size(),
                set.relocations.size(), kind == HookedSections::Game && relocs.second != 0});
            reloc_cursor = 0;
            // Sections can share RAM addresses, so the same vram in a new section has to count as
            // a new function.
            previous_vram.reset();
        }
        if (!previous_vram || hook.vram != *previous_vram) {
            previous_vram = hook.vram;
            const std::uint32_t offset = hook.vram - section_ram;
            func_entry entry {};
            if (!table.function_at(section, offset, &entry)) {
                return hook_error(CodeModLoadError::InvalidHook, hook);
            }
            // Without a size in the image there are no instructions to translate again, so the
            // function exists but cannot take a hook.
            if (entry.rom_size == 0) {
                return hook_error(CodeModLoadError::CannotBeHooked, hook);
            }
            // This choice holds for all following hooks on the same function, so it is cleared
            // only when a new function begins.
            patched.reset();
            if (base_patched_functions != nullptr) {
                if (const auto base = base_patched_functions->find(entry.func); base != base_patched_functions->end()) {
                    patched = base->second;
                }
            }
            if (!patched) {
                // functions and host_entries grow together, so one index names a function in both.
                // compile_regenerated_functions depends on this when it redirects entries.
                set.functions.push_back(HookedFunctionSet::SetFunction {entry.offset, entry.rom_size});
                set.host_entries.push_back(entry.func);
                // Passes over relocations of functions that have no hooks. The cursor is not reset
                // between functions of a section, which keeps the walk to a single pass over the
                // list.
                while (reloc_cursor < relocs.second && relocs.first[reloc_cursor].offset < entry.offset) {
                    ++reloc_cursor;
                }
                // The range is half open: a function at offset 0x100 with size 0x40 takes
                // relocations from 0x100 up to 0x13F, and one at 0x140 is left for the next
                // function.
                while (reloc_cursor < relocs.second && relocs.first[reloc_cursor].offset < entry.offset + entry.rom_size) {
                    const reloc_entry& reloc = relocs.first[reloc_cursor++];
                    set.relocations.push_back(
                        HookedFunctionSet::SetReloc {reloc.offset, reloc.target_section, reloc.target_section_offset, reloc.type});
                }
            }
        }
        // A hook on a patched function waits for the second pass. Any other belongs to the
        // function pushed last, hence the index size() - 1, and an entry hook and a return hook on
        // that function use the same index in separate tables.
        if (patched) {
            set.patched_hooks.push_back(HookedFunctionSet::PatchedHook {patched->first, patched->second, hook});
        } else {
            (hook.at_return ? set.return_hooks : set.entry_hooks)[set.functions.size() - 1] = hook.slot;
        }
    }
    return set;
}

// Returns nothing when a function's bytes would run past the end of code. The order of sections
// and functions is kept, so indices in the set are valid in the context too.
std::optional<N64Talvex::Context> build_regeneration_context(const HookedFunctionSet& set, std::span<const std::uint8_t> code) {
    N64Talvex::Context context;
    context.rom.assign(code.begin(), code.end());
    for (std::size_t i = 0; i < set.sections.size(); ++i) {
        const HookedFunctionSet::SetSection& from = set.sections[i];
        const std::size_t function_end = i + 1 < set.sections.size() ? set.sections[i + 1].first_function : set.functions.size();
        const std::size_t reloc_end = i + 1 < set.sections.size() ? set.sections[i + 1].first_reloc : set.relocations.size();
        N64Talvex::Section& section = context.sections.emplace_back();
        section.rom_addr = from.rom_addr;
        section.ram_addr = from.ram_addr;
        section.name = "patch_section_" + std::to_string(i);
        section.relocatable = from.relocatable;
        std::vector<std::size_t>& section_functions = context.section_functions.emplace_back();
        for (std::size_t t = from.first_function; t < function_end; ++t) {
            const HookedFunctionSet::SetFunction& source = set.functions[t];
            N64Talvex::Function function;
            // The offset is the same in RAM and in the image: offset 0x40 in a section at RAM
            // 0x80100000 and image 0x2000 gives vram 0x80100040 and rom 0x2040.
            function.vram = source.offset + from.ram_addr;
            function.rom = source.offset + from.rom_addr;
            // The sum is made in 64 bits: in 32 bits, 0xFFFFFFF0 plus 0x20 would wrap to 0x10 and
            // pass the check.
            if (static_cast<std::uint64_t>(function.rom) + source.size > code.size()) {
                return std::nullopt;
            }
            function.words.resize(source.size / 4);
            for (std::size_t w = 0; w < function.words.size(); ++w) {
                // Bytes 12 34 56 78 become the word 0x78563412 on any host, since the shifts do
                // not depend on its byte order.
                const std::uint8_t* bytes = code.data() + function.rom + 4 * w;
                // The four image bytes in file order, as the translator keeps them.
                function.words[w] = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                    static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
            }
            function.name = "patch_function_" + std::to_string(t);
            // This is the position in the new context, not the section number of the game's table,
            // which compile_regenerated_functions passes on separately.
            function.section_index = static_cast<std::uint16_t>(i);
            // Sections cover the function list without gaps from index 0, so t is also the index
            // this function gets in context.functions.
            section_functions.push_back(t);
            context.functions_by_address[function.vram].push_back(t);
            context.functions.push_back(std::move(function));
        }
        for (std::size_t r = from.first_reloc; r < reloc_end; ++r) {
            const HookedFunctionSet::SetReloc& source = set.relocations[r];
            N64Talvex::Reloc reloc;
            reloc.address = from.ram_addr + source.offset;
            reloc.target_section_offset = source.target_section_offset;
            // For the event section the offset field carries the symbol's index; other targets are
            // found by section and offset and leave it 0.
            reloc.symbol_index = source.target_section == N64Talvex::event_section_index ? source.target_section_offset : 0;
            reloc.target_section = static_cast<std::uint16_t>(source.target_section);
            reloc.type = static_cast<N64Talvex::RelocType>(source.type & 0xFF);
            reloc.reference_section = true;
            section.relocs.push_back(reloc);
        }
    }
    return context;
}

// Returns null on any failure. Entries are touched only after the code is built and its symbols
// are resolved, so a failed translation redirects nothing. The caller must keep the returned
// handle for as long as entries lead into its code.
std::unique_ptr<ModCodeHandle> ModSystemContext::compile_regenerated_functions(
    const HookedFunctionSet& set, std::span<const std::uint8_t> code) {
    std::optional<N64Talvex::Context> context = build_regeneration_context(set, code);
    if (!context) {
        return nullptr;
    }
    context->keep_all_reference_relocs = true;
    context->call_lookup_for_all = true;
    const ModCodeHandleInputs inputs = runtime_code_handle_inputs(0);
    // Listed in the order of set.sections, so that position i gives the table's section number for
    // section i of the context. In the second pass these are patch section numbers.
    std::vector<std::uint16_t> game_section_indices;
    for (const HookedFunctionSet::SetSection& section : set.sections) {
        game_section_indices.push_back(section.section_index);
    }
    // The hook tables are keyed by function index, which works because the context keeps the
    // functions in the order of the set.
    std::unique_ptr<ModCodeHandle> handle =
        make_live_code_handle(*context, inputs, set.entry_hooks, set.return_hooks, std::move(game_section_indices), true);
    if (handle == nullptr || !handle->good()) {
        return nullptr;
    }
    std::string detail;
    if (handle->populate_reference_symbols(*context, detail) != CodeModLoadError::Good) {
        return nullptr;
    }
    for (std::size_t i = 0; i < set.host_entries.size(); ++i) {
        // The entry's bytes have to be read before redirect_entry overwrites them, otherwise the
        // saved copy would hold the jump.
        translated_func* const entry = set.host_entries[i];
        // The first jump over an entry keeps what the game had there.
        regenerated_entries.try_emplace(entry, read_entry(entry));
        if (!redirect_entry(entry, reinterpret_cast<const void*>(function_pointer(handle->get_function_handle(i))))) {
            return nullptr;
        }
    }
    return handle;
}

// Returns an empty list on success and a single record on failure. The hooks must already be
// sorted as describe_hooked_functions requires, since the first pass uses them as they come.
std::vector<ModLoadErrorRecord> ModSystemContext::regenerate_hooked_functions(const std::vector<PendingHook>& hooks,
    const SectionRomMap& section_rom_map, const BasePatchedFunctions& base_patched_functions, std::span<const std::uint8_t> rom) {
    // An earlier load's regenerated functions (a load that replaced nothing
    // may be followed by another) go first: no entry may keep leading into
    // code that the new one replaces.
    undo_regeneration();
    auto described = describe_hooked_functions(hooks, section_rom_map, HookedSections::Game, &base_patched_functions);
    if (auto* record = std::get_if<ModLoadErrorRecord>(&described)) {
        return {std::move(*record)};
    }
    const HookedFunctionSet& set = std::get<HookedFunctionSet>(described);
    // The set has no functions when there are no hooks or when all of them fall on patched
    // functions; the first translation is then skipped.
    if (!set.functions.empty()) {
        std::unique_ptr<ModCodeHandle> code = compile_regenerated_functions(set, rom);
        if (code == nullptr) {
            return {translation_failed()};
        }
        // Stored before the patch pass starts, because entries already lead into this code and it
        // has to stay alive even if that pass fails.
        regenerated_code = std::move(code);
    }
    if (set.patched_hooks.empty()) {
        return {};
    }

    std::vector<PendingHook> patch_hooks;
    for (const HookedFunctionSet::PatchedHook& patched : set.patched_hooks) {
        const auto patch_section = static_cast<std::uint16_t>(patched.patch_section);
        const func_entry* function = overlays::get_patch_section_function(patch_section, patched.patch_function);
        if (function == nullptr) {
            return {hook_error(CodeModLoadError::InvalidHook, patched.hook)};
        }
        // The hook is moved to the place of the patch function, while its slot and its entry or
        // return kind stay the same.
        patch_hooks.push_back(PendingHook {overlays::get_patch_section_rom_addr(patch_section),
            ::get_patch_section_ram_addr(patch_section) + function->offset, patched.hook.at_return, patched.hook.slot});
    }
    // The hooks were ordered by their places in the game, which says nothing about the order of
    // the patch functions. Sorting again restores the grouping, and a stable sort keeps hooks on
    // the same function in their earlier order.
    std::stable_sort(patch_hooks.begin(), patch_hooks.end(), by_place);
    const SectionRomMap patch_sections_by_rom(overlays::get_patch_sections_by_rom().begin(), overlays::get_patch_sections_by_rom().end());
    // No patched functions are passed this time: these hooks already name the patch code, so each
    // one ends up in the set's own functions.
    auto patch_described = describe_hooked_functions(patch_hooks, patch_sections_by_rom, HookedSections::Patch, nullptr);
    if (auto* record = std::get_if<ModLoadErrorRecord>(&patch_described)) {
        return {std::move(*record)};
    }
    const auto [patch_code, patch_size] = overlays::get_patch_code();
    std::unique_ptr<ModCodeHandle> code =
        compile_regenerated_functions(std::get<HookedFunctionSet>(patch_described), std::span(patch_code, patch_size));
    if (code == nullptr) {
        return {translation_failed()};
    }
    regenerated_patch_code = std::move(code);
    return {};
}

} // namespace talvex::mods
