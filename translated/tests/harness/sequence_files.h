#pragma once
// Sequence files for the sequence tests: the scene commands by name, written
// through the definition fixture against the sequence command table.
//
//   harness::defs::CommandCatalog catalog = harness::defs::CommandCatalog::engine_commands();
//   harness::SequenceBuilder::add_commands(catalog);
//   const harness::defs::CommandTable table(catalog, korvalis::game::definitions::sequence_commands,
//       harness::SequenceBuilder::command_names());
//   harness::SequenceBuilder s;
//   s.begin(256, 100, 1, 0, 1200, -1).camera_track(7).sound(3, 10);
//   rom.table(table).file("INTRO.DEF", s.file(table));
#include "harness/definition_image.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace harness {

class SequenceBuilder {
public:
    // The twelve scene commands under their routine names.
    static void add_commands(defs::CommandCatalog& catalog);
    // The table's entries: the twelve commands in handler order.
    static std::vector<std::string> command_names();

    SequenceBuilder& begin(std::int32_t rate, std::int32_t loop_end, std::int32_t loop_count, std::int32_t loop_start,
        std::int32_t camera_distance, std::int32_t skip_mode);
    SequenceBuilder& actor(std::int32_t definition, std::int32_t animation);
    SequenceBuilder& actor_position(std::int32_t actor, float x, float y, float z);
    SequenceBuilder& actor_event(std::int32_t actor, std::int32_t frame, std::int32_t value);
    SequenceBuilder& camera_track(std::int32_t id);
    SequenceBuilder& colour_anim(std::int32_t group, std::int32_t flag);
    SequenceBuilder& sound(std::int32_t cue, std::int32_t frame);
    SequenceBuilder& fade(
        std::int32_t frame, std::int32_t level, std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::int32_t duration);
    SequenceBuilder& music(std::int32_t track, std::int32_t loop);
    SequenceBuilder& backdrop(std::int32_t id1, std::int32_t id2);
    SequenceBuilder& caption(std::int32_t text, std::int32_t track, std::int32_t param_a, std::int32_t value, std::int32_t param_b);

    // The commands in order, then the end command.
    defs::DefinitionFile file(const defs::CommandTable& table) const;

private:
    SequenceBuilder& add(std::string name, std::initializer_list<std::int64_t> args);
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> commands_;
};

} // namespace harness
