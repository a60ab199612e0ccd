#pragma once
// Raw DEFLATE streams (RFC 1951, no zlib or gzip wrapper) made with zlib, for
// ROM files and decoder tests.

#include <cstdint>
#include <span>
#include <vector>

namespace romtools {

// zlib's strategies.
enum class Strategy { standard, filtered, huffman_only, rle, fixed };

struct DeflateOptions {
    int level = 9; // 0 (stored blocks only) .. 9
    Strategy strategy = Strategy::standard;
    int window_bits = 15; // 9..15
    int memory_level = 8; // 1..9
};

// One raw stream of `data`. Throws std::runtime_error when zlib fails.
std::vector<std::uint8_t> deflate_raw(std::span<const std::uint8_t> data, const DeflateOptions& options = {});

// One raw stream of several parts, each compressed with its own options; a
// part ends its block, so a stream made with {fixed, standard, standard,
// fixed} strategies holds fixed and dynamic blocks in that order.
struct DeflatePart {
    std::span<const std::uint8_t> data;
    DeflateOptions options;
};
std::vector<std::uint8_t> deflate_raw_parts(std::span<const DeflatePart> parts);

// zlib's decoding of a raw stream that expands to at most `max_size` bytes.
// Throws std::runtime_error for a stream zlib refuses.
std::vector<std::uint8_t> inflate_raw(std::span<const std::uint8_t> stream, std::size_t max_size);

} // namespace romtools
