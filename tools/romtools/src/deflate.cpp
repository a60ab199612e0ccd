/*
 * Produces and reads headerless deflate streams with zlib. A single buffer is compressed as a
 * one-part list, and the parts of a list share one z_stream, so later parts can refer back to
 * earlier data and the result is one continuous stream. Output is gathered in fixed chunks into a
 * growing vector, and zlib errors become std::runtime_error.
 */
#include "romtools/deflate.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace romtools {

namespace {

int zlib_strategy(Strategy s) {
    switch (s) {
    case Strategy::filtered: return Z_FILTERED;
    case Strategy::huffman_only: return Z_HUFFMAN_ONLY;
    case Strategy::rle: return Z_RLE;
    case Strategy::fixed: return Z_FIXED;
    case Strategy::standard: break;
    }
    return Z_DEFAULT_STRATEGY;
}

[[noreturn]] void fail(const char* what, int code, const z_stream& z) {
    throw std::runtime_error(std::string("zlib ") + what + " failed (" + std::to_string(code) + ")" +
                             (z.msg != nullptr ? std::string(": ") + z.msg : std::string()));
}

// Compresses `data` into `out` with the stream's current settings, ending
// with `flush` (Z_BLOCK to end the part's block, Z_FINISH at the end).
void compress_into(z_stream& z, std::span<const std::uint8_t> data, int flush, std::vector<std::uint8_t>& out) {
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    for (;;) {
        std::uint8_t chunk[16384];
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        const int r = deflate(&z, flush);
        // Z_BUF_ERROR is not a failure here: it means no progress was possible, as when the
        // previous call filled the chunk exactly, and the exit test below then ends the loop.
        if (r == Z_STREAM_ERROR) {
            fail("deflate", r, z);
        }
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (r == Z_STREAM_END || (z.avail_in == 0 && z.avail_out != 0)) {
            return;
        }
    }
}

} // namespace

std::vector<std::uint8_t> deflate_raw(std::span<const std::uint8_t> data, const DeflateOptions& options) {
    const DeflatePart part {data, options};
    return deflate_raw_parts(std::span<const DeflatePart>(&part, 1));
}

std::vector<std::uint8_t> deflate_raw_parts(std::span<const DeflatePart> parts) {
    if (parts.empty()) {
        throw std::invalid_argument("deflate_raw_parts needs at least one part");
    }
    // Window size and memory level are fixed for the whole stream, so these come from the first
    // part; later parts change level and strategy alone.
    const DeflateOptions& first = parts.front().options;
    z_stream z {};
    int r = deflateInit2(&z, first.level, Z_DEFLATED, -first.window_bits, first.memory_level,
        zlib_strategy(first.strategy));
    if (r != Z_OK) {
        fail("deflateInit2", r, z);
    }
    std::vector<std::uint8_t> out;
    try {
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                // The previous part ended with Z_BLOCK, so its input is already in completed
                // blocks and keeps its old settings.
                r = deflateParams(&z, parts[i].options.level, zlib_strategy(parts[i].options.strategy));
                if (r != Z_OK) {
                    fail("deflateParams", r, z);
                }
            }
            compress_into(z, parts[i].data, i + 1 == parts.size() ? Z_FINISH : Z_BLOCK, out);
        }
    } catch (...) {
        deflateEnd(&z);
        throw;
    }
    deflateEnd(&z);
    return out;
}

std::vector<std::uint8_t> inflate_raw(std::span<const std::uint8_t> stream, std::size_t max_size) {
    z_stream z {};
    // Negative window bits select raw deflate; 15 is the largest window, so streams made with a
    // smaller one decode too.
    int r = inflateInit2(&z, -15);
    if (r != Z_OK) {
        fail("inflateInit2", r, z);
    }
    // The extra byte keeps the output pointer non-null when max_size is 0.
    std::vector<std::uint8_t> out(max_size + 1);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    r = inflate(&z, Z_FINISH);
    const std::size_t produced = out.size() - z.avail_out;
    // Released before the status check, so the throw below needs no cleanup.
    inflateEnd(&z);
    if (r != Z_STREAM_END) {
        fail("inflate", r, z);
    }
    out.resize(produced);
    return out;
}

} // namespace romtools
