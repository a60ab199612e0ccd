// Scripted sequences: a sequence file's commands fill the one scene record
// (actors, camera tracks, captions, timed sounds and fades, colour
// animations, backdrop, music, time base and skip rule); starting it creates
// the actors and captions, each frame poses them from their tracks and fires
// what is due, and the timer tells the state machine when it is over.
#include "translated/game/sequences.h"
#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "../base/file_helpers.h"
#include "host_state_internal.h"
#include "talvex/translated.h"

#include <string>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::sequences;
namespace by_address = korvalis::by_address;
using korvalis::files::guest_string;
using korvalis::files::message;
using korvalis::files::stop_with_message;

namespace {

// Two addressing styles meet in this code. `seq_word` and `seq_set` take offsets from `scene`,
// while `scene_actor::at` and `scene_caption::at` give full addresses for `load_u32` and
// `store_u32`. Adding `scene` twice, or not at all, reads or writes some other part of guest
// memory.
constexpr std::uint32_t scene = scene_record::base;
constexpr std::uint32_t seq_name_limit = 64; // characters of a sequence name shown in a report
constexpr std::uint32_t seq_caption_text_value = 10;
constexpr float seq_render_units = 1400.0f;
constexpr std::int32_t seq_caption_turn = 2048;
// The animation frame is the time divided by 64 times this rate, and the time counts 256 per
// sequence frame, so 4 cancels out to one for one. At time 2560 a rate of 4 gives frame 10 and a
// rate of 8 gives frame 5: a larger rate plays slower.
constexpr std::int32_t seq_rate_default = 4; // an animation rate of 0 or 100 plays one frame per sequence frame
constexpr std::int32_t seq_rate_unset = 100;
constexpr std::int32_t seq_view_mode_sequence = 0;
// This is 40 * 256, so the skip fade gets the speed that `seqscript_fade` would work out for a
// duration of 40 frames.
constexpr std::int32_t seq_skip_fade_divisor = 10240;
constexpr std::uint32_t seq_sound_played = 0x08;
constexpr std::uint32_t seq_sound_frame = 0x04;
constexpr std::uint32_t seq_instantiated_bit = 0x80; // of the definition's byte +6 (bit 15 of its s16)
constexpr std::uint32_t animations_per_definition = 10;

// The file the commands being run come from, for reports; set while
// `sequence_load` runs its file (one game thread runs at a time).
std::string& seq_file() {
    return korvalis::detail::host_state().sequence_file;
}

// The offset is relative to the scene record and is not range-checked, so callers keep their
// indexes below the counts and limits of the record.
std::int32_t seq_word(std::uint8_t* rdram, std::uint32_t offset) {
    return load_s32(rdram, scene + offset);
}
void seq_set(std::uint8_t* rdram, std::uint32_t offset, std::int32_t v) {
    store_u32(rdram, scene + offset, static_cast<std::uint32_t>(v));
}
// Argument 1 is the word at +4, so the numbering matches the argument lists above the `seqscript_`
// routines. The word at +0 is not an argument.
std::int32_t seq_arg(std::uint8_t* rdram, std::uint32_t command, std::uint32_t n) {
    return load_s32(rdram, command + 4 * n);
}
// The pointer belongs to the shared string and is good only until that string changes, so use it
// at once. Once `sequence_load` has cleared the name, reports get the general wording instead.
const char* seq_file_name() {
    const std::string& file = seq_file();
    return file.empty() ? "a sequence file" : file.c_str();
}

// Stops the game: the count of `what` is at its room in the scene record.
[[noreturn]] void seq_overrun(std::uint8_t* rdram, cpu_context* ctx, const char* command, std::uint32_t room, const char* what) {
    stop_with_message(rdram, ctx, message("%s: %s: more than %u %s", seq_file_name(), command, room, what));
}

// The frame a looping time base shows at frame f of the main section that
// ends at `end`: past the end, the loop's passes, then the last frame held.
// A loop of no frames shows its start.
std::int32_t seq_looped(std::int32_t f, std::int32_t end, std::int32_t start, std::int32_t count, std::int32_t held) {
    // The quotient counts passes from frame 0, not from `end`. With end 100, start 0 and count 3
    // the span is 100: frame 250 is quotient 2, remainder 50, and shows frame 50, while frame 300
    // is quotient 3 and shows `held`.
    const std::int32_t span = sub32(end, start);
    // This test must come before the division, which would otherwise divide by zero. The start is
    // returned whatever the pass count is.
    if (span == 0) {
        return start;
    }
    const DivResult<std::int32_t> d = div_s32(f, span);
    return d.quotient < count ? add32(start, d.remainder) : held;
}

// The handle is a signed half-word, widened with its sign so that a negative value stays negative
// in the 32-bit argument.
std::uint32_t seq_actor_instance(std::uint8_t* rdram, std::uint32_t object) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, object + objects::object_record::instance)));
}

// Follows the object to its definition and picks the record of the animation the object is playing
// now, not the one the script named. Neither pointer is tested, so the caller must pass a live
// object.
std::uint32_t seq_animation_record(std::uint8_t* rdram, std::uint32_t object) {
    const std::uint32_t definition = load_u32(rdram, object + objects::object_record::definition);
    return load_u32(
        rdram, definition + objects::object_definition::animations + 4 * load_u8(rdram, object + objects::object_record::animation));
}

} // namespace

// sequence_init(): an empty cache and scene record.
TALVEX_ROUTINE(sequence_init) {
    (void)ctx;
    // Both areas are cleared word by word without releasing anything, so a resource still held by
    // a cache slot would simply be forgotten.
    for (std::uint32_t i = 0; i < cache_bytes; i += 4) {
        store_u32(rdram, cache_slot::base + i, 0);
    }
    for (std::uint32_t i = 0; i < scene_record::size; i += 4) {
        store_u32(rdram, scene + i, 0);
    }
}

