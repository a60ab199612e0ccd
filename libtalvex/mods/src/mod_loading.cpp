// The load sequence at game start: selection, the ROM patch, dependencies,
// code placement, code handles, binding, hook completion, and the undo.
#include "talvex/mods/mod_context.h"

#include "talvex/mods/bps_patch.h"
#include "talvex/mods/code_handles.h"
#include "talvex/mods/hooks.h"

#include "n64talvex/context.h"
#include "platform/platform.h"
#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/run_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace talvex::mods {

namespace {

// Left free after each placed section, on top of the rounding to 16 bytes. It is also added after
// a mod's last section, so it separates one mod from the next as well.
constexpr std::uint32_t section_gap = 0x400;
constexpr std::string_view offline_mod_suffix = ".offline.ntm";

// "major.minor.patch" in signed decimal, without the suffix.
std::string version_numbers(const Version& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
}

// The user-facing text of a code-loading problem: the code's text, then ":"
// and the detail when there is one.
std::string code_error_text(CodeModLoadError error, const std::string& detail) {
    // With the detail "foo" the result is the code's text followed by ":foo", without a space. An
    // empty detail leaves out the colon too.
    std::string text = code_mod_load_error_to_string(error);
    if (!detail.empty()) {
        text += ":" + detail;
    }
    return text;
}

// A code-loading problem of the mod as its load record.
ModLoadErrorRecord code_error_record(const ModHandle& mod, CodeModLoadError error, const std::string& detail) {
    // The specific code survives only inside the text, because the record's own error is the
    // general FailedToLoadCode.
    return ModLoadErrorRecord {mod.manifest.mod_id, ModLoadError::FailedToLoadCode, code_error_text(error, detail)};
}

// Makes a view, not a copy: the vector must stay alive and keep its size for as long as the span
// is used.
std::span<const std::uint8_t> as_bytes(const std::vector<char>& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Multiples of 16 stay as they are: 0x1240 gives 0x1240, while 0x1241 gives 0x1250. Working in 64
// bits lets an address near the top of the 32-bit range grow past it without wrapping.
std::uint64_t round_up_16(std::uint64_t value) {
    return (value + 15) & ~std::uint64_t {15};
}

} // namespace

// Accepts version 1 alone. The value -1 means that no version was given and leaves the detail
// empty, which the caller uses to tell the two failures apart.
CodeModLoadError validate_api_version(int version, std::string& detail) {
    if (version == 1) {
        return CodeModLoadError::Good;
    }
    if (version == -1) {
        detail.clear();
        return CodeModLoadError::NoSpecifiedApiVersion;
    }
    // Printed as unsigned, so 2 gives "2" and -2 gives "4294967294".
    detail = std::to_string(static_cast<std::uint32_t>(version));
    return CodeModLoadError::UnsupportedApiVersion;
}

// Runs the load in phases that share the context's state. A phase collects the problems of all the
// mods it goes through, and the next phase starts only when there are none, so later phases can
// rely on what earlier ones set up. An empty result means success, but it is also returned when
// replaced functions from an earlier load are still in place.
std::vector<ModLoadErrorRecord> ModSystemContext::load_mods_for_game(
    const GameEntry& game, std::uint8_t* rdram, const std::string& game_mode_id, std::int32_t load_address, std::uint32_t& ram_used) {
    // Set before the early returns, so a refused load reports no memory used.
    ram_used = 0;
    // Mod events are numbered after the game's own: the count starts here and place_code_mods
    // raises it mod by mod.
    num_events = overlays::get_game_event_count();
    loaded_code_mods.clear();
    std::span<const std::uint8_t> rom_view = get_rom();
    const BasePatchedFunctions base_patched_functions = overlays::get_patched_function_map();
    const SectionRomMap& section_rom_map = overlays::get_code_sections_by_rom();

    const std::optional<std::size_t> game_index = find_game_index(game.mod_game_id);
    if (!game_index) {
        return {ModLoadErrorRecord {game.mod_game_id, ModLoadError::InvalidGame, ""}};
    }
    // Entries in patched_funcs mean that game functions are still redirected into mod code. They
    // stay until reset_loaded_mods puts the original bytes back and empties the map.
    if (!patched_funcs.empty()) {
        std::printf("Mods already loaded!\n");
        return {};
    }
    // A load in which no mod replaced a game function does not refuse the
    // next one. What it registered (hooks, event callbacks, stubs, the jumps
    // into regenerated functions) goes first: kept, it would run beside what
    // this load registers, in code of handles that this load replaces.
    if (loaded_game_index != -1) {
        // This also sets num_events back to the game's count, which placement needs as its
        // starting point.
        reset_loaded_mods();
    }

    std::vector<ModLoadErrorRecord> errors;
    // Takes back whatever the phases so far have done, then hands the collected records to the
    // caller. The reset does not touch `errors`, so moving them out afterwards is fine.
    const auto fail = [&] {
        reset_loaded_mods();
        return std::move(errors);
    };
    const std::vector<std::size_t> active = select_mods_for_game(*game_index, game_mode_id, errors);
    if (!errors.empty()) {
        return fail();
    }
    // May replace the ROM image, and then updates rom_view. It therefore runs before the phases
    // that use the view to decide whether hooks are possible and to regenerate functions.
    apply_rom_patch(active, rom_view, errors);
    if (!errors.empty()) {
        return fail();
    }
    // Needs the whole selection to be finished: a mod may depend on one that was opened after it.
    check_active_dependencies(active, errors);
    if (!errors.empty()) {
        return fail();
    }
    const std::vector<std::uint32_t> base_event_indices =
        place_code_mods(rdram, section_rom_map, static_cast<std::uint32_t>(load_address), !rom_view.empty(), ram_used, errors);
    if (!errors.empty()) {
        return fail();
    }

    // Both counts are final only after placement, which adds each mod's events and hook slots.
    // processed_hook_slots is indexed by slot number, so it must have one entry per slot before
    // create_code_handles marks any.
    set_event_count(num_events);
    set_hook_slot_count(hook_slots.size());
    processed_hook_slots.assign(hook_slots.size(), false);

    create_code_handles(base_event_indices, errors);
    if (!errors.empty()) {
        return fail();
    }
    bind_code_mods(base_patched_functions, errors);
    if (!errors.empty()) {
        return fail();
    }
    // Comes after the handles are made, because the slots of hooked functions that a mod replaces
    // are marked there. What is still unmarked belongs to functions that need regenerating.
    regenerate_unreplaced_hooks(section_rom_map, base_patched_functions, rom_view, errors);
    if (!errors.empty()) {
        return fail();
    }
    sort_event_callbacks(*this);
    sort_hooks(*this);
    // Set last, so that a value other than -1 stands for a load that went through all phases. The
    // next call uses it to decide whether an earlier load has to be taken back first.
    loaded_game_index = static_cast<std::int64_t>(*game_index);
    return {};
}

// Selection, in opening order.
std::vector<std::size_t> ModSystemContext::select_mods_for_game(
    std::size_t game_index, const std::string& game_mode_id, std::vector<ModLoadErrorRecord>& errors) {
    // Holds indices into opened_mods, in ascending order. The later phases go through this list,
    // so opening order also decides which ROM patch counts as the first.
    std::vector<std::size_t> active;
    for (std::size_t index = 0; index < opened_mods.size(); ++index) {
        ModHandle& mod = opened_mods[index];
        const std::string& id = mod.manifest.mod_id;
        const bool for_game = std::find(mod.game_indices.begin(), mod.game_indices.end(), game_index) != mod.game_indices.end();
        const bool enabled = enabled_mods.contains(id) || auto_enabled_mods.contains(id);
        // A mod that is itself a game mode is taken only when it is the mode being started, even
        // if it is enabled. Other mods are taken for any mode.
        if (!for_game || !enabled || (mod.manifest.custom_gamemode && id != game_mode_id)) {
            continue;
        }
        active.push_back(index);
        // Recorded before load_mod runs, so a mod that fails there still counts as present. If the
        // id is already in the map, the first index stays.
        loaded_mods_by_id.try_emplace(id, index);
        std::printf("Loading mod %s\n", id.c_str());
        std::string detail;
        const ModLoadError error = load_mod(mod, detail);
        if (error != ModLoadError::Good) {
            // The loop goes on after a failure, so that one attempt names the problems of all the
            // selected mods.
            errors.push_back(ModLoadErrorRecord {id, error, detail});
        }
    }
    return active;
}

// At most one ROM patch.
void ModSystemContext::apply_rom_patch(
    const std::vector<std::size_t>& active, std::span<const std::uint8_t>& rom_view, std::vector<ModLoadErrorRecord>& errors) {
    // The first patching mod in opening order is kept and each later one is reported against it.
    // With patches in mods A, B and C there are two records, for B and C, both naming A.
    std::optional<std::size_t> patch_mod;
    for (const std::size_t index : active) {
        const ModHandle& mod = opened_mods[index];
        if (std::find(mod.content_types.begin(), mod.content_types.end(), rom_patch_content_type_id) == mod.content_types.end()) {
            continue;
        }
        if (!patch_mod) {
            patch_mod = index;
        } else {
            errors.push_back(ModLoadErrorRecord {
                mod.manifest.mod_id, ModLoadError::RomPatchConflict, "conflicts with " + opened_mods[*patch_mod].manifest.display_name});
        }
    }
    // Conflicts are settled before any patch is applied, so a conflict leaves the ROM as it was.
    if (!errors.empty() || !patch_mod) {
        return;
    }
    ModHandle& mod = opened_mods[*patch_mod];
    bool found = false;
    const std::vector<char> patch = mod.manifest.file_handle->read_file("patch.bps", found);
    if (!found) {
        errors.push_back(ModLoadErrorRecord {mod.manifest.mod_id, ModLoadError::InvalidRomPatch, "Internal error"});
        return;
    }
    // The patch result goes into its own buffer, and the ROM is replaced only when the whole patch
    // succeeded.
    std::vector<std::uint8_t> patched;
    if (apply_bps_patch(get_rom(), as_bytes(patch), patched) != BpsResult::Good) {
        errors.push_back(ModLoadErrorRecord {mod.manifest.mod_id, ModLoadError::InvalidRomPatch, ""});
        return;
    }
    set_rom(std::move(patched));
    // The earlier view went with the image it showed.
    rom_view = get_rom();
}

// Turns each issue that check_mod_dependencies finds into a record under the id of the mod that
// has the dependency. One mod can yield several records.
void ModSystemContext::check_active_dependencies(const std::vector<std::size_t>& active, std::vector<ModLoadErrorRecord>& errors) {
    for (const std::size_t index : active) {
        std::vector<DependencyIssue> issues;
        check_mod_dependencies(opened_mods[index], issues);
        for (DependencyIssue& issue : issues) {
            errors.push_back(ModLoadErrorRecord {opened_mods[index].manifest.mod_id, issue.code, std::move(issue.detail)});
        }
    }
}

// Code placement, one mod after the other.
std::vector<std::uint32_t> ModSystemContext::place_code_mods(std::uint8_t* rdram, const SectionRomMap& section_rom_map,
    std::uint32_t load_address, bool decompressed_rom_available, std::uint32_t& ram_used, std::vector<ModLoadErrorRecord>& errors) {
    // Sized for all opened mods so that it can be indexed like opened_mods. Entries of mods
    // without placed code stay 0 and are not read for them.
    std::vector<std::uint32_t> base_event_indices(opened_mods.size());
    std::uint32_t current_address = load_address;
    for (const std::size_t index : loaded_code_mods) {
        // Taken before load_code_mod_image adds this mod's events. With 10 game events, a first
        // mod with 3 events gets base 10 and the second gets base 13.
        const auto base_event_index = static_cast<std::uint32_t>(num_events);
        std::uint32_t mod_ram_used = 0;
        const CodeModLoadError error = load_code_mod_image(rdram, section_rom_map, opened_mods[index],
            static_cast<std::int32_t>(current_address), decompressed_rom_available, mod_ram_used);
        if (error != CodeModLoadError::Good) {
            errors.push_back(code_error_record(opened_mods[index], error, ""));
            // A failed mod moves neither the address nor the event count, and its record makes the
            // caller end the load after this loop.
            continue;
        }
        // mod_ram_used includes the gap after the mod's last section, so the next mod starts at an
        // address that already keeps the distance.
        ram_used += mod_ram_used;
        current_address += mod_ram_used;
        base_event_indices[index] = base_event_index;
    }
    return base_event_indices;
}

// Runs when all code mods are placed, so hook_slots already holds the hooks of every one of them,
// including those on functions that another mod replaces.
void ModSystemContext::create_code_handles(const std::vector<std::uint32_t>& base_event_indices, std::vector<ModLoadErrorRecord>& errors) {
    for (const std::size_t index : loaded_code_mods) {
        std::string detail;
        const CodeModLoadError error = create_mod_code_handle(opened_mods[index], base_event_indices[index], detail);
        if (error != CodeModLoadError::Good) {
            errors.push_back(code_error_record(opened_mods[index], error, detail));
        }
    }
}

// Reached only when every code mod has a working handle, since a failure in create_code_handles
// ends the load.
void ModSystemContext::bind_code_mods(const BasePatchedFunctions& base_patched_functions, std::vector<ModLoadErrorRecord>& errors) {
    for (const std::size_t index : loaded_code_mods) {
        std::string detail;
        const CodeModLoadError error = bind_code_mod(opened_mods[index], index, base_patched_functions, detail);
        if (error != CodeModLoadError::Good) {
            errors.push_back(code_error_record(opened_mods[index], error, detail));
        }
    }
}

void ModSystemContext::regenerate_unreplaced_hooks(const SectionRomMap& section_rom_map, const BasePatchedFunctions& base_patched_functions,
    std::span<const std::uint8_t> rom_view, std::vector<ModLoadErrorRecord>& errors) {
    std::vector<PendingHook> pending;
    for (const auto& [key, slot] : hook_slots) {
        // Done for every slot, before the check below, because slots that were handled through a
        // replacement also need to know whether they run at entry or at return.
        set_hook_slot_at_return(slot, key.at_return);
        if (!processed_hook_slots[slot]) {
            pending.push_back(PendingHook {key.section_rom, key.vram, key.at_return, slot});
        }
    }
    if (pending.empty()) {
        return;
    }
    // Orders by section, then by address within it. The entry hook and the return hook of one
    // function compare equal, so they end up next to each other.
    std::sort(pending.begin(), pending.end(), [](const PendingHook& a, const PendingHook& b) {
        return a.section_rom != b.section_rom ? a.section_rom < b.section_rom : a.vram < b.vram;
    });
    std::vector<ModLoadErrorRecord> records = regenerate_hooked_functions(pending, section_rom_map, base_patched_functions, rom_view);
    errors.insert(errors.end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
}

// Prepares one selected mod. The version check comes first, so a mod that needs a newer version
// never reaches its content handlers.
ModLoadError ModSystemContext::load_mod(ModHandle& mod, std::string& detail) {
    mod.section_load_addresses.clear();
    if (compare_versions(project_version(), mod.manifest.minimum_talvex_version) < 0) {
        // The detail is the version the mod asks for, not the one that is running.
        detail = mod.manifest.minimum_talvex_version.to_string();
        return ModLoadError::MinimumTalvexVersionNotMet;
    }
    for (const std::size_t type : mod.content_types) {
        // The entries of mod.content_types are indices into the context's content_types, and a
        // type may have no handler.
        if (content_types[type].on_enabled) {
            content_types[type].on_enabled(*this, mod);
        }
    }
    return ModLoadError::Good;
}

// Reports missing or too old required dependencies, and as a side effect marks mods that may no
// longer be switched while the game runs.
void ModSystemContext::check_mod_dependencies(ModHandle& mod, std::vector<DependencyIssue>& issues) {
    if (!mod.manifest.dependencies.empty()) {
        // Optional dependencies count here as well: a mod that lists any dependency loses the
        // ability to be toggled.
        mod.runtime_toggleable = false;
    }
    for (const Dependency& dependency : mod.manifest.dependencies) {
        if (dependency.optional) {
            // An optional dependency is checked neither for presence nor for version, and its
            // target keeps its own toggle state.
            continue;
        }
        const auto loaded = loaded_mods_by_id.find(dependency.mod_id);
        if (loaded == loaded_mods_by_id.end()) {
            issues.push_back(DependencyIssue {ModLoadError::MissingDependency, dependency.mod_id});
            continue;
        }
        ModHandle& loaded_mod = opened_mods[loaded->second];
        if (!version_meets(loaded_mod.manifest.version, dependency.version)) {
            // Gives for example: requires mod "base" 1.2.0, got 1.1.3. Only the three numbers are
            // shown, without a version suffix.
            issues.push_back(DependencyIssue {ModLoadError::WrongDependencyVersion,
                "requires mod \"" + dependency.mod_id + "\" " + version_numbers(dependency.version) + ", got " +
                    version_numbers(loaded_mod.manifest.version)});
        }
        // The mod that is depended on must not be switched off under the one that needs it.
        loaded_mod.runtime_toggleable = false;
    }
}

// Reads a mod's symbols and code, places its sections in guest memory and relocates their data.
// The shared counters num_events and hook_slots are changed only after the last failure return, so
// a mod that is refused leaves no events or slots behind.
CodeModLoadError ModSystemContext::load_code_mod_image(std::uint8_t* rdram, const SectionRomMap& section_rom_map, ModHandle& mod,
    std::int32_t load_address, bool decompressed_rom_available, std::uint32_t& ram_used) {
    bool symbols_found = false;
    bool code_found = false;
    const std::vector<char> symbols = mod.manifest.file_handle->read_file("mod_syms.bin", symbols_found);
    const std::vector<char> code = mod.manifest.file_handle->read_file("mod_binary.bin", code_found);
    if (symbols_found && !code_found) {
        return CodeModLoadError::HasSymsButNoBinary;
    }
    if (code_found && !symbols_found) {
        return CodeModLoadError::HasBinaryButNoSyms;
    }
    N64Talvex::Context& context = *mod.translator_context;
    if (read_mod_symbol_file(symbols, code, section_rom_map, context, mod.manifest.mod_id) != SymbolFileResult::Good) {
        return CodeModLoadError::FailedToParseSyms;
    }
    // A hooked function that no mod replaces is regenerated from the ROM, so hooks cannot be
    // offered without one. Mods without hooks still load.
    if (!decompressed_rom_available && !context.hooks.empty()) {
        return CodeModLoadError::HooksUnavailable;
    }
    context.keep_all_reference_relocs = true;
    context.accept_jal_addends = true;

    for (const std::size_t function_index : context.exported_functions) {
        // When a name occurs twice, the first one stays; the same holds for events below.
        mod.exported_funcs.try_emplace(context.functions[function_index].name, function_index);
    }
    for (std::size_t event = 0; event < context.event_symbols.size(); ++event) {
        mod.events_by_name.try_emplace(context.event_symbols[event].name, event);
    }
    for (const auto& [dependency, dependency_index] : context.dependencies_by_name) {
        // "*" and "." are special names that need no manifest entry. Any other name that the
        // symbols refer to must be declared, or the dependency check could not have covered it.
        if (dependency != "*" && dependency != "." && !mod.manifest.dependencies_by_id.contains(dependency)) {
            return CodeModLoadError::MissingDependencyInManifest;
        }
    }

    // Placement: where each section goes, checked whole before anything is
    // written.
    const std::vector<N64Talvex::Section>& sections = context.sections;
    std::vector<std::uint32_t>& addresses = mod.section_load_addresses;
    addresses.assign(sections.size(), 0);
    // The cast to unsigned comes first because guest addresses such as 0x80400000 are negative as
    // signed 32-bit values and would be sign-extended. The 64-bit type keeps a sum beyond the
    // 32-bit range visible to the check below.
    std::uint64_t current = static_cast<std::uint32_t>(load_address);
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const N64Talvex::Section& section = sections[s];
        if (section.fixed_address) {
            // A section with a fixed address keeps it, takes no room in the mod area and is not
            // copied in the next loop.
            addresses[s] = section.ram_addr;
            continue;
        }
        const std::uint64_t placed = static_cast<std::uint64_t>(section.size) + section.bss_size;
        // The section's bytes must lie within the code file, and its data plus zeroed tail must
        // fit in usable guest memory. The sum is made in 64 bits so that a huge ROM offset cannot
        // wrap round to a small one.
        if (static_cast<std::uint64_t>(section.rom_addr) + section.size > code.size() || current > UINT32_MAX ||
            !guest_range_usable(static_cast<std::uint32_t>(current), placed)) {
            return CodeModLoadError::FailedToParseSyms;
        }
        addresses[s] = static_cast<std::uint32_t>(current);
        // A section at 0x80400000 with size 0x1234 and bss 0x10 ends at 0x80401244. That is
        // rounded to 0x80401250, and the next section starts at 0x80401650.
        current = round_up_16(current + placed) + section_gap;
    }
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const N64Talvex::Section& section = sections[s];
        if (section.fixed_address) {
            continue;
        }
        copy_to_guest(rdram, addresses[s], reinterpret_cast<const std::uint8_t*>(code.data()) + section.rom_addr, section.size);
        // The zeroed part follows the section's data directly and has no bytes in the code file,
        // so whatever the memory held before has to be cleared.
        for (std::uint32_t i = 0; i < section.bss_size; ++i) {
            store_u8(rdram, addresses[s] + section.size + i, 0);
        }
    }

