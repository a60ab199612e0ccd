// Level start: begins a wave (its wave file, round file and definitions) or
// resumes the one in the wave record, then resets the arena, camera, players
// and per-class counters, stamps the wave's start time, starts the opening
// sequence and music and puts the game in play. Beside it the wave-section
// look-up and the arena's capacity check.
#include "../../base/file_helpers.h"

#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include "talvex/translated.h"

#include <algorithm>
#include <array>
#include <string>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::waves;
using namespace korvalis::game::objects;
namespace by_address = korvalis::by_address;
namespace game_record = korvalis::game::flow::game_record;
namespace state_words = korvalis::game::flow::game_state_words;

namespace {

// Game record fields the level start clears or stamps.
constexpr std::uint32_t token_bonus = 0x4C;
// The first three of these words and token_bonus are zeroed at each level start, field_58 gets the
// constant field_58_start, and field_60 and round_time_base receive the current game time.
constexpr std::uint32_t field_50 = 0x50;
constexpr std::uint32_t next_timed_entry = 0x54;
constexpr std::uint32_t field_58 = 0x58;
constexpr std::uint32_t field_5c = 0x5C;
constexpr std::uint32_t field_60 = 0x60;
constexpr std::uint32_t round_time_base = 0x6C;
constexpr std::int32_t field_58_start = 25;

constexpr std::int32_t state_attract = 6;
constexpr std::int32_t prepare_mode = 2;
// Third argument of player_spawn for the first entry of turn_players in simultaneous play; the
// other spawns in this routine pass 0.
constexpr std::uint32_t second_player_spawn = 3000;
// Copied a word at a time, so the size has to stay a multiple of 4.
constexpr std::uint32_t input_record_size = 40;
// Includes the terminating zero, so a built file name has at most 127 characters. The word for the
// file's size sits directly after the buffer in the same stack frame.
constexpr std::uint32_t name_buffer_size = 128;
constexpr std::uint32_t scene_first_record = 0x80;  // u32 of the scene record
constexpr std::uint32_t scene_second_record = 0xE8; // u32 of the scene record
constexpr std::uint32_t scene_instance = 0x0C;      // s16 of those records
constexpr std::uint32_t pass_prefix_length = 4;
constexpr std::uint32_t capacity_limit = 100;

std::uint32_t game_field(std::uint32_t offset) {
    return game_record::field(offset);
}
// Goes through two steps: the game record word at `offset` holds a player index, and that index
// gives the address of the player's record.
std::uint32_t player_at(std::uint8_t* rdram, std::uint32_t offset) {
    return players::player_record::at(load_u32(rdram, game_field(offset)));
}
// Works byte by byte, so neither the address nor the length needs to be a multiple of 4.
void clear(std::uint8_t* rdram, std::uint32_t address, std::uint32_t bytes) {
    for (std::uint32_t i = 0; i < bytes; ++i) {
        store_u8(rdram, address + i, 0);
    }
}
// Reads the word as signed because round_index uses -1 as a special value.
std::int32_t wave_word(std::uint8_t* rdram, std::uint32_t offset) {
    return load_s32(rdram, wave_record::field(offset));
}

// The wave file of the wave in game record +0x28: the wave definition's name
// up to its first full stop, then the game's extension; its first 3348 bytes
// become the wave record.
void load_wave_file(std::uint8_t* rdram, cpu_context* ctx) {
    // The frame holds the 128-byte name and, after it, the 4-byte word whose address goes to
    // load_named_file.
    GuestStackFrame frame(rdram, ctx, name_buffer_size + 4);
    const std::uint32_t name = frame.data();
    const std::uint32_t size_word = name + name_buffer_size;
    const std::uint32_t index = load_u32(rdram, game_field(game_record::wave_index));
    // The game record holds a position in the definition list, not an id. The list's 4-byte entry
    // gives the id, and the look-up turns that into the definition's address, with 0 stopping the
    // game.
    const std::uint32_t id = load_u32(rdram, definitions::definition_list + 4 * index);
    const std::uint32_t definition = call(rdram, ctx, by_address::definition_lookup, id).v0_u32();
    if (definition == 0) {
        korvalis::files::stop_with_message(rdram, ctx, korvalis::files::message("level_start: wave %u names no definition", index));
    }
    // The definition's name is read from the very start of the definition, so its address doubles
    // as the string's address.
    const std::string stem = korvalis::files::guest_string(rdram, definition, name_buffer_size);
    const std::string extension = korvalis::files::guest_string(rdram, wave_file_extension, name_buffer_size);
    // A name such as "abc.def" keeps "abc" before the extension is added. Without a full stop,
    // find returns npos and substr keeps the whole name.
    std::string file = stem.substr(0, stem.find('.')) + extension;
    // Cutting to 127 characters leaves room for the zero written after the last character; a
    // longer name would push that zero into the size word.
    file.resize(std::min<std::size_t>(file.size(), name_buffer_size - 1));
    for (std::uint32_t i = 0; i < file.size(); ++i) {
        store_u8(rdram, name + i, static_cast<std::uint8_t>(file[i]));
    }
    store_u8(rdram, name + static_cast<std::uint32_t>(file.size()), 0);
    const std::uint32_t block = call(rdram, ctx, by_address::load_named_file, name, size_word).v0_u32();
    if (block == 0) {
        korvalis::files::stop_with_message(rdram, ctx, korvalis::files::message("level_start: no room to load %s", file.c_str()));
    }
    // Replaces the whole wave record, group count included, so anything put there before this call
    // is lost. Values such as round_index must be read after it.
    for (std::uint32_t off = 0; off < wave_record::size; off += 4) {
        store_u32(rdram, wave_record::field(off), load_u32(rdram, block + off));
    }
    // The block is no longer needed once its words are in the wave record, so it is released only
    // after the copy.
    call(rdram, ctx, by_address::release_file, block);
}

// Builds the name from the round index now in the wave record, so it must follow load_wave_file.
// Unlike the wave file's block, this one is not copied or released: current_round_record_word
// keeps pointing at it. The caller skips the call when the index is -1.
void load_round_file(std::uint8_t* rdram, cpu_context* ctx) {
    GuestStackFrame frame(rdram, ctx, name_buffer_size + 4);
    const std::uint32_t name = frame.data();
    call(rdram, ctx, by_address::format_text, name, round_file_format,
        static_cast<std::uint32_t>(wave_word(rdram, wave_record::round_index)));
    const std::uint32_t block = call(rdram, ctx, by_address::load_named_file, name, name + name_buffer_size).v0_u32();
    store_u32(rdram, current_round_record_word, block);
}

// The opening sequence of a level in play; whether one was started.
bool start_opening(std::uint8_t* rdram, cpu_context* ctx) {
    // Looked up before the branches because the result also decides the pass flag below, even when
    // the default sequence is the one that plays.
    const std::uint32_t sequence = call(rdram, ctx, by_address::definition_lookup, wave_word(rdram, wave_record::start_sequence)).v0_u32();
    bool started = false;
    // sequence_start takes five arguments, one more than the four argument registers hold, so the
    // frame keeps room for one on the stack.
    GuestStackFrame frame(rdram, ctx, 0, 1);
    // A round index of -1 takes the default sequence whether or not the wave names one of its own.
    // Otherwise the wave's own sequence starts, provided its definition was found.
    if (wave_word(rdram, wave_record::round_index) == -1) {
        frame.call(
            by_address::sequence_start, default_sequence_name, 0u, static_cast<std::uint32_t>(-100), 100u, static_cast<std::uint32_t>(-70));
        // The word is the sequence's second actor's object: 0 when it has none.
        if (const std::uint32_t tunnel = load_u32(rdram, load_u32(rdram, flow::scene_record_pointer) + scene_second_record); tunnel != 0) {
            // Replaces the object's first word with the address of the tunnel drawing routine. The
            // test for 0 keeps this from writing to address 0 when there is no such object.
            store_u32(rdram, tunnel, korvalis::address_of::draw_sequence_tunnel);
        }
        started = true;
    } else if (sequence != 0) {
        frame.call(by_address::sequence_start, sequence, 0u, static_cast<std::uint32_t>(-100), 100u, static_cast<std::uint32_t>(-70));
        started = true;
    }
    // This part runs even if no sequence was started, so each of the two record words is checked
    // for 0 before its instance number is read.
    const std::uint32_t current_scene = load_u32(rdram, flow::scene_record_pointer);
    if (const std::uint32_t r = load_u32(rdram, current_scene + scene_first_record); r != 0) {
        call(rdram, ctx, by_address::instance_stub_d, static_cast<std::uint32_t>(load_s16(rdram, r + scene_instance)), 9u);
    }
    if (const std::uint32_t r = load_u32(rdram, current_scene + scene_second_record); r != 0) {
        call(rdram, ctx, by_address::instance_stub_d, static_cast<std::uint32_t>(load_s16(rdram, r + scene_instance)), 0u);
    }
    bool pass = false;
    if (sequence != 0) {
        // Only the first four characters count, so names that differ later give the same answer.
        // With no definition the comparison is skipped and the flag is false.
        pass = korvalis::files::guest_string(rdram, sequence, pass_prefix_length) ==
            korvalis::files::guest_string(rdram, pass_flag_prefix, pass_prefix_length);
    }
    // Called for both outcomes, so a flag set by an earlier level does not carry over.
    call(rdram, ctx, by_address::set_scene_pass_flag, pass ? 1u : 0u);
    return started;
}

} // namespace

