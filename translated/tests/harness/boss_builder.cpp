/*
 * Collects the settings of a boss fight in a builder object and turns them into the two forms a
 * test can use: the bytes of a definition file, or words written straight into a guest image. The
 * setters store their values and return the builder, so nothing reaches an image until a write
 * method runs. The thresholds travel by definition_file() or by write_group(), while the stage
 * table, angles, timed spawns and counters go only through write_data(). The static helpers supply
 * what surrounds the data: the command names, the definition addresses and the effect definitions.
 */
#include "harness/boss_builder.h"

#include "harness/arena.h"

#include "translated/game/definitions.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"

#include <span>
#include <stdexcept>

namespace harness {

namespace {

using namespace korvalis::game;
namespace boss_stage_entry = objects::boss_stage_entry;
namespace boss_action = objects::boss_action;
namespace boss_timed_spawn = objects::boss_timed_spawn;

// Group, one word the command does not read, and ten thresholds. The catalog's argument count for
// boss_group_begin has to agree, because DefinitionFile::command() refuses any other number.
constexpr std::uint32_t boss_group_begin_args = 12;

// Signed fields are stored as their two's-complement words, so an absent action's animation of -1
// becomes 0xFFFFFFFF. The two bytes after the invulnerable flag are cleared, so they keep nothing
// from an earlier write.
void write_action(GuestImage& image, std::uint32_t at, const BossAction& a) {
    image.word(at + boss_action::animation, static_cast<std::uint32_t>(a.animation))
        .word(at + boss_action::parameter, static_cast<std::uint32_t>(a.parameter))
        .byte(at + boss_action::kind, a.kind)
        .byte(at + boss_action::invulnerable, a.invulnerable)
        .byte(at + boss_action::invulnerable + 1, 0)
        .byte(at + boss_action::invulnerable + 2, 0);
}

} // namespace

BossBuilder& BossBuilder::thresholds(const std::array<std::int32_t, 10>& t) {
    thresholds_ = t;
    return *this;
}
// An index of stage_count or more throws std::out_of_range from at(), as it does in stage() and
// angle().
BossBuilder& BossBuilder::object(std::uint32_t s, BossObject o) {
    objects_.at(s) = o;
    return *this;
}
BossBuilder& BossBuilder::stage(std::uint32_t s, BossStage st) {
    // The lists are checked before anything is stored, so a refused stage leaves the earlier one
    // in place.
    if (st.attacks.size() > boss_stage_entry::attack_count || st.triggered.size() > boss_stage_entry::triggered_count) {
        throw std::invalid_argument("a boss stage holds at most five attacks and three health-triggered actions");
    }
    stages_.at(s) = std::move(st);
    return *this;
}
BossBuilder& BossBuilder::angle(std::uint32_t s, std::int32_t offset) {
    angles_.at(s) = offset;
    return *this;
}
BossBuilder& BossBuilder::timed_spawn(BossTimedSpawn spawn) {
    // Call order is kept: the n-th spawn added becomes record n in write_data().
    spawns_.push_back(spawn);
    return *this;
}
BossBuilder& BossBuilder::fire_counter(std::int32_t n) {
    fire_counter_ = n;
    return *this;
}

// Has to run before the CommandTable is made from command_names(), since engine_commands() has no
// boss_group_end and the table's lookup would throw.
void BossBuilder::add_commands(defs::CommandCatalog& catalog) {
    catalog.add("boss_group_end", korvalis::address_of::boss_group_end, 0);
}

// A name's position here is the index that the file's head words carry, for example 3 for
// defscript_begin_object.
std::vector<std::string> BossBuilder::command_names() {
    return {"defscript_stop", "boss_group_begin", "boss_group_end", "defscript_begin_object", "defscript_set_field_8002ED78",
        "defscript_set_field_8002EDB0"};
}

// The table must hold the five commands used here. The file comes to 13 words for the group's
// begin, 8 for each of the five stages and 1 for its end, 54 in all before an end marker.
defs::Bytes BossBuilder::definition_file(const defs::CommandTable& table) const {
    defs::DefinitionFile file(table);
    std::vector<std::int64_t> begin {0, 0};
    for (const std::int32_t t : thresholds_) {
        begin.push_back(t);
    }
    if (begin.size() != boss_group_begin_args) {
        throw std::logic_error("boss_group_begin takes twelve words");
    }
    file.command("boss_group_begin", std::span<const std::int64_t>(begin));
    for (std::uint32_t s = 0; s < stage_count; ++s) {
        file.command("defscript_begin_object", {objects::class_boss, s});
        file.command("defscript_set_field_8002ED78", {objects_[s].speed, 0});
        file.command("defscript_set_field_8002EDB0", {objects_[s].radius_percent});
    }
    file.command("boss_group_end");
    return file.bytes();
}

// s must be below stage_count; the record is found by stepping s whole records from the group's
// first one.
std::uint32_t BossBuilder::definition(std::uint32_t s) {
    return objects::boss_group::at(0) + definitions::class8_record::first + definitions::class8_record::size * s;
}

// Writes the entry count and the thresholds alone; the speeds and percentages given to object() go
// only into the definition file.
void BossBuilder::write_group(GuestImage& image) const {
    const std::uint32_t group = objects::boss_group::at(0);
    image.word(group + objects::boss_group::entry_count, 5);
    for (std::uint32_t k = 0; k < thresholds_.size(); ++k) {
        image.word(group + objects::boss_group::thresholds + 4 * k, static_cast<std::uint32_t>(thresholds_[k]));
    }
}

void BossBuilder::write_data(GuestImage& image) const {
    const std::uint32_t table = objects::boss_stage_table_0;
    image.word(objects::boss_stage_tables, table);
    for (std::uint32_t s = 0; s < stage_count; ++s) {
        const BossStage& st = stages_[s];
        const auto at = [&](std::uint32_t n) { return boss_stage_entry::record(table, s, n); };
        write_action(image, at(boss_stage_entry::intro), st.intro);
        write_action(image, at(boss_stage_entry::resume), st.resume);
        write_action(image, at(boss_stage_entry::stage_end), st.stage_end);
        for (std::uint32_t m = 0; m < boss_stage_entry::mode_count; ++m) {
            write_action(image, at(boss_stage_entry::modes + m), st.modes[m]);
        }
        // Each slot is written even when the list is shorter: with two attacks, slots 0 and 1 hold
        // them and slots 2 to 4 get the default action, whose animation -1 ends the list.
        for (std::uint32_t k = 0; k < boss_stage_entry::attack_count; ++k) {
            write_action(image, at(boss_stage_entry::attacks + k), k < st.attacks.size() ? st.attacks[k] : BossAction {});
        }
        for (std::uint32_t k = 0; k < boss_stage_entry::triggered_count; ++k) {
            write_action(image, at(boss_stage_entry::triggered + k), k < st.triggered.size() ? st.triggered[k] : BossAction {});
        }
        image.word(objects::boss_explosion_angles + 4 * s, static_cast<std::uint32_t>(angles_[s]));
    }
    // Runs one step past the last spawn to write the end record, so with no spawns record 0 is
    // already the end. Only its state word is set.
    for (std::uint32_t n = 0; n <= spawns_.size(); ++n) {
        const std::uint32_t r = boss_timed_spawn::at(n);
        if (n == spawns_.size()) {
            image.word(r + boss_timed_spawn::state, static_cast<std::uint32_t>(boss_timed_spawn::state_end));
            break;
        }
        const BossTimedSpawn& t = spawns_[n];
        image.word(r + boss_timed_spawn::state, static_cast<std::uint32_t>(t.state))
            .word(r + boss_timed_spawn::stage, static_cast<std::uint32_t>(t.stage))
            .word(r + boss_timed_spawn::class9_index, static_cast<std::uint32_t>(t.class9_index))
            .word(r + boss_timed_spawn::animation, static_cast<std::uint32_t>(t.animation))
            .word(r + boss_timed_spawn::frame, static_cast<std::uint32_t>(t.frame))
            .word(r + boss_timed_spawn::class0_type, static_cast<std::uint32_t>(t.class0_type))
            .word(r + boss_timed_spawn::count, static_cast<std::uint32_t>(t.count));
    }
    image.word(objects::boss_fire_counter, static_cast<std::uint32_t>(fire_counter_)).word(objects::boss_explosions_left, 0);
}

void BossBuilder::define_effects(DefinitionBuilder& definitions, std::uint32_t shot_behaviour, std::uint32_t effect_behaviour) {
    for (const std::uint32_t type : {objects::boss_ring_shot, objects::boss_fan_shot, objects::boss_stream_shot}) {
        const std::uint32_t d = definitions.define(objects::class_enemy_shot, type, shot_behaviour).speed(60).radius_source(10).address();
        // The lifetime is written directly into the finished record, at the address the builder
        // returned.
        definitions.image().word(d + definitions::record::lifetime, 2000);
    }
    for (const std::uint32_t index : {objects::boss_explosion_index, 32u, objects::scatter_debris_index}) {
        definitions.define(objects::class_effect, index, effect_behaviour);
    }
}

} // namespace harness
