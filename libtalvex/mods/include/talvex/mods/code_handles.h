#pragma once
// The two kinds of code handle, the library loader they share with native
// libraries, and the machine-code pieces binding writes.
//
// LiveTalvexerCodeHandle translates a body of MIPS code (a code mod, or game
// functions translated again for their hooks) with the live generator when it
// is made, and owns the linked code. DynamicLibraryCodeHandle loads an
// offline mod: the same code translated ahead of time into a native library,
// whose exported variables it points at the runtime's entry points.
//
// Everything here runs on the thread that loads the mods, before any game
// thread exists; the code runs afterwards on game threads.

#include "talvex/mods/code_handle.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace N64Talvex {
class LiveGeneratorOutput;
}

namespace talvex::mods {

struct ModHandle;
struct NativeLibraryManifest;

// Loads the library at `path` (made absolute first) and reads its
// "talvex_api_version" (-1 without one). The record's module is null when
// the library does not load.
NativeLibrary load_library(const std::filesystem::path& path);

// Loads one native library of the mod's manifest from the folder that holds
// the mod: "<name>" + native_library_extension. Only a plain file name
// loads; a name with a folder, a root or ".." fails as a library that does
// not load. The library's record joins the mod's loaded_native_libraries
// even when it fails; its exports join native_library_exports, which the
// caller clears once before the first library, so an export named twice
// across all of the mod's libraries is a DuplicateExport.
CodeModLoadError load_native_library(ModHandle& mod, const NativeLibraryManifest& library, std::string& detail);

// The runtime's entry points for generated code and offline libraries, with
// the game's section address table.
ModCodeHandleInputs runtime_code_handle_inputs(std::uint32_t base_event_index);

// "section: <section hex> func offset: 0x<offset hex>", the detail of a
// reference to a game function the runtime does not know.
std::string reference_symbol_detail(std::uint16_t section, std::uint32_t offset);

class DynamicLibraryCodeHandle final : public ModCodeHandle {
public:
    DynamicLibraryCodeHandle(const std::filesystem::path& path, const N64Talvex::Context& context, const ModCodeHandleInputs& inputs);
    ~DynamicLibraryCodeHandle() override;

    bool good() override;
    std::uint32_t get_api_version() override;
    void set_imported_function(std::size_t index, GenericFunction function) override;
    CodeModLoadError populate_reference_symbols(const N64Talvex::Context& context, std::string& error_param) override;
    std::uint32_t get_base_event_index() override;
    void set_local_section_address(std::size_t section, std::int32_t address) override;
    GenericFunction get_function_handle(std::size_t index) override;

private:
    bool good_ = false;
    std::unique_ptr<NativeLibrary> library_;
    std::vector<translated_func*> functions_;
    // The library's variables, in the order they are looked up.
    translated_func** imported_funcs_ = nullptr;
    translated_func** reference_symbol_funcs_ = nullptr;
    std::uint32_t* base_event_index_ = nullptr;
    void** trigger_event_ = nullptr;
    void** get_function_ = nullptr;
    void** cop0_status_write_ = nullptr;
    void** cop0_status_read_ = nullptr;
    void** switch_error_ = nullptr;
    void** do_break_ = nullptr;
    const void** reference_section_addresses_ = nullptr;
    std::int32_t* section_addresses_ = nullptr;
};

class LiveTalvexerCodeHandle final : public ModCodeHandle {
public:
    // Translates every function of `context` now. `game_section_indices` maps
    // each section of the context to a game section when
    // `regenerating_game_code` (the code then reads the game's section
    // addresses); a mod's own sections get addresses through
    // set_local_section_address.
    LiveTalvexerCodeHandle(const N64Talvex::Context& context, const ModCodeHandleInputs& inputs, HookSlotMap entry_hooks,
        HookSlotMap return_hooks, std::vector<std::uint16_t> game_section_indices, bool regenerating_game_code);
    ~LiveTalvexerCodeHandle() override;

    bool good() override { return good_; }
    std::uint32_t get_api_version() override { return 1; }
    void set_imported_function(std::size_t index, GenericFunction function) override;
    CodeModLoadError populate_reference_symbols(const N64Talvex::Context& context, std::string& error_param) override;
    std::uint32_t get_base_event_index() override { return base_event_index_; }
    void set_local_section_address(std::size_t section, std::int32_t address) override;
    GenericFunction get_function_handle(std::size_t index) override;

private:
    std::uint32_t base_event_index_ = 0;
    std::unique_ptr<N64Talvex::LiveGeneratorOutput> output_;
    bool good_ = false;
    std::vector<std::int32_t> section_addresses_; // empty when re-translating game code
};

// ---- Redirecting host functions ---------------------------------------------------
// The bytes a redirected entry starts with: mov rax, <target>; jmp rax.
std::array<std::uint8_t, 12> entry_jump(const void* target);
// Writes the jump over the first 12 bytes at `entry` (the code is made
// writable around the write and the instruction cache cleared). False when
// the code cannot be made writable; nothing is written then.
bool redirect_entry(translated_func* entry, const void* target);
// Writes `bytes` back over the entry's first 16 bytes the same way.
bool restore_entry(translated_func* entry, const std::array<std::uint8_t, 16>& bytes);
// The first 16 bytes at `entry`.
std::array<std::uint8_t, 16> read_entry(translated_func* entry);

// A host function of the translated-function shape that calls `target` with
// the two arguments it received and `value` as the third, as a tail call.
// Null when no executable memory could be had.
std::unique_ptr<ImportStub> create_import_stub(
    void (*target)(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t value), std::uint64_t value);
// The entry of a stub made by create_import_stub.
translated_func* import_stub_entry(const ImportStub& stub);

} // namespace talvex::mods

extern "C" {
// What a call of an import from an optional dependency that is not loaded
// runs: `value` holds the import's index (upper 32 bits) and the importing
// mod's index (lower). Shows "Fatal error in mod "<name>": Called function
// "<function>" in unmet optional dependency "<id>"." and ends the program
// with status 1.
[[noreturn]] void unmet_dependency_handler(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t value);
}
