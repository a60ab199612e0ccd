#pragma once
// The boss fight's data for tests: the boss group as its definition file
// gives it (boss_group_begin with the ten thresholds, five class-8
// definitions, boss_group_end), and the words of the game's data the fight
// reads: the five stage entries of the stage table (at its fixed address,
// named by the group's table word), the explosion angle offsets, the timed
// spawns ending in the -1 record, the fire counter.
//
//   harness::BossBuilder boss;
//   boss.thresholds({0, 20, 40, 60, 80, 100, 100, 100, 100, 100})
//       .stage(4, {.resume = {1}, .stage_end = {2}, .modes = {...}, .attacks = {{3, 0x10000000 | 50, 1}}})
//       .timed_spawn({.stage = 3, .class9_index = 189});
//   boss.write_data(image);
//   using namespace harness::defs;
//   CommandCatalog catalog = CommandCatalog::engine_commands();
//   harness::BossBuilder::add_commands(catalog);
//   const CommandTable table(catalog, korvalis::game::definitions::nested_file_3_commands, harness::BossBuilder::command_names());
//   rom.table(table).file("BOSS.DEF", boss.definition_file(table));
//
// The class-8 definitions are made by the engine base's begin command (the
// running class-8 count must be 0 for them to be entries 0-4) with their
// speed and radius percentage; the test gives them animations afterwards
// (`Definition(definitions, BossBuilder::definition(s))`).

#include "harness/definitions.h"
#include "harness/guest_image.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace harness {

class DefinitionBuilder;

struct BossAction {
    std::int32_t animation = -1; // -1: absent, or the end of a list
    std::int32_t parameter = 0;  // speed, turn rate, range bits | weight, percentage
    std::uint8_t kind = 0;       // attack kind (1 fire, 2 summon, 4 charge)
    std::uint8_t invulnerable = 0;
};

struct BossStage {
    BossAction intro;
    BossAction resume;
    BossAction stage_end;
    std::array<BossAction, 6> modes {};
    std::vector<BossAction> attacks;   // up to five
    std::vector<BossAction> triggered; // up to three
};

struct BossTimedSpawn {
    std::int32_t stage = 0;
    std::int32_t class9_index = -1;
    std::int32_t animation = 0;
    std::int32_t frame = 0;
    std::int32_t class0_type = -1;
    std::int32_t count = 0;
    std::int32_t state = 0;
};

struct BossObject {
    std::int32_t speed = 20;
    std::int32_t radius_percent = 50; // the class-8 percentage (radius source = x 120 / 100)
};

// Range bits of an attack's parameter.
inline constexpr std::uint32_t boss_range_far = 0x10000000u;
inline constexpr std::uint32_t boss_range_middle = 0x20000000u;
inline constexpr std::uint32_t boss_range_near = 0x40000000u;

class BossBuilder {
public:
    static constexpr std::uint32_t stage_count = 5;

    BossBuilder& thresholds(const std::array<std::int32_t, 10>& t);
    BossBuilder& object(std::uint32_t stage, BossObject o);
    BossBuilder& stage(std::uint32_t s, BossStage stage);
    BossBuilder& angle(std::uint32_t s, std::int32_t offset);
    BossBuilder& timed_spawn(BossTimedSpawn spawn);
    BossBuilder& fire_counter(std::int32_t n);

    const BossStage& stage_at(std::uint32_t s) const { return stages_.at(s); }
    const std::vector<BossTimedSpawn>& timed_spawns() const { return spawns_; }

    // The group's commands ("boss_group_end" added to the engine's).
    static void add_commands(defs::CommandCatalog& catalog);
    static std::vector<std::string> command_names();
    defs::Bytes definition_file(const defs::CommandTable& table) const;
    // The group as the definition file leaves it, written directly (for
    // tests of the fight's routines without the definition code).
    void write_group(GuestImage& image) const;
    // The stage table at its fixed address and the group's table word, the
    // angle offsets, the timed spawns and their -1 record, the fire counter,
    // no explosions left.
    void write_data(GuestImage& image) const;
    // The class-8 definition of stage s (entry s of group 0).
    static std::uint32_t definition(std::uint32_t s);
    // The definitions the fight creates objects of: the shots of types 4, 6
    // and 9 (class 5), the explosion 137, the blast 32 and the debris 187
    // (class 9), with the behaviours given.
    static void define_effects(DefinitionBuilder& definitions, std::uint32_t shot_behaviour, std::uint32_t effect_behaviour);

private:
    std::array<std::int32_t, 10> thresholds_ {0, 20, 40, 60, 80, 100, 100, 100, 100, 100};
    std::array<BossObject, stage_count> objects_ {};
    std::array<BossStage, stage_count> stages_ {};
    std::array<std::int32_t, stage_count> angles_ {};
    std::vector<BossTimedSpawn> spawns_;
    std::int32_t fire_counter_ = 0;
};

} // namespace harness