// caption_update(text object, slot, frame, A, -, -, -, B): moves a caption to
// frame F of its track.
TALVEX_ROUTINE(caption_update) {
    // The arguments are copied out of `ctx` first, because the calls below pass their own
    // arguments through the same context.
    const std::uint32_t index = a0(ctx);
    const std::uint32_t slot = a1(ctx);
    const std::uint32_t f = a2(ctx);
    const std::int32_t param_a = static_cast<std::int32_t>(a3(ctx));
    const std::uint32_t param_b = arg_u32(rdram, ctx, 7);
    // The 24 bytes hold the six sampled words, three position floats and then three rotation
    // integers. The 11 is the number of arguments that `text_object_animate` takes beyond the four
    // register ones.
    GuestStackFrame frame(rdram, ctx, 24, 11);
    const std::uint32_t pos = frame.data();
    const std::uint32_t r = pos + 12;
    frame.call(animation_sample, f, slot, pos, r, r + 4, r + 8);
    const float s = load_f32(rdram, caption_scale);
    const double k = load_f64(rdram, caption_param_scale);
    // Scales one sampled coordinate and drops the fraction towards zero. With a scale of 1, a
    // sample of 2100 becomes 1 and -2100 becomes -1.
    const auto place = [&](std::uint32_t at) { return trunc_f64_s32(static_cast<double>(s * load_f32(rdram, at)) / seq_render_units); };
    // The axes change order here: the sampled x goes first, z second and the negated y third. Only
    // the first rotation value gets the fixed turn added; the other two pass through as sampled.
    frame.call(by_address::text_object_animate, index, place(pos), place(pos + 8), neg32(place(pos + 4)),
        add32(load_s32(rdram, r), seq_caption_turn), load_s32(rdram, r + 4), load_s32(rdram, r + 8),
        trunc_f64_s32(static_cast<double>(param_a) * k), 0, 0, 0, 1, load_u32(rdram, caption_look_word), 0x7FFF, param_b);
}

// seqscript_begin(rate, loop end, loop count, loop start, camera distance,
// skip mode): a fresh scene record.
TALVEX_ROUTINE(seqscript_begin) {
    // This has to be the first command of a file, since it wipes whatever earlier commands stored.
    // Clearing also sets every count to 0, which is where the other commands start appending.
    const std::uint32_t command = a0(ctx);
    for (std::uint32_t i = 0; i < scene_record::size; i += 4) {
        store_u32(rdram, scene + i, 0);
    }
    for (std::uint32_t t = 0; t < scene_record::max_camera_tracks; ++t) {
        // An id of 0 would count as a real track, so unused entries are marked -1.
        // `sequence_start` looks at entry 0 even when the file names no track, and this mark is
        // what makes it load nothing.
        seq_set(rdram, scene_record::camera_tracks + scene_record::camera_track_size * t, -1);
    }
    seq_set(rdram, scene_record::backdrop_id_1, -1);
    // -1 means no music. Zero cannot serve, because `sequence_start` would pass it on as a track
    // number.
    seq_set(rdram, scene_record::music_track, -1);
    seq_set(rdram, scene_record::rate, seq_arg(rdram, command, 1));
    seq_set(rdram, scene_record::loop_end, seq_arg(rdram, command, 2));
    seq_set(rdram, scene_record::loop_count, seq_arg(rdram, command, 3));
    seq_set(rdram, scene_record::loop_start, seq_arg(rdram, command, 4));
    seq_set(rdram, scene_record::camera_distance, seq_arg(rdram, command, 5));
    seq_set(rdram, scene_record::skip_mode, seq_arg(rdram, command, 6));
}

// seqscript_actor(definition index, animation number): a new actor without a
// start position or object. An index past the class-9 records stops.
TALVEX_ROUTINE(seqscript_actor) {
    const std::uint32_t command = a0(ctx);
    const std::int32_t count = seq_word(rdram, scene_record::actor_count);
    // The room is checked before anything is written. If the report returns, the actor is dropped
    // and the count stays as it was, so later actor numbers in the file would no longer match
    // their actors.
    if (count >= static_cast<std::int32_t>(scene_record::max_actors)) {
        call(rdram, ctx, by_address::fatal_report, too_many_actors_message);
        return;
    }
    const std::int32_t index = seq_arg(rdram, command, 1);
    // The index is kept in 16 bits and read back as a signed value to address a class-9 record, so
    // it is checked here while it still has its full width.
    if (index < 0 || index >= static_cast<std::int32_t>(definition_index_limit)) {
        stop_with_message(
            rdram, ctx, message("%s: seqscript_actor: definition %d is outside 0..%u", seq_file_name(), index, definition_index_limit - 1));
    }
    const std::uint32_t actor = scene_actor::at(static_cast<std::uint32_t>(count));
    store_u16(rdram, actor + scene_actor::definition, static_cast<std::uint16_t>(index));
    // The animation number sits in bits 1 and up, and bit 0 says whether a start position was
    // given. Animation 5 is stored as 10, becomes 11 once a position is set, and `sequence_start`
    // gets 5 back by shifting right.
    store_u16(
        rdram, actor + scene_actor::animation, static_cast<std::uint16_t>(static_cast<std::uint32_t>(seq_arg(rdram, command, 2)) << 1));
    store_u32(rdram, actor + scene_actor::object, 0);
    seq_set(rdram, scene_record::actor_count, count + 1);
}

// seqscript_actor_position(actor, x, y, z): the actor's start position.
TALVEX_ROUTINE(seqscript_actor_position) {
    const std::uint32_t command = a0(ctx);
    const std::int32_t n = seq_arg(rdram, command, 1);
    // Actors are numbered from 0 in the order they were added, so this command must come after the
    // one that adds its actor.
    if (n < 0 || n >= seq_word(rdram, scene_record::actor_count)) {
        stop_with_message(rdram, ctx, message("%s: seqscript_actor_position: there is no actor %d", seq_file_name(), n));
    }
    const std::uint32_t actor = scene_actor::at(static_cast<std::uint32_t>(n));
    for (std::uint32_t i = 0; i < 3; ++i) {
        // Argument 2 sits at +8, and the three coordinates are copied as raw words without
        // conversion. They must already be in the form that `object_create` reads.
        store_u32(rdram, actor + scene_actor::position + 4 * i, load_u32(rdram, command + 8 + 4 * i));
    }
    // Sets the placed bit and leaves the animation number above it alone. Without the bit
    // `sequence_start` ignores the stored position and uses zeros.
    store_u16(rdram, actor + scene_actor::animation, static_cast<std::uint16_t>(load_u16(rdram, actor + scene_actor::animation) | 1));
}

