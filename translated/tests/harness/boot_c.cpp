#include "harness/boot_c.h"

#include "harness/images.h"
#include "harness/models.h"
#include "harness/sequence_files.h"
#include "harness/waves.h"

#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/pak.h"
#include "translated/game/players.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"
#include "translated/game/sequences.h"
#include "translated/game/text_entry.h"
#include "translated/game/waves.h"

#include <bit>
#include <span>
#include <stdexcept>
#include <string>

using namespace korvalis::game;

namespace {

// Definition numbers after stage B's: twelve tracks, then the captions' texts.
std::int32_t added(std::int32_t k) {
    return harness::boot_b::first_added_definition() + k;
}
std::int32_t track(std::int32_t n) {
    return added(n - 1); // T1 .. T12
}
constexpr std::int32_t stage_c_tracks = 12;
const char* const caption_texts[] = {"ATTRACT ONE", "MEET THE CREW", "IN 2 TEAMS", "PRESS START"};
std::int32_t caption_text(std::int32_t n) {
    return added(stage_c_tracks + n);
}
// The level's wave definition, after the captions' texts.
constexpr const char* wave_definition_name = "W1.DEF";
constexpr const char* second_wave_definition_name = "W2.DEF";
std::int16_t wave_definition() {
    return static_cast<std::int16_t>(added(stage_c_tracks + static_cast<std::int32_t>(std::size(caption_texts))));
}
// The player's animations (kind-1 resources of the class-2 record's parts,
// after the wave definition): its moves, and the aim poses its upper parts
// take while it fires (ten frames for each of eight sectors).
constexpr const char* player_move_name = "MOVE";
constexpr const char* player_aim_name = "AIM";
std::int16_t player_move_definition() {
    return static_cast<std::int16_t>(wave_definition() + 1);
}
std::int16_t player_aim_definition() {
    return static_cast<std::int16_t>(wave_definition() + 2);
}
constexpr std::int16_t aim_sectors = 8;
constexpr std::int16_t aim_frames_per_sector = 10;
harness::models::AnimationFile player_move() {
    harness::models::AnimationFile a(harness::models::cube_parts, 4);
    for (std::int16_t f = 0; f < 4; ++f) {
        a.pose(f, 1, 0, static_cast<std::int16_t>(256 * f), 0);
    }
    return a;
}
harness::models::AnimationFile player_aim() {
    harness::models::AnimationFile a(harness::models::cube_parts, aim_sectors * aim_frames_per_sector);
    for (std::int16_t f = 0; f < aim_sectors * aim_frames_per_sector; ++f) {
        a.pose(f, 1, 0, static_cast<std::int16_t>(512 * (f / aim_frames_per_sector)), 0);
    }
    return a;
}
constexpr const char* level_sequence_file = "LEVEL.DEF";
// Every level's floor texture (32 x 32 texels).
constexpr const char* floor_texture_file = "FLOOR.TEX";
// The class-0 type the level's wave sends: it walks to the nearest player.
constexpr std::int64_t chaser_type = 0;
constexpr std::int16_t chaser_speed = 20;
// A game starts with one life in reserve.
constexpr std::int16_t start_lives = 2;
// The latch limit: the player's speed is divided by it, so it must not be 0
// (a division by zero leaves the speed 0 and the player cannot walk). -1
// keeps what a limit of 0 gave the hits: no latch count is below it, so a
// hit takes a life whatever health it leaves.
constexpr std::int16_t latch_limit = -1;
// game_init gives four pick-up records the kind-2 resource of this class-0
// record: a texture bank, which the level's instancing loads into texture
// slot 0 (the slot the animation frame count loads with every animation).
constexpr std::int64_t shared_resource_type = 5;
constexpr const char* shared_texture_name = "SHARED";
std::int16_t shared_texture_definition() {
    return static_cast<std::int16_t>(wave_definition() + 3);
}

// The game data the captions read: their scale (f32) and the parameter
// scale (f64).
constexpr float stage_c_caption_scale = 2800.0f;
constexpr double stage_c_caption_param_scale = 0.5;

std::vector<std::uint8_t> big_endian_words(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> out;
    for (const std::uint32_t w : words) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(w >> shift));
        }
    }
    return out;
}

