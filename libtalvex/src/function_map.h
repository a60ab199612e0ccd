#pragma once
// Open-addressing hash map from console address to host function, built for
// the lookup on every indirect call: one multiply, a short linear probe, no
// lock, no allocation.

#include "talvex/cpu_context.h"

#include <cstdint>
#include <vector>

namespace talvex {

class FunctionMap {
public:
    FunctionMap() { clear(); }

    void clear() {
        slots_.assign(initial_capacity, Slot {});
        count_ = 0;
        shift_ = 64 - initial_bits;
    }

    // Sets or replaces the entry of `address`.
    void set(std::uint32_t address, translated_func* func) {
        if ((count_ + 1) * 2 > slots_.size()) {
            grow();
        }
        insert(address, func);
    }

    translated_func* find(std::uint32_t address) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = index_of(address);; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.func == nullptr) {
                return nullptr;
            }
            if (s.address == address) {
                return s.func;
            }
        }
    }

    std::size_t size() const { return count_; }

private:
    struct Slot {
        std::uint32_t address = 0;
        translated_func* func = nullptr; // null = empty slot
    };
    static constexpr unsigned initial_bits = 12;
    static constexpr std::size_t initial_capacity = std::size_t(1) << initial_bits;

    std::size_t index_of(std::uint32_t address) const {
        // Fibonacci hashing of the word index: function entries are 4-aligned.
        return static_cast<std::size_t>(((static_cast<std::uint64_t>(address) >> 2) * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    void insert(std::uint32_t address, translated_func* func) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = index_of(address);; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.func == nullptr) {
                s = Slot {address, func};
                ++count_;
                return;
            }
            if (s.address == address) {
                s.func = func;
                return;
            }
        }
    }

    void grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.size() * 2, Slot {});
        --shift_;
        count_ = 0;
        for (const Slot& s : old) {
            if (s.func != nullptr) {
                insert(s.address, s.func);
            }
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    unsigned shift_ = 64 - initial_bits;
};

} // namespace talvex