    // Data relocations: 32-bit words that hold an address of one of the mod's
    // own sections move with that section.
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const N64Talvex::Section& section = sections[s];
        for (const N64Talvex::Reloc& reloc : section.relocs) {
            // Other relocation types, and words that refer to reference sections, are left alone
            // here.
            if (reloc.type != N64Talvex::RelocType::R_MIPS_32 || reloc.reference_section) {
                continue;
            }
            if (reloc.target_section >= sections.size()) {
                return CodeModLoadError::FailedToParseSyms;
            }
            // An address below the section's start wraps to a very large offset, which the size
            // check then refuses along with words that run past the end.
            const std::uint32_t offset = reloc.address - section.ram_addr;
            const std::uint32_t word_address = addresses[s] + offset;
            if (static_cast<std::uint64_t>(offset) + 4 > section.size || !guest_range_usable(word_address, 4)) {
                return CodeModLoadError::FailedToParseSyms;
            }
            const N64Talvex::Section& target = sections[reloc.target_section];
            // Adds the distance the target moved. If it was linked at 0x80100000 and placed at
            // 0x80401000, the word 0x80100020 becomes 0x80401020. Unsigned arithmetic also handles
            // a move downwards, and a fixed target moves by 0.
            store_u32(rdram, word_address, load_u32(rdram, word_address) + (addresses[reloc.target_section] - target.ram_addr));
        }
    }

    ram_used = static_cast<std::uint32_t>(current) - static_cast<std::uint32_t>(load_address);
    num_events += context.event_symbols.size();
    for (const N64Talvex::FunctionHook& hook : context.hooks) {
        const std::size_t next_slot = hook_slots.size();
        // The map's size is the next free number, so slots run from 0 without holes. Mods that
        // hook the same function at the same point share one slot, while entry and return hooks,
        // told apart by bit 0 of the flags, get separate ones.
        hook_slots.try_emplace(HookKey {hook.hooked_section_vrom, hook.hooked_vram, (hook.flags & 1u) != 0}, next_slot);
    }
    context.rom.assign(code.begin(), code.end());
    return CodeModLoadError::Good;
}

