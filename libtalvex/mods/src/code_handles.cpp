// Code handles: translated at load time, or loaded from an offline library;
// native libraries; the two look-ups of a mod handle that go through its code
// handle.
#include "talvex/mods/code_handles.h"

#include "talvex/mods/hooks.h"
#include "talvex/mods/mod_context.h"

#include "n64talvex/context.h"
#include "n64talvex/live_generator.h"
#include "n64talvex/translate.h"
#include "nucleon/threads.h"
#include "talvex/overlays.h"

#include <cstdio>
#include <sstream>
#include <system_error>

namespace talvex::mods {

namespace {

// Gives the address of a variable the library exports, or null when it has none. The type is taken
// on trust from the caller: T must match the library's own declaration.
template <typename T>
T* library_variable(const NativeLibrary& library, const char* name) {
    return static_cast<T*>(library.module->symbol(name));
}

// The name an offline library exports function `index` under.
std::string exported_function_name(const N64Talvex::Context& context, std::size_t index) {
    // An unnamed function 7 is looked up as "mod_func_7". The library must have been built with
    // the same names in the same function order.
    const std::string& name = context.functions[index].name;
    return name.empty() ? "mod_func_" + std::to_string(index) : name;
}

} // namespace

// Both kinds of code handle get their runtime services from here; only the base event index
// differs between mods. The section address table is the game's own, passed on by address.
ModCodeHandleInputs runtime_code_handle_inputs(std::uint32_t base_event_index) {
    return ModCodeHandleInputs {
        .base_event_index = base_event_index,
        .trigger_event = talvex_trigger_event,
        .get_function = get_function,
        .cop0_status_write = cop0_status_write,
        .cop0_status_read = cop0_status_read,
        .switch_error = switch_error,
        .do_break = do_break,
        .reference_section_addresses = overlays::section_addresses(),
    };
}

std::string reference_symbol_detail(std::uint16_t section, std::uint32_t offset) {
    // The section is printed in hex without a prefix: section 18 with offset 0x40 gives "section:
    // 12 func offset: 0x40".
    char text[64];
    std::snprintf(text, sizeof(text), "section: %x func offset: 0x%x", static_cast<unsigned>(section), static_cast<unsigned>(offset));
    return text;
}

// Does not report errors itself: callers check `module` for null, then judge `api_version`.
NativeLibrary load_library(const std::filesystem::path& path) {
    NativeLibrary library;
    std::error_code error;
    // A bare file name would make the system loader search its own folders; an absolute path names
    // exactly one file. The error_code form reports a failure without throwing.
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        return library;
    }
    library.module = platform::DynamicLibrary::open(absolute);
    if (library.module != nullptr) {
        const auto* version = library_variable<const std::int32_t>(library, "talvex_api_version");
        // -1 marks a library that does not export its version, leaving the decision to whoever
        // validates it.
        library.api_version = version != nullptr ? *version : -1;
    }
    return library;
}

// Loads one library listed in the manifest, checks its version and adds its exports to the mod's
// table. A failure part way leaves the earlier exports in that table.
CodeModLoadError load_native_library(ModHandle& mod, const NativeLibraryManifest& library, std::string& detail) {
    const std::string file_name = library.name + std::string(native_library_extension);
    // Manifest names are UTF-8, which a plain string constructor would not assume on Windows.
    const std::filesystem::path name_path = std::filesystem::u8path(file_name);
    // Only a file beside the mod: a name that climbs out of the folder or
    // names another one is refused before anything is loaded.
    const bool plain_name = !library.name.empty() && name_path == name_path.filename() && !name_path.has_root_path() &&
        library.name != "." && library.name != "..";
    auto record = std::make_unique<NativeLibrary>();
    if (plain_name) {
        *record = load_library(mod.manifest.mod_root_path.parent_path() / name_path);
    }
    // The record joins the mod before any check, so the library stays loaded as long as the
    // function addresses taken from it may be used. The reference is to the heap object and
    // survives growth of the list.
    NativeLibrary& loaded = *mod.loaded_native_libraries.emplace_back(std::move(record));
    // A refused name ends up here too: its record was left without a module.
    if (loaded.module == nullptr) {
        detail = file_name;
        return CodeModLoadError::FailedToLoadModLibrary;
    }
    std::string version_detail;
    const CodeModLoadError version = validate_api_version(loaded.api_version, version_detail);
    if (version != CodeModLoadError::Good) {
        // The file name comes first, followed by ":" and the version detail when the check
        // supplied one.
        detail = version_detail.empty() ? file_name : file_name + ":" + version_detail;
        return version;
    }
    // The table is shared by all native libraries of the mod, so a name exported by two of them,
    // or listed twice for one, is a duplicate.
    for (const std::string& name : library.exports) {
        if (mod.native_library_exports.contains(name)) {
            detail = name;
            return CodeModLoadError::DuplicateExport;
        }
        auto* const function = reinterpret_cast<translated_func*>(loaded.module->symbol(name.c_str()));
        if (function == nullptr) {
            detail = library.name + ":" + name;
            return CodeModLoadError::FailedToFindNativeExport;
        }
        mod.native_library_exports.emplace(name, function);
    }
    return CodeModLoadError::Good;
}

