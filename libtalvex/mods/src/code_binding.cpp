// Binding a loaded code mod: its references to game functions, imports, event
// callbacks, hooks, section addresses and the game functions it replaces; the
// import stubs and the redirection of host entries.
#include "talvex/mods/code_handles.h"
#include "talvex/mods/hooks.h"
#include "talvex/mods/mod_context.h"

#include "mod_system_state_internal.h"

#include "n64talvex/context.h"
#include "nucleon/base/errors.h"
#include "platform/platform.h"
#include "talvex/overlays.h"
#include "talvex/run_state.h"

#include <asmjit/x86.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace talvex::mods {

namespace {

// One runtime for every stub: it owns the executable memory the stubs are
// carved from, for the life of the process (stubs may be called until it ends).
asmjit::JitRuntime& stub_runtime() {
    return mod_system_state().stub_runtime;
}

// Owns the executable memory of one stub. Destroying it gives that memory back, so an entry handed
// out by import_stub_entry is callable only while its stub object lives.
class AsmImportStub final : public ImportStub {
public:
    explicit AsmImportStub(translated_func* entry) : entry_(entry) {}
    // The entry must go back to the runtime that allocated it, so stub_runtime() has to outlive
    // this object.
    ~AsmImportStub() override {
        if (entry_ != nullptr) {
            stub_runtime().release(entry_);
        }
    }
    translated_func* entry() const { return entry_; }

private:
    translated_func* entry_;
};

// "section: 0x<rom> func: 0x<vram, 8 digits>".
std::string function_detail(std::uint32_t section_rom, std::uint32_t vram) {
    // The longest text is 36 characters (eight hex digits for each number), so 64 leaves room. ROM
    // 0x1000 with address 0x80001000 gives "section: 0x1000 func: 0x80001000".
    char text[64];
    std::snprintf(text, sizeof(text), "section: 0x%x func: 0x%08x", section_rom, vram);
    return text;
}

// Overwrites the first `size` bytes of a compiled function. False means the page could not be made
// writable and nothing was changed. No lock or thread check is made here: the caller must see to
// it that nobody is executing these bytes meanwhile.
bool write_code(translated_func* entry, const std::uint8_t* bytes, std::size_t size) {
    auto* const code = reinterpret_cast<std::uint8_t*>(reinterpret_cast<void*>(entry));
    if (!platform::make_code_writable(code, size)) {
        return false;
    }
    std::memcpy(code, bytes, size);
    platform::restore_code(code, size);
    // Has to follow the copy: it makes the new bytes visible as instructions on processors that
    // cache code separately.
    __builtin___clear_cache(reinterpret_cast<char*>(code), reinterpret_cast<char*>(code + size));
    return true;
}

} // namespace

// Builds "mov rax, target; jmp rax" for x86-64: two opcode bytes, the 64-bit address lowest byte
// first, two more opcode bytes. For 0x1122334455667788, byte 2 is 0x88 and byte 9 is 0x11. An
// absolute jump reaches any address, and rax carries no argument, so the target sees the caller's
// registers and stack unchanged.
std::array<std::uint8_t, 12> entry_jump(const void* target) {
    std::array<std::uint8_t, 12> bytes {0x48, 0xB8};
    const auto address = reinterpret_cast<std::uint64_t>(target);
    for (int i = 0; i < 8; ++i) {
        bytes[2 + i] = static_cast<std::uint8_t>(address >> (8 * i));
    }
    bytes[10] = 0xFF;
    bytes[11] = 0xE0;
    return bytes;
}

// Destroys the first 12 bytes of the function, so the caller must have saved them with read_entry
// beforehand if it wants to undo the jump. False leaves the entry as it was.
bool redirect_entry(translated_func* entry, const void* target) {
    const std::array<std::uint8_t, 12> jump = entry_jump(target);
    return write_code(entry, jump.data(), jump.size());
}

// Puts back what read_entry saved. The 16 bytes cover the 12 that redirect_entry overwrites.
bool restore_entry(translated_func* entry, const std::array<std::uint8_t, 16>& bytes) {
    return write_code(entry, bytes.data(), bytes.size());
}

// Must run before redirect_entry, or it would save the jump instead of the function's own code.
// Reads 16 bytes whatever the function's length.
std::array<std::uint8_t, 16> read_entry(translated_func* entry) {
    std::array<std::uint8_t, 16> bytes {};
    std::memcpy(bytes.data(), reinterpret_cast<const void*>(entry), bytes.size());
    return bytes;
}

// Generates a small function with the signature of a translated function that calls `target` with
// `value` as an extra argument. It gives one shared handler a separate entry for each value. Null
// when the runtime cannot place the code.
std::unique_ptr<ImportStub> create_import_stub(
    void (*target)(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t value), std::uint64_t value) {
    using namespace asmjit;
    CodeHolder code;
    // The code holder must describe the same architecture as the runtime that will receive the
    // code.
    code.init(stub_runtime().environment());
    x86::Assembler a(&code);
    // No frame: the two arguments stay where the caller put them, the value
    // becomes the third, and the target returns straight to the caller.
#ifdef _WIN32
    a.mov(x86::r8, Imm(value));
#else
    // The third integer argument travels in rdx under the System V convention, in r8 under the
    // Windows one.
    a.mov(x86::rdx, Imm(value));
#endif
    a.mov(x86::rax, Imm(reinterpret_cast<std::uint64_t>(target)));
    a.jmp(x86::rax);
    translated_func* entry = nullptr;
    // Copies the finished code into executable memory and sets `entry`; `code` itself can go away
    // afterwards.
    if (stub_runtime().add(&entry, &code) != kErrorOk) {
        return nullptr;
    }
    return std::make_unique<AsmImportStub>(entry);
}