// seqscript_actor_event(actor, frame, value): one more event of the actor.
TALVEX_ROUTINE(seqscript_actor_event) {
    const std::uint32_t command = a0(ctx);
    const std::int32_t n = seq_arg(rdram, command, 1);
    if (n < 0 || n >= seq_word(rdram, scene_record::actor_count)) {
        stop_with_message(rdram, ctx, message("%s: seqscript_actor_event: there is no actor %d", seq_file_name(), n));
    }
    const std::uint32_t actor = scene_actor::at(static_cast<std::uint32_t>(n));
    const std::int32_t count = load_s32(rdram, actor + scene_actor::event_count);
    if (count >= static_cast<std::int32_t>(scene_actor::max_events)) {
        call(rdram, ctx, by_address::fatal_report, too_many_events_message, n);
        return;
    }
    // Frames and values are two parallel arrays sharing one index, so both entries must be written
    // before the count goes up. Events stay in file order and are not sorted by frame.
    const std::uint32_t e = 4 * static_cast<std::uint32_t>(count);
    store_u32(rdram, actor + scene_actor::event_frames + e, static_cast<std::uint32_t>(seq_arg(rdram, command, 2)));
    store_u32(rdram, actor + scene_actor::event_values + e, static_cast<std::uint32_t>(seq_arg(rdram, command, 3)));
    store_u32(rdram, actor + scene_actor::event_count, static_cast<std::uint32_t>(count + 1));
}

// seqscript_camera_track(resource id): one more camera track.
TALVEX_ROUTINE(seqscript_camera_track) {
    const std::int32_t count = seq_word(rdram, scene_record::camera_track_count);
    if (count >= static_cast<std::int32_t>(scene_record::max_camera_tracks)) {
        seq_overrun(rdram, ctx, "seqscript_camera_track", scene_record::max_camera_tracks, "camera tracks");
    }
    // Only the id is written here. The word after it, at +4, is the cache slot, which
    // `sequence_load` fills in once the whole file has run.
    seq_set(rdram, scene_record::camera_tracks + scene_record::camera_track_size * static_cast<std::uint32_t>(count),
        seq_arg(rdram, a0(ctx), 1));
    seq_set(rdram, scene_record::camera_track_count, count + 1);
}

// seqscript_colour_anim(group, re-apply flag): one more colour animation.
TALVEX_ROUTINE(seqscript_colour_anim) {
    const std::uint32_t command = a0(ctx);
    const std::int32_t count = seq_word(rdram, scene_record::colour_anim_count);
    if (count >= static_cast<std::int32_t>(scene_record::max_colour_anims)) {
        call(rdram, ctx, by_address::fatal_report, too_many_colour_anims_message);
        return;
    }
    // Groups and flags are parallel word arrays, so the same byte offset serves both.
    const std::uint32_t i = 4 * static_cast<std::uint32_t>(count);
    seq_set(rdram, scene_record::colour_groups + i, seq_arg(rdram, command, 1));
    seq_set(rdram, scene_record::colour_flags + i, seq_arg(rdram, command, 2));
    seq_set(rdram, scene_record::colour_anim_count, count + 1);
}

// seqscript_sound(cue, frame): one more sound event.
TALVEX_ROUTINE(seqscript_sound) {
    const std::uint32_t command = a0(ctx);
    const std::int32_t count = seq_word(rdram, scene_record::sound_count);
    if (count >= static_cast<std::int32_t>(scene_record::max_sounds)) {
        seq_overrun(rdram, ctx, "seqscript_sound", scene_record::max_sounds, "sound events");
    }
    // Here `e` is an offset into the scene record, as `seq_set` expects, not an address. The
    // played word at +8 is left alone, since `sequence_start` clears it for each event.
    const std::uint32_t e = scene_record::sounds + scene_record::sound_size * static_cast<std::uint32_t>(count);
    seq_set(rdram, e, seq_arg(rdram, command, 1));
    seq_set(rdram, e + seq_sound_frame, seq_arg(rdram, command, 2));
    seq_set(rdram, scene_record::sound_count, count + 1);
}

// seqscript_fade(frame, level, red, green, blue, duration): one more fade
// event, its speed from the rate of the begin command. A duration of 0 fades
// at full speed (one step).
TALVEX_ROUTINE(seqscript_fade) {
    const std::uint32_t command = a0(ctx);
    const std::int32_t count = seq_word(rdram, scene_record::fade_count);
    if (count >= static_cast<std::int32_t>(scene_record::max_fades)) {
        seq_overrun(rdram, ctx, "seqscript_fade", scene_record::max_fades, "fade events");
    }
    // Unlike the sound events, this `e` is a full address, because the colour is stored as bytes
    // and its address is later handed to `fade_start`.
    const std::uint32_t e = scene + scene_record::fades + scene_fade::size * static_cast<std::uint32_t>(count);
    for (std::uint32_t c = 0; c < 3; ++c) {
        store_u8(rdram, e + scene_fade::colour + c, static_cast<std::uint8_t>(seq_arg(rdram, command, 3 + c)));
    }
    store_u32(rdram, e + scene_fade::frame, static_cast<std::uint32_t>(seq_arg(rdram, command, 1)));
    store_u32(rdram, e + scene_fade::level, static_cast<std::uint32_t>(seq_arg(rdram, command, 2)));
    const std::int32_t duration = seq_arg(rdram, command, 6);
    // The duration is in sequence frames of 256 time units, and dividing by the rate's share turns
    // it into a speed. With rate 128 and duration 30 the result is `fade_full` * 128 / 7680, a
    // sixtieth of `fade_full`. The rate must already be in the record, so the begin command has to
    // come first, and a duration of 0 is split off to avoid dividing by zero.
    const std::int32_t speed =
        duration == 0 ? fade_full : div_s32(mul32(fade_full, seq_word(rdram, scene_record::rate)), mul32(duration, 256)).quotient;
    store_u32(rdram, e + scene_fade::speed, static_cast<std::uint32_t>(speed));
    seq_set(rdram, scene_record::fade_count, count + 1);
}