// ---- Offline libraries ------------------------------------------------------------

DynamicLibraryCodeHandle::DynamicLibraryCodeHandle(
    const std::filesystem::path& path, const N64Talvex::Context& context, const ModCodeHandleInputs& inputs)
    : good_(true), library_(std::make_unique<NativeLibrary>(load_library(path))) {
    // Stops before any symbol is asked for; good() then reports the failure.
    if (library_->module == nullptr) {
        good_ = false;
        return;
    }
    functions_.resize(context.functions.size());
    for (std::size_t i = 0; i < functions_.size(); ++i) {
        // Every function of the context must be exported: one missing symbol makes the whole
        // library unusable, since get_function_handle hands these out by index unchecked.
        functions_[i] = reinterpret_cast<translated_func*>(library_->module->symbol(exported_function_name(context, i).c_str()));
        if (functions_[i] == nullptr) {
            good_ = false;
            return;
        }
    }
    // Takes the variable's type from the member that will point to it. A missing symbol only
    // clears good_, and the remaining look-ups still run, so nothing may be read or written
    // through these pointers until good_ has been checked.
    const auto look_up = [&](auto*& pointer, const char* name) {
        using Pointee = std::remove_pointer_t<std::remove_reference_t<decltype(pointer)>>;
        pointer = library_variable<Pointee>(*library_, name);
        if (pointer == nullptr) {
            good_ = false;
        }
    };
    look_up(imported_funcs_, "imported_funcs");
    look_up(reference_symbol_funcs_, "reference_symbol_funcs");
    look_up(base_event_index_, "base_event_index");
    look_up(trigger_event_, "talvex_trigger_event");
    look_up(get_function_, "get_function");
    look_up(cop0_status_write_, "cop0_status_write");
    look_up(cop0_status_read_, "cop0_status_read");
    look_up(switch_error_, "switch_error");
    look_up(do_break_, "do_break");
    look_up(reference_section_addresses_, "reference_section_addresses");
    look_up(section_addresses_, "section_addresses");
    // The assignments below write into the library's own variables, which needs every pointer
    // found. Its imports, game functions and section addresses are filled in later, through the
    // other methods.
    if (!good_) {
        return;
    }
    *base_event_index_ = inputs.base_event_index;
    *trigger_event_ = reinterpret_cast<void*>(inputs.trigger_event);
    *get_function_ = reinterpret_cast<void*>(inputs.get_function);
    *cop0_status_write_ = reinterpret_cast<void*>(inputs.cop0_status_write);
    *cop0_status_read_ = reinterpret_cast<void*>(inputs.cop0_status_read);
    *switch_error_ = reinterpret_cast<void*>(inputs.switch_error);
    *do_break_ = reinterpret_cast<void*>(inputs.do_break);
    *reference_section_addresses_ = inputs.reference_section_addresses;
}

DynamicLibraryCodeHandle::~DynamicLibraryCodeHandle() = default;

// Must be true before the other methods are used, as they go through the looked-up pointers
// without checking them.
bool DynamicLibraryCodeHandle::good() {
    return library_->module != nullptr && good_;
}

std::uint32_t DynamicLibraryCodeHandle::get_api_version() {
    // A library without a version gives 0xFFFFFFFF, the unsigned form of -1.
    return static_cast<std::uint32_t>(library_->api_version);
}

// Writes into the library's own array, whose length is not known here: `index` must be a valid
// import number of the same context.
void DynamicLibraryCodeHandle::set_imported_function(std::size_t index, GenericFunction function) {
    imported_funcs_[index] = function_pointer(function);
}

