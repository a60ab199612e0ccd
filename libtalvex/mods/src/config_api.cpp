// Mod options: reading a mod's stored option file when it is opened, and the
// functions exported to mod code for its options, its version, its files and
// its dependencies.
#include "talvex/mods/config_api.h"

#include "paths.h"

#include "nucleon/base/errors.h"
#include "talvex/arith.h"
#include "talvex/guest_memory.h"
#include "talvex/heap.h"
#include "talvex/mods/mod_api.h"
#include "talvex/overlays.h"
#include "talvex/save.h"
#include "talvex/translated.h"

#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cstdio>
#include <system_error>

namespace talvex::mods {

namespace fs = std::filesystem;

// Loads a mod's stored option values and answers the calls that mod code makes from the guest
// side. The exported functions take the guest memory base and the CPU context, read their
// arguments from the argument registers and leave a result, where they have one, in the return
// register. The option getters share one lookup and differ only in how they convert the value it
// finds. Strings come in through read_guest_string_arg and go out through return_guest_string, as
// blocks on the guest heap. A guest address outside usable memory ends the program with a message
// instead of returning an error.
bool parse_mod_config_storage(const std::string& mod_id, config::Config& config) {
    // A file written for another mod (copied or renamed by hand) is not this
    // mod's: its values would land on options that only share their ids.
    const auto belongs_to_mod = [mod_id](const nlohmann::json& document) {
        if (!document.is_object()) {
            return false;
        }
        const auto id = document.find("mod_id");
        const auto storage = document.find("storage");
        // The order of the tests matters: an iterator is compared with end() before it is
        // dereferenced, and is_string comes before get_ref, which throws on a value of another
        // type. A document with the right mod_id but no storage object is refused as well.
        return id != document.end() && id->is_string() && id->get_ref<const std::string&>() == mod_id && storage != document.end() &&
            storage->is_object();
    };
    return config.load_config(belongs_to_mod);
}

namespace {

// A guest address from mod code that leaves usable guest memory: the mod is
// broken and nothing it asked for can be done.
[[noreturn]] void bad_guest_address(const char* what, std::uint32_t address) {
    char text[160];
    std::snprintf(
        text, sizeof text, "Encountered an error with loaded mods: %s at 0x%08" PRIX32 " is outside usable guest memory", what, address);
    nucleon::show_error_message(text);
    NUCLEON_FATAL_EXIT(1);
}

// Puts `text` on the guest heap with its zero byte and returns the block's
// console address in v0; 0 when the heap has no room.
void return_guest_string(std::uint8_t* rdram, cpu_context* ctx, const std::string& text) {
    // At least one byte more than the text, in 16-byte steps.
    const std::size_t size = (text.size() & ~std::size_t {15}) + 16;
    // A 15-byte text asks for 16 bytes and a 16-byte text for 32, so the zero byte has room even
    // when the length is a multiple of 16.
    auto* block = static_cast<std::uint8_t*>(alloc_guest_memory(rdram, size));
    if (block == nullptr) {
        ret_u32(ctx, 0);
        return;
    }
    // The allocator gives a host pointer; its distance from rdram, added to guest_base, is the
    // address the guest uses for the same byte.
    const std::uint32_t address = guest_base + static_cast<std::uint32_t>(block - rdram);
    for (std::size_t i = 0; i < text.size(); ++i) {
        store_u8(rdram, address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(text[i]));
    }
    store_u8(rdram, address + static_cast<std::uint32_t>(text.size()), 0);
    ret_u32(ctx, address);
}

// The error code overload keeps a failed lookup from throwing into guest code. In that case the
// path is returned as it was given, so the result may still be relative.
std::string absolute_utf8(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return path_to_utf8(ec ? path : absolute);
}

// Takes the option id from the first argument register and looks it up for the mod with this
// index. The getters test which alternative the returned variant holds.
config::ConfigValue option_value(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t mod_index) {
    const std::string option_id = read_guest_string_arg(rdram, ctx);
    return get_mod_config_value(static_cast<std::size_t>(mod_index), option_id);
}

} // namespace

// Reads bytes from the address in the first argument register up to the zero byte, which is not
// part of the result. Each address is checked before its load, so a string without an end stops at
// the edge of usable memory. The message then shows where the string starts, not the byte that
// failed.
std::string read_guest_string_arg(std::uint8_t* rdram, cpu_context* ctx) {
    const std::uint32_t start = a0(ctx);
    std::string text;
    for (std::uint32_t address = start;; ++address) {
        if (!guest_range_usable(address, 1)) {
            bad_guest_address("a string argument", start);
        }
        const std::uint8_t byte = load_u8(rdram, address);
        if (byte == 0) {
            return text;
        }
        text.push_back(static_cast<char>(byte));
    }
}

// The registering call has to fit the function's signature: those with a third parameter need the
// calling mod's index, the others do the same for every mod.
void ModSystemContext::register_config_exports() {
    overlays::register_export_with_mod_index("talvex_get_config_u32", talvex_get_config_u32);
    overlays::register_export_with_mod_index("talvex_get_config_double", talvex_get_config_double);
    overlays::register_export_with_mod_index("talvex_get_config_string", talvex_get_config_string);
    overlays::register_export("talvex_free_config_string", talvex_free_config_string);
    overlays::register_export_with_mod_index("talvex_get_mod_version", talvex_get_mod_version);
    overlays::register_export_with_mod_index("talvex_change_save_file", talvex_change_save_file);
    overlays::register_export("talvex_get_save_file_path", talvex_get_save_file_path);
    overlays::register_export("talvex_get_mod_folder_path", talvex_get_mod_folder_path);
    overlays::register_export_with_mod_index("talvex_get_mod_file_path", talvex_get_mod_file_path);
    overlays::register_export_with_mod_index("talvex_is_dependency_met", talvex_is_dependency_met);
}

} // namespace talvex::mods