// seqscript_music(track, loop flag).
TALVEX_ROUTINE(seqscript_music) {
    // There is one music entry and no count, so a second music command in the same file replaces
    // the first.
    seq_set(rdram, scene_record::music_track, seq_arg(rdram, a0(ctx), 1));
    seq_set(rdram, scene_record::music_loop, seq_arg(rdram, a0(ctx), 2));
}

// seqscript_backdrop(id 1, id 2).
TALVEX_ROUTINE(seqscript_backdrop) {
    seq_set(rdram, scene_record::backdrop_id_1, seq_arg(rdram, a0(ctx), 1));
    seq_set(rdram, scene_record::backdrop_id_2, seq_arg(rdram, a0(ctx), 2));
}

// seqscript_caption(text id, track id, A, text value, B): one more caption.
TALVEX_ROUTINE(seqscript_caption) {
    const std::uint32_t command = a0(ctx);
    const std::int32_t count = seq_word(rdram, scene_record::caption_count);
    if (count >= static_cast<std::int32_t>(scene_record::max_captions)) {
        call(rdram, ctx, by_address::fatal_report, too_many_captions_message);
        return;
    }
    // The five arguments are only recorded here. The track's slot is filled in by `sequence_load`
    // and the text object by `sequence_start`, so neither is usable before those have run.
    const std::uint32_t c = scene_caption::at(static_cast<std::uint32_t>(count));
    store_u32(rdram, c + scene_caption::text_id, static_cast<std::uint32_t>(seq_arg(rdram, command, 1)));
    store_u32(rdram, c + scene_caption::track_id, static_cast<std::uint32_t>(seq_arg(rdram, command, 2)));
    store_u32(rdram, c + scene_caption::param_a, static_cast<std::uint32_t>(seq_arg(rdram, command, 3)));
    store_u32(rdram, c + scene_caption::text_value, static_cast<std::uint32_t>(seq_arg(rdram, command, 4)));
    store_u32(rdram, c + scene_caption::param_b, static_cast<std::uint32_t>(seq_arg(rdram, command, 5)));
    seq_set(rdram, scene_record::caption_count, count + 1);
}

// seqscript_end(): the file ends here.
TALVEX_ROUTINE(seqscript_end) {
    (void)ctx;
    store_u32(rdram, definitions::stop_flag, 1);
}

namespace {

// The definition a track or text id names, or a stop naming the file and the
// id: a caption's text is lowered in place and a track's name makes its
// files, so an id with no definition would write or read at address 0.
std::uint32_t seq_named(std::uint8_t* rdram, cpu_context* ctx, std::int32_t id, const char* what) {
    const std::uint32_t name = call(rdram, ctx, by_address::definition_lookup, id).v0_u32();
    if (name == 0) {
        stop_with_message(rdram, ctx, message("%s: %s %d names no definition", seq_file_name(), what, id));
    }
    return name;
}

} // namespace

// sequence_load(name): runs the sequence file into the scene record and
// loads its camera and caption tracks into the cache.
TALVEX_ROUTINE(sequence_load) {
    const std::uint32_t name = a0(ctx);
    store_u32(rdram, flow::scene_record_pointer, scene);
    // The name is saved before the file runs because the command handlers name the file in their
    // reports. It is a copy cut to the length limit, so later changes to the guest string do not
    // matter.
    seq_file() = guest_string(rdram, name, seq_name_limit);
    call(rdram, ctx, by_address::run_definition_file, name, definitions::sequence_commands, 0);
    // The counts are read only after the file has run, since its commands are what set them.
    const std::int32_t tracks = seq_word(rdram, scene_record::camera_track_count);
    for (std::int32_t i = 0; i < tracks; ++i) {
        const std::uint32_t t = scene_record::camera_tracks + scene_record::camera_track_size * static_cast<std::uint32_t>(i);
        const std::int32_t id = seq_word(rdram, t);
        if (id != -1) {
            const std::uint32_t track_name = seq_named(rdram, ctx, id, "camera track");
            seq_set(rdram, t + 4, call(rdram, ctx, resource_cache_get, id, track_name).v0_s32());
        }
    }
    const std::int32_t captions = seq_word(rdram, scene_record::caption_count);
    for (std::int32_t i = 0; i < captions; ++i) {
        const std::uint32_t c = scene_caption::at(static_cast<std::uint32_t>(i));
        // Only the check matters here and the result is dropped. A caption with an unknown text id
        // stops the game while the file name is still known, before `sequence_start` changes any
        // text.
        seq_named(rdram, ctx, load_s32(rdram, c + scene_caption::text_id), "caption text");
        const std::int32_t id = load_s32(rdram, c + scene_caption::track_id);
        const std::uint32_t track_name = seq_named(rdram, ctx, id, "caption track");
        store_u32(rdram, c + scene_caption::slot, call(rdram, ctx, resource_cache_get, id, track_name).v0_u32());
    }
    // From here on reports use the general wording, including those of the caption checks in
    // `sequence_start`, which run after this routine has returned.
    seq_file().clear();
}

