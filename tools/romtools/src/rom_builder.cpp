/*
 * Assembles a cartridge image from code bytes, directory files and raw bytes. The setters check
 * their arguments and store the pieces, and build() then lays the files out, checks raw bytes
 * against that layout, sizes a zero-filled image and writes everything into it. Code overlaps are
 * found as pieces are added, but raw overlaps wait for build(), because file offsets depend on how
 * many files there are. The header is written big-endian and the directory little-endian. Free
 * functions give the image's digest and copies in other byte orders.
 */
#include "romtools/rom_builder.h"

#include <xxhash.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace romtools {

namespace {

constexpr std::uint8_t rom_magic[4] = {0x80, 0x37, 0x12, 0x40};
constexpr std::uint32_t clock_rate = 0x0000000F;

void put_be32(std::vector<std::uint8_t>& image, std::uint32_t at, std::uint32_t v) {
    for (std::uint32_t i = 0; i < 4; ++i) {
        image[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
}

void put_le32(std::vector<std::uint8_t>& image, std::uint32_t at, std::uint32_t v) {
    for (std::uint32_t i = 0; i < 4; ++i) {
        image[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Rounds up to a multiple of align, which must be a power of 2: 0x1005 with align 16 gives 0x1014
// with the low four bits cleared, 0x1010. The sum is 64-bit so that a result past 32 bits is
// detected instead of wrapping.
std::uint32_t align_up(std::uint64_t v, std::uint32_t align) {
    const std::uint64_t r = (v + align - 1) & ~std::uint64_t(align - 1);
    if (r > 0xFFFFFFFFu) {
        throw std::invalid_argument("ROM image larger than 4 GiB");
    }
    return static_cast<std::uint32_t>(r);
}

} // namespace

// Returns the first match in the order added; file() accepts duplicate names, so a later duplicate
// is reachable through `files` alone. The reference is valid as long as the image's list is
// unchanged.
const PlacedFile& RomImage::file(std::string_view name) const {
    for (const PlacedFile& f : files) {
        if (f.name == name) {
            return f;
        }
    }
    throw std::out_of_range("no file named " + std::string(name) + " in the ROM image");
}

std::uint64_t rom_digest(std::span<const std::uint8_t> bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

std::vector<std::uint8_t> halfword_swapped_copy(std::span<const std::uint8_t> big_endian) {
    std::vector<std::uint8_t> out(big_endian.begin(), big_endian.end());
    // Testing i + 1 against the size, rather than i against size - 1, avoids unsigned wraparound
    // on empty input and leaves an odd last byte in place.
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        std::swap(out[i], out[i + 1]);
    }
    return out;
}

std::vector<std::uint8_t> little_endian_copy(std::span<const std::uint8_t> big_endian) {
    std::vector<std::uint8_t> out(big_endian.begin(), big_endian.end());
    for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
        std::swap(out[i], out[i + 3]);
        std::swap(out[i + 1], out[i + 2]);
    }
    return out;
}

RomBuilder::RomBuilder() : internal_name_("KORVALIS-64"), game_code_("NKVE") {}

RomBuilder& RomBuilder::internal_name(std::string_view name) {
    if (name.size() > internal_name_size) {
        throw std::invalid_argument("internal name longer than 20 characters");
    }
    internal_name_ = name;
    return *this;
}

RomBuilder& RomBuilder::game_code(std::string_view code) {
    // build() copies the code without padding, so a shorter one would leave zero bytes in the
    // header.
    if (code.size() != 4) {
        throw std::invalid_argument("game code must have 4 characters");
    }
    game_code_ = code;
    return *this;
}

RomBuilder& RomBuilder::code_bytes(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    // The address is compared with code_data_end before the subtraction, which could otherwise
    // wrap and let a bad range through.
    if (address < code_load_address || address > code_data_end || bytes.size() > code_data_end - address) {
        throw std::invalid_argument("code bytes outside the game code area before the file directory");
    }
    const std::uint32_t rom_offset = code_rom_offset + (address - code_load_address);
    for (const Code& c : code_) {
        // Both ranges are half-open, so pieces may touch: after four bytes at 0x1000, a piece at
        // 0x1004 is accepted and one at 0x1002 is refused.
        if (rom_offset < c.rom_offset + c.bytes.size() && c.rom_offset < rom_offset + bytes.size()) {
            throw std::invalid_argument("code bytes overlap bytes placed before");
        }
    }
    code_.push_back({rom_offset, {bytes.begin(), bytes.end()}});
    return *this;
}

// Stores the value big-endian through code_bytes, so the same range and overlap checks apply;
// alignment of the address is not checked.
RomBuilder& RomBuilder::code_word(std::uint32_t address, std::uint32_t value) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return code_bytes(address, b);
}

RomBuilder& RomBuilder::code_half(std::uint32_t address, std::uint16_t value) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return code_bytes(address, b);
}

// The terminating zero counts toward the range and overlap checks: a 9-character text takes 10
// bytes.
RomBuilder& RomBuilder::code_string(std::uint32_t address, std::string_view text) {
    std::vector<std::uint8_t> b(text.begin(), text.end());
    b.push_back(0);
    return code_bytes(address, b);
}

RomBuilder& RomBuilder::file(std::string_view name, std::span<const std::uint8_t> data, const FileOptions& options) {
    if (name.empty() || name.size() > max_file_name) {
        throw std::invalid_argument("file name must have 1 to 22 characters: " + std::string(name));
    }
    // Zero needs its own test because 0 & (0 - 1) is 0 and would pass as a power of 2. For 3, 3 &
    // 2 is 2, so it is refused.
    if (options.align == 0 || (options.align & (options.align - 1)) != 0) {
        throw std::invalid_argument("file alignment must be a power of 2");
    }
    if (data.size() > 0xFFFFFFFFu) {
        throw std::invalid_argument("file larger than 4 GiB");
    }
    File f;
    f.placed.name = name;
    // The listed size affects the directory entry and the PlacedFile, not the layout: build()
    // reserves and copies the real data length.
    f.placed.size = options.listed_size.value_or(static_cast<std::uint32_t>(data.size()));
    f.placed.original_size = static_cast<std::uint32_t>(data.size());
    f.data.assign(data.begin(), data.end());
    f.options = options;
    files_.push_back(std::move(f));
    return *this;
}

RomBuilder& RomBuilder::compressed_file(std::string_view name, std::span<const std::uint8_t> data,
    const DeflateOptions& deflate, const FileOptions& options) {
    // The stream is stored as an ordinary file, so its listed size defaults to the compressed
    // length. The entry just appended is then corrected to hold the uncompressed length, which is
    // why file() must come first.
    const std::vector<std::uint8_t> stream = deflate_raw(data, deflate);
    file(name, stream, options);
    files_.back().placed.original_size = static_cast<std::uint32_t>(data.size());
    files_.back().placed.compressed = true;
    return *this;
}

RomBuilder& RomBuilder::rom_bytes(std::uint32_t rom_offset, std::span<const std::uint8_t> bytes) {
    if (bytes.size() > 0xFFFFFFFFu - rom_offset) {
        throw std::invalid_argument("raw ROM bytes past 4 GiB");
    }
    raw_.push_back({rom_offset, {bytes.begin(), bytes.end()}});
    return *this;
}

// Overrides the number written at the start of the directory; the entries written still follow the
// files added.
RomBuilder& RomBuilder::listed_count(std::uint32_t count) {
    listed_count_ = count;
    return *this;
}

RomBuilder& RomBuilder::size(std::uint32_t bytes) {
    size_ = bytes;
    return *this;
}

void RomBuilder::check_raw_bytes(const std::vector<std::uint32_t>& file_offsets, std::uint64_t files_end) const {
    struct Range {
        std::uint64_t begin;
        std::uint64_t end;
        std::string what;
    };
    // The second range runs from the directory to the end of the last file, so raw bytes are
    // refused in the alignment gaps between files as well.
    std::vector<Range> taken {{0, header_size, "the header"}, {directory_rom_offset, files_end, "the directory and files"}};
    for (std::size_t k = 0; k < files_.size(); ++k) {
        taken.push_back({file_offsets[k], file_offsets[k] + files_[k].data.size(), "file " + files_[k].placed.name});
    }
    for (const Code& c : code_) {
        taken.push_back({c.rom_offset, c.rom_offset + c.bytes.size(), "code bytes"});
    }
    for (std::size_t k = 0; k < raw_.size(); ++k) {
        const Code& r = raw_[k];
        const std::uint64_t begin = r.rom_offset;
        const std::uint64_t end = begin + r.bytes.size();
        for (const Range& t : taken) {
            if (begin < t.end && t.begin < end) {
                throw std::invalid_argument("raw ROM bytes at " + std::to_string(begin) + " overlap " + t.what);
            }
        }
        // Added after its own check, so that each later raw piece is compared with this one but
        // none with itself.
        taken.push_back({begin, end, "raw ROM bytes"});
    }
}

// Changes nothing in the builder, so it can be called again, with more pieces added in between. It
// throws std::invalid_argument when the pieces do not fit together.
RomImage RomBuilder::build() const {
    RomImage rom;

    // Where everything goes.
    std::uint64_t end = directory_rom_offset + 4 + std::uint64_t(directory_entry_size) * files_.size();
    std::vector<std::uint32_t> offsets;
    for (const File& f : files_) {
        // Each file starts at the first aligned offset after the previous one. With two entries
        // the first candidate is 4 + 2 x 32 = 68 bytes into the directory.
        const std::uint32_t at = align_up(end, f.options.align);
        offsets.push_back(at);
        end = std::uint64_t(at) + f.data.size();
    }
    std::uint64_t needed = end;
    for (const Code& c : code_) {
        needed = std::max<std::uint64_t>(needed, c.rom_offset + c.bytes.size());
    }
    check_raw_bytes(offsets, end);
    std::uint64_t raw_end = 0;
    for (const Code& r : raw_) {
        raw_end = std::max<std::uint64_t>(raw_end, r.rom_offset + r.bytes.size());
    }
    needed = std::max(needed, raw_end);
    // Without an explicit size the image also covers the whole code area and ends on a multiple of
    // 4. An explicit size may be smaller than this, but not smaller than `needed`.
    const std::uint64_t natural = align_up(std::max({end, raw_end, std::uint64_t(code_rom_offset + code_area_size)}), 4);
    if (size_ && *size_ < needed) {
        throw std::invalid_argument("ROM image size too small for its contents");
    }
    rom.bytes.assign(size_ ? *size_ : natural, 0);
    std::vector<std::uint8_t>& image = rom.bytes;

    // Header.
    std::copy(std::begin(rom_magic), std::end(rom_magic), image.begin());
    put_be32(image, 0x04, clock_rate);
    put_be32(image, 0x08, code_load_address);
    // The field is filled with spaces first, so a short name such as the 11-character default ends
    // in 9 of them.
    std::fill_n(image.begin() + internal_name_offset, internal_name_size, ' ');
    std::copy(internal_name_.begin(), internal_name_.end(), image.begin() + internal_name_offset);
    std::copy(game_code_.begin(), game_code_.end(), image.begin() + game_code_offset);

    for (const Code& c : code_) {
        std::copy(c.bytes.begin(), c.bytes.end(), image.begin() + c.rom_offset);
    }
    for (const Code& r : raw_) {
        std::copy(r.bytes.begin(), r.bytes.end(), image.begin() + r.rom_offset);
    }

    // Directory and files.
    put_le32(image, directory_rom_offset, listed_count_.value_or(static_cast<std::uint32_t>(files_.size())));
    for (std::size_t k = 0; k < files_.size(); ++k) {
        const File& f = files_[k];
        const std::uint32_t e = directory_rom_offset + 4 + directory_entry_size * static_cast<std::uint32_t>(k);
        namespace entry = korvalis::game::files::directory_entry;
        image[e + entry::flag] = f.options.flag;
        // No terminator is written: the image was zero-filled, and the name length limit leaves a
        // zero after the name.
        std::copy(f.placed.name.begin(), f.placed.name.end(), image.begin() + e + entry::name);
        // Offsets in the directory count from the directory's own start, while PlacedFile keeps
        // the absolute ROM offset.
        put_le32(image, e + entry::file_offset, offsets[k] - directory_rom_offset);
        put_le32(image, e + entry::file_size, f.placed.size);
        std::copy(f.data.begin(), f.data.end(), image.begin() + offsets[k]);

        PlacedFile placed = f.placed;
        placed.rom_offset = offsets[k];
        rom.files.push_back(std::move(placed));
    }

    // Must stay after the last write, since the digest covers the finished image.
    rom.digest = rom_digest(image);
    return rom;
}

} // namespace romtools
