#pragma once
// A generational container that hands out 30-bit keys for objects that code
// outside the host (mods) refers to by number.
//
// Key layout (bits 30 and 31 are always 0 in an issued key):
//   bits  0..11  slot inside the page (0..4095)
//   bits 12..19  page (0..255)
//   bits 20..29  generation of the slot when the key was issued (1..1023)
// The low 20 bits together are the slot's index. A key whose generation is 0
// is never valid, so 0 (`invalid_key`) never names a value. The key check
// reads only the low 30 bits: callers may keep flags of their own in bit 30.
//
// Values are constructed in pages of 4096 slots and never move while they are
// alive: a pointer from get() stays valid until that value is erased. Create,
// lookup and erase take constant time. Erased slots wait in a first-in
// first-out queue and are handed out again only while more than 64 of them
// wait, so a key that was just erased is not reissued at once; each reuse
// advances the slot's generation so that stale keys fail the key check.
//
// A slot survives 1023 generations; after its 1023rd erase it is retired and
// never handed out again (a wrapped generation could make a stale key valid).
// The map holds at most 256 pages; when they are all in use and no erased slot
// waits, create refuses with `invalid_key`.
//
// Thread safety: none. The owner serialises every call, iteration included.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace talvex {

template <typename T>
class SlotMap {
public:
    using Key = std::uint32_t;

    static constexpr std::uint32_t slots_per_page = 4096;
    static constexpr std::uint32_t max_pages = 256;
    static constexpr std::uint32_t max_generation = 1023;
    // Erased slots are reused only while more than this many wait.
    static constexpr std::size_t reuse_backlog = 64;
    static constexpr Key invalid_key = 0;

    static constexpr std::uint32_t key_index(Key key) { return key & 0xFFFFFu; }
    static constexpr std::uint32_t key_slot(Key key) { return key & 0xFFFu; }
    static constexpr std::uint32_t key_page(Key key) { return (key >> 12) & 0xFFu; }
    static constexpr std::uint32_t key_generation(Key key) { return (key >> 20) & 0x3FFu; }
    static constexpr Key make_key(std::uint32_t index, std::uint32_t generation) {
        return (index & 0xFFFFFu) | ((generation << 20) & 0x3FF00000u);
    }

    // One live value and its current key, as iteration yields it.
    struct Entry {
        Key key;
        T& value;
    };

    SlotMap() = default;
    SlotMap(const SlotMap&) = delete;
    SlotMap& operator=(const SlotMap&) = delete;
    SlotMap(SlotMap&& other) noexcept { take(other); }
    SlotMap& operator=(SlotMap&& other) noexcept {
        if (this != &other) {
            destroy_all();
            take(other);
        }
        return *this;
    }
    ~SlotMap() { destroy_all(); }

    // Constructs a value from `args` (value-initialised when none are given)
    // and returns its key, or `invalid_key` when the map is full. When the
    // value's constructor throws, the map is unchanged.
    template <typename... Args>
    Key create(Args&&... args) {
        const bool at_capacity = !pages_.empty() && pages_.back().initialised == slots_per_page && pages_.size() == max_pages;
        if (free_keys_.size() > reuse_backlog || (at_capacity && !free_keys_.empty())) {
            const Key key = free_keys_.front();
            Page& page = pages_[key_page(key)];
            const std::uint32_t slot = key_slot(key);
            ::new (static_cast<void*>(page.values() + slot)) T(std::forward<Args>(args)...);
            free_keys_.pop_front();
            page.records()[slot].erased = 0;
            ++size_;
            return key;
        }
        if (at_capacity) {
            return invalid_key;
        }
        if (pages_.empty() || pages_.back().initialised == slots_per_page) {
            pages_.reserve(pages_.size() + 1);
            pages_.push_back(Page::allocate());
        }
        Page& page = pages_.back();
        const std::uint32_t slot = page.initialised;
        ::new (static_cast<void*>(page.values() + slot)) T(std::forward<Args>(args)...);
        page.records()[slot] = SlotRecord {1, 0};
        page.initialised = slot + 1;
        const std::uint32_t index = static_cast<std::uint32_t>(pages_.size() - 1) * slots_per_page + slot;
        if (index > highest_index_) {
            highest_index_ = index;
        }
        ++size_;
        return make_key(index, 1);
    }

    bool contains(Key key) const { return live_record(key) != nullptr; }

    // The value a key names, or null when the key is not valid.
    T* get(Key key) {
        if (live_record(key) == nullptr) {
            return nullptr;
        }
        return pages_[key_page(key)].values() + key_slot(key);
    }
    const T* get(Key key) const { return const_cast<SlotMap*>(this)->get(key); }

    // Destroys the value a key names and retires the key; false (nothing
    // changed) when the key is not valid.
    bool erase(Key key) {
        T* value = get(key);
        if (value == nullptr) {
            return false;
        }
        value->~T();
        retire(key);
        return true;
    }

