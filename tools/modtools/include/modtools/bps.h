#pragma once
// BPS patches ("BPS1") for tests of the ROM-patch applier: an encoder that
// turns a source image into a target image, and a writer for hand-made
// patches whose actions, sizes and footer a test chooses.
//
// Every patch ends with the format's footer: the CRC32 checksums of source,
// target and patch.

#include <cstdint>
#include <vector>

namespace modtools {

using Bytes = std::vector<std::uint8_t>;

// A patch from `source` to `target`. Runs equal at the same offset become
// source reads, repeats of the byte just written target copies, runs found
// elsewhere in the source source copies, and the rest target reads.
Bytes bps_encode(const Bytes& source, const Bytes& target);

// Hand-made patches, one action at a time.
class BpsWriter {
public:
    // The header: the sizes it declares and the metadata's length (filled
    // with spaces).
    BpsWriter(std::uint64_t source_size, std::uint64_t target_size, std::uint64_t metadata_size = 0);

    BpsWriter& source_read(std::uint64_t length);
    BpsWriter& target_read(const Bytes& bytes);
    // `delta` moves the copy's offset (relative to where the last copy of
    // its kind ended; both start at 0).
    BpsWriter& source_copy(std::int64_t delta, std::uint64_t length);
    BpsWriter& target_copy(std::int64_t delta, std::uint64_t length);
    // Raw bytes (a number cut short, say).
    BpsWriter& raw(const Bytes& bytes);

    // The patch with its 12-byte footer (checksums of the given images and of
    // the patch, or zeros with `wrong_checksums`).
    Bytes finish(const Bytes& source, const Bytes& target, bool wrong_checksums = false) const;

private:
    Bytes bytes_;
};

// The format's variable-length numbers.
void bps_write_number(Bytes& out, std::uint64_t value);
void bps_write_signed(Bytes& out, std::int64_t value);
std::uint32_t crc32(const std::uint8_t* data, std::size_t size);

} // namespace modtools