// Makes the mod's code callable: hooks on functions it replaces are attached, its code handle and
// native libraries are loaded, and its functions are registered under their guest addresses. It
// relies on the placement phase for section addresses and hook slots.
CodeModLoadError ModSystemContext::create_mod_code_handle(ModHandle& mod, std::uint32_t base_event_index, std::string& detail) {
    N64Talvex::Context& context = *mod.translator_context;
    HookSlotMap entry_hooks;
    HookSlotMap return_hooks;
    for (const N64Talvex::FunctionReplacement& replacement : context.replacements) {
        // A hook on a function that this mod replaces has to run from the replacement. The slot is
        // therefore tied to the replacing function and marked, which keeps
        // regenerate_unreplaced_hooks from handling it again.
        for (const bool at_return : {false, true}) {
            const auto slot = hook_slots.find(HookKey {replacement.replaced_section_vrom, replacement.replaced_vram, at_return});
            if (slot == hook_slots.end()) {
                continue;
            }
            (at_return ? return_hooks : entry_hooks)[replacement.function_index] = slot->second;
            processed_hook_slots[slot->second] = true;
        }
    }

    const ModCodeHandleInputs inputs = runtime_code_handle_inputs(base_event_index);

    const std::filesystem::path& mod_path = mod.manifest.mod_root_path;
    const std::string file_name = reinterpret_cast<const char*>(mod_path.filename().u8string().c_str());
    if (file_name.size() >= offline_mod_suffix.size() && file_name.ends_with(offline_mod_suffix)) {
        // The hook maps are given only to live code handles, so an offline mod whose replacement
        // is hooked by any mod is refused.
        if (!entry_hooks.empty() || !return_hooks.empty()) {
            return CodeModLoadError::OfflineModHooked;
        }
        std::filesystem::path library = mod_path;
        // Only the last extension is exchanged: "foo.offline.ntm" becomes "foo.offline" plus the
        // platform's library extension, in the same folder.
        library.replace_extension(std::filesystem::path(native_library_extension));
        mod.code_handle = make_offline_code_handle(library, context, inputs);
        if (mod.code_handle == nullptr || !mod.code_handle->good()) {
            mod.code_handle.reset();
            detail = reinterpret_cast<const char*>(library.u8string().c_str());
            return CodeModLoadError::FailedToLoadOfflineLibrary;
        }
        const std::string library_name = reinterpret_cast<const char*>(library.filename().u8string().c_str());
        std::string version_detail;
        // The cast to signed lets a version of 0xFFFFFFFF arrive as -1, the value for "not
        // specified".
        const CodeModLoadError version =
            validate_api_version(static_cast<std::int32_t>(mod.code_handle->get_api_version()), version_detail);
        if (version != CodeModLoadError::Good) {
            // An unsupported version 2 gives the library name followed by ":2"; a missing version
            // gives the name alone.
            detail = version_detail.empty() ? library_name : library_name + ":" + version_detail;
            return version;
        }
    } else {
        mod.code_handle = make_live_code_handle(context, inputs, std::move(entry_hooks), std::move(return_hooks), {}, false);
        if (mod.code_handle == nullptr || !mod.code_handle->good()) {
            mod.code_handle.reset();
            detail.clear();
            return CodeModLoadError::FailedToTalvexile;
        }
    }

    // One map for all of the mod's libraries: an export named twice, in one
    // library or in two, is a duplicate.
    mod.native_library_exports.clear();
    for (const NativeLibraryManifest& library : mod.manifest.native_libraries) {
        const CodeModLoadError error = load_native_library(mod, library, detail);
        if (error != CodeModLoadError::Good) {
            return error;
        }
    }

    for (std::size_t index = 0; index < context.functions.size(); ++index) {
        const N64Talvex::Function& function = context.functions[index];
        if (function.section_index >= context.sections.size()) {
            return CodeModLoadError::FailedToParseSyms;
        }
        // Moves the function from its linked address to where its section was placed. With vram
        // 0x80100040 in a section linked at 0x80100000 and placed at 0x80401000, it is registered
        // at 0x80401040.
        const std::uint32_t address =
            function.vram - context.sections[function.section_index].ram_addr + mod.section_load_addresses[function.section_index];
        overlays::add_loaded_function(static_cast<std::int32_t>(address), function_pointer(mod.code_handle->get_function_handle(index)));
    }
    return CodeModLoadError::Good;
}