// Fills the library's table of game functions. The library refers to them by position, so this
// walk must number the relocations just as the library's build did. Stops at the first game
// function that cannot be found, leaving the earlier entries set.
CodeModLoadError DynamicLibraryCodeHandle::populate_reference_symbols(const N64Talvex::Context& context, std::string& error_param) {
    std::size_t k = 0;
    for (const N64Talvex::Section& section : context.sections) {
        for (const N64Talvex::Reloc& reloc : section.relocs) {
            // Only direct calls to game functions take a table entry; events, imports, local
            // targets and other relocation types are skipped without using a number. A game call,
            // an import call and another game call therefore fill entries 0 and 1.
            if (reloc.type != N64Talvex::RelocType::R_MIPS_26 || !reloc.reference_section ||
                reloc.target_section == N64Talvex::event_section_index || reloc.target_section == N64Talvex::import_section_index) {
                continue;
            }
            translated_func* const function = get_function_by_section_offset(reloc.target_section, reloc.target_section_offset);
            if (function == nullptr) {
                error_param = reference_symbol_detail(reloc.target_section, reloc.target_section_offset);
                return CodeModLoadError::InvalidReferenceSymbol;
            }
            // Repeated calls to one function are not merged: each relocation gets its own entry.
            reference_symbol_funcs_[k++] = function;
        }
    }
    return CodeModLoadError::Good;
}

std::uint32_t DynamicLibraryCodeHandle::get_base_event_index() {
    // Reads back what the constructor stored in the library.
    return *base_event_index_;
}

void DynamicLibraryCodeHandle::set_local_section_address(std::size_t section, std::int32_t address) {
    // The library's code reads its section addresses from this array, so the mod's sections must
    // have their places before that code runs.
    section_addresses_[section] = address;
}

GenericFunction DynamicLibraryCodeHandle::get_function_handle(std::size_t index) {
    return functions_[index];
}

// ---- Code translated at load time -------------------------------------------------

LiveTalvexerCodeHandle::LiveTalvexerCodeHandle(const N64Talvex::Context& context, const ModCodeHandleInputs& inputs,
    HookSlotMap entry_hooks, HookSlotMap return_hooks, std::vector<std::uint16_t> game_section_indices, bool regenerating_game_code)
    : base_event_index_(inputs.base_event_index) {
    // Regenerated game code lives in the game's sections and uses their addresses, so it needs no
    // table of its own. Otherwise the table gets its full size here, since the generator is given
    // a raw pointer to it below; resizing it later would leave that pointer dangling.
    if (!regenerating_game_code) {
        section_addresses_.assign(context.sections.size(), 0);
    }
    const auto* reference_addresses = reinterpret_cast<const std::int32_t*>(inputs.reference_section_addresses);
    N64Talvex::LiveGeneratorInputs generator_inputs;
    generator_inputs.base_event_index = inputs.base_event_index;
    generator_inputs.cop0_status_write = inputs.cop0_status_write;
    generator_inputs.cop0_status_read = inputs.cop0_status_read;
    generator_inputs.switch_error = inputs.switch_error;
    generator_inputs.do_break = inputs.do_break;
    generator_inputs.get_function = inputs.get_function;
    generator_inputs.syscall_handler = nullptr;
    generator_inputs.pause_self = nucleon::run_idle_loop;
    generator_inputs.trigger_event = inputs.trigger_event;
    generator_inputs.reference_section_addresses = reference_addresses;
    // For a mod these entries are still zero at this point; set_local_section_address fills them
    // in place before the code is run.
    generator_inputs.local_section_addresses = regenerating_game_code ? reference_addresses : section_addresses_.data();
    generator_inputs.run_hook = run_hook;
    // Both maps arrived by value and are not needed again here, so they are moved, not copied.
    generator_inputs.entry_hooks = std::move(entry_hooks);
    generator_inputs.return_hooks = std::move(return_hooks);
    generator_inputs.game_section_indices.assign(game_section_indices.begin(), game_section_indices.end());

    N64Talvex::LiveGenerator generator(context.functions.size(), generator_inputs);
    bool translated = true;
    for (std::size_t index = 0; index < context.functions.size(); ++index) {
        std::ostringstream text;
        // Translation works through `generator`, which gathers the machine code; the text stream
        // is only there for the call and is thrown away. The first function that fails ends the
        // loop.
        if (!N64Talvex::translate_function(generator, context, index, text, {}, true)) {
            translated = false;
            break;
        }
    }
    // Linking happens even after a failed translation, so output_ is never null; good_ keeps such
    // a partial result from counting as usable.
    output_ = std::make_unique<N64Talvex::LiveGeneratorOutput>(generator.link());
    good_ = translated && output_->good;
}

