#pragma once
// What mod code calls for its options and for facts about itself: ten
// functions exported by name (ModSystemContext::register_config_exports
// registers them), with the translated-function shape. Arguments come in a0
// to a2; integer results go to v0 sign-extended, the floating-point result to
// f0. The mod-indexed ones receive the calling mod's index in the opened-mod
// list as a third argument.
//
// Strings from mod code are read from guest memory up to their zero byte;
// strings handed to mod code are new guest-heap blocks the mod frees with
// talvex_free_config_string (or talvex_free). A guest address that leaves
// usable guest memory is a fault of the mod: the program ends with
// "Encountered an error with loaded mods: " and the address.
//
// They run on the game thread executing the mod's code and take
// mod_system_mutex() through the locked functions of mod_api.h.

#include "talvex/cpu_context.h"

#include <cstdint>
#include <string>

namespace talvex::mods {

// The zero-terminated string at the guest address in a0, without its zero.
std::string read_guest_string_arg(std::uint8_t* rdram, cpu_context* ctx);

} // namespace talvex::mods

extern "C" {
// Mod-indexed. a0: option id. v0: an enum's value, a number truncated toward
// zero to 32 bits (out of range: the most negative value), a bool as 0 or 1;
// 0 for a string or an unknown option.
void talvex_get_config_u32(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t mod_index);
// Mod-indexed. a0: option id. f0: an enum's value, a number, a bool as 0.0 or
// 1.0; 0.0 for a string or an unknown option.
void talvex_get_config_double(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t mod_index);
// Mod-indexed. a0: option id. v0: a new guest-heap copy of a string option;
// 0 for other options, unknown ones, or when the heap is exhausted.
void talvex_get_config_string(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t mod_index);
// a0: a block from the exports above; 0 does nothing.
void talvex_free_config_string(std::uint8_t* rdram, cpu_context* ctx);
// Mod-indexed. Writes the mod's major, minor and patch version to the 32-bit
// words at a0, a1 and a2.
void talvex_get_mod_version(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t mod_index);
// Mod-indexed. a0: file name. The save file becomes saves/<mod id>/<a0>.bin
// (pending save writes go to the old file first).
void talvex_change_save_file(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t mod_index);
// v0: the absolute path of the current save file, UTF-8, on the guest heap.
void talvex_get_save_file_path(std::uint8_t* rdram, cpu_context* ctx);
// v0: the absolute path of the mods folder, UTF-8, on the guest heap.
void talvex_get_mod_folder_path(std::uint8_t* rdram, cpu_context* ctx);
// Mod-indexed. v0: the absolute path of the mod's archive or folder, UTF-8,
// on the guest heap.
void talvex_get_mod_file_path(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t mod_index);
// Mod-indexed. a0: a mod id. v0: 0 met, 1 not a declared dependency, 2 not
// loaded, 3 loaded in an older version than declared.
void talvex_is_dependency_met(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t mod_index);
}