// sequence_start(name, backdrop colour mode, light x, light y, light z):
// loads the sequence and sets its scene up: the camera track, captions,
// actors, colour animations, view, first-frame fades, backdrop and music.
TALVEX_ROUTINE(sequence_start) {
    const std::uint32_t name = a0(ctx);
    const std::int32_t colour_mode = static_cast<std::int32_t>(a1(ctx));
    const std::uint32_t light_x = a2(ctx);
    const std::uint32_t light_y = a3(ctx);
    const std::uint32_t light_z = arg_u32(rdram, ctx, 4);
    GuestStackFrame frame(rdram, ctx, 0, 1);
    frame.call(sequence_load, name);
    // These words belong to one showing of the sequence and follow the load, which rebuilds the
    // record. The callback count is zeroed too, so callbacks have to be added after this routine,
    // not before it.
    seq_set(rdram, scene_record::ending, 0);
    seq_set(rdram, scene_record::time, 0);
    seq_set(rdram, scene_record::timer_result, 0);
    seq_set(rdram, scene_record::callback_count, 0);
    // A negative mode leaves the backdrop kind and its colours as they are.
    if (colour_mode >= 0) {
        store_u32(rdram, rendering::backdrop_kind, static_cast<std::uint32_t>(colour_mode));
        store_u32(rdram, backdrop_colour_a, 128);
        store_u32(rdram, backdrop_colour_b, 0);
        store_u32(rdram, backdrop_colour_c, 0);
        store_u32(rdram, backdrop_colour_d, 0);
        store_u32(rdram, backdrop_colour_e, 0);
        store_u32(rdram, backdrop_colour_f, 128);
    }
    frame.call(by_address::light_set_direction, light_x, light_y, light_z);

    const std::int32_t tracks = seq_word(rdram, scene_record::camera_track_count);
    std::int32_t chosen = 0;
    // With no track or one track the choice stays 0 and no random number is drawn, so the
    // generator is not advanced.
    if (tracks >= 2) {
        const std::uint32_t r = frame.call(by_address::game_random).v0_u32();
        // The lowest three bits are dropped before the remainder is taken. A draw of 45 with 3
        // tracks gives 45 >> 3 = 5, and 5 % 3 picks track 2.
        chosen = static_cast<std::int32_t>((r >> 3) % static_cast<std::uint32_t>(tracks));
    }
    seq_set(rdram, scene_record::chosen_camera_track, chosen);
    const std::uint32_t track = scene_record::camera_tracks + scene_record::camera_track_size * static_cast<std::uint32_t>(chosen);
    if (const std::int32_t id = seq_word(rdram, track); id != -1) {
        // The lookup needs no test for 0 here, because `sequence_load` has already stopped on any
        // camera track id without a definition.
        const std::uint32_t track_name = frame.call(by_address::definition_lookup, id).v0_u32();
        seq_set(rdram, track + 4, frame.call(resource_cache_get, id, track_name).v0_s32());
    }

    const std::int32_t captions = seq_word(rdram, scene_record::caption_count);
    for (std::int32_t i = 0; i < captions; ++i) {
        const std::uint32_t c = scene_caption::at(static_cast<std::uint32_t>(i));
        const std::uint32_t s = seq_named(rdram, ctx, load_s32(rdram, c + scene_caption::text_id), "caption text");
        // The definition's own text is changed in place, so the order matters: lower case and font
        // codes before the text object is created, digits back afterwards. Without the last step
        // the next start would begin from text already converted. The lower case is not undone.
        frame.call(by_address::game_strlwr, s);
        frame.call(by_address::digits_to_font_codes, s);
        const std::uint32_t text =
            frame.call(by_address::text_object_create, s, load_u32(rdram, c + scene_caption::text_value), seq_caption_text_value, 0)
                .v0_u32();
        store_u32(rdram, c + scene_caption::text_object, text);
        frame.call(by_address::font_codes_to_digits, s);
        const std::int32_t id = load_s32(rdram, c + scene_caption::track_id);
        const std::uint32_t track_name = frame.call(by_address::definition_lookup, id).v0_u32();
        store_u32(rdram, c + scene_caption::slot, frame.call(resource_cache_get, id, track_name).v0_u32());
    }

    const std::int32_t actors = seq_word(rdram, scene_record::actor_count);
    // This is a pass of its own, so each actor's definition has been through
    // `definition_instantiate` before the first object is created. Actors sharing a definition
    // call it once each.
    for (std::int32_t i = 0; i < actors; ++i) {
        const std::uint32_t actor = scene_actor::at(static_cast<std::uint32_t>(i));
        frame.call(by_address::definition_instantiate,
            definitions::class9_record::at(static_cast<std::uint32_t>(load_s16(rdram, actor + scene_actor::definition))), 1);
    }
    for (std::int32_t i = 0; i < actors; ++i) {
        const std::uint32_t actor = scene_actor::at(static_cast<std::uint32_t>(i));
        const std::uint32_t bits = load_u16(rdram, actor + scene_actor::animation);
        const bool placed = (bits & 1) != 0;
        // Each actor gets its own small frame holding three words, because `object_create` takes
        // the position by address. An actor without a start position is created at zero on all
        // axes.
        GuestStackFrame inner(rdram, ctx, 12);
        const std::uint32_t position = inner.data();
        for (std::uint32_t k = 0; k < 3; ++k) {
            store_u32(rdram, position + 4 * k, placed ? load_u32(rdram, actor + scene_actor::position + 4 * k) : 0);
        }
        const std::uint32_t definition =
            definitions::class9_record::at(static_cast<std::uint32_t>(load_s16(rdram, actor + scene_actor::definition)));
        const std::uint32_t object = inner.call(by_address::object_create, objects::class_effect, definition, position).v0_u32();
        // The result is stored even when it is 0. That zero is what makes the run, stop and
        // release routines skip an actor whose object could not be created.
        store_u32(rdram, actor + scene_actor::object, object);
        if (object == 0) {
            continue;
        }
        const std::uint32_t number = bits >> 1;
        inner.call(by_address::object_set_animation, object, number & 0xFF, 1);
        // The flag hands the animation over to the sequence: `sequence_run` writes the phase
        // itself, and passes over any actor whose object does not carry the flag.
        store_u32(rdram, object + objects::object_record::flags,
            load_u32(rdram, object + objects::object_record::flags) | objects::flag_animation_frozen);
        const std::uint32_t owner = load_u32(rdram, object + objects::object_record::definition);
        const std::uint32_t record = load_u32(rdram, owner + objects::object_definition::animations + 4 * number);
        const std::uint32_t instance = seq_actor_instance(rdram, object);
        // Mode 1 goes to an animation with a cached slot, placed or not. Without a slot, an actor
        // with no start position gets mode 2, and a placed one keeps the mode it already had.
        if (load_s16(rdram, record + objects::animation_record::cached_slot) != objects::no_cached_animation) {
            inner.call(by_address::instance_set_sequence_mode, instance, 1);
        } else if (!placed) {
            inner.call(by_address::instance_set_sequence_mode, instance, 2);
        }
    }

    const std::int32_t colours = seq_word(rdram, scene_record::colour_anim_count);
    for (std::int32_t i = 0; i < colours; ++i) {
        const std::uint32_t k = 4 * static_cast<std::uint32_t>(i);
        frame.call(by_address::colour_anim_apply, seq_word(rdram, scene_record::colour_groups + k),
            seq_word(rdram, scene_record::colour_flags + k));
    }
    frame.call(by_address::camera_set_view_mode, seq_view_mode_sequence, 0);
    frame.call(by_address::camera_set_distance, static_cast<float>(seq_word(rdram, scene_record::camera_distance)));

    const std::int32_t sounds = seq_word(rdram, scene_record::sound_count);
    for (std::int32_t i = 0; i < sounds; ++i) {
        seq_set(rdram, scene_record::sounds + scene_record::sound_size * static_cast<std::uint32_t>(i) + seq_sound_played, 0);
    }
    const bool credits_page =
        seq_word(rdram, scene_record::caption_count) == captions_of_credits && load_s32(rdram, flow::credits_page_word) != 0;
    const std::int32_t fades = seq_word(rdram, scene_record::fade_count);
    for (std::int32_t i = 0; i < fades; ++i) {
        const std::uint32_t e = scene + scene_record::fades + scene_fade::size * static_cast<std::uint32_t>(i);
        // Only fades of frame 0 start here. The others are marked as not done and left for
        // `sequence_run`.
        if (load_s32(rdram, e + scene_fade::frame) != 0) {
            store_u32(rdram, e + scene_fade::done, 0);
            continue;
        }
        // On a later credits page the fade is not started but is still marked done below, so
        // `sequence_run` will not fire it afterwards.
        if (!credits_page) {
            frame.call(by_address::fade_start, e + scene_fade::colour, load_u32(rdram, e + scene_fade::level),
                load_u32(rdram, e + scene_fade::speed));
        }
        store_u32(rdram, e + scene_fade::done, 1);
    }
    frame.call(
        by_address::backdrop_set, seq_word(rdram, scene_record::backdrop_id_1), seq_word(rdram, scene_record::backdrop_id_2), 10, 0, 0);
    frame.call(by_address::backdrop_update);
    if (const std::int32_t music = seq_word(rdram, scene_record::music_track); music != -1) {
        frame.call(by_address::music_start, music, seq_word(rdram, scene_record::music_loop), 0);
    }
}

