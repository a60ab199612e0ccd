#pragma once
// Inputs that hold two files: a little-endian length of the first file (a
// `Length`-sized number), the first file (cut short where the input ends),
// then the second file.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

namespace fuzz_support {

template <typename Length>
std::pair<std::span<const std::uint8_t>, std::span<const std::uint8_t>> split_two_files(const std::uint8_t* data, std::size_t size) {
    Length length = 0;
    if (size >= sizeof(Length)) {
        std::memcpy(&length, data, sizeof(Length));
        data += sizeof(Length);
        size -= sizeof(Length);
    }
    const std::size_t first = std::min<std::size_t>(length, size);
    return {std::span(data, first), std::span(data + first, size - first)};
}

} // namespace fuzz_support