namespace {

// A failure is only reported, so that the callers' loops still restore the remaining entries.
void put_back(translated_func* entry, const std::array<std::uint8_t, 16>& original) {
    if (!restore_entry(entry, original)) {
        std::fprintf(stderr, "Could not restore the redirected function at %p: its code cannot be made writable\n",
            reinterpret_cast<void*>(entry));
    }
}

} // namespace

void ModSystemContext::undo_regeneration() {
    // Hooked entries lead into regenerated code whose slots go with the load
    // that made it: they get the game's bytes back before that code is
    // released.
    for (const auto& [entry, original] : regenerated_entries) {
        put_back(entry, original);
    }
    regenerated_entries.clear();
    regenerated_code.reset();
    regenerated_patch_code.reset();
}

// Works from any state of a load, since it is called after a failed phase as well as before a new
// load; empty maps simply give it nothing to do. The original bytes are read from patched_funcs,
// so the entries are restored before the map is cleared.
void ModSystemContext::reset_loaded_mods() {
    for (const auto& [entry, record] : patched_funcs) {
        put_back(entry, record.original);
    }
    undo_regeneration();
    patched_funcs.clear();
    loaded_mods_by_id.clear();
    hook_slots.clear();
    processed_hook_slots.clear();
    import_stubs.clear();
    reset_events();
    reset_hooks();
    num_events = overlays::get_game_event_count();
    // Marks that nothing is loaded, so the next load does not call this again before it starts.
    loaded_game_index = -1;
}

} // namespace talvex::mods