// sequence_timer(): the timer result: 2 once an ending fade has settled or a
// jump's end section is over, 1 once every pass has played. Never reset here.
TALVEX_ROUTINE(sequence_timer) {
    const std::int32_t time = seq_word(rdram, scene_record::time);
    // The three cases are tried in this order, so an ending fade decides the result even when the
    // passes are also over.
    if (seq_word(rdram, scene_record::ending) != 0) {
        const std::int32_t level = load_s32(rdram, flow::fade_level_word);
        // The fade counts as settled within one step of 0 on either side, so the level does not
        // have to land on 0 exactly.
        if (level >= -1 && level <= 1) {
            seq_set(rdram, scene_record::timer_result, 2);
        }
    } else if (seq_word(rdram, scene_record::skip_mode) == skip_jumped) {
        if (time >= mul32(seq_word(rdram, scene_record::end_section_end), 256)) {
            seq_set(rdram, scene_record::timer_result, 2);
        }
    } else if (const std::int32_t count = seq_word(rdram, scene_record::loop_count); count != loop_for_ever) {
        const std::int32_t end = seq_word(rdram, scene_record::loop_end);
        // Each extra pass counts both its first and its last frame, hence the 1. With end 100,
        // start 0 and count 3 the span is 101 and the last frame is 100 + 2 * 101 = 302, so the
        // result becomes 1 at time 302 * 256. A count of 0 or 1 adds no pass.
        const std::int32_t span = add32(sub32(end, seq_word(rdram, scene_record::loop_start)), 1);
        const std::int32_t last = add32(end, mul32(count - 1 > 0 ? count - 1 : 0, span));
        if (time >= mul32(last, 256)) {
            seq_set(rdram, scene_record::timer_result, 1);
        }
    }
    // The stored word is returned, not this call's finding, so a result once reached is still
    // reported on later calls until `sequence_start` or a new scene record clears it.
    ret_s32(ctx, seq_word(rdram, scene_record::timer_result));
}

