#pragma once
// The TMEM hash: the 64-bit key of every texture the game loads into TMEM,
// over the bytes the load occupies, the palette entries it uses and its load
// parameters. Texture packs may declare older rules, so six versions exist;
// the texture cache keys its own textures with `currentVersion`.
//
// A pure function over a caller-owned copy of TMEM; any thread. Bytes are
// streamed into the hash without copying; nothing outside the 4096 bytes is
// ever read (a row tail read from the swapped half wraps inside TMEM, and a
// texture of height 0 hashes no texel bytes).

#include <array>
#include <cstdint>

#include "ostrel/memory/rdp_records.h"

namespace Ostrel {

class TMEMHasher {
public:
    static constexpr std::uint32_t currentVersion = 5;

    // tlut: the other-mode palette mode (0 none, 0x8000 RGBA16, 0xC000 IA16;
    // any non-zero value means a palette). width and height are used as
    // 16-bit values.
    static std::uint64_t hash(const std::array<std::uint8_t, 4096>& tmem, const LoadTile& loadTile, std::uint32_t width, std::uint32_t height,
        std::uint32_t tlut, std::uint32_t version);
};

} // namespace Ostrel
