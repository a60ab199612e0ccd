/*
 * Records sequence commands in the order they are called and writes them out later as a definition
 * file. Each command method only packs its arguments into 64-bit integers and passes them to add
 * under the command's name; nothing is checked against a table until file replays the list. The
 * closing command is added by file itself, but the opening one is left to the caller. One list of
 * names, handlers and argument counts supplies both the catalog and the table's name order.
 */
#include "harness/sequence_files.h"

#include "translated/game/routines.h"

#include <bit>

namespace harness {

namespace {

namespace address_of = korvalis::address_of;

struct SequenceCommand {
    const char* name;
    std::uint32_t handler;
    std::uint32_t arg_count;
};

// Each name must equal the string its builder method passes to add, and each count the length of
// that method's argument list. A new command needs both a row here and a method.
const SequenceCommand sequence_command_list[] = {
    {"seqscript_begin", address_of::seqscript_begin, 6},
    {"seqscript_actor", address_of::seqscript_actor, 2},
    {"seqscript_actor_position", address_of::seqscript_actor_position, 4},
    {"seqscript_actor_event", address_of::seqscript_actor_event, 3},
    {"seqscript_camera_track", address_of::seqscript_camera_track, 1},
    {"seqscript_colour_anim", address_of::seqscript_colour_anim, 2},
    {"seqscript_sound", address_of::seqscript_sound, 2},
    {"seqscript_fade", address_of::seqscript_fade, 6},
    {"seqscript_music", address_of::seqscript_music, 2},
    {"seqscript_backdrop", address_of::seqscript_backdrop, 2},
    {"seqscript_caption", address_of::seqscript_caption, 5},
    {"seqscript_end", address_of::seqscript_end, 0},
};

// Carries the float's bit pattern, not its rounded value: 1.0f becomes 0x3F800000. Going through
// an unsigned word keeps negative floats from being sign-extended.
std::int64_t float_word(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

} // namespace

void SequenceBuilder::add_commands(defs::CommandCatalog& catalog) {
    for (const SequenceCommand& c : sequence_command_list) {
        catalog.add(c.name, c.handler, c.arg_count);
    }
}

std::vector<std::string> SequenceBuilder::command_names() {
    std::vector<std::string> names;
    for (const SequenceCommand& c : sequence_command_list) {
        names.emplace_back(c.name);
    }
    return names;
}

// Copies the arguments into a vector, because the array behind an initializer_list does not
// outlive the call.
SequenceBuilder& SequenceBuilder::add(std::string name, std::initializer_list<std::int64_t> args) {
    commands_.emplace_back(std::move(name), std::vector<std::int64_t>(args));
    return *this;
}

SequenceBuilder& SequenceBuilder::begin(std::int32_t rate, std::int32_t loop_end, std::int32_t loop_count, std::int32_t loop_start,
    std::int32_t camera_distance, std::int32_t skip_mode) {
    return add("seqscript_begin", {rate, loop_end, loop_count, loop_start, camera_distance, skip_mode});
}
SequenceBuilder& SequenceBuilder::actor(std::int32_t definition, std::int32_t animation) {
    return add("seqscript_actor", {definition, animation});
}
SequenceBuilder& SequenceBuilder::actor_position(std::int32_t actor, float x, float y, float z) {
    // The actor number stays a plain integer; only the three coordinates are sent as float bits.
    return add("seqscript_actor_position", {actor, float_word(x), float_word(y), float_word(z)});
}
SequenceBuilder& SequenceBuilder::actor_event(std::int32_t actor, std::int32_t frame, std::int32_t value) {
    return add("seqscript_actor_event", {actor, frame, value});
}
SequenceBuilder& SequenceBuilder::camera_track(std::int32_t id) {
    return add("seqscript_camera_track", {id});
}
SequenceBuilder& SequenceBuilder::colour_anim(std::int32_t group, std::int32_t flag) {
    return add("seqscript_colour_anim", {group, flag});
}
SequenceBuilder& SequenceBuilder::sound(std::int32_t cue, std::int32_t frame) {
    return add("seqscript_sound", {cue, frame});
}
SequenceBuilder& SequenceBuilder::fade(
    std::int32_t frame, std::int32_t level, std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::int32_t duration) {
    // The colour bytes are unsigned, so they widen to 0..255 and never turn negative.
    return add("seqscript_fade", {frame, level, red, green, blue, duration});
}
SequenceBuilder& SequenceBuilder::music(std::int32_t track, std::int32_t loop) {
    return add("seqscript_music", {track, loop});
}
SequenceBuilder& SequenceBuilder::backdrop(std::int32_t id1, std::int32_t id2) {
    return add("seqscript_backdrop", {id1, id2});
}
SequenceBuilder& SequenceBuilder::caption(
    std::int32_t text, std::int32_t track, std::int32_t param_a, std::int32_t value, std::int32_t param_b) {
    return add("seqscript_caption", {text, track, param_a, value, param_b});
}

// Leaves the recorded commands untouched, so one builder can write several files, each against its
// own table.
defs::DefinitionFile SequenceBuilder::file(const defs::CommandTable& table) const {
    defs::DefinitionFile f(table);
    for (const auto& [name, args] : commands_) {
        f.command(name, std::span<const std::int64_t>(args));
    }
    // Added here and not recorded, so repeated calls still end each file with a single closing
    // command.
    f.command("seqscript_end");
    return f;
}

} // namespace harness
