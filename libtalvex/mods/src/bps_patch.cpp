// BPS patches: variable-length numbers read with overflow checks, four
// actions appended to a target that may not outgrow its declared size.
#include "talvex/mods/bps_patch.h"

#include <cstring>
#include <limits>

namespace talvex {

namespace {

constexpr std::size_t footer_size = 12; // three CRC32 checksums, not verified

class PatchReader {
public:
    explicit PatchReader(std::span<const std::uint8_t> patch) : patch_(patch) {}

    // A variable-length number: 7 bits a byte, lowest first, the byte with bit
    // 7 set ends it, each further byte adding one step. False when it runs
    // past the patch or does not fit 64 bits.
    bool number(std::uint64_t& out) {
        std::uint64_t data = 0;
        std::uint64_t shift = 1;
        for (;;) {
            if (position_ >= patch_.size()) {
                return false;
            }
            const std::uint8_t x = patch_[position_++];
            std::uint64_t part = 0;
            if (__builtin_mul_overflow(static_cast<std::uint64_t>(x & 0x7F), shift, &part) || __builtin_add_overflow(data, part, &data)) {
                return false;
            }
            if ((x & 0x80) != 0) {
                out = data;
                return true;
            }
            if (shift > (std::numeric_limits<std::uint64_t>::max() >> 7)) {
                return false;
            }
            shift <<= 7;
            if (__builtin_add_overflow(data, shift, &data)) {
                return false;
            }
        }
    }
    // A signed number: the sign in bit 0, the magnitude above it.
    bool signed_number(std::int64_t& out) {
        std::uint64_t value = 0;
        if (!number(value)) {
            return false;
        }
        const auto magnitude = static_cast<std::int64_t>(value >> 1);
        out = (value & 1) != 0 ? -magnitude : magnitude;
        return true;
    }
    std::size_t remaining() const { return patch_.size() - position_; }
    std::size_t position() const { return position_; }
    void skip(std::size_t n) { position_ += n; }

private:
    std::span<const std::uint8_t> patch_;
    std::size_t position_ = 0;
};

// Moves `offset` by `delta`; false when it overflows or leaves [0, limit).
bool move_offset(std::int64_t& offset, std::int64_t delta, std::uint64_t limit) {
    std::int64_t moved = 0;
    if (__builtin_add_overflow(offset, delta, &moved) || moved < 0 || static_cast<std::uint64_t>(moved) >= limit) {
        return false;
    }
    offset = moved;
    return true;
}

BpsResult apply(std::span<const std::uint8_t> source, std::span<const std::uint8_t> patch, std::vector<std::uint8_t>& target) {
    if (patch.size() <= 4 || std::memcmp(patch.data(), "BPS1", 4) != 0) {
        return BpsResult::Malformed;
    }
    PatchReader in(patch);
    in.skip(4);
    std::uint64_t source_size = 0;
    std::uint64_t target_size = 0;
    std::uint64_t metadata_size = 0;
    if (!in.number(source_size) || !in.number(target_size) || !in.number(metadata_size) || metadata_size >= in.remaining()) {
        return BpsResult::Malformed;
    }
    in.skip(static_cast<std::size_t>(metadata_size));
    if (source_size != source.size()) {
        return BpsResult::SourceSizeMismatch;
    }
    if (target_size > max_bps_target_size) {
        return BpsResult::Malformed;
    }
    target.reserve(static_cast<std::size_t>(target_size));

    std::int64_t source_offset = 0;
    std::int64_t target_offset = 0;
    while (in.remaining() > footer_size) {
        std::uint64_t command = 0;
        if (!in.number(command)) {
            return BpsResult::Malformed;
        }
        const std::uint64_t length = (command >> 2) + 1;
        if (length > target_size - target.size()) {
            return BpsResult::Malformed; // past the declared target size
        }
        const auto n = static_cast<std::size_t>(length);
        switch (command & 3) {
        case 0: { // source read: the source bytes at the target's position
            const std::size_t at = target.size();
            if (n > source.size() || at > source.size() - n) {
                return BpsResult::Malformed;
            }
            target.insert(
                target.end(), source.begin() + static_cast<std::ptrdiff_t>(at), source.begin() + static_cast<std::ptrdiff_t>(at + n));
            break;
        }
        case 1: { // target read: bytes from the patch
            if (n > in.remaining()) {
                return BpsResult::Malformed;
            }
            const auto from = patch.begin() + static_cast<std::ptrdiff_t>(in.position());
            target.insert(target.end(), from, from + static_cast<std::ptrdiff_t>(n));
            in.skip(n);
            break;
        }
        case 2: { // source copy
            std::int64_t delta = 0;
            if (!in.signed_number(delta) || !move_offset(source_offset, delta, source.size() + 1) ||
                n > source.size() - static_cast<std::uint64_t>(source_offset)) {
                return BpsResult::Malformed;
            }
            const auto from = source.begin() + static_cast<std::ptrdiff_t>(source_offset);
            target.insert(target.end(), from, from + static_cast<std::ptrdiff_t>(n));
            source_offset += static_cast<std::int64_t>(n);
            break;
        }
        default: { // target copy, byte by byte: it may repeat what it just wrote
            std::int64_t delta = 0;
            if (!in.signed_number(delta) || !move_offset(target_offset, delta, target.size())) {
                return BpsResult::Malformed;
            }
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t byte = target[static_cast<std::size_t>(target_offset++)];
                target.push_back(byte);
            }
            break;
        }
        }
    }
    if (in.remaining() != footer_size) {
        return BpsResult::Malformed;
    }
    return BpsResult::Good;
}

} // namespace

BpsResult apply_bps_patch(std::span<const std::uint8_t> source, std::span<const std::uint8_t> patch, std::vector<std::uint8_t>& target) {
    std::vector<std::uint8_t> built;
    const BpsResult result = apply(source, patch, built);
    if (result == BpsResult::Good) {
        target = std::move(built);
    }
    return result;
}

} // namespace talvex
