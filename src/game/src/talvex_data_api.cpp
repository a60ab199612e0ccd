// The data API exported to mods: five kinds of container behind handles.
#include "game/talvex_data_api.h"

#include "data_containers.h"
#include "guest_blocks.h"
#include "nucleon/base/errors.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <type_traits>

namespace talvex {

using namespace data_api_detail;

namespace {

constexpr const char* reason_invalid_handle = "handle is invalid";
// Raised by the slot map get and set exports. The contains and erase exports answer with a flag
// instead, so a mod can probe a doubtful key with them.
constexpr const char* reason_invalid_key = "slotmap key is invalid";

// ---- Handles ------------------------------------------------------------------

template <typename Container>
std::uint32_t create_container(std::uint32_t block_size = 0) {
    // Each container type has its own registry, picked by the template argument. The lock stays
    // held until block_size is set below, so nobody who takes the same lock finds the new
    // container with its size still missing.
    DataRegistry<Container>& reg = registry<Container>();
    std::lock_guard lock(reg.mutex);
    const std::uint32_t handle = reg.handles.create(std::make_shared<Container>());
    // Compiled only for the containers that hold guest blocks. The others need no block_size
    // member, and the argument is ignored for them.
    if constexpr (Container::holds_blocks) {
        if (std::shared_ptr<Container>* created = reg.handles.get(handle)) {
            (*created)->block_size = block_size;
        }
    }
    return handle;
}

// Empties the container (returning its blocks to the guest heap), marks it
// destroyed so that exports still holding it stop, and retires its handle.
template <typename Container>
void destroy_container(const char* export_name, std::uint8_t* rdram, std::uint32_t handle) {
    (void)rdram;
    {
        // The inner scope lets go of the container before the registry's lock is taken for the
        // erase further down.
        Held<Container> held(export_name, handle);
        // Chosen at compile time, because each container type names its storage differently. A new
        // container type falls into the last branch and must have a slot map called values, or it
        // needs a branch of its own.
        if constexpr (std::is_same_v<Container, U32MemoryHashmap>) {
            // The map stores nothing but the addresses, so the blocks have to go back to the guest
            // heap before clear() forgets them.
            for (const auto& entry : held->blocks) {
                free_block(rdram, entry.second);
            }
            held->blocks.clear();
        } else if constexpr (std::is_same_v<Container, MemorySlotmap>) {
            for (auto entry : held->blocks) {
                free_block(rdram, entry.value);
            }
            // Replaced with a fresh slot map once its blocks are freed, so no entry is left that
            // leads to a freed address.
            held->blocks = SlotMap<std::uint32_t>();
        } else if constexpr (std::is_same_v<Container, U32ValueHashmap>) {
            held->values.clear();
        } else if constexpr (std::is_same_v<Container, U32Hashset>) {
            held->keys.clear();
        } else {
            held->values = SlotMap<std::uint32_t>();
        }
        held->destroyed = true;
    }
    DataRegistry<Container>& reg = registry<Container>();
    std::lock_guard lock(reg.mutex);
    // Drops the registry's reference. The container object itself goes away with the last shared
    // pointer to it, which another thread may still have.
    reg.handles.erase(handle);
}

// Exports address their argument registers by position.
std::uint32_t arg0(const cpu_context* ctx) { return a0(ctx); }
std::uint32_t arg1(const cpu_context* ctx) { return a1(ctx); }
std::uint32_t arg2(const cpu_context* ctx) { return a2(ctx); }

// Mods see a flag as the full 32-bit value 1 or 0.
void ret_bool(cpu_context* ctx, bool value) { ret_u32(ctx, value ? 1u : 0u); }

} // namespace

// ---- Errors ---------------------------------------------------------------------

std::string data_api_error_text(const char* export_name, const char* reason) {
    // For the export talvexutil_u32_slotmap_get and the invalid key reason this gives "Fatal error
    // in mod - talvexutil_u32_slotmap_get : slotmap key is invalid". Building the text is separate
    // from showing it, so it can be had without ending the process.
    return std::string("Fatal error in mod - ") + export_name + " : " + reason;
}

// Callers count on this not returning: the slot map get and set exports dereference their lookup
// result right after it, and that result is null when they call. The message is shown before the
// exit, while there is still a process to show it.
void data_api_error(const char* export_name, const char* reason) {
    nucleon::show_error_message(data_api_error_text(export_name, reason));
    nucleon::fatal_exit(__FILE__, __LINE__, export_name, 1);
}

void data_api_detail::invalid_handle(const char* export_name) {
    data_api_error(export_name, reason_invalid_handle);
}

// ---- Registration ---------------------------------------------------------------

void register_data_api_exports() {
    // The function pointers share one type, so a name paired with the wrong function still
    // compiles. Check both halves of a line when adding one.
    struct Export {
        const char* name;
        translated_func* func;
    };
    static constexpr Export exports[] = {
        {"talvexutil_create_u32_value_hashmap", talvexutil_create_u32_value_hashmap},
        {"talvexutil_destroy_u32_value_hashmap", talvexutil_destroy_u32_value_hashmap},
        {"talvexutil_u32_value_hashmap_contains", talvexutil_u32_value_hashmap_contains},
        {"talvexutil_u32_value_hashmap_insert", talvexutil_u32_value_hashmap_insert},
        {"talvexutil_u32_value_hashmap_get", talvexutil_u32_value_hashmap_get},
        {"talvexutil_u32_value_hashmap_erase", talvexutil_u32_value_hashmap_erase},
        {"talvexutil_u32_value_hashmap_size", talvexutil_u32_value_hashmap_size},
        {"talvexutil_create_u32_memory_hashmap", talvexutil_create_u32_memory_hashmap},
        {"talvexutil_destroy_u32_memory_hashmap", talvexutil_destroy_u32_memory_hashmap},
        {"talvexutil_u32_memory_hashmap_contains", talvexutil_u32_memory_hashmap_contains},
        {"talvexutil_u32_memory_hashmap_create", talvexutil_u32_memory_hashmap_create},
        {"talvexutil_u32_memory_hashmap_get", talvexutil_u32_memory_hashmap_get},
        {"talvexutil_u32_memory_hashmap_erase", talvexutil_u32_memory_hashmap_erase},
        {"talvexutil_u32_memory_hashmap_size", talvexutil_u32_memory_hashmap_size},
        {"talvexutil_create_u32_hashset", talvexutil_create_u32_hashset},
        {"talvexutil_destroy_u32_hashset", talvexutil_destroy_u32_hashset},
        {"talvexutil_u32_hashset_contains", talvexutil_u32_hashset_contains},
        {"talvexutil_u32_hashset_insert", talvexutil_u32_hashset_insert},
        {"talvexutil_u32_hashset_erase", talvexutil_u32_hashset_erase},
        {"talvexutil_u32_hashset_size", talvexutil_u32_hashset_size},
        {"talvexutil_create_u32_slotmap", talvexutil_create_u32_slotmap},
        {"talvexutil_destroy_u32_slotmap", talvexutil_destroy_u32_slotmap},
        {"talvexutil_u32_slotmap_contains", talvexutil_u32_slotmap_contains},
        {"talvexutil_u32_slotmap_create", talvexutil_u32_slotmap_create},
        {"talvexutil_u32_slotmap_get", talvexutil_u32_slotmap_get},
        {"talvexutil_u32_slotmap_set", talvexutil_u32_slotmap_set},
        {"talvexutil_u32_slotmap_erase", talvexutil_u32_slotmap_erase},
        {"talvexutil_u32_slotmap_size", talvexutil_u32_slotmap_size},
        {"talvexutil_create_memory_slotmap", talvexutil_create_memory_slotmap},
        {"talvexutil_destroy_memory_slotmap", talvexutil_destroy_memory_slotmap},
        {"talvexutil_memory_slotmap_contains", talvexutil_memory_slotmap_contains},
        {"talvexutil_memory_slotmap_create", talvexutil_memory_slotmap_create},
        {"talvexutil_memory_slotmap_get", talvexutil_memory_slotmap_get},
        {"talvexutil_memory_slotmap_erase", talvexutil_memory_slotmap_erase},
        {"talvexutil_memory_slotmap_size", talvexutil_memory_slotmap_size},
    };
    // 7 exports for each hash map, 6 for the set, 8 for the u32 slot map and 7 for the block slot
    // map make 35. Adding or dropping an export means changing this number too, which catches a
    // line lost by accident.
    static_assert(std::size(exports) == 35);
    for (const Export& e : exports) {
        overlays::register_export(e.name, e.func);
    }
}

} // namespace talvex