// Strings of the front end and of the play code, laid out in two stretches
// of game data beside the screens that nothing else uses.
class StringArea {
public:
    explicit StringArea(romtools::RomBuilder& builder) : builder_(builder) {}
    std::uint32_t put(const std::string& text) {
        const std::uint32_t size = static_cast<std::uint32_t>(text.size() + 1 + 3) & ~3u;
        if (next_ + size > end_) {
            if (end_ == second_end) {
                throw std::length_error("stage C: the front end's strings do not fit");
            }
            next_ = second_start;
            end_ = second_end;
        }
        const std::uint32_t at = next_;
        builder_.code_string(at, text);
        next_ += size;
        return at;
    }

private:
    static constexpr std::uint32_t second_start = 0x80077930u;
    static constexpr std::uint32_t second_end = korvalis::game::flow::pad_screen;
    romtools::RomBuilder& builder_;
    std::uint32_t next_ = 0x80077550u;
    std::uint32_t end_ = harness::boot_c::pause_code_buffer;
};

void put_byte(romtools::RomBuilder& builder, std::uint32_t address, std::uint8_t value) {
    builder.code_bytes(address, std::span<const std::uint8_t>(&value, 1));
}

struct ScreenSpec {
    std::uint32_t address;
    const char* title;
    std::uint32_t first_item;
    std::int32_t model_flag;
    std::uint32_t idle_callback;
};

struct ItemSpec {
    std::uint32_t address;
    std::uint32_t flags;
    std::uint32_t callback;
    std::uint32_t label; // address of the label
    std::uint32_t value = 0;
    std::uint32_t next = 0;
    std::int32_t count = 0;
};

void write_screen(romtools::RomBuilder& builder, StringArea& strings, std::int32_t top_row_value, const ScreenSpec& s) {
    using namespace flow::menu_screen;
    builder.code_word(s.address + title, strings.put(s.title))
        .code_word(s.address + title_handle, 0xFFFFFFFFu)
        .code_word(s.address + x, 0)
        .code_word(s.address + top_row, static_cast<std::uint32_t>(top_row_value))
        .code_word(s.address + first_item, s.first_item)
        .code_word(s.address + open_cue, 0xFFFFFFFFu)
        .code_word(s.address + model_flag, static_cast<std::uint32_t>(s.model_flag))
        .code_word(s.address + idle_callback, s.idle_callback);
}

void write_item(romtools::RomBuilder& builder, std::int32_t row_step_value, const ItemSpec& i) {
    using namespace flow::menu_item;
    builder.code_word(i.address + flags, i.flags)
        .code_word(i.address + callback, i.callback)
        .code_word(i.address + label, i.label)
        .code_word(i.address + handle, 0xFFFFFFFFu)
        .code_word(i.address + value, i.value)
        .code_word(i.address + next, i.next)
        .code_word(i.address + row_step, static_cast<std::uint32_t>(row_step_value))
        .code_word(i.address + count, static_cast<std::uint32_t>(i.count))
        .code_word(i.address + cue, 0xFFFFFFFFu);
}

// A chain of items in order, each pointing at the next; the last ends it.
void write_chain(romtools::RomBuilder& builder, StringArea& strings, std::int32_t row_step_value,
    const std::vector<harness::boot_c::Item>& items, const std::vector<ItemSpec>& specs) {
    for (std::size_t k = 0; k < specs.size(); ++k) {
        ItemSpec i = specs[k];
        i.address = items[k].address;
        i.label = strings.put(items[k].label);
        i.next = k + 1 < specs.size() ? items[k + 1].address : 0;
        write_item(builder, row_step_value, i);
    }
}

