#include "talvex/rsp_tasks.h"

#include "core_state_internal.h"
#include "talvex/guest_memory.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace talvex {

alignas(16) std::uint8_t rsp_dmem[rsp_dmem_size];
alignas(16) std::uint16_t rsp_reciprocal_table[512];
alignas(16) std::uint16_t rsp_inverse_sqrt_table[512];

namespace {
std::uint32_t task_word(const nucleon::OSTask* task, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(task) + offset, 4);
    return v;
}
} // namespace

void rsp_constants_init() {
    // Reciprocal of 1.i (nine fraction bits) as the vector unit's table holds
    // it: entry i = ((2^34 / (512 + i)) + 1) >> 8, kept to 16 bits, computed in
    // 32 bits. Entry 0 would be 0x20000, which the hardware stores as 0xFFFF.
    rsp_reciprocal_table[0] = 0xFFFF;
    for (std::uint32_t i = 1; i < 512; ++i) {
        const std::uint32_t q = static_cast<std::uint32_t>((std::uint64_t {1} << 34) / (512 + i));
        rsp_reciprocal_table[i] = static_cast<std::uint16_t>((q + 1) >> 8);
    }
    // Inverse square root: even entries cover [1, 2), odd ones [0.5, 1)
    // (the input halved). Entry i is half of the smallest c >= 0x20000 with
    // a * (c + 1)^2 >= 2^44, found by bisection over c's whole range.
    for (std::uint32_t i = 0; i < 512; ++i) {
        std::uint64_t a = 512 + i;
        if (i & 1) {
            a >>= 1;
        }
        // a >= 256, so c + 1 = 2^18 always satisfies the bound.
        std::uint64_t lo = 0x20000, hi = 0x3FFFF;
        while (lo < hi) {
            const std::uint64_t mid = (lo + hi) / 2;
            if (a * (mid + 1) * (mid + 1) >= (std::uint64_t {1} << 44)) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        rsp_inverse_sqrt_table[i] = static_cast<std::uint16_t>(lo >> 1);
    }
}

void store_rsp_microcode_getter(const nucleon::RspCallbacks& callbacks) {
    core_state().rsp_callbacks = callbacks; // once at runtime start, before the SP Task Thread exists
}

bool run_rsp_task(std::uint8_t* rdram, const nucleon::OSTask* task) {
    const std::uint32_t type = task_word(task, task_type_offset);
    const nucleon::RspCallbacks& callbacks = core_state().rsp_callbacks;
    nucleon::RspMicrocode* ucode = callbacks.get_rsp_microcode != nullptr ? callbacks.get_rsp_microcode(task) : nullptr;
    if (ucode == nullptr) {
        std::fprintf(stderr, "No registered RSP ucode for %" PRIu32 " (returned `nullptr`)\n", type);
        return false;
    }
    // The record's words go in as they lie in guest memory: the data memory
    // has the same word layout.
    std::memcpy(rsp_dmem + rsp_task_record_offset, task, task_record_size);

    // The microcode data address as a physical address, 8-byte aligned. With
    // the top byte gone it lies within the first 16 MiB of guest memory, so
    // the copy stays inside usable memory. Both sides share the word layout
    // and the start is word-aligned, so bytes move unchanged.
    const std::uint32_t data = task_word(task, task_ucode_data_offset) & 0x00FFFFF8u;
    static_assert(0x00FFFFF8u + rsp_task_data_size <= guest_usable_size);
    std::memcpy(rsp_dmem, host_ptr(rdram, guest_base + data), rsp_task_data_size);

    const std::int32_t exit_reason = ucode(rdram, task_word(task, task_ucode_offset));
    if (exit_reason != 1) {
        std::fprintf(stderr, "RSP ucode %" PRIu32 " exited unexpectedly. exit_reason: %" PRIi32 "\n", type, exit_reason);
        return false;
    }
    return true;
}

} // namespace talvex
