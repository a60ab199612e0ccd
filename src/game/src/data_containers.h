#pragma once
// The records behind the data API's handles, shared between the exports and
// their tests.
//
// Each registry maps handles to shared references of container records. An
// export takes its own reference while it holds the registry lock and works
// through it afterwards, so a destroyer on another thread only marks the
// record destroyed and drops the registry's reference: the record lives until
// the last export working on it is done.

#include "talvex/slot_map.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace talvex::data_api_detail {

struct U32ValueHashmap {
    static constexpr bool holds_blocks = false;
    std::mutex mutex;
    bool destroyed = false;
    std::unordered_map<std::uint32_t, std::uint32_t> values;
};

struct U32MemoryHashmap {
    static constexpr bool holds_blocks = true;
    std::mutex mutex;
    bool destroyed = false;
    std::unordered_map<std::uint32_t, std::uint32_t> blocks; // key -> console address
    std::uint32_t block_size = 0;
};

struct U32Hashset {
    static constexpr bool holds_blocks = false;
    std::mutex mutex;
    bool destroyed = false;
    std::unordered_set<std::uint32_t> keys;
};

struct U32Slotmap {
    static constexpr bool holds_blocks = false;
    std::mutex mutex;
    bool destroyed = false;
    SlotMap<std::uint32_t> values;
};

struct MemorySlotmap {
    static constexpr bool holds_blocks = true;
    std::mutex mutex;
    bool destroyed = false;
    SlotMap<std::uint32_t> blocks; // console addresses
    std::uint32_t block_size = 0;
};

// One per container kind, for the life of the process.
template <typename Container>
struct DataRegistry {
    std::mutex mutex;
    SlotMap<std::shared_ptr<Container>> handles;
};

using DataRegistries = std::tuple<DataRegistry<U32ValueHashmap>, DataRegistry<U32MemoryHashmap>, DataRegistry<U32Hashset>,
    DataRegistry<U32Slotmap>, DataRegistry<MemorySlotmap>>;

// The registries of every kind: a member of the library's one process-wide
// record (services_state_internal.h), never destroyed, as mod code on any
// thread may still be calling when the process ends.
DataRegistries& data_registries();

template <typename Container>
DataRegistry<Container>& registry() {
    return std::get<DataRegistry<Container>>(data_registries());
}

// The container a handle names, or null. Takes the registry lock only for the
// lookup.
template <typename Container>
std::shared_ptr<Container> find_container(std::uint32_t handle) {
    DataRegistry<Container>& reg = registry<Container>();
    std::lock_guard lock(reg.mutex);
    const std::shared_ptr<Container>* found = reg.handles.get(handle);
    return found != nullptr ? *found : nullptr;
}

[[noreturn]] void invalid_handle(const char* export_name);

// A live container, locked for one export's work. A container that was
// destroyed after the handle check is treated as the destroyed handle it now
// is.
template <typename Container>
class Held {
public:
    Held(const char* export_name, std::shared_ptr<Container> container)
        : container_(std::move(container)) {
        if (container_ == nullptr) {
            invalid_handle(export_name);
        }
        lock_ = std::unique_lock(container_->mutex);
        if (container_->destroyed) {
            invalid_handle(export_name);
        }
    }
    Held(const char* export_name, std::uint32_t handle)
        : Held(export_name, find_container<Container>(handle)) {}

    Container* operator->() const { return container_.get(); }
    Container& operator*() const { return *container_; }

private:
    std::shared_ptr<Container> container_;
    std::unique_lock<std::mutex> lock_;
};

} // namespace talvex::data_api_detail