using namespace talvex;
using namespace talvex::data_api_detail;

// ---- u32 -> u32 hash maps -------------------------------------------------------

TALVEX_ROUTINE(talvexutil_create_u32_value_hashmap) {
    (void)rdram;
    ret_u32(ctx, create_container<U32ValueHashmap>());
}

TALVEX_ROUTINE(talvexutil_destroy_u32_value_hashmap) {
    destroy_container<U32ValueHashmap>(__func__, rdram, arg0(ctx));
}

TALVEX_ROUTINE(talvexutil_u32_value_hashmap_contains) {
    (void)rdram;
    Held<U32ValueHashmap> map(__func__, arg0(ctx));
    ret_bool(ctx, map->values.contains(arg1(ctx)));
}

TALVEX_ROUTINE(talvexutil_u32_value_hashmap_insert) {
    (void)rdram;
    Held<U32ValueHashmap> map(__func__, arg0(ctx));
    // An existing key gets the new value, but the answer is then 0. Inserting 5 -> 10 answers 1,
    // inserting 5 -> 20 after it answers 0, and the map holds 20.
    const auto [where, added] = map->values.insert_or_assign(arg1(ctx), arg2(ctx));
    (void)where;
    ret_bool(ctx, added);
}

// The value goes to the guest address in the third argument and the return register says whether
// the key was there. A stored 0 can thus be told from a missing key.
TALVEX_ROUTINE(talvexutil_u32_value_hashmap_get) {
    Held<U32ValueHashmap> map(__func__, arg0(ctx));
    const auto found = map->values.find(arg1(ctx));
    // On a missing key the guest's output word is left as it was.
    if (found == map->values.end()) {
        ret_u32(ctx, 0);
        return;
    }
    store_u32(rdram, arg2(ctx), found->second);
    ret_u32(ctx, 1);
}