// The cast is unchecked: `stub` must come from create_import_stub.
translated_func* import_stub_entry(const ImportStub& stub) {
    return static_cast<const AsmImportStub&>(stub).entry();
}

// Needs the mod's code handle and translator context, and code handles for the loaded mods it
// refers to. Returns at the first problem with `detail` naming it; stubs, registrations and
// redirected functions from before that point stay in place, and patched_funcs holds what is
// needed to put the functions back.
CodeModLoadError ModSystemContext::bind_code_mod(
    ModHandle& mod, std::size_t mod_index, const BasePatchedFunctions& base_patched_functions, std::string& detail) {
    ModCodeHandle& handle = *mod.code_handle;
    const N64Talvex::Context& context = *mod.translator_context;

    std::string reference_detail;
    if (const CodeModLoadError error = handle.populate_reference_symbols(context, reference_detail); error != CodeModLoadError::Good) {
        detail = reference_detail;
        return error;
    }

    // Turns the name-to-index map round so that records, which carry an index, can be matched to
    // an id. With ids at 0 and 2 the size starts at 2 and grows to 3, and entry 1 stays empty.
    std::vector<std::string> dependency_ids(context.dependencies_by_name.size());
    for (const auto& [id, index] : context.dependencies_by_name) {
        if (index >= dependency_ids.size()) {
            dependency_ids.resize(index + 1);
        }
        dependency_ids[index] = id;
    }
    const auto dependency_id = [&](std::uint64_t index) {
        return index < dependency_ids.size() ? dependency_ids[index] : std::string();
    };
    // The stub is handed to import_stubs before its entry is used, since dropping it would free
    // the code the mod is about to call.
    const auto make_stub = [&](void (*target)(std::uint8_t*, cpu_context*, std::uint64_t), std::uint64_t value) -> translated_func* {
        std::unique_ptr<ImportStub> stub = create_import_stub(target, value);
        if (stub == nullptr) {
            return nullptr;
        }
        translated_func* const entry = import_stub_entry(*stub);
        import_stubs.push_back(std::move(stub));
        return entry;
    };

    // "*" stands for the game's exports and "." for the mod itself; other ids name mods.
    for (std::size_t i = 0; i < context.import_symbols.size(); ++i) {
        const N64Talvex::ImportSymbol& import = context.import_symbols[i];
        const std::string id = dependency_id(import.dependency_index);
        translated_func* function = nullptr;
        if (id == "*") {
            function = overlays::find_export(import.name);
            if (function == nullptr) {
                // Exports that want to know the calling mod take its index as a third argument,
                // which a translated call does not pass; the stub adds it.
                if (overlays::mod_indexed_func* indexed = overlays::find_export_with_mod_index(import.name)) {
                    function = make_stub(indexed, mod_index);
                    if (function == nullptr) {
                        detail = "Failed to create an import stub";
                        return CodeModLoadError::InternalError;
                    }
                }
            }
        } else if (id == "." || loaded_mods_by_id.contains(id)) {
            const ModHandle& exporter = id == "." ? mod : opened_mods[loaded_mods_by_id.at(id)];
            GenericFunction found;
            if (exporter.find_export_function(import.name, found)) {
                function = function_pointer(found);
            }
        } else if (mod.manifest.dependencies_by_id.contains(id)) {
            // The dependency is declared but not loaded, so binding succeeds and only a call
            // fails. Import 3 of mod 5 packs as 0x0000000300000005, which unmet_dependency_handler
            // takes apart again.
            const std::uint64_t value = (static_cast<std::uint64_t>(i) << 32) | (mod_index & 0xFFFFFFFFu);
            function = make_stub(unmet_dependency_handler, value);
            if (function == nullptr) {
                detail = "Failed to create an import stub";
                return CodeModLoadError::InternalError;
            }
        } else {
            detail = "Failed to find import dependency while loading code: " + id;
            return CodeModLoadError::InternalError;
        }
        // The exporter is present but has no function of that name.
        if (function == nullptr) {
            detail = id + ":" + import.name;
            return CodeModLoadError::InvalidImport;
        }
        handle.set_imported_function(i, function);
    }

    for (const N64Talvex::Callback& callback : context.callbacks) {
        const GenericFunction function = handle.get_function_handle(callback.function_index);
        if (callback.dependency_event_index >= context.dependency_events.size()) {
            detail = "Failed to find callback dependency while loading code: ";
            return CodeModLoadError::InternalError;
        }
        const N64Talvex::DependencyEvent& event = context.dependency_events[callback.dependency_event_index];
        const std::string id = dependency_id(event.dependency_index);
        std::uint64_t event_index = 0;
        bool found = false;
        if (id == "*") {
            // A negative index means no such event; the converted value is used only when `found`
            // is true.
            const std::int64_t game_event = overlays::get_game_event_index(event.name);
            found = game_event >= 0;
            event_index = static_cast<std::uint64_t>(game_event);
        } else if (id == "." || loaded_mods_by_id.contains(id)) {
            const ModHandle& owner = id == "." ? mod : opened_mods[loaded_mods_by_id.at(id)];
            found = owner.find_event_index(event.name, event_index);
        } else {
            const auto declared = mod.manifest.dependencies_by_id.find(id);
            // A callback on an absent optional dependency is dropped, as its event can never fire;
            // an absent required one is an error.
            if (declared != mod.manifest.dependencies_by_id.end() && mod.manifest.dependencies[declared->second].optional) {
                continue;
            }
            detail = "Failed to find callback dependency while loading code: " + id;
            return CodeModLoadError::InternalError;
        }
        if (!found) {
            detail = id + ":" + event.name;
            return CodeModLoadError::InvalidCallbackEvent;
        }
        register_event_callback(event_index, mod_index, function);
    }

    for (const N64Talvex::FunctionHook& hook : context.hooks) {
        // The slots must have been assigned before binding. Bit 0 of the flags is part of the key,
        // so two hooks on one function that differ in it use different slots.
        const auto slot = hook_slots.find(HookKey {hook.hooked_section_vrom, hook.hooked_vram, (hook.flags & 1u) != 0});
        if (slot == hook_slots.end()) {
            detail = "Failed to register hook";
            return CodeModLoadError::InternalError;
        }
        register_hook(slot->second, mod_index, handle.get_function_handle(hook.function_index));
    }

    for (std::size_t section = 0; section < mod.section_load_addresses.size(); ++section) {
        // The handle takes signed 32-bit addresses: 0x80400000 is passed as -2143289344.
        handle.set_local_section_address(section, static_cast<std::int32_t>(mod.section_load_addresses[section]));
    }

    for (const N64Talvex::FunctionReplacement& replacement : context.replacements) {
        translated_func* const replaced = overlays::get_function_by_section_rom(replacement.replaced_section_vrom, replacement.replaced_vram);
        if (replaced == nullptr) {
            detail = function_detail(replacement.replaced_section_vrom, replacement.replaced_vram);
            return CodeModLoadError::InvalidFunctionReplacement;
        }
        // Without bit 0 of its flags set, a replacement may not take over a function listed in
        // base_patched_functions.
        if ((replacement.flags & 1u) == 0 && base_patched_functions.contains(replaced)) {
            detail = function_detail(replacement.replaced_section_vrom, replacement.replaced_vram);
            return CodeModLoadError::BaseTalvexConflict;
        }
        // One replacement per function: a second is refused, even from the same mod, and `detail`
        // names the first one's mod.
        if (const auto earlier = patched_funcs.find(replaced); earlier != patched_funcs.end()) {
            detail = earlier->second.mod_id;
            return CodeModLoadError::ModConflict;
        }
        // A regenerated entry already holds a jump: what the game had there
        // is what the undo must put back.
        const auto regenerated = regenerated_entries.find(replaced);
        const std::array<std::uint8_t, 16> original = regenerated != regenerated_entries.end() ? regenerated->second : read_entry(replaced);
        translated_func* const target = function_pointer(handle.get_function_handle(replacement.function_index));
        if (!redirect_entry(replaced, reinterpret_cast<const void*>(target))) {
            detail = "Failed to make the replaced function writable";
            return CodeModLoadError::InternalError;
        }
        // Recorded only once the jump is written, so an undo never touches an entry that was not
        // changed.
        patched_funcs.emplace(replaced, PatchedFunction {original, mod.manifest.mod_id});
    }
    return CodeModLoadError::Good;
}

} // namespace talvex::mods

// Runs when a mod calls an import whose dependency is not loaded, through the stub made in
// bind_code_mod. It reports the call and ends the program, as there is no result it could give the
// mod.
extern "C" void unmet_dependency_handler(std::uint8_t*, cpu_context*, std::uint64_t value) {
    const std::size_t mod_index = value & 0xFFFFFFFFu;
    const std::size_t import_index = value >> 32;
    std::string display_name;
    std::pair<std::string, std::string> import;
    {
        // The names are copied under the lock, which is released before the message is shown, so
        // an open message does not hold up other users of the mod system.
        std::lock_guard lock(talvex::mod_system_mutex());
        talvex::mods::ModSystemContext& context = talvex::mods::mod_system_context();
        display_name = context.get_mod_display_name(mod_index);
        import = context.get_mod_import_info(mod_index, import_index);
    }
    const std::string message = "Fatal error in mod \"" + display_name + "\": Called function \"" + import.second +
        "\" in unmet optional dependency \"" + import.first + "\".\n";
    nucleon::show_error_message(message);
    nucleon::fatal_exit(__FILE__, __LINE__, "unmet_dependency_handler", 1);
}
