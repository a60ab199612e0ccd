#pragma once
// How the mod system holds a code mod's functions: the function record it
// passes around, the abstract code handle behind which a mod's code lives
// (translated at load time, or a library translated ahead of time), the
// runtime entry points a handle hands to the code, the record of a native
// library a mod loads, and the machine-code stubs binding makes.
//
// The binding and hook code talk to a code handle only through its virtual
// slots, in the order declared here. All of them run on the thread that loads
// the mods (the Game Start Thread); none takes a lock.

#include "talvex/cpu_context.h"
#include "talvex/mod_interface.h"

#include "platform/platform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace N64Talvex {
struct Context;
}

namespace talvex::mods {

// A function of the translated-function shape: a mod function, a hook
// function or an event callback.
using GenericFunction = std::variant<translated_func*>;

// The host function a GenericFunction holds.
inline translated_func* function_pointer(const GenericFunction& function) {
    return std::get<translated_func*>(function);
}

// The file-name ending of a native library on this platform: an offline mod
// "X.offline.ntm" brings its code as "X.offline" + this, and a manifest's
// native library "N" is "N" + this beside the mod.
#ifdef _WIN32
inline constexpr std::string_view native_library_extension = ".dll";
#else
inline constexpr std::string_view native_library_extension = ".so";
#endif

// What the load sequence gives every code handle: the mod's first global
// event index and the runtime's entry points that generated code and offline
// libraries call.
struct ModCodeHandleInputs {
    std::uint32_t base_event_index = 0;
    void (*trigger_event)(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t event_index) = nullptr;
    translated_func* (*get_function)(std::int32_t address) = nullptr;
    void (*cop0_status_write)(cpu_context* ctx, gpr value) = nullptr;
    gpr (*cop0_status_read)(cpu_context* ctx) = nullptr;
    void (*switch_error)(const char* function, std::uint32_t vram, std::uint32_t jump_table) = nullptr;
    void (*do_break)(std::uint32_t vram) = nullptr;
    // The load address of each game section, by section index.
    const std::uint32_t* reference_section_addresses = nullptr;
};

// Function index of a body of code -> the hook slot its generated code runs
// (at entry, or before each return).
using HookSlotMap = std::unordered_map<std::uint64_t, std::uint64_t>;

class ModCodeHandle {
public:
    virtual ~ModCodeHandle() = default;
    // Whether the code is usable.
    virtual bool good() = 0;
    // The code's API version (1 is the one this program supports).
    virtual std::uint32_t get_api_version() = 0;
    // Binds import number `index` to `function`.
    virtual void set_imported_function(std::size_t index, GenericFunction function) = 0;
    // Binds the code's calls to base-game functions; on failure `error_param`
    // names the function that could not be found.
    virtual CodeModLoadError populate_reference_symbols(const N64Talvex::Context& context, std::string& error_param) = 0;
    // The mod's first global event index.
    virtual std::uint32_t get_base_event_index() = 0;
    // Records the load address of the mod's section `section`.
    virtual void set_local_section_address(std::size_t section, std::int32_t address) = 0;
    // The mod's function number `index`.
    virtual GenericFunction get_function_handle(std::size_t index) = 0;
};

// A native library loaded for a mod: its module (null when loading failed)
// and the version its "talvex_api_version" export gives (-1 without one).
// Destroying the record unloads the library.
struct NativeLibrary {
    std::unique_ptr<platform::DynamicLibrary> module;
    std::int32_t api_version = -1;
};

// Machine code made while binding imports (a host function called with a
// fixed extra argument). Destroying it releases the code.
class ImportStub {
public:
    virtual ~ImportStub() = default;
};

} // namespace talvex::mods