// sequence_run(flag): one frame of the sequence: a skip request, the actors'
// phases and events, the camera, captions, due sounds and fades, the time
// and the callbacks it passes.
TALVEX_ROUTINE(sequence_run) {
    const std::uint32_t flag = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0, 4);
    frame.call(by_address::debug_marker, run_marker_name);
    if (flag != 0) {
        frame.call(by_address::debug_marker, run_marker_extra_name);
    }
    const std::int32_t rate = seq_word(rdram, scene_record::rate);
    // A press counts only while no ending is under way, the game is not in the player-out state
    // and the sequence allows skipping. After a jump the mode is `skip_jumped`, which matches
    // neither branch below, so further presses change nothing.
    if (load_u32(rdram, flow::game_record::field(flow::game_record::pressed_copy)) != 0 && seq_word(rdram, scene_record::ending) == 0 &&
        load_s32(rdram, flow::game_state_words::state) != flow::state_player_out &&
        seq_word(rdram, scene_record::skip_mode) != skip_ignored) {
        const std::int32_t mode = seq_word(rdram, scene_record::skip_mode);
        if (mode == skip_fades_out) {
            seq_set(rdram, scene_record::ending, 1);
            // The ending is marked in any case, but a new fade starts only from level 0, so a fade
            // already in progress is not replaced.
            if (load_s32(rdram, flow::fade_level_word) == 0) {
                frame.call(by_address::fade_start, skip_fade_colour, neg32(fade_full),
                    div_s32(mul32(fade_full, rate), seq_skip_fade_divisor).quotient);
            }
        } else if (mode == skip_jumps) {
            seq_set(rdram, scene_record::skip_mode, skip_jumped);
            // The time moves to the end of the main section, where the end section begins.
            // Callbacks set for frames in between are skipped, because the time never passes
            // through them.
            seq_set(rdram, scene_record::time, mul32(seq_word(rdram, scene_record::loop_end), 256));
        }
    }
    // This follows the skip handling, so a jump or ending requested in this frame is already taken
    // into account. Once the timer is set nothing below runs: poses stay as they were and the time
    // stands still.
    if (frame.call(sequence_timer).v0_s32() != 0) {
        return;
    }
    const std::int32_t time = seq_word(rdram, scene_record::time);
    const std::int32_t loop_end = seq_word(rdram, scene_record::loop_end);
    // After a jump the frame range reaches to the end of the end section, so the frames past
    // `loop_end` are shown as they are and not folded back into the loop.
    const std::int32_t end =
        seq_word(rdram, scene_record::skip_mode) == skip_jumped ? seq_word(rdram, scene_record::end_section_end) : loop_end;
    const std::int32_t start = seq_word(rdram, scene_record::loop_start);
    const std::int32_t count = seq_word(rdram, scene_record::loop_count);

    const std::int32_t actors = seq_word(rdram, scene_record::actor_count);
    for (std::int32_t i = 0; i < actors; ++i) {
        const std::uint32_t actor = scene_actor::at(static_cast<std::uint32_t>(i));
        const std::uint32_t object = load_u32(rdram, actor + scene_actor::object);
        if (object == 0 || (load_u32(rdram, object + objects::object_record::flags) & objects::flag_animation_frozen) == 0) {
            continue;
        }
        const std::uint32_t record = seq_animation_record(rdram, object);
        std::int32_t r = load_s16(rdram, record + objects::animation_record::rate);
        if (r == 0 || r == seq_rate_unset) {
            r = seq_rate_default;
        }
        std::int32_t af = div_s32(time, mul32(r, 64)).quotient;
        // The limit is compared with the animation's own frame, which runs ahead of or behind the
        // sequence frame when the rate is not 4. At time 2560 a rate of 2 is already at frame 20,
        // so such an actor wraps earlier than the camera does.
        if (af >= end) {
            af = seq_looped(af, end, start, count, sub32(end, 1));
        }
        // Kept before the frame is reduced below, because event frames are counted along the
        // sequence and not within one cycle of the animation.
        const std::int32_t event_frame = af;
        const std::uint32_t instance = seq_actor_instance(rdram, object);
        if (load_s16(rdram, record + objects::animation_record::resource) != -1) {
            // An animation with a resource repeats over its own length: frame 25 of a 10-frame
            // animation shows frame 5. Without a resource the frame is used unreduced.
            const std::int32_t frames = frame.call(by_address::instance_frame_count, instance).v0_s32();
            af = div_s32(af, frames).remainder;
        }
        // The phase holds the frame in units of 1/256, so frame 5 is stored as 1280. It has no
        // fraction here, so poses change in whole frames.
        store_u32(rdram, object + objects::object_record::anim_phase, static_cast<std::uint32_t>(mul32(af, 256)));
        const std::int32_t events = load_s32(rdram, actor + scene_actor::event_count);
        for (std::int32_t e = 0; e < events; ++e) {
            const std::uint32_t k = 4 * static_cast<std::uint32_t>(e);
            // Events have no done mark. Each one whose frame has been reached is sent again on
            // every run, in file order, so where several are due the last in the file comes last.
            if (load_s32(rdram, actor + scene_actor::event_frames + k) <= event_frame) {
                frame.call(by_address::instance_stub_d, instance, load_u32(rdram, actor + scene_actor::event_values + k));
            }
        }
    }

    std::int32_t f = 0;
    if (time < mul32(end, 256)) {
        f = div_s32(time, 256).quotient;
    } else {
        // Camera, captions, sounds and fades all share this one frame, which folds back when the
        // time base loops. The stored time itself keeps growing.
        f = seq_looped(div_s32(time, 256).quotient, end, start, count, sub32(loop_end, 1));
    }

    const std::uint32_t track = scene_record::camera_tracks +
        scene_record::camera_track_size * static_cast<std::uint32_t>(seq_word(rdram, scene_record::chosen_camera_track));
    if (seq_word(rdram, track) != -1) {
        frame.call(camera_track_apply, f, seq_word(rdram, track + 4));
    }
    for (std::int32_t i = 0; i < seq_word(rdram, scene_record::caption_count); ++i) {
        const std::uint32_t c = scene_caption::at(static_cast<std::uint32_t>(i));
        frame.call(caption_update, load_u32(rdram, c + scene_caption::text_object), load_u32(rdram, c + scene_caption::slot), f,
            load_u32(rdram, c + scene_caption::param_a), 0, 0, 0, load_u32(rdram, c + scene_caption::param_b));
    }
    const std::int32_t sounds = seq_word(rdram, scene_record::sound_count);
    for (std::int32_t i = 0; i < sounds; ++i) {
        const std::uint32_t e = scene_record::sounds + scene_record::sound_size * static_cast<std::uint32_t>(i);
        // The test is for reached, not equal, since one run may step over several frames. The
        // played mark keeps a sound from repeating on later runs and on later passes of a loop.
        if (seq_word(rdram, e + seq_sound_frame) <= f && seq_word(rdram, e + seq_sound_played) == 0) {
            frame.call(by_address::play_sfx, seq_word(rdram, e), 0, 1, 0);
            seq_set(rdram, e + seq_sound_played, 1);
        }
    }
    // Once an ending is under way no scripted fade may start, as it would take over from the
    // ending fade that the timer is waiting for.
    if (seq_word(rdram, scene_record::ending) == 0) {
        const bool credits = seq_word(rdram, scene_record::caption_count) == captions_of_credits;
        const std::int32_t fades = seq_word(rdram, scene_record::fade_count);
        for (std::int32_t i = 0; i < fades; ++i) {
            const std::uint32_t e = scene + scene_record::fades + scene_fade::size * static_cast<std::uint32_t>(i);
            if (load_s32(rdram, e + scene_fade::frame) > f || load_s32(rdram, e + scene_fade::done) != 0) {
                continue;
            }
            // In the credits only fades to `fade_full` are fired, and only while the page word is
            // 0. Those passed over are not marked done, so a fade held back by the page is tested
            // again on the next run.
            if (credits && (load_s32(rdram, e + scene_fade::level) != fade_full || load_s32(rdram, flow::credits_page_word) != 0)) {
                continue;
            }
            frame.call(by_address::fade_start, e + scene_fade::colour, load_u32(rdram, e + scene_fade::level),
                load_u32(rdram, e + scene_fade::speed));
            store_u32(rdram, e + scene_fade::done, 1);
        }
    }
    // The step is the rate times the frame time: rate 128 with a frame time of 2 adds 256, one
    // sequence frame. Everything above was posed from the time before the step.
    const std::int32_t now = add32(time, mul32(rate, load_s32(rdram, clock::frame_time)));
    seq_set(rdram, scene_record::time, now);
    const std::int32_t callbacks = seq_word(rdram, scene_record::callback_count);
    for (std::int32_t i = 0; i < callbacks; ++i) {
        const std::uint32_t e = scene_record::callbacks + scene_record::callback_size * static_cast<std::uint32_t>(i);
        const std::int32_t at = mul32(seq_word(rdram, e + 4), 256);
        // The range leaves out the old time and includes the new one, so a callback on the
        // boundary fires in one run and not in two. For frame 10, at 2560, a step from 2500 to
        // 2600 fires it. A callback for frame 0 is not called, because the time already starts
        // there.
        if (time < at && at <= now) {
            // The stored word is a guest address, which has to be turned into a callable routine
            // first. The count was read before the loop, so a callback added by a callback is not
            // looked at in this run.
            frame.call(get_function(load_s32(rdram, scene + e)), 0);
        }
    }
}