TALVEX_ROUTINE(talvexutil_u32_value_hashmap_erase) {
    (void)rdram;
    Held<U32ValueHashmap> map(__func__, arg0(ctx));
    // A map holds a key at most once, so the erased count is 0 or 1.
    ret_bool(ctx, map->values.erase(arg1(ctx)) != 0);
}

TALVEX_ROUTINE(talvexutil_u32_value_hashmap_size) {
    (void)rdram;
    Held<U32ValueHashmap> map(__func__, arg0(ctx));
    ret_u32(ctx, static_cast<std::uint32_t>(map->values.size()));
}

// ---- u32 -> guest block hash maps ----------------------------------------------

TALVEX_ROUTINE(talvexutil_create_u32_memory_hashmap) {
    (void)rdram;
    // Here the first argument is the size in bytes of the blocks, not a handle. It is fixed for
    // the life of the container. A size of 0 still gives a handle, but each later create on it
    // fails, as the allocator has no block for size 0.
    ret_u32(ctx, create_container<U32MemoryHashmap>(arg0(ctx)));
}

TALVEX_ROUTINE(talvexutil_destroy_u32_memory_hashmap) {
    destroy_container<U32MemoryHashmap>(__func__, rdram, arg0(ctx));
}

TALVEX_ROUTINE(talvexutil_u32_memory_hashmap_contains) {
    (void)rdram;
    Held<U32MemoryHashmap> map(__func__, arg0(ctx));
    ret_bool(ctx, map->blocks.contains(arg1(ctx)));
}

TALVEX_ROUTINE(talvexutil_u32_memory_hashmap_create) {
    Held<U32MemoryHashmap> map(__func__, arg0(ctx));
    const std::uint32_t key = arg1(ctx);
    // Checked before allocating: a block taken for a key that is already present would have no
    // owner. The existing block and its contents stay as they are.
    if (map->blocks.contains(key)) {
        ret_u32(ctx, 0);
        return;
    }
    const std::uint32_t block = allocate_zeroed_block(rdram, map->block_size);
    // The key is not recorded without a block. This answers 0 just like a key that exists; the get
    // export tells the two apart, as it gives an address only for the latter.
    if (block == 0) {
        ret_u32(ctx, 0);
        return;
    }
    map->blocks.emplace(key, block);
    ret_u32(ctx, 1);
}

