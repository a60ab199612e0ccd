#pragma once
// How the mod system holds a code mod's functions: the function record it
// passes around, the abstract code handle behind which a mod's code lives
// (translated at load time, or a library translated ahead of time), and the
// record of a native library a mod loads.
//
// The binding and hook code talk to a code handle only through its virtual
// slots, in the order declared here. All of them run on the thread that loads
// the mods (the Game Start Thread); none takes a lock.

#include "talvex/cpu_context.h"
#include "talvex/mods.h"

#include "platform/platform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace N64Talvex {
struct Context;
}

namespace talvex::mods {

// A function of the translated-function shape: a mod function, a hook
// function or an event callback.
using GenericFunction = std::variant<translated_func*>;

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

} // namespace talvex::mods
