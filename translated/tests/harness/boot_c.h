#pragma once
// Stage C of the game: the stage B image (harness/boot_b.h) with what the
// attract loop, the high-score table and the name entry play:
//
// - the sequence files of attract states 1 to 4, of the table (state 8) and
//   of the name entry (state 12), under the names the state machine passes,
//   each described by a Scene below;
// - their actors: class-9 records with the cube model whose animation 0
//   plays a cached track, one record per actor;
// - the tracks (animation resources of 60 frames whose channels are
//   track_frame's), the captions' texts, and the cache's name strings;
// - the character strips, the editor's formats and prompts, the table's row
//   layout, formats, title and a filled high-score table;
// - the front end's screens with their item chains: the press-start screen
//   (a pad in port 0), the title (no pad) and the main menu sharing one
//   chain, the pause screen with its two chains and its code item, the
//   options and the control-scheme screen; the toggle table, the menu
//   model's idle animations and the menu texts;
// - the play code's texts, a level table and colour table for levels 0-3,
//   their floor texture, and the demo table;
// - the records a level instantiates: the player's (class 2), the pick-ups'
//   (class 7), classes 6 and 4, the level's class-9 records and effects,
//   and the chasers (class 0 type 0, which walk to the player), sent three
//   at a time and topped up to three, so the wave never clears; a game
//   starts with one life in reserve.
//
// A test lays the description beside what the game did: the actors' render
// instances, the camera, the captions' text objects, the sounds and fades.
//
//   const defs::DefinitionImage data = harness::boot_c::definition_image();
//   data.load(rdram);
//   const auto& attract2 = harness::boot_c::scene(2);

#include "harness/animation_resources.h"
#include "harness/boot_b.h"
#include "harness/waves.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace harness::boot_c {

inline constexpr std::int32_t track_frames = 60;

// The channels of track `id` at `frame` (0..track_frames - 1): every channel
// 0-5 changes with the frame and differs between tracks.
AnimationResourceBuilder::Frame track_frame(std::int32_t id, std::int32_t frame);
// The cache's file-name strings of the image.
AnimationResourceBuilder::Names resource_names();

struct Actor {
    std::int32_t record; // class-9 index; its animation 0 plays `track`
    std::int32_t track;
    bool placed = false; // a start position is given
    float x = 0, y = 0, z = 0;
};

struct Caption {
    std::int32_t text; // definition number whose name is the caption's text
    std::string words;
    std::int32_t track;
    std::int32_t param_a, value, param_b;
};

struct Fade {
    std::int32_t frame, level;
    std::uint8_t red, green, blue;
    std::int32_t duration;
};

struct Scene {
    std::int32_t state;
    std::uint32_t name_address; // where the state machine finds the file's name
    std::string file;
    std::int32_t rate, loop_end, loop_count, loop_start, distance, skip;
    std::vector<Actor> actors;
    std::vector<std::int32_t> camera_tracks;
    std::vector<Caption> captions;
    std::vector<std::pair<std::int32_t, std::int32_t>> sounds; // cue, frame
    std::vector<Fade> fades;
};

// The scenes of states 1, 2, 3, 4, 8 and 12.
const std::vector<Scene>& scenes();
const Scene& scene(std::int32_t state);

// What one chaser (the level's enemies) scores when shot.
inline constexpr std::int32_t chaser_score = 50;
// The high-score table's entries, best first (20): three high scores, the
// others below two chasers' scores, so a game with two kills takes row 3.
struct Score {
    std::int32_t score;
    std::string name;
};
const std::vector<Score>& high_scores();
// The table's title (its message text).
inline constexpr const char* table_title = "Best Of All";

// The row layout: two groups of ten rows.
struct RowGroup {
    std::int32_t rows, x, y, param, x_step, y_step;
};
const std::vector<RowGroup>& row_groups();

// The editor's strip for names and messages, before its last three
// characters become space, delete and end.
inline constexpr const char* name_strip_text = "abcdefghijklmnopqrstuvwxyz___";

// The front end's item records (addresses) and their labels.
struct Item {
    std::uint32_t address;
    const char* label;
};
// The title and main menu chain, in order: one player, two players (the
// default), options, high scores, the attract loop.
const std::vector<Item>& main_items();
// The press-start screen's item (to the main menu).
inline constexpr std::uint32_t start_item = 0x80077900u;
// The pause screen: its fixed first item (resume, the default), the round
// item of a wave with a round (skipped), quit, the code item (its label is
// the code buffer) and the view item after it.
inline constexpr std::uint32_t resume_item = 0x800774F4u;
inline constexpr std::uint32_t pause_code_buffer = 0x80077600u;
// The options screen: lives, speed, bonus life, the control scheme.
const std::vector<Item>& option_items();
// The control-scheme screen: the stick's scheme, done.
const std::vector<Item>& control_items();
inline constexpr const char* main_menu_title = "KORVALIS";
inline constexpr const char* level_names[] = {"THE PIT", "THE FORGE", "THE ICE", "THE CORE"};
inline constexpr std::int32_t level_count = 4;

defs::DefinitionImage definition_image();

// What a later stage changes in stage C's data; the defaults are stage C's.
struct Changes {
    // The level's wave; empty: stage C's (endless_wave()).
    std::vector<WaveGroupSpec> wave_groups;
    // A second wave after it ("W2.DEF", its file "W2.WAV", the same start
    // points); empty: none.
    std::vector<WaveGroupSpec> second_wave;
    // Every level's kind (which backdrop play keeps) and colour-table entry
    // (-1: entry l for level l).
    std::uint8_t level_kind = 1;
    std::int32_t level_colour = -1;
    // The front end's rows: every screen's top row (its title and its first
    // item stand on it, the item's text 6500 layout units below the title's)
    // and every item's row step (130 layout units a row).
    std::int32_t menu_top_row = 2;
    std::int32_t menu_row_step = 1;
    // Every level's floor texture (32 x 32 RGBA16 texels, big-endian);
    // empty: stage C's, every byte 0x5A.
    std::vector<std::uint8_t> floor_texture;
    // Records written into the object file after stage C's.
    std::function<void(defs::DefinitionFile& objects)> objects;
    // The sound cue every record part names (played as the part's animation
    // is selected; 255: none). Stage C's parts name cue 0.
    std::uint8_t part_sound = 0;
    // Named variables' defaults beside stage C's, by the variable's address.
    std::vector<std::pair<std::uint32_t, std::int16_t>> variables;
    // The track the level's first wave starts (from 1; 0: none). A wave with
    // a track starts it, looping, as the level begins in play.
    std::int32_t wave_music = 0;
    // The channels of track `id` at `frame` for every track of the scenes;
    // empty: track_frame's.
    std::function<AnimationResourceBuilder::Frame(std::int32_t id, std::int32_t frame)> tracks;
};
// Stage C's wave: three chasers, topped up to three.
const std::vector<WaveGroupSpec>& endless_wave();
defs::DefinitionImage definition_image(const Changes& changes);
// The stage C image and a game entry for it (game id "test.boot_c").
imagemanifest::BuiltImage image();

} // namespace harness::boot_c