TALVEX_ROUTINE(talvexutil_u32_memory_hashmap_get) {
    (void)rdram;
    Held<U32MemoryHashmap> map(__func__, arg0(ctx));
    const auto found = map->blocks.find(arg1(ctx));
    // 0 can stand for a missing key because create stores no entry for a block address of 0. The
    // address stays owned by the map: erasing the key or destroying the map frees it.
    ret_u32(ctx, found == map->blocks.end() ? 0u : found->second);
}

TALVEX_ROUTINE(talvexutil_u32_memory_hashmap_erase) {
    Held<U32MemoryHashmap> map(__func__, arg0(ctx));
    const auto found = map->blocks.find(arg1(ctx));
    if (found == map->blocks.end()) {
        ret_u32(ctx, 0);
        return;
    }
    // Freed while the iterator is still good; erasing the entry invalidates it and loses the
    // address.
    free_block(rdram, found->second);
    map->blocks.erase(found);
    ret_u32(ctx, 1);
}

TALVEX_ROUTINE(talvexutil_u32_memory_hashmap_size) {
    (void)rdram;
    Held<U32MemoryHashmap> map(__func__, arg0(ctx));
    ret_u32(ctx, static_cast<std::uint32_t>(map->blocks.size()));
}

// ---- u32 hash sets -----------------------------------------------------------------

TALVEX_ROUTINE(talvexutil_create_u32_hashset) {
    (void)rdram;
    ret_u32(ctx, create_container<U32Hashset>());
}

TALVEX_ROUTINE(talvexutil_destroy_u32_hashset) {
    destroy_container<U32Hashset>(__func__, rdram, arg0(ctx));
}

TALVEX_ROUTINE(talvexutil_u32_hashset_contains) {
    (void)rdram;
    Held<U32Hashset> set(__func__, arg0(ctx));
    ret_bool(ctx, set->keys.contains(arg1(ctx)));
}

TALVEX_ROUTINE(talvexutil_u32_hashset_insert) {
    (void)rdram;
    Held<U32Hashset> set(__func__, arg0(ctx));
    // second is true when the key was new; inserting a key again changes nothing and answers 0.
    ret_bool(ctx, set->keys.insert(arg1(ctx)).second);
}

TALVEX_ROUTINE(talvexutil_u32_hashset_erase) {
    (void)rdram;
    Held<U32Hashset> set(__func__, arg0(ctx));
    ret_bool(ctx, set->keys.erase(arg1(ctx)) != 0);
}

TALVEX_ROUTINE(talvexutil_u32_hashset_size) {
    (void)rdram;
    Held<U32Hashset> set(__func__, arg0(ctx));
    ret_u32(ctx, static_cast<std::uint32_t>(set->keys.size()));
}

// ---- slot maps of u32 --------------------------------------------------------------

TALVEX_ROUTINE(talvexutil_create_u32_slotmap) {
    (void)rdram;
    ret_u32(ctx, create_container<U32Slotmap>());
}

TALVEX_ROUTINE(talvexutil_destroy_u32_slotmap) {
    destroy_container<U32Slotmap>(__func__, rdram, arg0(ctx));
}

TALVEX_ROUTINE(talvexutil_u32_slotmap_contains) {
    (void)rdram;
    Held<U32Slotmap> map(__func__, arg0(ctx));
    ret_bool(ctx, map->values.contains(arg1(ctx)));
}

TALVEX_ROUTINE(talvexutil_u32_slotmap_create) {
    (void)rdram;
    Held<U32Slotmap> map(__func__, arg0(ctx));
    // The key is chosen by the slot map and returned to the mod, unlike the hash maps, where the
    // mod brings its own. The mod gives the entry its value with a later set.
    ret_u32(ctx, map->values.create());
}