LiveTalvexerCodeHandle::~LiveTalvexerCodeHandle() = default;

void LiveTalvexerCodeHandle::set_imported_function(std::size_t index, GenericFunction function) {
    // Patches the generated code's import `index`, which must be numbered as in the context's
    // import list.
    output_->bind_import(index, function_pointer(function));
}

// The generator recorded each place that needs a game function, so the context's relocations are
// not walked again.
CodeModLoadError LiveTalvexerCodeHandle::populate_reference_symbols(const N64Talvex::Context&, std::string& error_param) {
    for (std::size_t i = 0; i < output_->reference_site_count(); ++i) {
        const std::uint64_t key = output_->reference_key(i);
        // The low 16 bits of a key are the section and the high 32 the offset in it:
        // 0x0000004000000012 means offset 0x40 in section 0x12.
        const auto section = static_cast<std::uint16_t>(key & 0xFFFF);
        const auto offset = static_cast<std::uint32_t>(key >> 32);
        translated_func* const function = get_function_by_section_offset(section, offset);
        if (function == nullptr) {
            error_param = reference_symbol_detail(section, offset);
            return CodeModLoadError::InvalidReferenceSymbol;
        }
        output_->set_reference_target(i, function);
    }
    return CodeModLoadError::Good;
}

void LiveTalvexerCodeHandle::set_local_section_address(std::size_t section, std::int32_t address) {
    // Writes in place, keeping the pointer given to the generator valid. Not for a handle that
    // regenerates game code: its table is empty.
    section_addresses_[section] = address;
}

GenericFunction LiveTalvexerCodeHandle::get_function_handle(std::size_t index) {
    // The address points into memory held by output_, so it is good only while this handle exists.
    return output_->functions[index];
}

// ---- Look-ups of a mod through its code handle -------------------------------------

bool ModHandle::find_export_function(const std::string& name, GenericFunction& function) const {
    // The mod's translated exports win over native ones of the same name. When neither has the
    // name, `function` is left untouched.
    if (const auto exported = exported_funcs.find(name); exported != exported_funcs.end()) {
        function = code_handle->get_function_handle(exported->second);
        return true;
    }
    if (const auto native = native_library_exports.find(name); native != native_library_exports.end()) {
        function = native->second;
        return true;
    }
    return false;
}

// Turns the mod's own event number into a process-wide one: event 2 of a mod whose base index is
// 10 becomes 12. The mod must already have its code handle.
bool ModHandle::find_event_index(const std::string& name, std::uint64_t& index) const {
    const auto event = events_by_name.find(name);
    if (event == events_by_name.end()) {
        return false;
    }
    index = event->second + code_handle->get_base_event_index();
    return true;
}

// ---- The context's parts ----------------------------------------------------------

std::unique_ptr<ModCodeHandle> ModSystemContext::make_offline_code_handle(
    const std::filesystem::path& library, N64Talvex::Context& context, const ModCodeHandleInputs& inputs) {
    // The result is never null, even when the library failed to load; the caller has to ask
    // good().
    return std::make_unique<DynamicLibraryCodeHandle>(library, context, inputs);
}

std::unique_ptr<ModCodeHandle> ModSystemContext::make_live_code_handle(N64Talvex::Context& context, const ModCodeHandleInputs& inputs,
    HookSlotMap entry_hooks, HookSlotMap return_hooks, std::vector<std::uint16_t> game_section_indices, bool regenerating_game_code) {
    // As with the offline handle, a failed translation shows only in good().
    return std::make_unique<LiveTalvexerCodeHandle>(
        context, inputs, std::move(entry_hooks), std::move(return_hooks), std::move(game_section_indices), regenerating_game_code);
}

CodeModLoadError ModSystemContext::load_native_library(ModHandle& mod, const NativeLibraryManifest& library, std::string& detail) {
    // The qualification matters: a plain load_native_library would find this member and call it
    // again without end.
    return mods::load_native_library(mod, library, detail);
}

} // namespace talvex::mods
