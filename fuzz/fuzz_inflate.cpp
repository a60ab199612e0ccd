// The game's DEFLATE decoder on guest memory, through both of its entries:
// from memory (the stream 4 bytes after the source address) and from the
// cartridge (64 KiB pieces read through the game's cartridge read), with or
// without an output limit. Input: a byte choosing the entry (low 2 bits:
// memory, cartridge, cartridge with a limit) and the work area's size (bit 2:
// the cartridge minimum, else a small one), a little-endian 16-bit limit,
// then the raw stream.
// Invariants: when zlib decodes the stream (followed by the zeros the decoder
// finds after it), the game's decoder with the large work area returns 0 with the same output (cut at
// the limit); whatever the stream, nothing outside the output decoded so far,
// the work area and the decoder's state is written, and a stream that runs
// away stops at the end of guest memory.

#include "game_code_fixture.h"

#include "translated/game/inflate.h"
#include "translated/game/routines.h"

#include "talvex/game_registry.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using talvex::guest_offset;

constexpr std::uint32_t stack_top = 0x807F0000u;
constexpr std::uint32_t work_area = 0x80420000u;
constexpr std::uint32_t large_area = 0x16000u;
constexpr std::uint32_t small_area = 0x1200u;
constexpr std::uint32_t guard = 0x1000u;            // checked after the work area and before the output
constexpr std::uint32_t source = 0x81000000u;
constexpr std::uint32_t room = 0x100000u;           // output room up to the end of guest memory
constexpr std::uint32_t destination = static_cast<std::uint32_t>(talvex::guest_base + talvex::guest_usable_size - room);
constexpr std::uint32_t stream_rom_offset = 0x2000u;
constexpr std::uint8_t fill = 0xEE;

std::uint8_t* rdram = nullptr;
std::size_t last_stream_size = 0;

[[noreturn]] void fail(const char* what) {
    fuzz_support::fail("fuzz_inflate", what);
}

std::uint8_t* host(std::uint32_t address) {
    return rdram + guest_offset(address);
}

// The game's cartridge read (rom_dma_read: cartridge address, destination,
// size; bytes read): copies from the ROM image, zeros past its end.
void rom_dma_read_stand_in(std::uint8_t* mem, cpu_context* ctx) {
    const std::uint32_t offset = talvex::a0(ctx) & 0x0FFFFFFFu;
    const std::uint32_t size = talvex::a2(ctx);
    const auto rom = talvex::get_rom();
    std::vector<std::uint8_t> piece(size, 0);
    for (std::uint32_t i = 0; i < size && std::uint64_t {offset} + i < rom.size(); ++i) {
        piece[i] = rom[offset + i];
    }
    if (!talvex::copy_to_guest(mem, talvex::a1(ctx), piece.data(), piece.size())) {
        fail("the decoder asked for a cartridge read outside guest memory");
    }
    talvex::ret_s32(ctx, static_cast<std::int32_t>(size));
}

// zlib's output for the stream followed by zeros, when it decodes it whole
// within `room` bytes.
std::optional<std::vector<std::uint8_t>> zlib_output(const std::uint8_t* stream, std::size_t size) {
    static std::vector<std::uint8_t> in;
    static std::vector<std::uint8_t> out(room);
    in.assign(stream, stream + size);
    in.resize(size + 0x10000, 0);
    z_stream z {};
    if (inflateInit2(&z, -15) != Z_OK) {
        fail("zlib did not start");
    }
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (status != Z_STREAM_END) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(z.total_out));
}

bool all(const std::uint8_t* bytes, std::size_t size, std::uint8_t value) {
    return std::all_of(bytes, bytes + size, [value](std::uint8_t b) { return b == value; });
}

// The console bytes of [address, address + size) (host bytes are swapped
// within each word).
std::vector<std::uint8_t> guest_bytes(std::uint32_t address, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    talvex::copy_from_guest(rdram, address, bytes.data(), size);
    return bytes;
}