// level_reset_nop(): nothing.
TALVEX_ROUTINE(level_reset_nop) {
    // The casts only mark the parameters as used; level_start still calls the routine as one of
    // its steps.
    static_cast<void>(rdram);
    static_cast<void>(ctx);
}

// wave_section_lookup(n): 1 when the wave index lies before the last
// section (that section's definition is handed to wave_stub), else 0.
TALVEX_ROUTINE(wave_section_lookup) {
    const std::int32_t n = static_cast<std::int32_t>(a0(ctx));
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t sections = load_s32(rdram, definitions::group_count_word);
    // A section's end is known only from the start of the next one, so with fewer than two there
    // is nothing to compare and the answer is 0.
    if (sections < 2) {
        ret_u32(ctx, 0);
        return;
    }
    // Looks for the first section that starts after n; the one before it then contains n, which
    // relies on positions rising through the table. With starts 0, 5 and 9, n = 6 passes 5, stops
    // at 9 and hands over the section starting at 5, while n = 9 finds none and returns 0.
    for (std::int32_t k = 1; k < sections && k < static_cast<std::int32_t>(definitions::group_capacity); ++k) {
        const std::uint32_t s = definitions::group::at(static_cast<std::uint32_t>(k));
        if (load_s32(rdram, s + definitions::group::position) > n) {
            const std::uint32_t before = definitions::group::at(static_cast<std::uint32_t>(k - 1));
            const std::uint32_t record =
                call(rdram, ctx, by_address::definition_lookup, load_u32(rdram, before + definitions::group::id)).v0_u32();
            call(rdram, ctx, wave_stub, record, 0u);
            ret_u32(ctx, 1);
            return;
        }
    }
    ret_u32(ctx, 0);
}

