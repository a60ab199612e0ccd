// BPS patches for tests: the encoder, the hand-made writer, numbers and CRC32.
#include "modtools/bps.h"

#include <array>
#include <unordered_map>

namespace modtools {

// Writes seven bits at a time, lowest first, and marks the last byte with 0x80. 127 becomes FF;
// 128 becomes 00 80.
void bps_write_number(Bytes& out, std::uint64_t value) {
    for (;;) {
        const std::uint8_t low = value & 0x7F;
        value >>= 7;
        if (value == 0) {
            out.push_back(0x80 | low);
            return;
        }
        out.push_back(low);
        // Each further byte implies one more than its bits say, so no number has two encodings.
        // For 128 the remaining 1 drops to 0 here, and a reader must add it back.
        --value;
    }
}

void bps_write_signed(Bytes& out, std::int64_t value) {
    // Adding 1 before the negation keeps it in range even for the smallest int64. The sign goes
    // into the lowest bit, so -3 is written as the number 7.
    const std::uint64_t magnitude = value < 0 ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
    bps_write_number(out, magnitude << 1 | (value < 0 ? 1 : 0));
}

// Table-driven CRC32, low bit first. The table is built on the first call and then reused. Empty
// input gives 0, because the initial and final inversions cancel.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

BpsWriter::BpsWriter(std::uint64_t source_size, std::uint64_t target_size, std::uint64_t metadata_size) {
    bytes_ = {'B', 'P', 'S', '1'};
    bps_write_number(bytes_, source_size);
    bps_write_number(bytes_, target_size);
    bps_write_number(bytes_, metadata_size);
    bytes_.insert(bytes_.end(), metadata_size, ' ');
}

// An action is one number: the length minus 1 above a two-bit kind, here 0. A length of 5 gives 4
// << 2 = 16, the byte 0x90. The length must be at least 1, since 0 would wrap.
BpsWriter& BpsWriter::source_read(std::uint64_t length) {
    bps_write_number(bytes_, (length - 1) << 2 | 0);
    return *this;
}

BpsWriter& BpsWriter::target_read(const Bytes& bytes) {
    bps_write_number(bytes_, (bytes.size() - 1) << 2 | 1);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

BpsWriter& BpsWriter::source_copy(std::int64_t delta, std::uint64_t length) {
    bps_write_number(bytes_, (length - 1) << 2 | 2);
    bps_write_signed(bytes_, delta);
    return *this;
}

BpsWriter& BpsWriter::target_copy(std::int64_t delta, std::uint64_t length) {
    bps_write_number(bytes_, (length - 1) << 2 | 3);
    bps_write_signed(bytes_, delta);
    return *this;
}

BpsWriter& BpsWriter::raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

// Works on a copy, so the writer can go on taking actions or be finished again with other images.
Bytes BpsWriter::finish(const Bytes& source, const Bytes& target, bool wrong_checksums) const {
    Bytes patch = bytes_;
    const auto put = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            patch.push_back(wrong_checksums ? 0 : static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    put(crc32(source.data(), source.size()));
    put(crc32(target.data(), target.size()));
    // Comes last because the patch's checksum covers all bytes before it, including the two image
    // checksums just added.
    put(crc32(patch.data(), patch.size()));
    return patch;
}

// Greedy: at each position it tries a same-offset run, then a byte repeat, then a source match,
// and otherwise keeps the byte as a literal.
Bytes bps_encode(const Bytes& source, const Bytes& target) {
    // Eight bytes fill the 64-bit key exactly, so equal keys mean equal bytes and a hit needs no
    // second comparison.
    constexpr std::size_t min_match = 8;
    BpsWriter writer(source.size(), target.size());
    // Where each 8-byte run starts in the source (the first place wins).
    std::unordered_map<std::uint64_t, std::size_t> runs;
    const auto key = [](const Bytes& bytes, std::size_t at) {
        std::uint64_t k = 0;
        for (std::size_t i = 0; i < min_match; ++i) {
            k = k << 8 | bytes[at + i];
        }
        return k;
    };
    for (std::size_t at = 0; at + min_match <= source.size(); ++at) {
        runs.try_emplace(key(source, at), at);
    }

    // These follow the copy offsets a patch reader keeps, one per kind. They must move to the end
    // of each copy, or the next delta would point elsewhere.
    std::int64_t source_offset = 0;
    std::int64_t target_offset = 0;
    Bytes literal;
    // Pending literals must go out before another action is written, since actions produce the
    // target strictly in order.
    const auto flush_literal = [&] {
        if (!literal.empty()) {
            writer.target_read(literal);
            literal.clear();
        }
    };
    std::size_t i = 0;
    while (i < target.size()) {
        std::size_t same = 0;
        while (i + same < target.size() && i + same < source.size() && target[i + same] == source[i + same]) {
            ++same;
        }
        if (same >= 4) {
            flush_literal();
            writer.source_read(same);
            i += same;
            continue;
        }
        std::size_t repeat = 0;
        while (i > 0 && i + repeat < target.size() && target[i + repeat] == target[i - 1]) {
            ++repeat;
        }
        if (repeat >= 4) {
            flush_literal();
            // The copy starts at the previous byte and overlaps its own output, so one byte fills
            // the run. For "AAAAAA" with an empty source, the first A is a literal, then a copy of
            // length 5 with delta 0 follows and target_offset becomes 5.
            writer.target_copy(static_cast<std::int64_t>(i - 1) - target_offset, repeat);
            target_offset = static_cast<std::int64_t>(i - 1 + repeat);
            i += repeat;
            continue;
        }
        if (i + min_match <= target.size()) {
            if (const auto found = runs.find(key(target, i)); found != runs.end()) {
                std::size_t length = 0;
                while (i + length < target.size() && found->second + length < source.size() &&
                    target[i + length] == source[found->second + length]) {
                    ++length;
                }
                flush_literal();
                writer.source_copy(static_cast<std::int64_t>(found->second) - source_offset, length);
                source_offset = static_cast<std::int64_t>(found->second + length);
                i += length;
                continue;
            }
        }
        literal.push_back(target[i++]);
    }
    flush_literal();
    return writer.finish(source, target);
}

} // namespace modtools