    // As erase, handing the value back instead of destroying it.
    std::optional<T> extract(Key key) {
        T* value = get(key);
        if (value == nullptr) {
            return std::nullopt;
        }
        std::optional<T> out(std::move(*value));
        value->~T();
        retire(key);
        return out;
    }

    std::uint32_t size() const { return size_; }

    // Iteration over the live values in ascending index order.
    class iterator {
    public:
        Entry operator*() const {
            const Page& page = map_->pages_[index_ / slots_per_page];
            const std::uint32_t slot = index_ % slots_per_page;
            return Entry {make_key(index_, page.records()[slot].generation), page.values()[slot]};
        }
        iterator& operator++() {
            ++index_;
            skip_erased();
            return *this;
        }
        bool operator==(const iterator& other) const { return index_ == other.index_; }

    private:
        friend class SlotMap;
        iterator(const SlotMap* map, std::uint32_t index) : map_(map), index_(index) { skip_erased(); }
        void skip_erased() {
            while (index_ < map_->end_index()) {
                const Page& page = map_->pages_[index_ / slots_per_page];
                if (page.records()[index_ % slots_per_page].erased == 0) {
                    return;
                }
                ++index_;
            }
        }
        const SlotMap* map_;
        std::uint32_t index_;
    };
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, end_index()); }

private:
    struct SlotRecord {
        std::uint16_t generation;
        std::uint8_t erased;
    };

    // One allocation holding 4096 values followed by their 4096 slot records.
    struct Page {
        static constexpr std::size_t alignment = alignof(T) > 16 ? alignof(T) : 16;
        static constexpr std::size_t values_bytes = sizeof(T) * slots_per_page;
        static constexpr std::size_t records_offset = (values_bytes + alignof(SlotRecord) - 1) / alignof(SlotRecord) * alignof(SlotRecord);
        static constexpr std::size_t block_bytes = records_offset + sizeof(SlotRecord) * slots_per_page;

        std::byte* block = nullptr;
        std::uint32_t initialised = 0; // slots ever handed out, in index order

        static Page allocate() {
            Page page;
            page.block = static_cast<std::byte*>(::operator new(block_bytes, std::align_val_t {alignment}));
            return page;
        }
        void release() {
            ::operator delete(block, std::align_val_t {alignment});
            block = nullptr;
        }
        T* values() const { return std::launder(reinterpret_cast<T*>(block)); }
        SlotRecord* records() const { return reinterpret_cast<SlotRecord*>(block + records_offset); }
    };

    // Number of indices that have slot records (one past the highest index).
    std::uint32_t end_index() const {
        if (pages_.empty()) {
            return 0;
        }
        return static_cast<std::uint32_t>(pages_.size() - 1) * slots_per_page + pages_.back().initialised;
    }

    // The key check: index in range, page present, slot handed out, live and
    // of the key's generation.
    const SlotRecord* live_record(Key key) const {
        const std::uint32_t generation = key_generation(key);
        if (generation == 0 || key_index(key) > highest_index_) {
            return nullptr;
        }
        const std::uint32_t page_number = key_page(key);
        if (page_number >= pages_.size()) {
            return nullptr;
        }
        const Page& page = pages_[page_number];
        const std::uint32_t slot = key_slot(key);
        if (slot >= page.initialised) {
            return nullptr;
        }
        const SlotRecord* record = page.records() + slot;
        if (record->erased != 0 || record->generation != generation) {
            return nullptr;
        }
        return record;
    }

    // Marks a checked key's slot erased under its next generation and queues
    // that key, unless the slot has used up its generations.
    void retire(Key key) {
        SlotRecord& record = pages_[key_page(key)].records()[key_slot(key)];
        const std::uint32_t next = static_cast<std::uint32_t>(record.generation) + 1;
        record.generation = static_cast<std::uint16_t>(next);
        record.erased = 1;
        --size_;
        if (next <= max_generation) {
            free_keys_.push_back(make_key(key_index(key), next));
        }
    }

    void destroy_all() {
        for (Page& page : pages_) {
            for (std::uint32_t slot = 0; slot < page.initialised; ++slot) {
                if (page.records()[slot].erased == 0) {
                    page.values()[slot].~T();
                }
            }
            page.release();
        }
        pages_.clear();
        free_keys_.clear();
        size_ = 0;
        highest_index_ = 0;
    }

    void take(SlotMap& other) {
        pages_ = std::move(other.pages_);
        free_keys_ = std::move(other.free_keys_);
        size_ = other.size_;
        highest_index_ = other.highest_index_;
        other.pages_.clear();
        other.free_keys_.clear();
        other.size_ = 0;
        other.highest_index_ = 0;
    }

    std::vector<Page> pages_;
    std::deque<Key> free_keys_; // each already carries its slot's next generation
    std::uint32_t size_ = 0;
    std::uint32_t highest_index_ = 0;
};

} // namespace talvex