// capacity_note_type(p, q, definition): when the word at q is set, the
// definition's render type goes to the word p points at.
TALVEX_ROUTINE(capacity_note_type) {
    const std::uint32_t p = a0(ctx);
    const std::uint32_t q = a1(ctx);
    const std::uint32_t definition = a2(ctx);
    // The destination is reached through one more level: p is the address of a word that holds the
    // destination's address. The render type is one byte, but a full word is written.
    if (load_u32(rdram, q) != 0) {
        store_u32(rdram, load_u32(rdram, p), load_u8(rdram, definition + object_definition::render_type));
    }
}

// arena_reset(buffer, limit): the wave's capacity check. Demand per class
// and type from the active and waiting groups, against half the frame
// count of each type's first animation; a type that may not fit is noted in
// the buffer's word. Nothing reads the note.
TALVEX_ROUTINE(arena_reset) {
    const std::uint32_t note = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 8);
    // One column for each type number from 0 to 35, starting at zero. The type test in the loop
    // below keeps group entries inside the array.
    std::array<std::array<std::int32_t, 36>, objects::class_count> demand {};
    const std::int32_t groups = load_s32(rdram, wave_record::field(wave_record::group_count));
    // Bounded by the table's capacity as well as the stored count, so a larger count does not read
    // past the last entry.
    for (std::int32_t i = 0; i < groups && i < static_cast<std::int32_t>(wave_record::group_capacity); ++i) {
        const std::uint32_t g = wave_group::at(static_cast<std::uint32_t>(i));
        const std::uint8_t cls = load_u8(rdram, g + wave_group::object_class);
        const std::uint8_t type = load_u8(rdram, g + wave_group::type);
        // Waiting groups pass this test along with active ones; only the free state is excluded.
        // The three accepted classes are the same three that have a pool below.
        if (load_u8(rdram, g + wave_group::state) == group_free || (cls != class_enemy && cls != class_prop && cls != class_creature) ||
            type >= 36) {
            continue;
        }
        const std::int32_t amount = load_s16(rdram, g + wave_group::amount);
        const std::int32_t count = load_s16(rdram, g + wave_group::count);
        std::int32_t& d = demand[cls][type];
        // Topped-up groups raise the demand to at least count + amount and trickle groups to at
        // least amount, while other kinds add their count to what earlier entries left. Table
        // order therefore matters: a topped-up group of count 5 and amount 3 followed by an
        // ordinary group of 4 gives 8, then 12; in reverse order it gives 4, then 8.
        switch (load_u8(rdram, g + wave_group::kind)) {
        case kind_topped_up:
            d = std::max(d, add32(count, amount));
            break;
        case kind_trickle:
            d = std::max(d, amount);
            break;
        default:
            d = add32(d, count);
            break;
        }
    }
    // With this flag set, creature types 4 to 7 are given three times the demand of types 0 to 3,
    // replacing whatever their own groups added. A demand of 5 for type 0 makes 15 for type 4.
    if ((load_u32(rdram, level_summary::flags) & summary_word_types_25_to_28) != 0) {
        for (std::uint32_t k = 0; k < 4; ++k) {
            demand[class_creature][4 + k] = mul32(3, demand[class_creature][k]);
        }
    }
    // Enemy types 17 to 20 add to types 21 to 24, and 9 to 12 add to 13 to 16, each multiplied by
    // its tuning word. With a tuning value of 2, a demand of 3 for type 17 and 1 for type 21 makes
    // 7 for type 21. No type is both source and target, so the order of the sums does not matter.
    for (std::uint32_t k = 0; k < 4; ++k) {
        demand[class_enemy][21 + k] =
            add32(demand[class_enemy][21 + k], mul32(demand[class_enemy][17 + k], load_s32(rdram, hover_nester_visit_tuning_word)));
        demand[class_enemy][13 + k] =
            add32(demand[class_enemy][13 + k], mul32(demand[class_enemy][9 + k], load_s32(rdram, nester_visit_tuning_word)));
    }
    // capacity_note_type's p: a word holding the buffer's address; q: set.
    store_u32(rdram, frame.data(), note);
    store_u32(rdram, frame.data() + 4, 1);
    // Describes one class's definition table: its row in demand, the number of types, the first
    // record's address and the distance between records.
    struct Pool {
        std::uint8_t cls;
        std::uint32_t types;
        std::uint32_t first;
        std::uint32_t size;
    };
    for (const Pool& pool :
        {Pool {class_enemy, definitions::class0_record::count, definitions::class0_records, definitions::class0_record::size},
            Pool {class_creature, definitions::class3_record::count, definitions::class3_records, definitions::class3_record::size},
            Pool {class_prop, definitions::class1_record::count, definitions::class1_records, definitions::class1_record::size}}) {
        for (std::uint32_t t = 0; t < pool.types; ++t) {
            if (demand[pool.cls][t] == 0) {
                continue;
            }
            const std::uint32_t definition = pool.first + pool.size * t;
            const std::uint32_t animation = load_u32(rdram, definition + object_definition::animations);
            if (animation == 0) {
                continue; // no animation 0: nothing to measure
            }
            const std::int32_t frames = call(rdram, ctx, by_address::resource_frame_count,
                static_cast<std::uint32_t>(load_s16(rdram, animation + animation_record::resource)))
                                            .v0_s32();
            // Half the frame count is rounded towards zero: 9 frames give 4, so a demand of 4 is
            // already noted. Each note overwrites the one before, leaving the render type of the
            // last such type in the order enemy, creature, prop.
            if (demand[pool.cls][t] >= div_s32(frames, 2).quotient) {
                call(rdram, ctx, capacity_note_type, frame.data(), frame.data() + 4, definition);
            }
        }
    }
    // The result is 0 whether or not a type was noted.
    ret_u32(ctx, 0);
}