void write_front_end(romtools::RomBuilder& builder, const harness::boot_c::Changes& changes) {
    namespace a = korvalis::address_of;
    using namespace flow;
    using harness::boot_c::Item;
    StringArea strings(builder);
    const std::vector<Item>& main = harness::boot_c::main_items();
    write_chain(builder, strings, changes.menu_row_step, main,
        {{0, 0, a::menu_start_play_one, 0}, {0, MENU_ITEM_DEFAULT, a::menu_start_play_two, 0}, {0, 0, a::menu_goto_8002FC08, 0},
            {0, 0, a::menu_leave_to_high_scores, 0}, {0, 0, a::menu_leave_to_attract, 0}});
    write_screen(builder, strings, changes.menu_top_row,
        {first_screen, harness::boot_c::main_menu_title, main[0].address, 1, a::menu_leave_to_attract});
    write_screen(builder, strings, changes.menu_top_row,
        {main_menu_screen, harness::boot_c::main_menu_title, main[0].address, 1, a::menu_leave_to_attract});
    // The press-start screen: idle for a while, the attract loop goes on.
    write_item(builder, changes.menu_row_step,
        {harness::boot_c::start_item, MENU_ITEM_DEFAULT, a::menu_goto_80025BBC, strings.put("PRESS START")});
    write_screen(builder, strings, changes.menu_top_row,
        {pad_screen, harness::boot_c::main_menu_title, harness::boot_c::start_item, 1, a::menu_leave_to_attract});

    // The pause screen: resume, then the chain play chooses (the round item
    // first when the wave has a round), quit, the code and the view.
    write_item(builder, changes.menu_row_step,
        {harness::boot_c::resume_item, MENU_ITEM_DEFAULT, a::pause_menu_resume, strings.put("CONTINUE"), 0, pause_items_plain});
    write_item(builder, changes.menu_row_step, {pause_items_round, MENU_ITEM_SKIP, 0, strings.put("ROUND PLAY"), 0, pause_items_plain});
    write_item(builder, changes.menu_row_step, {pause_items_plain, 0, a::pause_menu_quit, strings.put("QUIT"), 0, pause_wrap_stop_item});
    write_item(builder, changes.menu_row_step,
        {pause_wrap_stop_item, MENU_ITEM_SELECTABLE, 0, harness::boot_c::pause_code_buffer, 0, 0x8007747Cu});
    builder.code_string(harness::boot_c::pause_code_buffer, "CODE      ");
    write_item(builder, changes.menu_row_step, {0x8007747Cu, MENU_ITEM_CHOICE, 0, strings.put("VIEW"), pause_view_word, 0, 11});
    write_screen(builder, strings, changes.menu_top_row, {pause_screen, "PAUSED", harness::boot_c::resume_item, 0, 0});

    // The options and the control scheme.
    const std::vector<Item>& options = harness::boot_c::option_items();
    write_chain(builder, strings, changes.menu_row_step, options,
        {{0, MENU_ITEM_CHOICE | MENU_ITEM_DEFAULT, 0, 0, option_block + 0x14, 0, 6}, {0, MENU_ITEM_CHOICE, 0, 0, option_block + 0x0C, 0, 8},
            {0, MENU_ITEM_CHOICE, a::option_bonus_life_cycle, 0, option_block + 0x10, 0, top_value + 1},
            {0, 0, a::controls_screen_open, 0}});
    write_screen(builder, strings, changes.menu_top_row, {options_screen, "OPTIONS", options[0].address, 0, 0});
    const std::vector<Item>& controls = harness::boot_c::control_items();
    const std::uint32_t control_word = korvalis::game::players::player_record::at(0) + korvalis::game::players::player_record::input +
        korvalis::game::players::input_record::flags;
    write_chain(builder, strings, changes.menu_row_step, controls,
        {{0, MENU_ITEM_CHOICE | MENU_ITEM_NAMED_CHOICE | MENU_ITEM_DEFAULT, 0, 0, control_word, 0, 2},
            {0, MENU_ITEM_BACK | MENU_ITEM_SELECTABLE, a::controls_screen_leave, 0}});
    const std::uint32_t schemes = 0x80077A08u; // the scheme item's value table: {string, cue} per value
    builder.code_word(schemes, strings.put("MOVE"))
        .code_word(schemes + 4, 0xFFFFFFFFu)
        .code_word(schemes + 8, strings.put("AIM"))
        .code_word(schemes + 12, 0xFFFFFFFFu)
        .code_word(controls[0].address + menu_item::alt_label, schemes);
    write_screen(builder, strings, changes.menu_top_row, {controls_screen, "CONTROLS", controls[0].address, 0, 0});

    // Toggle texts, the fixed text of the top choice value, the camera's
    // restored depth and the model's five idle animations.
    builder.code_word(toggle_table, strings.put("OFF"))
        .code_word(toggle_table + 4, 0xFFFFFFFFu)
        .code_word(toggle_table + 8, strings.put("ON"))
        .code_word(toggle_table + 12, 0xFFFFFFFFu)
        .code_string(top_value_text, "MAX")
        .code_word(menu_camera_z, std::bit_cast<std::uint32_t>(1200.0f));
    const std::uint8_t idle[] = {1, 2, 3, 4, 2};
    for (std::uint32_t k = 0; k < 5; ++k) {
        put_byte(builder, model_idle_animations + k, idle[k]);
    }

    // The play code: captions, stub names, the levels and the demos.
    builder.code_string(player_caption_format, "PLAYER %c")
        .code_string(players_caption_format, "PLAYERS %c %c")
        .code_string(wave_caption_format, "WAVE %d")
        .code_string(jump_caption_format, "%s %d LEVEL%c")
        .code_string(jump_forward_text, "UP")
        .code_string(jump_back_text, "DOWN")
        .code_string(last_life_text, "LAST LIFE")
        .code_string(demo_died_stub_name, "demo died")
        .code_string(together_died_stub_name, "both died")
        .code_string(game_over_stub_name, "game over")
        .code_string(demo_done_stub_name, "demo done")
        .code_string(pause_quit_stub_name, "quit");
    for (std::int32_t l = 0; l < harness::boot_c::level_count; ++l) {
        const std::uint32_t e = level_entry::at(static_cast<std::uint32_t>(l));
        put_byte(builder, e + level_entry::kind, changes.level_kind);
        put_byte(builder, e + level_entry::light, static_cast<std::uint8_t>(l)); // its floor texture
        builder.code_word(rendering::floor_texture_names + 4 * static_cast<std::uint32_t>(l), strings.put(floor_texture_file));
        put_byte(builder, e + level_entry::colour, static_cast<std::uint8_t>(changes.level_colour < 0 ? l : changes.level_colour));
        builder.code_word(e + level_entry::name, strings.put(harness::boot_c::level_names[l]));
        for (std::uint32_t c = 0; c < colour_entry_size; ++c) {
            put_byte(builder, colour_table + colour_entry_size * static_cast<std::uint32_t>(l) + c,
                static_cast<std::uint8_t>(40 * (l + 1) + 20 * static_cast<std::int32_t>(c)));
        }
    }
    if (!changes.floor_texture.empty() && changes.floor_texture.size() != rendering::floor_texture_bytes) {
        throw std::invalid_argument("stage C: a floor texture is 2048 bytes");
    }
    builder.file(floor_texture_file,
        changes.floor_texture.empty() ? std::vector<std::uint8_t>(rendering::floor_texture_bytes, 0x5A) : changes.floor_texture);
    // The demos play, in turn, the levels whose wave the image defines (the
    // first, and the second when there is one): a demo of any other level
    // stops the game ("level_start: wave n names no definition"), which the
    // attract loop reaches on its second demo (stage C) or third (stage D).
    const std::uint32_t defined_waves = changes.second_wave.empty() ? 1 : 2;
    for (std::uint32_t d = 0; d < demo_table_entries; ++d) {
        builder.code_word(demo_table + 4 * d, d % defined_waves);
    }
}

} // namespace

