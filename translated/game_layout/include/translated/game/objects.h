#pragma once
// Game objects: the object pool and its live list, the object record, the
// fields of object definitions and animation records the object passes read,
// the collision table, the arena walls and the behaviour pass's words.

#include <cstdint>

namespace korvalis::game::objects {

// ---- The object pool ------------------------------------------------------------

inline constexpr std::uint32_t object_pool = 0x800A4628u; // 200 records
inline constexpr std::uint32_t object_pool_slots = 200;
inline constexpr std::uint32_t object_list_head = 0x800AA708u;      // u32: newest live object, 0 = none
inline constexpr std::uint32_t object_count = 0x800A4620u;          // s32: live objects, 0..200
inline constexpr std::uint32_t class5_index_counters = 0x800ACD90u; // 11 s32: live class-5 objects per definition index
inline constexpr std::uint32_t class5_index_count = 11;

namespace object_record {
inline constexpr std::uint32_t draw_routine = 0x00;    // u32
inline constexpr std::uint32_t instance_size = 0x04;   // s16: the definition's size, given to the render instance
inline constexpr std::uint32_t radius = 0x06;          // s16: collision and wall radius in world units
inline constexpr std::uint32_t heading = 0x08;         // s16: 12-bit angle
inline constexpr std::uint32_t prev_heading = 0x0A;    // s16: heading before the current timed turn
inline constexpr std::uint32_t instance = 0x0C;        // s16: render-instance number
inline constexpr std::uint32_t callback_frame = 0x0E;  // s16: 999 = at the end of the animation
inline constexpr std::uint32_t health = 0x10;          // s16
inline constexpr std::uint32_t flags = 0x14;           // u32: see flag_* below
inline constexpr std::uint32_t anim_phase = 0x18;      // s32: frame x 256 + fraction
inline constexpr std::uint32_t object_class = 0x1C;    // u8: see class_* below
inline constexpr std::uint32_t animation = 0x1F;       // u8
inline constexpr std::uint32_t transition_mode = 0x20; // u8: look of the animation-9 transition
inline constexpr std::uint32_t remove = 0x21;          // u8: see remove_* below
inline constexpr std::uint32_t repeat_count = 0x22;    // u8
inline constexpr std::uint32_t definition = 0x24;      // u32: its object definition
inline constexpr std::uint32_t bounds_exempt = 0x28;   // u32: non-zero = no arena-wall pass
inline constexpr std::uint32_t speed = 0x2C;           // s32
inline constexpr std::uint32_t prev_speed = 0x30;      // s32
inline constexpr std::uint32_t cruise_speed = 0x34;    // s32: -1 at creation
inline constexpr std::uint32_t turn_left = 0x38;       // s32
inline constexpr std::uint32_t parent = 0x3C;          // u32: a player object holds its player record
inline constexpr std::uint32_t frame_callback = 0x44;  // u32: routine run at callback_frame
inline constexpr std::uint32_t stamp = 0x48;           // s32: game clock at creation
inline constexpr std::uint32_t private_4c = 0x4C;      // s32: words of the object's own routines
inline constexpr std::uint32_t private_50 = 0x50;
inline constexpr std::uint32_t private_54 = 0x54; // s32: burrow start, spawn time of types 33 and 34, a blast's chain count
inline constexpr std::uint32_t behaviour = 0x5C;       // u32: behaviour routine
inline constexpr std::uint32_t pos_x = 0x60;           // s32, then pos_y and pos_z
inline constexpr std::uint32_t pos_y = 0x64;
inline constexpr std::uint32_t pos_z = 0x68; // height
inline constexpr std::uint32_t vel_x = 0x6C; // s32, then vel_y and vel_z
inline constexpr std::uint32_t vel_y = 0x70;
inline constexpr std::uint32_t vel_z = 0x74;
inline constexpr std::uint32_t next = 0x78; // u32: next live object, 0 = last
inline constexpr std::uint32_t size = 124;
constexpr std::uint32_t at(std::uint32_t slot) {
    return object_pool + size * slot;
}
} // namespace object_record

// object_record::flags bits.
inline constexpr std::uint32_t flag_wall_slide = 0x2;            // set by the wall pass before a class-0 slide
inline constexpr std::uint32_t flag_animation_frozen = 0x20;     // no frame advance
inline constexpr std::uint32_t flag_frame_callback_armed = 0x40; // frame_callback runs once
inline constexpr std::uint32_t flag_no_wall_effect = 0x100;      // a class-4 wall hit leaves no effect
inline constexpr std::uint32_t flag_disappearing = 0x8000;       // the animation-9 transition is a disappearance
inline constexpr std::uint32_t flag_hold_motion = 0x10000;       // no motion for one frame
// Values of object_record::object_class.
inline constexpr std::uint8_t class_enemy = 0;
inline constexpr std::uint8_t class_prop = 1;
inline constexpr std::uint8_t class_player = 2;
inline constexpr std::uint8_t class_creature = 3;
inline constexpr std::uint8_t class_player_shot = 4;
inline constexpr std::uint8_t class_enemy_shot = 5;
inline constexpr std::uint8_t class_companion = 6;
inline constexpr std::uint8_t class_pickup = 7;
inline constexpr std::uint8_t class_boss = 8;
inline constexpr std::uint8_t class_effect = 9;
inline constexpr std::uint8_t class_free_slot = 11;
inline constexpr std::uint32_t class_count = 10;
// Values of object_record::animation.
inline constexpr std::uint8_t animation_out_of_play = 1; // takes an object out of collisions
inline constexpr std::uint8_t animation_respawn = 6;
inline constexpr std::uint8_t animation_transition = 9; // appearance or disappearance
inline constexpr std::int16_t callback_at_end = 999;
// Values of object_record::remove.
inline constexpr std::uint8_t remove_at_sweep = 1; // freed at the sweep, still colliding now
inline constexpr std::uint8_t remove_now = 2;      // freed at the sweep and out of this frame's collisions

// The fields of an object definition that the object passes read (the
// records and their pools: definitions.h).
namespace object_definition {
inline constexpr std::uint32_t definition_class = 0x00; // u8: selects the motion formula
inline constexpr std::uint32_t render_type = 0x01;      // u8: given to instance_create
inline constexpr std::uint32_t index = 0x02;            // u8: index in its pool
inline constexpr std::uint32_t score = 0x04;            // s16
inline constexpr std::uint32_t instantiate = 0x06;      // s16: 0 or more = instantiate before creating objects
inline constexpr std::uint32_t scale = 0x0C;            // s32: render scale = (scale << 12) / 40960.0
inline constexpr std::uint32_t instance_size = 0x12;    // s16
inline constexpr std::uint32_t health = 0x14;           // s16: initial health
inline constexpr std::uint32_t animations = 0x28;       // u32 per animation number: its animation_record
inline constexpr std::uint32_t radius_source = 0x50;    // s16: radius = 3000 x source / 96
inline constexpr std::uint32_t behaviour = 0x54;        // u32: behaviour routine of its objects
// The chasing types' speed tuning (class 0, types 0-4).
inline constexpr std::uint32_t walk_speed = 0x08;     // s32: base speed
inline constexpr std::uint32_t speed_step = 0x10;     // s16
inline constexpr std::uint32_t current_speed = 0x18;  // s16: the speed given at a re-aim
inline constexpr std::uint32_t reaim_interval = 0x1A; // s16: game clock units
inline constexpr std::uint32_t tuning_stamp = 0x60;   // s32: game clock of the last tuning step
// The same words as the other class-0 families read them.
inline constexpr std::uint32_t speed_spread = 0x10;  // s16: a new turn's speed lies within base +- spread
inline constexpr std::uint32_t turn_period = 0x1A;   // s16: mean time between random turns
inline constexpr std::uint32_t attack_period = 0x58; // s16: mean time between shots, broods or trail volleys
} // namespace object_definition
// Named definition word (s32): game clock units between two tuning steps of
// the chasing types.
inline constexpr std::uint32_t tuning_interval_word = 0x800B0090u;
// The chasing types the tuning applies to, and its modes.
inline constexpr std::uint32_t tuned_type_count = 5;
inline constexpr std::uint32_t tuning_mode_back_off = 0;
inline constexpr std::uint32_t tuning_mode_start = 1;
inline constexpr std::uint32_t tuning_mode_step = 2;

// An entry of an object definition's animation table.
namespace animation_record {
inline constexpr std::uint32_t animation_number = 0x00; // s16: given to the render instance
inline constexpr std::uint32_t cached_slot = 0x04;      // s16: cached-animation slot, -1 = none
inline constexpr std::uint32_t render_kind = 0x06;      // s16
inline constexpr std::uint32_t resource = 0x0A;         // s16: read by instance_set_animation
inline constexpr std::uint32_t rate = 0x0C;             // s16: anim_phase units per game time unit
inline constexpr std::uint32_t sound_cue = 0x0E;        // u8: 255 = none
inline constexpr std::uint32_t sound_frame = 0x0F;      // u8: 0 = when the animation is selected
inline constexpr std::uint32_t size = 16;
} // namespace animation_record
inline constexpr std::int16_t no_cached_animation = -1;
inline constexpr std::uint8_t no_sound_cue = 255;

// Render kinds the object passes set or test.
inline constexpr std::int32_t render_kind_flash = 105;      // temporary; the animation's own kind comes back
inline constexpr std::int32_t render_kind_transition = 107; // the look of transition mode 1
inline constexpr std::int32_t render_kind_melt = 110;       // melting into the floor

// Constants of the game image (floats): world to render units (render =
// world x 1400 / K), and the base motion factors of definition classes 2 and 4
// in the motion pass (K1) and the collision pass (K2).
inline constexpr std::uint32_t render_scale_divisor = 0x800939C0u;  // f32: K
inline constexpr std::uint32_t motion_base_factor = 0x800939BCu;    // f32: K1
inline constexpr std::uint32_t collision_base_factor = 0x80090138u; // f32: K2
// An object's render scale is (scale << 12) / render_scale_unit.
inline constexpr float render_scale_unit = 40960.0f;

// Report texts of the pool.
inline constexpr std::uint32_t pool_full_message = 0x8009390Cu;
inline constexpr std::uint32_t create_class_message = 0x80093938u;  // with the class's name word
inline constexpr std::uint32_t class_names = 0x800759ECu;           // u32 text address per class
inline constexpr std::uint32_t create_class0_message = 0x80093954u; // with the index in the class-0 pool
inline constexpr std::uint32_t create_class9_message = 0x8009395Cu; // with the index in the class-9 pool
inline constexpr std::uint32_t create_shot_message = 0x80093964u;   // with the index in the class-4/5 pool
inline constexpr std::uint32_t no_animation_message = 0x800938E0u;  // with the class and the part-slot report word

// Object updates of the motion pass this frame; the renderer's frame
// bookkeeping reads and clears it.
inline constexpr std::uint32_t object_update_count = 0x80123B1Cu; // u32

// ---- Collisions and walls ---------------------------------------------------------

// 10 x 10 routine addresses, row = class of one object, column = the other's;
// 0 = the classes do not interact.
inline constexpr std::uint32_t collision_table = 0x800974A0u;
constexpr std::uint32_t collision_entry(std::uint32_t a, std::uint32_t b) {
    return collision_table + 40 * a + 4 * b;
}
// The most contacts the collision pass records for one object in a frame.
inline constexpr std::uint32_t contact_capacity = 29;

// Non-zero: the arena's corners are cut by the edges |x| + |y| = 42000.
inline constexpr std::uint32_t arena_corner_cut = 0x800BA784u; // s32
inline constexpr std::int32_t arena_half_width = 30000;
inline constexpr std::int32_t arena_corner_edge = 42000;
inline constexpr std::uint32_t wall_class_message = 0x8008FDE0u; // a class above 9 in the list

// ---- The behaviour pass -------------------------------------------------------------

// Attachment pairs {u32 follower, u32 leader}, follower 0 = free; emptied at
// every behaviour pass.
inline constexpr std::uint32_t attachment_pairs = 0x800A4580u;
inline constexpr std::uint32_t attachment_pair_count = 20;
namespace attachment_pair {
inline constexpr std::uint32_t follower = 0x00;
inline constexpr std::uint32_t leader = 0x04;
inline constexpr std::uint32_t size = 8;
constexpr std::uint32_t at(std::uint32_t n) {
    return attachment_pairs + size * n;
}
} // namespace attachment_pair
inline constexpr std::uint32_t behaviour_call_count = 0x800BB130u;          // s32: advanced by behaviours during the pass
inline constexpr std::uint32_t previous_behaviour_call_count = 0x800BB134u; // s32: its value at the end of the last pass
// Class-0 objects stand still for this long after the freeze stamp
// (flow::game_record::freeze_stamp).
inline constexpr std::uint32_t class0_freeze_time = 1300;
// An animation-9 transition lasts this long.
inline constexpr std::int32_t transition_time = 300;

// Boss groups: blocks of 1004 bytes; the block index word selects one.
inline constexpr std::uint32_t boss_groups = 0x8009EA18u;
namespace boss_group {
inline constexpr std::uint32_t entry_count = 0x000; // s32
inline constexpr std::uint32_t thresholds = 0x3C4;  // ten s32
inline constexpr std::uint32_t threshold_count = 10;
inline constexpr std::uint32_t size = 1004;
constexpr std::uint32_t at(std::uint32_t b) {
    return boss_groups + size * b;
}
} // namespace boss_group
inline constexpr std::uint32_t boss_group_index_word = 0x8009EE04u; // s32: -1 = none

// The boss's timed spawns: 28-byte records from the first one on; the level
// preparation walks them for the definitions a boss level needs.
inline constexpr std::uint32_t boss_timed_spawns = 0x80073590u;
namespace boss_timed_spawn {
inline constexpr std::uint32_t state = 0x00;        // s32: 0 armed, 1 done, -1 ends the table
inline constexpr std::uint32_t stage = 0x04;        // s32: fires below this stage, or in it at a point of an animation
inline constexpr std::uint32_t class9_index = 0x08; // s32: class-9 definition index, -1 = none
inline constexpr std::uint32_t animation = 0x0C;    // s32: the boss's animation of the same-stage trigger
inline constexpr std::uint32_t frame = 0x10;        // s32: its frame (the phase must pass frame x 256)
inline constexpr std::uint32_t class0_type = 0x14;  // s32: class-0 type of an inserted group, -1 = none
inline constexpr std::uint32_t count = 0x18;        // s32: enemies of that group
inline constexpr std::int32_t state_armed = 0;
inline constexpr std::int32_t state_done = 1;
inline constexpr std::int32_t state_end = -1;
inline constexpr std::uint32_t size = 28;
constexpr std::uint32_t at(std::uint32_t n) {
    return boss_timed_spawns + size * n;
}
} // namespace boss_timed_spawn

// Bonuses granted in the current level (the level start clears it); the
// control actions grant at most five per level.
inline constexpr std::uint32_t level_bonus_counter = 0x800BAE8Cu; // s32
inline constexpr std::int32_t level_bonus_limit = 5;
// s32 of the game's data: the companion's health boost, in units of 256.
inline constexpr std::uint32_t companion_health_boost_word = 0x8009D118u;

// ---- Behaviours, animation-end callbacks and spawning -----------------------------

// Per-type live counts of the game record (s16 each): class 0 by type (36),
// class 3 by type (8) and class 1 by type (16).
inline constexpr std::uint32_t class0_live_counts = 0x800AD1F0u;
inline constexpr std::uint32_t class3_live_counts = 0x800AD238u;
inline constexpr std::uint32_t class1_live_counts = 0x800AD25Eu;
constexpr std::uint32_t class0_live_count(std::uint32_t type) {
    return class0_live_counts + 2 * type;
}
constexpr std::uint32_t class3_live_count(std::uint32_t type) {
    return class3_live_counts + 2 * type;
}
constexpr std::uint32_t class1_live_count(std::uint32_t type) {
    return class1_live_counts + 2 * type;
}
constexpr std::uint32_t class5_index_counter(std::uint32_t index) {
    return class5_index_counters + 4 * index;
}

// Named definition words (s32) the callbacks read: the limit of live class-5
// children per definition index a brood may reach, the limit of live homing
// trails, and the lay delays of the two nesting families.
inline constexpr std::uint32_t brood_child_limit_word = 0x800AC978u;
inline constexpr std::uint32_t trail_limit_word = 0x800AC97Cu;
inline constexpr std::uint32_t nester_lay_delay_word = 0x800B00A0u;
inline constexpr std::uint32_t hover_nester_lay_delay_word = 0x800B1BDCu;
// s32 of the game's data: the render kind of a vanishing object.
inline constexpr std::uint32_t vanish_render_kind_word = 0x8007596Cu;

// Class-3 creatures: the wanderers' turn time and the longest a melt may
// take (named definition words, s32), and the report of an animation the
// wanderers do not know (game data).
inline constexpr std::uint32_t creature_turn_time_word = 0x800ACE20u;
inline constexpr std::uint32_t creature_melt_time_word = 0x800ACE28u;
inline constexpr std::uint32_t creature_animation_message = 0x8009396Cu;

// Callbacks and spawns that create creatures do so only while the render
// instances in use plus one stay below this.
inline constexpr std::int32_t spawn_instance_limit = 50;
// The partner argument of the spawn by type that never takes a parent.
inline constexpr std::uint32_t spawn_without_parent = 0xBEE0;
// object_record::flags bit: a timed turn is asked for (the same bit the wall
// pass sets before a slide).
inline constexpr std::uint32_t flag_turn_request = flag_wall_slide;

// ---- Ribbon and ring effects ---------------------------------------------------

// f32 of the game's data: K of the effects' render coordinates, which are
// trunc(world x 1400 / K) x 12 with height as the second axis.
inline constexpr std::uint32_t effect_scale_divisor = 0x80095B30u;
// The camera's reference point in render coordinates x 12 (three s32), which
// the effects subtract before the view rotation.
inline constexpr std::uint32_t camera_reference_point = 0x800C8BF4u;

// The chasers' segment histories: 20 rings of 16 entries of 16 bytes
// {s32 x, s32 height, s32 depth, s32 heading}, their in-use bytes, and the
// body colours (red, green, blue bytes) by definition index - 4.
namespace segment_history {
inline constexpr std::uint32_t buffers = 0x8013FE00u;
inline constexpr std::uint32_t buffer_size = 256;
inline constexpr std::uint32_t buffer_count = 20;
inline constexpr std::uint32_t entry_size = 16;
inline constexpr std::uint32_t in_use_bytes = 0x8008D4ACu;
inline constexpr std::uint32_t colour_table = 0x8008D4C0u;
// object_record words: entries written, and the buffer the chaser owns as
// its number + 1 (0: none, which a freshly created record holds).
inline constexpr std::uint32_t entry_count = object_record::private_4c;
inline constexpr std::uint32_t owned_buffer = object_record::private_50;
} // namespace segment_history

// ---- Class-0 enemy families and class-9 props --------------------------------------

// Named definition words (s32) of the class-0 families: turn times, the
// burrowers' turn factor and burrowing, the nesting families' odds and limits.
inline constexpr std::uint32_t prowler_turn_time_word = 0x800B009Cu;
inline constexpr std::uint32_t burrower_turn_factor_word = 0x800B0094u;
inline constexpr std::uint32_t stalk16_turn_time_word = 0x800B0098u;
inline constexpr std::uint32_t nester_free_turn_odds_word = 0x800B00A8u;
inline constexpr std::uint32_t nester_turn_time_word = 0x800B00ACu;
inline constexpr std::uint32_t spinner_turn_time_word = 0x800B00B4u;
inline constexpr std::uint32_t brooder_turn_time_word = 0x800B14ACu;
inline constexpr std::uint32_t trail_hunter_turn_time_word = 0x800B1BE4u;
inline constexpr std::uint32_t hover_nester_turn_time_word = 0x800B6FC8u;
inline constexpr std::uint32_t hover_nester_companion_limit_word = 0x800B6FD8u;
inline constexpr std::uint32_t burrow_period_word = 0x800B6FE8u;        // mean time between burrowing tests that fire
inline constexpr std::uint32_t burrow_time_word = 0x800B6FF0u;          // time spent underground
inline constexpr std::uint32_t burrow_speed_percent_word = 0x800B6FF4u; // underground speed, % of the current speed
// Class-9 props (named definition words, s32): the fade time, the spin and
// the smoke's growth periods.
inline constexpr std::uint32_t prop_fade_time_word = 0x800AC990u;
inline constexpr std::uint32_t prop_spin_period_word = 0x800B6FDCu;
inline constexpr std::uint32_t smoke_growth_period_word = 0x800B6FE4u;
// Report formats of the game's data: a prowler in an animation it has no
// case for (fatal), and the trace of trail hunters of index 26.
inline constexpr std::uint32_t prowler_animation_message = 0x80093988u;
inline constexpr std::uint32_t trail_hunter_trace_format = 0x800939A4u;

// Homing trails: 24 rings of 16 points of 12 bytes {s32 x, s32 height,
// s32 depth} and their in-use bytes.
namespace trail_buffer {
inline constexpr std::uint32_t buffers = 0x8013EC00u;
inline constexpr std::uint32_t buffer_size = 192;
inline constexpr std::uint32_t buffer_count = 24;
inline constexpr std::uint32_t point_size = 12;
inline constexpr std::uint32_t in_use_bytes = 0x8008D494u;
// object_record words of a trail: updates of life left, points written, the
// steering toggle and its buffer's address.
inline constexpr std::uint32_t life_left = object_record::stamp;
inline constexpr std::uint32_t point_count = object_record::private_4c;
inline constexpr std::uint32_t steer_toggle = object_record::private_50;
inline constexpr std::uint32_t buffer = object_record::private_54;
} // namespace trail_buffer

// ---- The boss fight ----------------------------------------------------------------

// The data's layout holds one boss group: group 1 would begin at the
// current-group word and read the fire counter as its stage table.
inline constexpr std::uint32_t boss_group_count = 1;
// Stage tables: a u32 per group naming its table of five 204-byte stage
// entries (stage 0..4); group 0's table stands at boss_stage_table_0, whose
// stage-end and intro invulnerability bytes the game reads from there.
inline constexpr std::uint32_t boss_stage_tables = 0x8007356Cu;
inline constexpr std::uint32_t boss_stage_table_0 = 0x80073170u;
namespace boss_stage_entry {
inline constexpr std::uint32_t size = 204;
inline constexpr std::uint32_t intro = 0; // action record numbers
inline constexpr std::uint32_t resume = 1;
inline constexpr std::uint32_t stage_end = 2;
inline constexpr std::uint32_t modes = 3;      // movement modes 0..5: records 3..8
inline constexpr std::uint32_t attacks = 9;    // up to five, ended by animation -1
inline constexpr std::uint32_t triggered = 14; // health-triggered, up to three
inline constexpr std::uint32_t attack_count = 5;
inline constexpr std::uint32_t triggered_count = 3;
inline constexpr std::uint32_t mode_count = 6;
constexpr std::uint32_t record(std::uint32_t table, std::uint32_t stage, std::uint32_t n) {
    return table + size * stage + 12 * n;
}
} // namespace boss_stage_entry
namespace boss_action {
inline constexpr std::uint32_t animation = 0x00;    // s32: -1 = absent or end of list
inline constexpr std::uint32_t parameter = 0x04;    // s32: speed, turn rate, condition | weight, percentage
inline constexpr std::uint32_t kind = 0x08;         // u8: attack kind, or the used byte of a triggered record
inline constexpr std::uint32_t invulnerable = 0x09; // u8: copied into the game record as the action starts
inline constexpr std::int32_t none = -1;
inline constexpr std::int32_t no_animation = static_cast<std::int32_t>(0xDEADBEEFu); // an attack without animation
} // namespace boss_action
// Fire, idle-effect and explosion words (zero-initialised).
inline constexpr std::uint32_t boss_last_stream_time = 0x80097340u; // s32: game clock of the last stream shot
inline constexpr std::uint32_t boss_last_volley_time = 0x80097344u; // s32: game clock of the last ring volley
inline constexpr std::uint32_t boss_stream_left = 0x80097348u;      // s32: stream shots still to fire
inline constexpr std::uint32_t boss_volleys_left = 0x8009734Cu;     // s32: ring volleys still to fire
inline constexpr std::uint32_t boss_announced_stage = 0x80097350u;  // s32: stage whose end was announced
inline constexpr std::uint32_t boss_idle_effect_time = 0x80097354u; // s32: game clock of the last idle effect
inline constexpr std::uint32_t boss_start_time = 0x80097358u;       // s32: written at every start, read by nothing
// Words of the game's data.
inline constexpr std::uint32_t boss_fire_counter = 0x80073570u;     // s32: counts fire actions
inline constexpr std::uint32_t boss_explosion_angles = 0x80073574u; // s32 per stage: angle added to the heading
inline constexpr std::uint32_t boss_explosions_left = 0x80073588u;  // s32: of the running chain
inline constexpr std::uint32_t boss_last_timed_spawn = 0x8007358Cu; // s32: game clock of the last timed spawn
// Report formats of the game's data: no object for the fight's start or a
// new stage.
inline constexpr std::uint32_t boss_start_failed_format = 0x8008FB8Cu;
inline constexpr std::uint32_t boss_stage_failed_format = 0x8008FB70u;
// Class-9 definition indexes: the explosion, the scattered debris and the
// four effects instanced before a level.
inline constexpr std::uint32_t boss_explosion_index = 137;
inline constexpr std::uint32_t scatter_debris_index = 187;
inline constexpr std::uint32_t fixed_effect_indexes[] = {187, 188, 190, 189}; // in the order they are instanced
// Class-4/5 shot types of the boss: ring, fan and stream.
inline constexpr std::uint32_t boss_ring_shot = 4;
inline constexpr std::uint32_t boss_fan_shot = 6;
inline constexpr std::uint32_t boss_stream_shot = 9;

// Pick-ups: the tint mode of kinds 11 and above (a byte per kind).
inline constexpr std::uint32_t pickup_tint_modes = 0x80075F25u;
inline constexpr std::uint32_t pickup_draw_level = object_record::private_4c; // s32: 0..255

// Enemy shots (class 5): named definition word (s32) dividing the
// re-aiming shots' lifetime into re-aims.
inline constexpr std::uint32_t shot_reaim_divisor_word = 0x800AC974u;
inline constexpr std::uint32_t shot_last_trail = object_record::private_50; // s32: game clock of the last trail effect
inline constexpr std::uint32_t shot_reaims = 0x23;                          // u8: re-aims done

} // namespace korvalis::game::objects
