/*
 * Describes generated code to the Windows unwinder through a function table and fixed-size unwind
 * records, both placed in the code's own mapping. The caller reserves in_mapping_size bytes, has
 * build() fill them while they are writable, then calls enable() to register the table. The object
 * keeps only a pointer into that mapping, so the mapping has to stay in place until the destructor
 * has withdrawn the table.
 */
#include "unwind_info.h"

#include <windows.h>

#include <cstring>
#include <limits>

namespace N64Talvex::live {

namespace {

// UNWIND_INFO as the system reads it: a 4-byte header, then the unwind codes
// (two bytes each, padded to an even count), latest prologue step first.
constexpr std::uint8_t unwind_version = 1;
constexpr std::uint8_t op_push_nonvolatile = 0;
constexpr std::uint8_t op_alloc_large = 1;
constexpr std::uint8_t op_alloc_small = 2;
// One record: the header and at most the allocation (two codes when large)
// and eight pushes, padded to an even count.
constexpr std::size_t record_size = 4 + 2 * (2 + max_saved_registers);

// Rounds the table's size up to a multiple of 4, because UNWIND_INFO records must be 4-byte
// aligned.
std::size_t records_offset(std::size_t range_count) {
    return (range_count * sizeof(RUNTIME_FUNCTION) + 3) / 4 * 4;
}

std::uint8_t code_byte(std::uint8_t operation, std::uint8_t info) {
    return static_cast<std::uint8_t>(operation | (info << 4));
}

// Writes the UNWIND_INFO of one range at `out`.
bool write_record(const UnwindRange& range, std::uint8_t* out) {
    std::uint8_t codes[2 * (2 + max_saved_registers)] = {};
    std::size_t count = 0; // in 2-byte slots
    const auto code = [&](std::uint32_t offset, std::uint8_t operation, std::uint8_t info) {
        codes[2 * count] = static_cast<std::uint8_t>(offset);
        codes[2 * count + 1] = code_byte(operation, info);
        ++count;
    };
    // Prologue offsets are stored in single bytes, so a prologue longer than 255 bytes cannot be
    // described.
    if (range.frame_end > 255 || range.register_count > max_saved_registers) {
        return false;
    }
    if (range.allocation != 0) {
        if (range.allocation % 8 != 0) {
            return false;
        }
        // The small form holds size / 8 - 1 in four bits, so it covers 8 to 128 bytes: an
        // allocation of 40 gives info 4 and the code byte 0x42.
        if (range.allocation <= 128) {
            code(range.frame_end, op_alloc_small, static_cast<std::uint8_t>(range.allocation / 8 - 1));
        } else if (range.allocation / 8 <= 0xFFFF) {
            code(range.frame_end, op_alloc_large, 0);
            // The large form takes a second slot holding the size in 8-byte units, which count
            // must include.
            const auto slots = static_cast<std::uint16_t>(range.allocation / 8);
            std::memcpy(&codes[2 * count], &slots, 2);
            ++count;
        } else {
            return false;
        }
    }
    // Walks the pushes backwards because the allocation, the last prologue step, is already
    // written and codes run from latest to earliest.
    for (std::size_t i = range.register_count; i-- > 0;) {
        code(range.push_ends[i], op_push_nonvolatile, range.registers[i]);
    }
    out[0] = unwind_version; // no handler, no chained record
    out[1] = static_cast<std::uint8_t>(range.frame_end);
    out[2] = static_cast<std::uint8_t>(count);
    out[3] = 0; // no frame register
    std::memcpy(out + 4, codes, 2 * count);
    return true;
}

} // namespace

UnwindTable::~UnwindTable() {
    if (enabled_) {
        RtlDeleteFunctionTable(static_cast<RUNTIME_FUNCTION*>(function_table_));
    }
}

std::size_t UnwindTable::in_mapping_size(std::size_t range_count) {
    // A little for aligning the table after the code.
    return 8 + records_offset(range_count) + range_count * record_size;
}

bool UnwindTable::build(const std::vector<UnwindRange>& ranges, std::uint64_t base, std::uint8_t* in_mapping) {
    auto at = reinterpret_cast<std::uint64_t>(in_mapping);
    // Rounds up to 8 bytes, using at most 7 of the 8 spare bytes that in_mapping_size adds.
    at = (at + 7) / 8 * 8;
    auto* entries = reinterpret_cast<RUNTIME_FUNCTION*>(at);
    std::uint8_t* records = reinterpret_cast<std::uint8_t*>(at) + records_offset(ranges.size());
    // Turns an absolute address into a 32-bit offset from base, failing if it lies below base or 4
    // GiB or more above it.
    const auto offset_of = [base](std::uint64_t address, DWORD& out) {
        if (address < base || address - base > std::numeric_limits<DWORD>::max()) {
            return false;
        }
        out = static_cast<DWORD>(address - base);
        return true;
    };
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const UnwindRange& range = ranges[i];
        std::uint8_t* record = records + i * record_size;
        RUNTIME_FUNCTION entry {};
        if (range.end <= range.start || !offset_of(range.start, entry.BeginAddress) || !offset_of(range.end, entry.EndAddress) ||
            !offset_of(reinterpret_cast<std::uint64_t>(record), entry.UnwindData) || !write_record(range, record)) {
            return false;
        }
        std::memcpy(&entries[i], &entry, sizeof(entry));
    }
    // Set only once every range has succeeded, so after a failed first build enable() finds no
    // table and returns false. Entries keep the order of `ranges`, which the system expects to
    // ascend by address.
    function_table_ = entries;
    entry_count_ = static_cast<std::uint32_t>(ranges.size());
    base_ = base;
    return true;
}

bool UnwindTable::enable() {
    if (function_table_ == nullptr || entry_count_ == 0) {
        return false;
    }
    enabled_ = RtlAddFunctionTable(static_cast<RUNTIME_FUNCTION*>(function_table_), entry_count_, base_) != FALSE;
    return enabled_;
}

} // namespace N64Talvex::live