namespace harness::boot_c {

const std::vector<Item>& main_items() {
    static const std::vector<Item> list = {{0x8007769Cu, "ONE PLAYER"}, {0x800776C4u, "TWO PLAYERS"}, {0x800776ECu, "OPTIONS"},
        {0x80077714u, "HIGH SCORES"}, {0x8007773Cu, "DEMO"}};
    return list;
}

const std::vector<Item>& option_items() {
    static const std::vector<Item> list = {
        {0x80077324u, "LIVES"}, {0x8007734Cu, "SPEED"}, {0x80077374u, "BONUS LIFE"}, {0x8007739Cu, "CONTROLS"}};
    return list;
}

const std::vector<Item>& control_items() {
    static const std::vector<Item> list = {{0x8007721Cu, "STICK"}, {0x80077244u, "DONE"}};
    return list;
}

AnimationResourceBuilder::Frame track_frame(std::int32_t id, std::int32_t frame) {
    const std::int32_t k = id - track(1) + 1;
    const float f = static_cast<float>(frame);
    return AnimationResourceBuilder::frame(10.0f * static_cast<float>(k) + f + 0.25f, -5.0f * static_cast<float>(k) + 2.0f * f,
        3.0f * static_cast<float>(k) - f, 16 * frame + k, 2048 - 8 * frame - k, 4 * frame + 3 * k);
}

AnimationResourceBuilder::Names resource_names() {
    AnimationResourceBuilder::Names n;
    n.prefix = "A_";
    n.base_extension = ".a";
    n.plain_extension = ".a";
    n.header = ".H";
    n.int_block = ".I";
    n.float_block = ".F";
    return n;
}

const std::vector<Scene>& scenes() {
    static const std::vector<Scene> list = [] {
        std::vector<Scene> out;
        // Attract 1: two actors (one placed), a camera track, a caption, a
        // sound, a fade at frame 0 and a fade-out later.
        Scene a1 {1, flow::attract1_sequence, "A1.DEF", 16, 40, 1, 0, 1200, 0, {}, {}, {}, {}, {}};
        a1.actors = {{200, track(1)}, {201, track(2), true, 10.0f, 20.0f, 30.0f}};
        a1.camera_tracks = {track(3)};
        a1.captions = {{caption_text(0), caption_texts[0], track(4), 100, 80, 24}};
        a1.sounds = {{3, 5}};
        a1.fades = {{0, sequences::fade_full, 10, 20, 30, 8}, {30, -sequences::fade_full, 0, 0, 0, 4}};
        out.push_back(a1);
        // Attract 2: two camera tracks to choose from, two captions (the
        // state machine's callback scatters the first), two sounds, a loop.
        Scene a2 {2, flow::attract2_sequence, "A2.DEF", 16, 40, 2, 10, 1500, 0, {}, {}, {}, {}, {}};
        a2.actors = {{202, track(5)}};
        a2.camera_tracks = {track(6), track(7)};
        a2.captions = {{caption_text(1), caption_texts[1], track(8), 50, 90, 10}, {caption_text(2), caption_texts[2], track(9), 0, 70, 20}};
        a2.sounds = {{4, 10}, {5, 20}};
        out.push_back(a2);
        // Attract 3: three passes of frames 20-39, then the last frame held;
        // attract 1's camera track again.
        Scene a3 {3, flow::attract3_sequence, "A3.DEF", 16, 40, 3, 20, 1000, 0, {}, {}, {}, {}, {}};
        a3.actors = {{203, track(10), true, -40.0f, 0.0f, 5.0f}};
        a3.camera_tracks = {track(3)};
        a3.sounds = {{6, 25}};
        a3.fades = {{12, sequences::fade_full, 255, 255, 255, 2}};
        out.push_back(a3);
        // Attract 4: a caption on attract 1's caption track.
        Scene a4 {4, flow::attract4_sequence, "A4.DEF", 16, 30, 1, 0, 1200, 1, {}, {}, {}, {}, {}};
        a4.actors = {{204, track(11)}};
        a4.camera_tracks = {track(12)};
        a4.captions = {{caption_text(3), caption_texts[3], track(4), 0, 60, 8}};
        out.push_back(a4);
        // The table's scene loops until the table ends it.
        Scene table {8, flow::high_scores_sequence, "HS.DEF", 16, 40, 999, 0, 1200, 0, {}, {}, {}, {}, {}};
        table.camera_tracks = {track(3)};
        out.push_back(table);
        Scene entry {12, flow::name_entry_sequence, "NE.DEF", 16, 40, 999, 0, 1200, -1, {}, {}, {}, {}, {}};
        out.push_back(entry);
        return out;
    }();
    return list;
}

const Scene& scene(std::int32_t state) {
    for (const Scene& s : scenes()) {
        if (s.state == state) {
            return s;
        }
    }
    throw std::out_of_range("stage C has no scene for state " + std::to_string(state));
}

const std::vector<Score>& high_scores() {
    static const std::vector<Score> list = [] {
        std::vector<Score> out;
        const char* const names[] = {"ANNA", "BORIS", "CLEO", "DMITRI", "EVA"};
        // Three high scores, then scores below two chasers' worth.
        for (std::int32_t r = 0; r < 20; ++r) {
            out.push_back({r < 3 ? 100000 - 4000 * r : 90 - 4 * (r - 3), names[r % 5]});
        }
        return out;
    }();
    return list;
}

const std::vector<RowGroup>& row_groups() {
    static const std::vector<RowGroup> list = {{10, -30, -40, 5, 0, 6}, {10, 30, -40, 5, 0, 6}};
    return list;
}

const std::vector<WaveGroupSpec>& endless_wave() {
    // Three chasers at once, then kept at three: the wave never clears.
    static const std::vector<WaveGroupSpec> list = {
        {.kind = waves::kind_timed, .type = static_cast<std::uint8_t>(chaser_type), .cls = 0, .amount = 300, .count = 3},
        {.kind = waves::kind_topped_up, .type = static_cast<std::uint8_t>(chaser_type), .cls = 0, .amount = 3, .count = 1}};
    return list;
}

defs::DefinitionImage definition_image() {
    return definition_image(Changes {});
}

defs::DefinitionImage definition_image(const Changes& changes) {
    boot_b::Additions more;
    for (std::int32_t n = 1; n <= stage_c_tracks; ++n) {
        more.names.push_back("T" + std::to_string(n));
    }
    for (const char* text : caption_texts) {
        more.names.push_back(text);
    }
    more.names.push_back(wave_definition_name);
    more.names.push_back(player_move_name);
    more.names.push_back(player_aim_name);
    more.names.push_back(shared_texture_name);
    // A second wave's definition, after every name of stage C's own.
    const auto second_wave = static_cast<std::int16_t>(shared_texture_definition() + 1);
    if (!changes.second_wave.empty()) {
        more.names.push_back(second_wave_definition_name);
    }
    more.object_commands = {"defscript_set_field_8002F334"};
    more.waves = {wave_definition()};
    if (!changes.second_wave.empty()) {
        more.waves.push_back(second_wave);
    }
    more.variables = {{definitions::class0_record::at(chaser_type) + definitions::record::speed, chaser_speed},
        {definitions::percentage_word, 100}, {players::player_record::at(0) + flow::player_default_lives, start_lives},
        {players::latch_limit_word, latch_limit}};
    more.variables.insert(more.variables.end(), changes.variables.begin(), changes.variables.end());
    more.part_sound = changes.part_sound;
    more.object_commands.insert(more.object_commands.end(),
        {"defscript_set_field_8002EDB0", "defscript_set_field_8002ECEC", "defscript_set_field_8002ED00", "defscript_set_field_8002F23C"});
    // One class-9 record per actor: the cube, part 0 playing the actor's
    // track at the sequence's own rate.
    more.objects = [&changes](defs::DefinitionFile& file) {
        const std::int64_t sound = changes.part_sound;
        // The player: play copies two parts of the class-2 record (slots 8
        // and 1); its animations move it, and slot 2's are the aim poses.
        file.command("defscript_begin_object", {2, 0})
            .command("defscript_set_field_8002F128", {boot_b::cube_model_definition(), 256})
            .command("defscript_set_field_8002F1DC", {boot_b::third_resource_definition()});
        for (const std::int64_t slot : {0, 1, 2, 8}) {
            file.command("defscript_begin_part", {slot})
                .command("defscript_set_field_8002F29C", {slot == 2 ? player_aim_definition() : player_move_definition(), 0, 0, sound, 0});
        }
        // Its four shared parts, without resources of their own.
        for (int k = 0; k < 4; ++k) {
            file.command("defscript_set_field_8002F334", {-2, 0, 0, sound, 0});
        }
        file.command("defscript_end_object");
        // Records every level instantiates: classes 6 and 4 and the level's
        // class-9 records, all the cube.
        const auto define = [&file, sound](std::int64_t cls, std::int64_t i) {
            file.command("defscript_begin_object", {cls, i})
                .command("defscript_set_field_8002F128", {boot_b::cube_model_definition(), 256})
                .command("defscript_set_field_8002F1DC", {boot_b::third_resource_definition()})
                .command("defscript_begin_part", {0})
                .command("defscript_set_field_8002F29C", {-2, 0, 0, sound, 0})
                .command("defscript_end_object");
        };
        for (std::int64_t i = 0; i <= 3; ++i) {
            define(6, i);
        }
        // The pick-ups' records.
        for (std::int64_t i = 0; i < 16; ++i) {
            define(7, i);
        }
        file.command("defscript_begin_object", {0, shared_resource_type})
            .command("defscript_set_field_8002F128", {boot_b::cube_model_definition(), 256})
            .command("defscript_set_field_8002F1DC", {boot_b::third_resource_definition()})
            .command("defscript_set_field_8002F23C", {shared_texture_definition()})
            .command("defscript_begin_part", {0})
            .command("defscript_set_field_8002F29C", {-2, 0, 0, sound, 0})
            .command("defscript_end_object");
        // The chasers: a part for each animation the enemy code plays, a
        // contact radius of 3000, one hit's health and a score.
        file.command("defscript_begin_object", {0, chaser_type})
            .command("defscript_set_field_8002F128", {boot_b::cube_model_definition(), 256})
            .command("defscript_set_field_8002F1DC", {boot_b::third_resource_definition()})
            .command("defscript_set_field_8002EDB0", {96})
            .command("defscript_set_field_8002ECEC", {harness::boot_c::chaser_score})
            .command("defscript_set_field_8002ED00", {1});
        for (std::int64_t slot = 0; slot < 10; ++slot) {
            file.command("defscript_begin_part", {slot}).command("defscript_set_field_8002F29C", {-2, 0, 0, sound, 0});
        }
        file.command("defscript_end_object");
        for (std::int64_t i = 0; i <= 10; ++i) {
            define(4, i);
        }
        for (const std::int64_t i : {10, 11, 12, 13, 14, 19, 23, 24, 25, 32, 33, 143, 187, 188, 189, 190}) {
            define(9, i);
        }
        for (const Scene& s : scenes()) {
            for (const Actor& a : s.actors) {
                file.command("defscript_begin_object", {9, a.record})
                    .command("defscript_set_field_8002F128", {boot_b::cube_model_definition(), 256})
                    .command("defscript_set_field_8002F1DC", {boot_b::third_resource_definition()})
                    .command("defscript_begin_part", {0})
                    .command("defscript_set_field_8002F29C", {-2, 0, 0, sound, 0})
                    .command("defscript_set_field_8002F1A4", {a.track})
                    .command("defscript_end_object");
            }
        }
        if (changes.objects) {
            changes.objects(file);
        }
    };
    defs::DefinitionImage image = boot_b::definition_image(more);
    romtools::RomBuilder& builder = image.builder();

    // The sequence files.
    defs::CommandCatalog catalog = defs::CommandCatalog::engine_commands();
    SequenceBuilder::add_commands(catalog);
    const defs::CommandTable table(catalog, definitions::sequence_commands, SequenceBuilder::command_names());
    for (const Scene& s : scenes()) {
        SequenceBuilder b;
        b.begin(s.rate, s.loop_end, s.loop_count, s.loop_start, s.distance, s.skip);
        for (std::size_t k = 0; k < s.actors.size(); ++k) {
            const Actor& a = s.actors[k];
            b.actor(a.record, 0);
            if (a.placed) {
                b.actor_position(static_cast<std::int32_t>(k), a.x, a.y, a.z);
            }
        }
        for (const std::int32_t id : s.camera_tracks) {
            b.camera_track(id);
        }
        for (const Caption& c : s.captions) {
            b.caption(c.text, c.track, c.param_a, c.value, c.param_b);
        }
        for (const auto& [cue, frame] : s.sounds) {
            b.sound(cue, frame);
        }
        for (const Fade& f : s.fades) {
            b.fade(f.frame, f.level, f.red, f.green, f.blue, f.duration);
        }
        image.file(s.file, b.file(table));
        builder.code_string(s.name_address, s.file);
    }

    // In play the level preparation loads every record's model: the name
    // stage B leaves without files is the cube too.
    models::ModelSet skin;
    skin.model("SKIN", models::cube(48))
        .animation(player_move_name, player_move())
        .animation(player_aim_name, player_aim())
        .texture_bank(shared_texture_name, models::TextureBank().solid(3));
    for (const auto& f : skin.files()) {
        image.file(f.name, f.bytes);
    }

    // The level: its wave file and its opening sequence (two seconds).
    harness::WaveBuilder wave;
    wave.start_point(0, 10, 10, 0).start_point(1, 12, 10, 0);
    for (const WaveGroupSpec& g : changes.wave_groups.empty() ? endless_wave() : changes.wave_groups) {
        wave.group(g);
    }
    if (changes.wave_music != 0) {
        wave.music(changes.wave_music, 0);
    }
    builder.file("W1.WAV", wave.wave_file()).code_string(waves::wave_file_extension, ".WAV");
    if (!changes.second_wave.empty()) {
        harness::WaveBuilder second;
        second.start_point(0, 10, 10, 0).start_point(1, 12, 10, 0);
        for (const WaveGroupSpec& g : changes.second_wave) {
            second.group(g);
        }
        builder.file("W2.WAV", second.wave_file());
    }
    image.file(level_sequence_file, SequenceBuilder().begin(16, 30, 1, 0, 1200, 0).file(table));
    builder.code_string(waves::default_sequence_name, level_sequence_file);

    // The tracks and the cache's name strings.
    const AnimationResourceBuilder::Names names = resource_names();
    for (std::int32_t n = 1; n <= stage_c_tracks; ++n) {
        std::vector<AnimationResourceBuilder::Frame> frames;
        for (std::int32_t f = 0; f < track_frames; ++f) {
            frames.push_back(changes.tracks ? changes.tracks(track(n), f) : track_frame(track(n), f));
        }
        const AnimationResourceBuilder::Files files = AnimationResourceBuilder(frames, 0x3F).build("T" + std::to_string(n), names);
        builder.file(files.header_name, big_endian_words(files.header));
        builder.file(files.int_name, big_endian_words(files.int_block));
        builder.file(files.float_name, big_endian_words(files.float_block));
    }
    builder.code_string(sequences::name_prefix, names.prefix)
        .code_string(sequences::base_extension, names.base_extension)
        .code_string(sequences::plain_extension, names.plain_extension)
        .code_string(sequences::header_extension, names.header)
        .code_string(sequences::int_block_extension, names.int_block)
        .code_string(sequences::float_block_extension, names.float_block)
        .code_string(sequences::cache_full_message, "cache full");
    const std::uint64_t param_scale = std::bit_cast<std::uint64_t>(stage_c_caption_param_scale);
    builder.code_word(sequences::caption_scale, std::bit_cast<std::uint32_t>(stage_c_caption_scale))
        .code_word(sequences::caption_param_scale, static_cast<std::uint32_t>(param_scale >> 32))
        .code_word(sequences::caption_param_scale + 4, static_cast<std::uint32_t>(param_scale));

    // The editor: strips, formats and prompts.
    using namespace text_entry;
    builder.code_string(name_strip, name_strip_text)
        .code_string(code_strip, "bcdfghjklmnpqrst___")
        .code_string(message_format, "")
        .code_string(name_format, "a")
        .code_string(code_format, "b")
        .code_string(label_format, "P%c")
        .code_string(name_prompt, "YOUR NAME")
        .code_string(other_prompt, "YOUR CODE")
        .code_string(message_after_name_format, "m")
        .code_string(title_prompt, "YOUR MESSAGE");
    // The table: layout, formats, title, entries (no text objects yet).
    for (std::size_t g = 0; g < row_groups().size(); ++g) {
        const RowGroup& r = row_groups()[g];
        const std::uint32_t at = row_group::base + row_group::size * static_cast<std::uint32_t>(g);
        builder.code_word(at + row_group::rows, static_cast<std::uint32_t>(r.rows))
            .code_word(at + row_group::x, static_cast<std::uint32_t>(r.x))
            .code_word(at + row_group::y, static_cast<std::uint32_t>(r.y))
            .code_word(at + row_group::param, static_cast<std::uint32_t>(r.param))
            .code_word(at + row_group::x_step, static_cast<std::uint32_t>(r.x_step))
            .code_word(at + row_group::y_step, static_cast<std::uint32_t>(r.y_step));
    }
    builder.code_string(score_format, "%d")
        .code_string(row_format, "%s%d %s%d %s")
        .code_string(rank_format_single, " ")
        .code_string(rank_format_double, "")
        .code_string(blank_row_text, "-")
        .code_string(title_caption_text, "TOP")
        .code_string(flow::high_score_title, table_title)
        .code_word(title_row_handle, 0xFFFFFFFFu)
        .code_word(title_caption_handle, 0xFFFFFFFFu);
    for (std::size_t r = 0; r < high_scores().size(); ++r) {
        const std::uint32_t e = flow::high_score_table + score_entry::size * static_cast<std::uint32_t>(r);
        builder.code_word(e + score_entry::score, static_cast<std::uint32_t>(high_scores()[r].score))
            .code_string(e + score_entry::name, high_scores()[r].name)
            .code_word(e + score_entry::handle, 0xFFFFFFFFu);
    }
    // The save note on the controller pak: its name and extension, and the
    // modes the save block opens it with.
    builder.code_string(pak::search_name, "KORV 64").code_string(pak::create_name, "KORV 64").code_string(pak::research_name, "KORV 64");
    for (const std::uint32_t e : {pak::search_extension, pak::create_extension, pak::research_extension}) {
        put_byte(builder, e, 26);
    }
    builder.code_string(flow::save_read_mode, "r").code_string(flow::save_write_mode, "w");
    write_front_end(builder, changes);
    return image;
}

imagemanifest::BuiltImage image() {
    imagemanifest::BuiltImage built;
    built.rom = definition_image().build();
    built.entry = imagemanifest::Manifest::from_file(BOOT_A_MANIFEST).game_entry(built.rom);
    built.entry.game_id = "test.boot_c";
    built.entry.mod_game_id = "test.boot_c";
    return built;
}

} // namespace harness::boot_c
