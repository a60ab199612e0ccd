// One frame of a scripted sequence with a full scene record: sequence_run
// over 10 actors (each with 10 events), 7 captions on their tracks, 5
// camera tracks and 30 sound events, then the object pass's posing of the
// 10 actors from their cached tracks (apply_cached_animation). The routines
// of other subsystems it calls (camera and instance setters, text placement,
// sounds, markers) stand in as empty routines, so the time is the sequence
// code's own.
//
// sequence_frame/translated: microseconds per frame; the counter
// "share_of_frame_pct" gives it as a share of a 60 Hz video frame (16.7 ms).
// There is no peer.
#include "translated/game.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"
#include "translated/game/sequences.h"

#include "talvex/core_state.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>

namespace {

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::sequences;
namespace address_of = korvalis::address_of;

constexpr std::uint32_t stack_top = 0x807F0000u;
// Each track fills 24 * 200 = 4800 bytes from here, so the 22 tracks end at 0x80319C80, below
// record_area. A change to the track or frame counts has to keep them apart.
constexpr std::uint32_t block_area = 0x80300000u;  // the tracks' blocks
constexpr std::uint32_t record_area = 0x80380000u; // animation records
constexpr std::uint32_t track_frames = 200;
constexpr std::uint32_t actor_total = 10;
constexpr std::uint32_t caption_total = 7;
constexpr std::uint32_t camera_total = 5;
constexpr std::uint32_t sound_total = 30;
constexpr double video_frames_per_second = 60.0;

// Hands back 0 so that a caller which reads a result finds a defined value, not whatever the
// register held before.
void stand_in_empty(std::uint8_t*, cpu_context* ctx) {
    ret_u32(ctx, 0);
}

// The constructor lays out the whole scene in guest memory once; frame() then only advances it, so
// each call continues from the state the previous one left.
struct SequenceGuest {
    GuestMemory memory = GuestMemory::reserve();
    // Initialised from memory, so it has to stay declared after it.
    std::uint8_t* rdram = memory.rdram();
    std::uint32_t objects[actor_total] = {};
    std::uint32_t slots[actor_total] = {};

