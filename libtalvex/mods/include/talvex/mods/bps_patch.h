#pragma once
// The applier of "patch.bps", a ROM patch in the BPS format (magic "BPS1"):
// at game start the one ROM-patch mod's patch turns the ROM image into the
// image the game then reads.
//
// Numbers are the format's variable-length numbers; the copy offsets are
// signed. The footer's checksums are not verified. The target is at most
// 256 MiB (the cartridge's address space) and never longer than the patch
// declares; a patch whose actions produce fewer bytes yields the shorter
// image. No partial target is handed out and nothing throws for bad input.

#include <cstdint>
#include <span>
#include <vector>

namespace talvex {

enum class BpsResult : int {
    Good = 0,
    Malformed = 1,
    SourceSizeMismatch = 2, // the patch was made for an image of another size
};

// The largest target accepted: the cartridge address space.
inline constexpr std::uint64_t max_bps_target_size = 256ull * 1024 * 1024;

// Applies `patch` to `source`. On Good the target is moved into `target`;
// otherwise `target` is left as it was.
BpsResult apply_bps_patch(std::span<const std::uint8_t> source, std::span<const std::uint8_t> patch, std::vector<std::uint8_t>& target);

} // namespace talvex