// Stricter than the hash map's get: a key that is not in the map is a fatal error in the mod, not
// an answer of 0. When the export returns at all, it answers 1.
TALVEX_ROUTINE(talvexutil_u32_slotmap_get) {
    Held<U32Slotmap> map(__func__, arg0(ctx));
    const std::uint32_t* value = map->values.get(arg1(ctx));
    if (value == nullptr) {
        data_api_error(__func__, reason_invalid_key);
    }
    store_u32(rdram, arg2(ctx), *value);
    ret_u32(ctx, 1);
}

TALVEX_ROUTINE(talvexutil_u32_slotmap_set) {
    (void)rdram;
    Held<U32Slotmap> map(__func__, arg0(ctx));
    // Points into the slot map's own storage, so the assignment below changes the entry in place
    // and its key stays the same. The pointer must not outlive the hold on the container.
    std::uint32_t* value = map->values.get(arg1(ctx));
    if (value == nullptr) {
        data_api_error(__func__, reason_invalid_key);
    }
    *value = arg2(ctx);
    ret_u32(ctx, 1);
}

TALVEX_ROUTINE(talvexutil_u32_slotmap_erase) {
    (void)rdram;
    Held<U32Slotmap> map(__func__, arg0(ctx));
    ret_bool(ctx, map->values.erase(arg1(ctx)));
}

TALVEX_ROUTINE(talvexutil_u32_slotmap_size) {
    (void)rdram;
    Held<U32Slotmap> map(__func__, arg0(ctx));
    ret_u32(ctx, map->values.size());
}

// ---- slot maps of guest blocks ----------------------------------------------------

TALVEX_ROUTINE(talvexutil_create_memory_slotmap) {
    (void)rdram;
    // As with the block hash map, the argument is the block size that later creates use.
    ret_u32(ctx, create_container<MemorySlotmap>(arg0(ctx)));
}

TALVEX_ROUTINE(talvexutil_destroy_memory_slotmap) {
    destroy_container<MemorySlotmap>(__func__, rdram, arg0(ctx));
}

TALVEX_ROUTINE(talvexutil_memory_slotmap_contains) {
    (void)rdram;
    Held<MemorySlotmap> map(__func__, arg0(ctx));
    ret_bool(ctx, map->blocks.contains(arg1(ctx)));
}

TALVEX_ROUTINE(talvexutil_memory_slotmap_create) {
    Held<MemorySlotmap> map(__func__, arg0(ctx));
    // The block is taken before the key, so no key is handed out that leads to no block. With no
    // memory left the mod gets invalid_key and the map is unchanged.
    const std::uint32_t block = allocate_zeroed_block(rdram, map->block_size);
    if (block == 0) {
        ret_u32(ctx, SlotMap<std::uint32_t>::invalid_key);
        return;
    }
    const std::uint32_t key = map->blocks.create(block);
    // The slot map could not take another entry. Nothing else knows the block's address by now, so
    // it is given back here or lost.
    if (key == SlotMap<std::uint32_t>::invalid_key) {
        free_block(rdram, block);
    }
    ret_u32(ctx, key);
}

TALVEX_ROUTINE(talvexutil_memory_slotmap_get) {
    Held<MemorySlotmap> map(__func__, arg0(ctx));
    const std::uint32_t* block = map->blocks.get(arg1(ctx));
    if (block == nullptr) {
        data_api_error(__func__, reason_invalid_key);
    }
    // Writes the block's guest address, not its contents, to the address in the third argument.
    store_u32(rdram, arg2(ctx), *block);
}

TALVEX_ROUTINE(talvexutil_memory_slotmap_erase) {
    Held<MemorySlotmap> map(__func__, arg0(ctx));
    // Removes the entry and hands back its address in one step, so by the time the block is freed
    // its key no longer leads to it. An unknown key gives an empty optional: nothing is freed and
    // the answer is 0.
    const std::optional<std::uint32_t> block = map->blocks.extract(arg1(ctx));
    if (block.has_value()) {
        free_block(rdram, *block);
    }
    ret_bool(ctx, block.has_value());
}

TALVEX_ROUTINE(talvexutil_memory_slotmap_size) {
    (void)rdram;
    Held<MemorySlotmap> map(__func__, arg0(ctx));
    ret_u32(ctx, map->blocks.size());
}
