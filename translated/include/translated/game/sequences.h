#pragma once
// The animation resource cache (keyframed tracks of sequence objects, camera
// paths and captions) and the scene record of the scripted sequences.

#include <cstdint>

namespace korvalis::game::sequences {

// One slot of the animation resource cache: the first 204 bytes of the
// resource's header file, then the key and in-use words written over it.
namespace cache_slot {
inline constexpr std::uint32_t size = 204;
inline constexpr std::uint32_t count = 25;
inline constexpr std::uint32_t base = 0x800B00B8u;   // 25 slots
inline constexpr std::uint32_t columns = 0x00;       // s32 x 13: word column of channel c in its block's row
inline constexpr std::uint32_t key = 0x34;           // s32: the resource id
inline constexpr std::uint32_t in_use = 0x74;        // s32: non-zero = occupied
inline constexpr std::uint32_t frame_count = 0x78;   // s32
inline constexpr std::uint32_t present_mask = 0x80;  // u32: bit c = channel c exists
inline constexpr std::uint32_t int_row = 0x84;       // s32: words per int-block row (0 = no int block)
inline constexpr std::uint32_t float_row = 0x88;     // s32: words per float-block row (0 = no float block)
inline constexpr std::uint32_t constant_mask = 0x8C; // u32: bit c = channel c is one value, in the header
inline constexpr std::uint32_t constants = 0x90;     // 32-bit x 13: constant value of channel c
inline constexpr std::uint32_t int_block = 0xC4;     // u32: loaded int block
inline constexpr std::uint32_t float_block = 0xC8;   // u32: loaded float block
inline constexpr std::uint32_t channels = 13;
constexpr std::uint32_t at(std::uint32_t n) {
    return base + size * n;
}
} // namespace cache_slot

inline constexpr std::uint32_t cache_bytes = cache_slot::size * cache_slot::count;
inline constexpr std::uint32_t current_slot_word = 0x800972A0u; // u32: slot most recently filled (the builder routines' slot)
inline constexpr std::uint32_t visibility_channel = 12;         // int channel passed to instance_set_visible

// Resource file names (game data strings).
inline constexpr std::uint32_t name_prefix = 0x8008F8B0u;
inline constexpr std::uint32_t base_extension = 0x8008F8B8u;  // replaces everything from the first '.'
inline constexpr std::uint32_t plain_extension = 0x8008F8C0u; // appended to a name without '.'
inline constexpr std::uint32_t cache_full_message = 0x8008F8C8u;
inline constexpr std::uint32_t header_extension = 0x8008F8E0u;
inline constexpr std::uint32_t int_block_extension = 0x8008F8E8u;
inline constexpr std::uint32_t float_block_extension = 0x8008F8F0u;
inline constexpr std::uint32_t resource_base_name_buffer = 256; // bytes, terminator included
inline constexpr std::uint32_t resource_file_name_buffer = 64;

// Definition kinds (byte +2 of a definition record) the posing shifts.
inline constexpr std::uint8_t kind_spinning = 0x83;  // 5 lower, turns with the game clock
inline constexpr std::uint8_t kind_raised_a = 0x84;  // 16 higher
inline constexpr std::uint8_t kind_raised_b = 0x86;  // 16 higher
inline constexpr std::int32_t camera_state_flat = 8; // game state in which a camera track is kept level

// The scene record of the running sequence (one record).
namespace scene_record {
inline constexpr std::uint32_t base = 0x800B14B0u;
inline constexpr std::uint32_t size = 1836;
inline constexpr std::uint32_t caption_count = 0x660; // s32: 0-7
} // namespace scene_record

} // namespace korvalis::game::sequences