// sequence_stop(): the play view and distance back, captions and actors
// removed, the backdrop cleared and the fade cancelled.
TALVEX_ROUTINE(sequence_stop) {
    GuestStackFrame frame(rdram, ctx, 0, 1);
    frame.call(by_address::camera_set_view_mode, load_u32(rdram, camera::level_camera_mode_word), 1);
    frame.call(by_address::camera_set_distance, static_cast<float>(view_distance_after));
    // The address of the caption's text object word is passed here, not the object itself as in
    // `caption_update`.
    for (std::int32_t i = 0; i < seq_word(rdram, scene_record::caption_count); ++i) {
        frame.call(by_address::text_object_destroy, scene_caption::at(static_cast<std::uint32_t>(i)) + scene_caption::text_object);
    }
    for (std::int32_t i = 0; i < seq_word(rdram, scene_record::actor_count); ++i) {
        if (const std::uint32_t object = load_u32(rdram, scene_actor::at(static_cast<std::uint32_t>(i)) + scene_actor::object);
            object != 0) {
            // Objects are only marked in this loop, and the one sweep after it removes them
            // together. The actors' object words and the counts in the scene record are left as
            // they are.
            store_u8(rdram, object + objects::object_record::remove, 2);
        }
    }
    frame.call(by_address::objects_sweep_removed);
    frame.call(by_address::backdrop_set, 0, 0, 10, 0, 0);
    frame.call(by_address::fade_cancel);
}

// sequence_release_resources(): frees the camera tracks' slots and those of
// every animation of the actors' definitions, and marks the definitions for
// instantiating again. The caption tracks stay cached.
TALVEX_ROUTINE(sequence_release_resources) {
    const std::int32_t tracks = seq_word(rdram, scene_record::camera_track_count);
    for (std::int32_t i = 0; i < tracks; ++i) {
        const std::uint32_t t = scene_record::camera_tracks + scene_record::camera_track_size * static_cast<std::uint32_t>(i);
        if (seq_word(rdram, t) != -1) {
            // The slot number stays in the track entry after the release, so it must not be used
            // again until a load or start has fetched a new one.
            call(rdram, ctx, resource_cache_release, seq_word(rdram, t + 4));
        }
    }
    for (std::int32_t i = 0; i < seq_word(rdram, scene_record::actor_count); ++i) {
        const std::uint32_t object = load_u32(rdram, scene_actor::at(static_cast<std::uint32_t>(i)) + scene_actor::object);
        if (object == 0) {
            continue;
        }
        // The definition is reached through the actor's object, so the definition word of that
        // object must still be intact when this runs. An actor without an object is skipped, and
        // its definition is left untouched.
        const std::uint32_t definition = load_u32(rdram, object + objects::object_record::definition);
        // The whole table is walked, not just the animation the script chose, since other
        // animations of the definition may hold slots as well. Empty entries are skipped before
        // their slot is read.
        for (std::uint32_t k = 0; k < animations_per_definition; ++k) {
            const std::uint32_t record = load_u32(rdram, definition + objects::object_definition::animations + 4 * k);
            if (record == 0) {
                continue;
            }
            const std::int16_t slot = load_s16(rdram, record + objects::animation_record::cached_slot);
            if (slot != objects::no_cached_animation) {
                call(rdram, ctx, resource_cache_release, static_cast<std::int32_t>(slot));
            }
        }
        const std::uint32_t flag_byte = definition + objects::object_definition::instantiate;
        // Only the one bit is cleared, and the other seven bits of the byte are written back
        // unchanged.
        store_u8(rdram, flag_byte, static_cast<std::uint8_t>(load_u8(rdram, flag_byte) & ~seq_instantiated_bit));
    }
}

// sequence_add_callback(routine, frame): calls the routine once when the
// time passes the frame; a fourth is the game's fatal report.
TALVEX_ROUTINE(sequence_add_callback) {
    const std::int32_t count = seq_word(rdram, scene_record::callback_count);
    if (count >= static_cast<std::int32_t>(scene_record::max_callbacks)) {
        call(rdram, ctx, by_address::fatal_report, too_many_callbacks_message);
        return;
    }
    const std::uint32_t e = scene_record::callbacks + scene_record::callback_size * static_cast<std::uint32_t>(count);
    // The routine goes at +0 and its frame at +4, the layout `sequence_run` reads. Entries are not
    // removed after firing. They stay quiet because the time moves on past them, even when the
    // shown frame loops.
    store_u32(rdram, scene + e, a0(ctx));
    store_u32(rdram, scene + e + 4, a1(ctx));
    seq_set(rdram, scene_record::callback_count, count + 1);
}