using namespace talvex;
using namespace talvex::mods;

extern "C" void talvex_get_config_u32(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t mod_index) {
    const config::ConfigValue value = option_value(rdram, ctx, mod_index);
    std::uint32_t result = 0;
    if (const auto* choice = std::get_if<std::uint32_t>(&value)) {
        result = *choice;
    } else if (const auto* number = std::get_if<double>(&value)) {
        // The conversion goes through a signed 32-bit integer, so a negative number reaches the
        // mod as its two's complement bits: -1.0 becomes 0xFFFFFFFF.
        result = static_cast<std::uint32_t>(trunc_f64_s32(*number));
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        result = *flag ? 1 : 0;
    }
    ret_u32(ctx, result);
}

// Follows the same order of cases as talvex_get_config_u32. A 32-bit choice fits a double exactly,
// and a value that is neither a number, a choice nor a flag gives 0.0.
extern "C" void talvex_get_config_double(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t mod_index) {
    const config::ConfigValue value = option_value(rdram, ctx, mod_index);
    double result = 0.0;
    if (const auto* choice = std::get_if<std::uint32_t>(&value)) {
        result = static_cast<double>(*choice);
    } else if (const auto* number = std::get_if<double>(&value)) {
        result = *number;
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        result = *flag ? 1.0 : 0.0;
    }
    ret_f64(ctx, result);
}

// A result of 0 means either that the value is not a string or that the guest heap is full. An
// empty string is different: it gets a block of its own that holds just the zero byte.
extern "C" void talvex_get_config_string(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t mod_index) {
    const config::ConfigValue value = option_value(rdram, ctx, mod_index);
    if (const auto* text = std::get_if<std::string>(&value)) {
        return_guest_string(rdram, ctx, *text);
    } else {
        ret_u32(ctx, 0);
    }
}

extern "C" void talvex_free_config_string(std::uint8_t* rdram, cpu_context* ctx) {
    talvex_free(rdram, ctx); // the guest heap's own free: 0 ignored, foreign addresses refused
}

extern "C" void talvex_get_mod_version(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t mod_index) {
    const Version version = get_mod_version(static_cast<std::size_t>(mod_index));
    const std::uint32_t targets[3] = {a0(ctx), a1(ctx), a2(ctx)};
    const std::int32_t values[3] = {version.major, version.minor, version.patch};
    // All three targets are checked before the first store, so a bad third address cannot leave a
    // version half written.
    for (const std::uint32_t target : targets) {
        if (!guest_range_usable(target, 4)) {
            bad_guest_address("a version word", target);
        }
    }
    for (int i = 0; i < 3; ++i) {
        store_u32(rdram, targets[i], static_cast<std::uint32_t>(values[i]));
    }
}

extern "C" void talvex_change_save_file(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t mod_index) {
    const std::string name = read_guest_string_arg(rdram, ctx);
    // The save change refuses names that would leave the saves folder.
    change_save_target(get_mod_id(static_cast<std::size_t>(mod_index)), name);
}

// Every call allocates a new guest block, as the other path functions do, so mod code that asks
// repeatedly has to free each result.
extern "C" void talvex_get_save_file_path(std::uint8_t* rdram, cpu_context* ctx) {
    return_guest_string(rdram, ctx, absolute_utf8(get_save_file_path()));
}

extern "C" void talvex_get_mod_folder_path(std::uint8_t* rdram, cpu_context* ctx) {
    return_guest_string(rdram, ctx, absolute_utf8(get_mods_folder_path()));
}

extern "C" void talvex_get_mod_file_path(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t mod_index) {
    return_guest_string(rdram, ctx, absolute_utf8(get_mod_path_by_index(static_cast<std::size_t>(mod_index))));
}

extern "C" void talvex_is_dependency_met(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t mod_index) {
    const std::string dependency_id = read_guest_string_arg(rdram, ctx);
    // The result crosses to the guest as a plain number, so the numeric values is_dependency_met
    // returns are part of what mods rely on.
    ret_u32(ctx, static_cast<std::uint32_t>(is_dependency_met(static_cast<std::size_t>(mod_index), dependency_id)));
}