// level_start(begin): begin != 0 begins the wave of game record +0x28, 0
// resumes the wave in the wave record. A wave whose opening sequence names
// no definition starts none (sub-state 0) and clears the scene pass flag.
TALVEX_ROUTINE(level_start) {
    const std::uint32_t begin = a0(ctx);
    GuestStackFrame frame(rdram, ctx, capacity_limit * 4);
    // Resolved once and used to the end of the routine, for the player's flags and for the input
    // copy after the spawn.
    const std::uint32_t current = player_at(rdram, game_record::current_player);

    store_u32(rdram, game_field(game_record::boss_fight), 0);
    store_u8(rdram, current + players::player_record::wave_started, 1);
    call(rdram, ctx, wave_section_lookup, load_u32(rdram, game_field(game_record::wave_index)));

    const bool simultaneous = load_s32(rdram, game_field(game_record::play_mode)) == flow::play_mode_simultaneous;
    if (begin != 0) {
        if ((load_u32(rdram, level_summary::flags) & summary_word_boss) != 0) {
            store_u32(rdram, current + players::player_record::boss_health, 0);
        }
        // The order matters here: the file fills the wave record, and the round index tested next
        // and the round file's name both come from it.
        load_wave_file(rdram, ctx);
        call(rdram, ctx, by_address::level_bind_definitions);
        call(rdram, ctx, child_count_tables_reset, 0u);
        if (wave_word(rdram, wave_record::round_index) != -1) {
            load_round_file(rdram, ctx);
        }
        // In simultaneous play both entries of turn_players start from offset 0; otherwise only
        // the current player's offset is cleared.
        if (simultaneous) {
            store_u8(rdram, player_at(rdram, game_record::turn_players) + players::player_record::start_offset, 0);
            store_u8(rdram, player_at(rdram, game_record::turn_players + 4) + players::player_record::start_offset, 0);
        } else {
            store_u8(rdram, current + players::player_record::start_offset, 0);
        }
        call(rdram, ctx, by_address::defload_nop);
        call(rdram, ctx, objects_clear_scene);
        call(rdram, ctx, by_address::definitions_prepare_level, prepare_mode);
    } else {
        // Resuming loads no wave file, so the group table keeps its contents. Definitions are
        // prepared again only with two or more players; a single player continues with those
        // already there.
        if (load_s32(rdram, game_field(game_record::players)) >= 2) {
            call(rdram, ctx, by_address::defload_nop);
            call(rdram, ctx, by_address::definitions_prepare_level, prepare_mode);
        }
        call(rdram, ctx, wave_rearm_immediate);
    }

    store_u32(rdram, level_summary::child_cursor_a, 0);
    store_u32(rdram, level_summary::child_cursor_b, 0);
    store_u32(rdram, game_field(field_58), field_58_start);
    call(rdram, ctx, by_address::camera_setup, 0u);
    // Comes before the spawns below, since afterwards it would remove the new player objects too.
    call(rdram, ctx, objects_remove_all);
    call(rdram, ctx, by_address::boss_reset, begin);

    if (simultaneous) {
        call(rdram, ctx, player_spawn, load_u32(rdram, game_field(game_record::turn_players)), 0u, second_player_spawn);
        call(rdram, ctx, player_spawn, load_u32(rdram, game_field(game_record::turn_players + 4)), 0u, 0u);
    } else {
        call(rdram, ctx, player_spawn, load_u32(rdram, game_field(game_record::current_player)), 0u, 0u);
        // Outside simultaneous play the current player's input record is copied into the game
        // record; simultaneous play leaves that copy untouched.
        for (std::uint32_t off = 0; off < input_record_size; off += 4) {
            store_u32(rdram, game_field(game_record::input_copy) + off, load_u32(rdram, current + players::player_record::input + off));
        }
    }

    // Each live count takes two bytes per type, hence the factor of 2; class 7 is given directly
    // as 22 bytes. Clearing after objects_remove_all means leftover counts do not carry into the
    // wave.
    clear(rdram, class0_live_counts, 2 * definitions::class0_record::count);
    clear(rdram, class1_live_counts, 2 * definitions::class1_record::count);
    clear(rdram, class7_live_counts, 22);
    clear(rdram, class3_live_counts, 2 * definitions::class3_record::count);
    call(rdram, ctx, level_reset_nop);
    call(rdram, ctx, player_objects_reset, 1u);

    for (const std::uint32_t f : {field_50, next_timed_entry, field_5c, token_bonus}) {
        store_u32(rdram, game_field(f), 0);
    }
    store_u32(rdram, clock::frame_time, 1);
    // The clock is read once so that the three stamps are equal.
    const std::uint32_t now = load_u32(rdram, clock::game_time);
    for (const std::uint32_t f : {field_60, round_time_base, game_record::freeze_stamp}) {
        store_u32(rdram, game_field(f), now);
    }

    // Read once before it may be changed below, so the later tests all refer to the state in which
    // the level start was entered.
    const std::int32_t state = load_s32(rdram, state_words::state);
    // A new wave, a resume with two or more players and the attract state take this path. A single
    // player resuming a wave goes to the else branch, which sets sub-state 0 and starts neither
    // sequence nor music.
    if (begin != 0 || load_s32(rdram, game_field(game_record::players)) >= 2 || state == state_attract) {
        store_u32(rdram, level_bonus_counter, 0);
        if (state == state_attract) {
            store_u32(rdram, state_words::play_substate, 0);
        } else {
            if ((load_u32(rdram, level_summary::flags) & summary_word_types_25_to_28) != 0) {
                store_u32(rdram, level_sound_flag_word, 0);
            }
            const bool started = start_opening(rdram, ctx);
            store_u32(rdram, state_words::phase, 0);
            // Sub-state 1 is set only if a sequence was really started; otherwise 0 is stored, as
            // in the attract state.
            store_u32(rdram, state_words::play_substate, started ? 1 : 0);
        }
        // Track 0 means the wave has no music, in which case music_start is not called and
        // whatever is playing is left alone here.
        if (wave_word(rdram, wave_record::music_track) != 0 && state != state_attract) {
            call(rdram, ctx, by_address::music_start, static_cast<std::uint32_t>(wave_word(rdram, wave_record::music_track)),
                static_cast<std::uint32_t>(wave_word(rdram, wave_record::music_argument)), 0u);
        }
        // The attract state is kept as it is; any other state becomes play, and the word is not
        // rewritten if it already holds that value.
        if (state != state_attract && state != flow::state_play) {
            store_u32(rdram, state_words::state, flow::state_play);
        }
    } else {
        store_u32(rdram, state_words::play_substate, 0);
    }

    store_u32(rdram, state_words::pause, 0);
    store_u32(rdram, camera::transition_counter_word, 0);
    // Runs last, when the group table is settled on both paths. The note goes into the first word
    // of this routine's own stack buffer, and the return value is not used.
    call(rdram, ctx, arena_reset, frame.data(), capacity_limit);
}
