#pragma once
// Data containers for mods: hash maps from u32 keys to u32 values, hash maps
// from u32 keys to blocks of guest memory, hash sets of u32, slot maps of u32
// values and slot maps of guest-memory blocks. Mods address each container by
// a 32-bit handle (a slot-map key of its kind's registry; the kinds number
// their handles independently) and reach the containers through the 35
// exports below, registered by name for mods to bind.
//
// Calling convention of every export (the translated-routine shape): the
// arguments are the low 32 bits of a0, a1, a2; a result goes to v0
// sign-extended; an out-address is the console address of a u32 word. Every
// export but the five creators checks its handle first.
//
// Misuse is fatal: an invalid handle ("handle is invalid") or an invalid key
// of a slot-map container in get/set ("slotmap key is invalid") shows
// "Fatal error in mod - <export> : <reason>" and ends the process with status
// 1.
//
// Memory containers own one zeroed block of their block size per entry,
// allocated from the guest heap when the entry is created and returned to it
// when the entry is erased or the container destroyed. When the heap has no
// block (or the block size is 0), creating an entry fails: the hash map's
// create answers 0 and the slot map's create answers key 0, which no entry
// ever has.
//
// Thread safety: any thread may call any export. A registry's lock is held
// only to check, create or erase a handle; the work on a container runs under
// the container's own lock, and the two are never held together. An export
// keeps the container alive for the whole of its work, so a container
// destroyed meanwhile by another thread is never freed under it; an export
// that finds its container already destroyed when it gets the container's
// lock ends as it would with the destroyed handle.

#include "talvex/cpu_context.h"

#include <cstdint>
#include <string>

namespace talvex {

// Registers the 35 exports, in the order they are declared below. Called once
// by the program entry during start-up.
void register_data_api_exports();

// "Fatal error in mod - <export_name> : <reason>".
std::string data_api_error_text(const char* export_name, const char* reason);

// Shows the message above (standard error and the error message box) and ends
// the process with status 1, naming `export_name` as the failing function.
[[noreturn]] void data_api_error(const char* export_name, const char* reason);

} // namespace talvex

// ---- u32 -> u32 hash maps ---------------------------------------------------
TALVEX_ROUTINE(talvexutil_create_u32_value_hashmap);   // v0 = handle
TALVEX_ROUTINE(talvexutil_destroy_u32_value_hashmap);  // a0 handle
TALVEX_ROUTINE(talvexutil_u32_value_hashmap_contains); // a0 handle, a1 key -> 1/0
TALVEX_ROUTINE(talvexutil_u32_value_hashmap_insert);   // a0, a1 key, a2 value -> 1 added / 0 replaced
TALVEX_ROUTINE(talvexutil_u32_value_hashmap_get);      // a0, a1 key, a2 out -> 1 written / 0 absent
TALVEX_ROUTINE(talvexutil_u32_value_hashmap_erase);    // a0, a1 key -> 1/0
TALVEX_ROUTINE(talvexutil_u32_value_hashmap_size);     // a0 -> count

// ---- u32 -> guest block hash maps -------------------------------------------
TALVEX_ROUTINE(talvexutil_create_u32_memory_hashmap);   // a0 block size -> handle
TALVEX_ROUTINE(talvexutil_destroy_u32_memory_hashmap);  // a0 handle; frees every block
TALVEX_ROUTINE(talvexutil_u32_memory_hashmap_contains); // a0, a1 key -> 1/0
TALVEX_ROUTINE(talvexutil_u32_memory_hashmap_create);   // a0, a1 key -> 1 created / 0
TALVEX_ROUTINE(talvexutil_u32_memory_hashmap_get);      // a0, a1 key -> block address or 0
TALVEX_ROUTINE(talvexutil_u32_memory_hashmap_erase);    // a0, a1 key -> 1/0
TALVEX_ROUTINE(talvexutil_u32_memory_hashmap_size);     // a0 -> count

// ---- u32 hash sets ------------------------------------------------------------
TALVEX_ROUTINE(talvexutil_create_u32_hashset);   // v0 = handle
TALVEX_ROUTINE(talvexutil_destroy_u32_hashset);  // a0 handle
TALVEX_ROUTINE(talvexutil_u32_hashset_contains); // a0, a1 key -> 1/0
TALVEX_ROUTINE(talvexutil_u32_hashset_insert);   // a0, a1 key -> 1 added / 0
TALVEX_ROUTINE(talvexutil_u32_hashset_erase);    // a0, a1 key -> 1/0
TALVEX_ROUTINE(talvexutil_u32_hashset_size);     // a0 -> count

// ---- slot maps of u32 -----------------------------------------------------------
TALVEX_ROUTINE(talvexutil_create_u32_slotmap);   // v0 = handle
TALVEX_ROUTINE(talvexutil_destroy_u32_slotmap);  // a0 handle
TALVEX_ROUTINE(talvexutil_u32_slotmap_contains); // a0, a1 key -> 1/0
TALVEX_ROUTINE(talvexutil_u32_slotmap_create);   // a0 -> key of a new entry holding 0
TALVEX_ROUTINE(talvexutil_u32_slotmap_get);      // a0, a1 key, a2 out -> 1 (invalid key: fatal)
TALVEX_ROUTINE(talvexutil_u32_slotmap_set);      // a0, a1 key, a2 value -> 1 (invalid key: fatal)
TALVEX_ROUTINE(talvexutil_u32_slotmap_erase);    // a0, a1 key -> 1/0
TALVEX_ROUTINE(talvexutil_u32_slotmap_size);     // a0 -> count

// ---- slot maps of guest blocks ------------------------------------------------
TALVEX_ROUTINE(talvexutil_create_memory_slotmap);   // a0 block size -> handle
TALVEX_ROUTINE(talvexutil_destroy_memory_slotmap);  // a0 handle; frees every block
TALVEX_ROUTINE(talvexutil_memory_slotmap_contains); // a0, a1 key -> 1/0
TALVEX_ROUTINE(talvexutil_memory_slotmap_create);   // a0 -> key of a new entry (0 when no block)
TALVEX_ROUTINE(talvexutil_memory_slotmap_get);      // a0, a1 key, a2 out; no result (invalid key: fatal)
TALVEX_ROUTINE(talvexutil_memory_slotmap_erase);    // a0, a1 key -> 1/0
TALVEX_ROUTINE(talvexutil_memory_slotmap_size);     // a0 -> count
