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

// The scene record of the running sequence (one record; "frame" is a
// sequence frame, "time" 24.8 fixed point, 256 units a frame).
namespace scene_record {
inline constexpr std::uint32_t base = 0x800B14B0u;
inline constexpr std::uint32_t size = 1836;
inline constexpr std::uint32_t rate = 0x004;            // s32: time units per unit of the frame time
inline constexpr std::uint32_t skip_mode = 0x008;       // s32: see skip_* below
inline constexpr std::uint32_t backdrop_id_1 = 0x00C;   // s32
inline constexpr std::uint32_t backdrop_id_2 = 0x010;   // s32
inline constexpr std::uint32_t music_track = 0x014;     // s32: -1 = no music
inline constexpr std::uint32_t music_loop = 0x018;      // s32
inline constexpr std::uint32_t camera_distance = 0x01C; // s32
inline constexpr std::uint32_t loop_start = 0x020;      // s32: frame
inline constexpr std::uint32_t loop_count = 0x024;      // s32: passes; 999 = for ever
inline constexpr std::uint32_t time = 0x028;            // s32: 24.8
inline constexpr std::uint32_t loop_end = 0x02C;        // s32: frame
inline constexpr std::uint32_t end_section_end = 0x030; // s32: frame
inline constexpr std::uint32_t camera_track_count = 0x034;
inline constexpr std::uint32_t chosen_camera_track = 0x038;
inline constexpr std::uint32_t camera_tracks = 0x03C; // 5 x {s32 resource id (-1 none), s32 cache slot}
inline constexpr std::uint32_t actor_count = 0x064;
inline constexpr std::uint32_t timer_result = 0x068; // s32: 0 running, 1 passes played, 2 finished
inline constexpr std::uint32_t ending = 0x06C;       // s32: a skip started the ending fade
inline constexpr std::uint32_t actors = 0x070;       // 10 x scene_actor
inline constexpr std::uint32_t colour_anim_count = 0x480;
inline constexpr std::uint32_t colour_groups = 0x484; // 3 x s32
inline constexpr std::uint32_t colour_flags = 0x490;  // 3 x s32
inline constexpr std::uint32_t sound_count = 0x49C;
inline constexpr std::uint32_t fade_count = 0x4A0;
inline constexpr std::uint32_t sounds = 0x4A4;        // 30 x {s32 cue, s32 frame, s32 played}
inline constexpr std::uint32_t fades = 0x60C;         // 3 x scene_fade
inline constexpr std::uint32_t callbacks = 0x648;     // 3 x {u32 routine, s32 frame}
inline constexpr std::uint32_t caption_count = 0x660; // s32: 0-7
inline constexpr std::uint32_t callback_count = 0x664;
inline constexpr std::uint32_t captions = 0x668; // 7 x scene_caption
inline constexpr std::uint32_t max_camera_tracks = 5;
inline constexpr std::uint32_t max_actors = 10;
inline constexpr std::uint32_t max_colour_anims = 3;
inline constexpr std::uint32_t max_sounds = 30;
inline constexpr std::uint32_t max_fades = 3;
inline constexpr std::uint32_t max_callbacks = 3;
inline constexpr std::uint32_t max_captions = 7;
inline constexpr std::uint32_t camera_track_size = 8;
inline constexpr std::uint32_t sound_size = 12;
inline constexpr std::uint32_t callback_size = 8;
} // namespace scene_record
inline constexpr std::int32_t skip_ignored = -1;
inline constexpr std::int32_t skip_fades_out = 0;
inline constexpr std::int32_t skip_jumps = 1;
inline constexpr std::int32_t skip_jumped = 2;
inline constexpr std::int32_t loop_for_ever = 999;

namespace scene_actor {
inline constexpr std::uint32_t size = 104;
inline constexpr std::uint32_t definition = 0x00; // s16: class-9 definition record index
inline constexpr std::uint32_t animation = 0x02;  // u16: animation number << 1 | start position given
inline constexpr std::uint32_t position = 0x04;   // f32 x 3
inline constexpr std::uint32_t object = 0x10;     // u32: 0 = none
inline constexpr std::uint32_t event_count = 0x14;
inline constexpr std::uint32_t event_frames = 0x18; // s32 x 10
inline constexpr std::uint32_t event_values = 0x40; // s32 x 10
inline constexpr std::uint32_t max_events = 10;
constexpr std::uint32_t at(std::uint32_t n) {
    return scene_record::base + scene_record::actors + size * n;
}
} // namespace scene_actor

namespace scene_fade {
inline constexpr std::uint32_t size = 20;
inline constexpr std::uint32_t colour = 0x00; // bytes red, green, blue
inline constexpr std::uint32_t frame = 0x04;
inline constexpr std::uint32_t level = 0x08; // +-102400 = full
inline constexpr std::uint32_t done = 0x0C;
inline constexpr std::uint32_t speed = 0x10;
} // namespace scene_fade
inline constexpr std::int32_t fade_full = 102400;

namespace scene_caption {
inline constexpr std::uint32_t size = 28;
inline constexpr std::uint32_t text_id = 0x00;
inline constexpr std::uint32_t text_object = 0x04;
inline constexpr std::uint32_t slot = 0x08;
inline constexpr std::uint32_t track_id = 0x0C;
inline constexpr std::uint32_t text_value = 0x10;
inline constexpr std::uint32_t param_a = 0x14;
inline constexpr std::uint32_t param_b = 0x18;
constexpr std::uint32_t at(std::uint32_t n) {
    return scene_record::base + scene_record::captions + size * n;
}
} // namespace scene_caption
inline constexpr std::int32_t captions_of_credits = 5; // a sequence of exactly 5 captions is a credits page

// Game data and words the sequences use.
inline constexpr std::uint32_t caption_scale = 0x8008F828u;       // f32
inline constexpr std::uint32_t caption_param_scale = 0x8008F830u; // f64
inline constexpr std::uint32_t too_many_actors_message = 0x8008F840u;
inline constexpr std::uint32_t too_many_events_message = 0x8008F858u; // %d: the actor
inline constexpr std::uint32_t too_many_colour_anims_message = 0x8008F878u;
inline constexpr std::uint32_t too_many_captions_message = 0x8008F898u;
inline constexpr std::uint32_t too_many_callbacks_message = 0x8008F8F8u;
inline constexpr std::uint32_t run_marker_name = 0x8008F914u;
inline constexpr std::uint32_t run_marker_extra_name = 0x8008F920u;
inline constexpr std::uint32_t skip_fade_colour = 0x80075990u;  // colour word of the ending fade
inline constexpr std::uint32_t caption_look_word = 0x800B6FECu; // s32: the captions' look, set by the state machine
// The backdrop's colour block (reset by a sequence that sets the colour mode).
inline constexpr std::uint32_t backdrop_colour_a = 0x800ACE18u;
inline constexpr std::uint32_t backdrop_colour_b = 0x800ACE1Cu;
inline constexpr std::uint32_t backdrop_colour_c = 0x800ACE24u;
inline constexpr std::uint32_t backdrop_colour_d = 0x800ACE2Cu;
inline constexpr std::uint32_t backdrop_colour_e = 0x800ACE34u;
inline constexpr std::uint32_t backdrop_colour_f = 0x800ACE40u;
inline constexpr std::int32_t view_distance_after = 2400;    // camera distance a stopped sequence leaves
inline constexpr std::uint32_t definition_index_limit = 244; // class-9 records an actor may name

} // namespace korvalis::game::sequences