// The output decoded before a fatal stop. A stop inside the decoding loop
// comes before the loop stores its write pointer back (the game thread ends
// anyway); its report says where the output ended when it names the output
// (a distance before its start, output past the end of memory), else the
// extent is unknown and only the guards are checked.
std::optional<std::uint64_t> written_at_stop(const std::string& report) {
    unsigned count = 0;
    unsigned at = 0;
    if (const auto pos = report.find(" bytes written)"); pos != std::string::npos) {
        const auto open = report.rfind('(', pos);
        if (open != std::string::npos && std::sscanf(report.c_str() + open, "(%u", &count) == 1) {
            return count;
        }
    }
    if (const auto pos = report.find(" more output bytes at 0x"); pos != std::string::npos &&
        std::sscanf(report.c_str() + pos, " more output bytes at 0x%X", &at) == 1) {
        return std::uint64_t {at} - destination;
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rdram = fuzz_support::set_up_game_code();
    talvex::overlays::add_loaded_function(static_cast<std::int32_t>(korvalis::address_of::rom_dma_read), rom_dma_read_stand_in);
    // The decoder's constant tables as the game image holds them.
    namespace decoder = korvalis::game::inflate;
    static constexpr std::uint16_t length_base[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43,
        51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr std::uint16_t length_extra[29] = {
        0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr std::uint16_t distance_base[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257,
        385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr std::uint16_t distance_extra[30] = {
        0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    static constexpr std::uint32_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (std::uint32_t i = 0; i < 19; ++i) {
        talvex::store_u32(rdram, decoder::code_length_order + 4 * i, order[i]);
    }
    for (std::uint32_t i = 0; i < 31; ++i) {
        const bool nothing = i >= 29;
        talvex::store_u16(rdram, decoder::length_base + 2 * i, nothing ? 0 : length_base[i]);
        talvex::store_u16(rdram, decoder::length_extra + 2 * i, nothing ? 99 : length_extra[i]);
    }
    for (std::uint32_t i = 0; i < 30; ++i) {
        talvex::store_u16(rdram, decoder::distance_base + 2 * i, distance_base[i]);
        talvex::store_u16(rdram, decoder::distance_extra + 2 * i, distance_extra[i]);
    }
    std::memset(host(destination - guard), fill, room + guard);
    std::memset(host(work_area), fill, large_area + guard);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::uint32_t entry = (data[0] & 3) % 3;
    const std::uint32_t area_size = (data[0] & 4) != 0 ? large_area : small_area;
    const std::uint32_t limit = static_cast<std::uint32_t>(data[1] | data[2] << 8);
    const std::uint8_t* stream = data + 3;
    const std::size_t stream_size = size - 3;

    // The stream in memory (after 4 bytes of noise) or in the cartridge.
    std::memset(host(source), 0, last_stream_size + 8);
    last_stream_size = stream_size;
    if (entry == 0) {
        const std::uint8_t noise[4] = {0xDE, 0xAD, 0xBE, 0xEF};
        talvex::copy_to_guest(rdram, source, noise, 4);
        talvex::copy_to_guest(rdram, source + 4, stream, stream_size);
    } else {
        std::vector<std::uint8_t> rom(stream_rom_offset, 0);
        rom.insert(rom.end(), stream, stream + stream_size);
        talvex::set_rom(std::move(rom));
    }

    talvex::store_u32(rdram, korvalis::game::inflate::write_pointer, destination);
    std::optional<std::uint32_t> result;
    std::string stop;
    try {
        namespace fs = fuzz_support;
        const std::uint32_t cartridge = 0xB0000000u | stream_rom_offset;
        if (entry == 0) {
            result = fs::call_routine(rdram, inflate_from_memory, stack_top, {source, destination, work_area, area_size});
        } else if (entry == 1) {
            result = fs::call_routine(rdram, inflate_from_rom, stack_top, {cartridge, destination, work_area, area_size});
        } else {
            result = fs::call_routine(
                rdram, inflate_from_rom_limited, stack_top, {cartridge, destination, limit, work_area, area_size});
        }
    } catch (const fuzz_support::FatalStop& s) {
        stop = s.report;
    }

    const std::uint32_t write_pointer = talvex::load_u32(rdram, korvalis::game::inflate::write_pointer);
    const bool in_loop_stop = !result && (stop.find("distance") != std::string::npos || stop.find("lookup table") != std::string::npos ||
                                          stop.find("more output bytes") != std::string::npos);
    const std::optional<std::uint64_t> stop_extent = in_loop_stop ? written_at_stop(stop) : std::nullopt;
    const bool extent_known = !in_loop_stop || stop_extent.has_value();
    const std::uint64_t written = stop_extent.value_or(std::uint64_t {write_pointer} - destination);
    const bool limited = entry == 2;
    if (write_pointer < destination || written > room || (limited && written > limit)) {
        fail("the write pointer left the output");
    }
    const std::uint64_t written_words = (written + 3) & ~std::uint64_t {3};
    if (!all(host(destination - guard), guard, fill)) {
        fail("bytes before the output were written");
    }
    if (!all(host(work_area + area_size), guard, fill)) {
        fail("bytes after the work area were written");
    }
    if (extent_known && !all(host(destination) + written_words, room - written_words, fill)) {
        fail("bytes after the output were written");
    }

    // The small work area may refuse a stream (result 1, or the fatal stop
    // when a table does not fit): zlib's verdict counts with the large one.
    const auto expected = area_size == large_area ? zlib_output(stream, stream_size) : std::nullopt;
    if (expected) {
        if (!result) {
            std::fprintf(stderr, "fuzz_inflate: stopped with \"%s\"\n", stop.c_str());
            fail("a stream that zlib decodes ended in the fatal stop");
        }
        if (*result != 0) {
            fail("a stream that zlib decodes gave an error");
        }
        const std::size_t n = limited ? std::min<std::size_t>(expected->size(), limit) : expected->size();
        if (written != n || guest_bytes(destination, n) != std::vector<std::uint8_t>(expected->begin(), expected->begin() + static_cast<std::ptrdiff_t>(n))) {
            fail("the output differs from zlib's");
        }
    }

    // Everything written goes back to the fill for the next input.
    std::memset(host(destination), fill, extent_known ? std::min<std::uint64_t>(room, written_words) : room);
    std::memset(host(work_area), fill, large_area);
    return 0;
}
