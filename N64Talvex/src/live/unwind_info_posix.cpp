#include "unwind_info.h"

#include <cstring>
#include <utility>

// The unwinder's registration of dynamically made code (libgcc).
extern "C" void __register_frame(void* begin);
extern "C" void __deregister_frame(void* begin);

namespace N64Talvex::live {

namespace {

// DWARF call-frame instructions and constants.
constexpr std::uint8_t cfa_advance_loc = 0x40;
constexpr std::uint8_t cfa_offset = 0x80;
constexpr std::uint8_t cfa_advance_loc1 = 0x02;
constexpr std::uint8_t cfa_advance_loc2 = 0x03;
constexpr std::uint8_t cfa_def_cfa = 0x0C;
constexpr std::uint8_t cfa_def_cfa_offset = 0x0E;
constexpr std::uint8_t cfa_nop = 0x00;
constexpr std::uint8_t dwarf_rsp = 7;
constexpr std::uint8_t dwarf_return_address = 16;
constexpr std::uint8_t pointer_encoding_absolute = 0x00;

class Writer {
public:
    std::vector<std::uint8_t> bytes;

    void u8(std::uint8_t value) { bytes.push_back(value); }
    void u32(std::uint32_t value) { raw(&value, 4); }
    void u64(std::uint64_t value) { raw(&value, 8); }
    void uleb(std::uint64_t value) {
        do {
            std::uint8_t byte = value & 0x7F;
            value >>= 7;
            if (value != 0) {
                byte |= 0x80;
            }
            u8(byte);
        } while (value != 0);
    }
    void sleb(std::int64_t value) {
        bool more = true;
        while (more) {
            std::uint8_t byte = value & 0x7F;
            value >>= 7;
            more = !((value == 0 && (byte & 0x40) == 0) || (value == -1 && (byte & 0x40) != 0));
            u8(more ? (byte | 0x80) : byte);
        }
    }
    void raw(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    // Starts a length-prefixed record; returns where its length goes.
    std::size_t begin_record() {
        const std::size_t at = bytes.size();
        u32(0);
        return at;
    }
    // Pads the record to a multiple of 8 bytes and writes its length.
    void end_record(std::size_t at) {
        while ((bytes.size() - at) % 8 != 0) {
            u8(cfa_nop);
        }
        const auto length = static_cast<std::uint32_t>(bytes.size() - at - 4);
        std::memcpy(bytes.data() + at, &length, 4);
    }
    void advance(std::uint32_t delta) {
        if (delta == 0) {
            return;
        }
        if (delta < 64) {
            u8(static_cast<std::uint8_t>(cfa_advance_loc | delta));
        } else if (delta < 256) {
            u8(cfa_advance_loc1);
            u8(static_cast<std::uint8_t>(delta));
        } else {
            u8(cfa_advance_loc2);
            const auto value = static_cast<std::uint16_t>(delta);
            raw(&value, 2);
        }
    }
};

} // namespace

std::vector<std::uint8_t> build_eh_frame(const std::vector<UnwindRange>& ranges) {
    Writer w;
    // Records of one function take 64 bytes (six pushes and the allocation).
    w.bytes.reserve(32 + 64 * (ranges.size() + 1));
    // CIE: code alignment 1, data alignment -8, return address in column 16;
    // at a function's entry the CFA is rsp + 8 and the return address is at
    // CFA - 8.
    const std::size_t cie = w.begin_record();
    w.u32(0); // CIE id
    w.u8(1);  // version
    w.raw("zR", 3);
    w.uleb(1);
    w.sleb(-8);
    w.uleb(dwarf_return_address);
    w.uleb(1); // augmentation data: the FDE pointer encoding
    w.u8(pointer_encoding_absolute);
    w.u8(cfa_def_cfa);
    w.uleb(dwarf_rsp);
    w.uleb(8);
    w.u8(cfa_offset | dwarf_return_address);
    w.uleb(1);
    w.end_record(cie);

    for (const UnwindRange& range : ranges) {
        const std::size_t fde = w.begin_record();
        w.u32(static_cast<std::uint32_t>(w.bytes.size() - cie)); // back to the CIE
        w.u64(range.start);
        w.u64(range.end - range.start);
        w.uleb(0); // no augmentation data
        std::uint32_t at = 0;
        for (std::size_t i = 0; i < range.register_count; ++i) {
            w.advance(range.push_ends[i] - at);
            at = range.push_ends[i];
            // After push i the CFA is rsp + 16 + 8i and the register lies at
            // CFA - 16 - 8i.
            w.u8(cfa_def_cfa_offset);
            w.uleb(16 + 8 * static_cast<std::uint64_t>(i));
            w.u8(static_cast<std::uint8_t>(cfa_offset | range.registers[i]));
            w.uleb(2 + static_cast<std::uint64_t>(i));
        }
        // After the allocation: rsp + the return address, the pushes and the
        // allocation.
        w.advance(range.frame_end - at);
        w.u8(cfa_def_cfa_offset);
        w.uleb(8 + 8 * static_cast<std::uint64_t>(range.register_count) + range.allocation);
        w.end_record(fde);
    }
    w.u32(0); // end of the section
    return std::move(w.bytes);
}

UnwindTable::~UnwindTable() {
    if (enabled_) {
        __deregister_frame(records_.data());
    }
}

std::size_t UnwindTable::in_mapping_size(std::size_t) {
    return 0;
}

bool UnwindTable::build(const std::vector<UnwindRange>& ranges, std::uint64_t, std::uint8_t*) {
    records_ = build_eh_frame(ranges);
    return true;
}

bool UnwindTable::enable() {
    __register_frame(records_.data());
    enabled_ = true;
    return true;
}

} // namespace N64Talvex::live