    SequenceGuest() {
        talvex::test_hooks::reset_core_state();
        korvalis::register_game_code(korvalis::translated_functions());
        init_overlays();
        load_overlays(korvalis::code_rom_address, static_cast<std::int32_t>(korvalis::code_link_address), 0x100000);
        for (const std::uint32_t a :
            {address_of::debug_marker, address_of::camera_set_target_script, address_of::camera_set_rotation_script,
                address_of::text_object_animate, address_of::play_sfx, address_of::fade_start, address_of::instance_stub_d,
                address_of::instance_frame_count, address_of::instance_set_position, address_of::instance_set_rot_x,
                address_of::instance_set_rot_y, address_of::instance_set_rot_z, address_of::instance_set_visible}) {
            // Registered once the game's code is loaded, under the addresses that code calls, so
            // those calls end in the empty routine.
            overlays::add_loaded_function(static_cast<std::int32_t>(a), stand_in_empty);
        }
        // Tracks in the cache: slots 0-4 camera, 5-11 captions, 12-21 actors;
        // positions and angles vary every frame, visibility is constant.
        std::uint32_t block = block_area;
        // n is both the slot number and the offset of its key: slot 12, the first actor's, gets
        // key 112. The caption and actor records further down refer to their tracks by these slot
        // numbers, so the order camera, captions, actors must hold.
        for (std::uint32_t n = 0; n < camera_total + caption_total + actor_total; ++n) {
            const std::uint32_t slot = cache_slot::at(n);
            store_u32(rdram, slot + cache_slot::in_use, 1);
            store_u32(rdram, slot + cache_slot::key, 100 + n);
            store_u32(rdram, slot + cache_slot::frame_count, track_frames);
            store_u32(rdram, slot + cache_slot::present_mask, 0x103F);
            // Three values per frame in each block, which gives the 12-byte row stride used for
            // both blocks below.
            store_u32(rdram, slot + cache_slot::float_row, 3);
            store_u32(rdram, slot + cache_slot::int_row, 3);
            store_u32(rdram, slot + cache_slot::constant_mask, 1u << visibility_channel);
            store_u32(rdram, slot + cache_slot::constants + 4 * visibility_channel, 1);
            // The columns come out as 0, 1, 2, 0, 1, 2: two groups of three channels, matching the
            // two blocks that hold three values per frame each.
            for (std::uint32_t c = 0; c < 6; ++c) {
                store_u32(rdram, slot + cache_slot::columns + 4 * c, c % 3);
            }
            store_u32(rdram, slot + cache_slot::float_block, block);
            // The integer rows start 12 * 200 = 2400 bytes after the float rows and take as much
            // again, hence the step of 24 * track_frames to the next track.
            store_u32(rdram, slot + cache_slot::int_block, block + 12 * track_frames);
            for (std::uint32_t f = 0; f < track_frames; ++f) {
                for (std::uint32_t c = 0; c < 3; ++c) {
                    // The columns differ from each other and from frame to frame: frame 10 holds
                    // 10, 20 and 30 here, and 160, 161 and 162 in the integer block.
                    store_f32(rdram, block + 12 * f + 4 * c, static_cast<float>(f * (c + 1)));
                    store_u32(rdram, block + 12 * track_frames + 12 * f + 4 * c, f * 16 + c);
                }
            }
            block += 24 * track_frames;
        }
        const std::uint32_t scene = scene_record::base;
        store_u32(rdram, flow::scene_record_pointer, scene);
        store_u32(rdram, scene + scene_record::rate, 256);
        // The scene loops over the length of the tracks without end, so the benchmark can run any
        // number of iterations and still measure a playing sequence.
        store_u32(rdram, scene + scene_record::loop_end, track_frames);
        store_u32(rdram, scene + scene_record::loop_count, loop_for_ever);
        store_u32(rdram, scene + scene_record::skip_mode, static_cast<std::uint32_t>(skip_ignored));
        store_u32(rdram, scene + scene_record::camera_track_count, camera_total);
        for (std::uint32_t t = 0; t < camera_total; ++t) {
            // Entries are 8 bytes: the key given to cache slot t above, then t itself. Both have
            // to agree with the cache set-up.
            store_u32(rdram, scene + scene_record::camera_tracks + 8 * t, 100 + t);
            store_u32(rdram, scene + scene_record::camera_tracks + 8 * t + 4, t);
        }
        store_u32(rdram, scene + scene_record::caption_count, caption_total);
        for (std::uint32_t i = 0; i < caption_total; ++i) {
            store_u32(rdram, scene_caption::at(i) + scene_caption::slot, camera_total + i);
            store_u32(rdram, scene_caption::at(i) + scene_caption::text_object, i);
        }
        store_u32(rdram, scene + scene_record::sound_count, sound_total);
        for (std::uint32_t i = 0; i < sound_total; ++i) {
            store_u32(rdram, scene + scene_record::sounds + 12 * i + 4, 1000 + i); // not reached: checked every frame
        }
        // Actors: class-9 records with one cached animation each, objects
        // posed by the sequence.
        store_u32(rdram, scene + scene_record::actor_count, actor_total);
        // Links each actor to its track through a chain of records: actor to object, object to
        // definition, definition to animation record, and that record to cache slot 12 + i.
        for (std::uint32_t i = 0; i < actor_total; ++i) {
            const std::uint32_t definition = definitions::class9_record::at(i);
            const std::uint32_t record = record_area + objects::animation_record::size * i;
            store_u32(rdram, definition + objects::object_definition::animations, record);
            store_u16(rdram, record + objects::animation_record::cached_slot, static_cast<std::uint16_t>(camera_total + caption_total + i));
            store_u16(rdram, record + objects::animation_record::resource, 0xFFFF);
            const std::uint32_t object = objects::object_record::at(i);
            store_u32(rdram, object + objects::object_record::definition, definition);
            store_u32(rdram, object + objects::object_record::flags, objects::flag_animation_frozen);
            store_u16(rdram, object + objects::object_record::instance, static_cast<std::uint16_t>(i));
            const std::uint32_t actor = scene_actor::at(i);
            store_u32(rdram, actor + scene_actor::object, object);
            store_u32(rdram, actor + scene_actor::event_count, scene_actor::max_events);
            for (std::uint32_t e = 0; e < scene_actor::max_events; ++e) {
                // Like the sound times, these lie past the loop end of 200, so no event comes due
                // and every frame does the same kind of work.
                store_u32(rdram, actor + scene_actor::event_frames + 4 * e, 1000 + e);
            }
            objects[i] = object;
            slots[i] = camera_total + caption_total + i;
        }
        store_u32(rdram, clock::frame_time, 1);
    }

    // The order matters: the phases are read after sequence_run, so each actor is posed from what
    // this frame's run left in its object.
    void frame() {
        cpu_context ctx;
        // Guest registers are 64 bits wide and hold 32-bit addresses sign-extended, so the stack
        // pointer becomes 0xFFFFFFFF807F0000.
        ctx.r[r_sp] = sext32(stack_top);
        call(rdram, &ctx, sequence_run, 0u);
        for (std::uint32_t i = 0; i < actor_total; ++i) {
            // The low 8 bits of the phase are a fraction of a frame: 0x0A80 is frame 10 and a
            // half, and the shift gives 10.
            const std::int32_t f = load_s32(rdram, objects[i] + objects::object_record::anim_phase) >> 8;
            call(rdram, &ctx, apply_cached_animation, f, slots[i], objects[i]);
        }
    }
};

void BM_sequence_frame(benchmark::State& state) {
    // Built outside the timed loop, so neither loading the code nor laying out the scene counts.
    SequenceGuest guest;
    for (auto _ : state) {
        guest.frame();
    }
    benchmark::DoNotOptimize(load_u32(guest.rdram, scene_record::base + scene_record::time));
    // (seconds per frame) / (1/60 s) x 100.
    state.counters["share_of_frame_pct"] = benchmark::Counter(
        1.0 / (100.0 * video_frames_per_second), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_sequence_frame)->Name("sequence_frame/translated")->Unit(benchmark::kMicrosecond);
