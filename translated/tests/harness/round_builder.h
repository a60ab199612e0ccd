#pragma once
// Round records for tests: the 9096-byte round record built from groups,
// paths and timed entries, the round file the level start loads by the
// round's index ("ROUND<index>", the record as it stands), and the round
// definition file whose nine commands build the same record.
//
//   harness::RoundBuilder round(60);                        // time limit 60 (x 1000 clock units)
//   round.group({{1, 0, 0}, {2, 1, 0}, {2, -1, 0}})          // members {type, grid x, grid y}
//        .path({{20, 100}, {100, 100}, harness::RoundBuilder::pause(5), {180, 40}})
//        .entry({.start = 500, .group = 0, .path = 0, .speed = 40, .count = 2, .interval = 900});
//   rom.file(harness::RoundBuilder::file_name(0), round.round_file());
//   using namespace harness::defs;
//   CommandCatalog catalog = CommandCatalog::engine_commands();
//   harness::RoundBuilder::add_commands(catalog);
//   const CommandTable table(catalog, korvalis::game::definitions::nested_file_3_commands, harness::RoundBuilder::command_names());
//   rom.table(table).file("ROUND.DEF", round.definition_file(table));
//
// Member offsets are grid steps of 200 world units, path points grid values
// 0..200 mapped onto -32000..32000 (320 units a step), as the commands make
// them; a pause mark is the point {-1, time x 10}. The record holds each
// path's segment lengths as the point command computes them (the integer
// square root of the squared differences, a pause mark counting as its
// point); a path whose segments are too long for that root refuses
// (std::invalid_argument), as do more than ten groups, ten members, ten
// paths, fifty points or fifty entries.

#include "harness/definition_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

struct RoundMember {
    std::int32_t type = 0;
    std::int32_t x = 0; // grid steps of 200 units
    std::int32_t y = 0;
};

struct RoundPoint {
    std::int32_t x = 0; // grid 0..200, or the pause mark's -1
    std::int32_t y = 0; // grid, or the pause time x 10
    bool pause = false;
};

struct RoundEntrySpec {
    std::uint32_t start = 0; // clock units after the level's play began
    std::int32_t group = 0;
    std::int32_t path = 0;
    std::int32_t speed = 100;
    std::int32_t angle = 0;
    std::int32_t x = 0; // world units added to every member
    std::int32_t y = 0;
    std::int32_t count = 1;
    std::int32_t interval = 1000;
};

class RoundBuilder {
public:
    explicit RoundBuilder(std::int32_t time_limit);

    // A pause mark of `time` (stored as time x 10).
    static RoundPoint pause(std::int32_t time) { return {-1, time, true}; }

    RoundBuilder& group(const std::vector<RoundMember>& members);
    RoundBuilder& path(const std::vector<RoundPoint>& points);
    RoundBuilder& entry(const RoundEntrySpec& entry);

    std::int32_t time_limit() const { return time_limit_; }
    const std::vector<std::vector<RoundMember>>& groups() const { return groups_; }
    const std::vector<std::vector<RoundPoint>>& paths() const { return paths_; }
    const std::vector<RoundEntrySpec>& entries() const { return entries_; }

    // A path point in world units as the record holds it (a pause mark as
    // {-1, time x 10}).
    static std::int32_t world(std::int32_t grid) { return grid * 320 - 32000; }
    static std::pair<std::int32_t, std::int32_t> stored(const RoundPoint& p);

    // The record's 9096 bytes in console byte order.
    defs::Bytes record() const;
    // The round file: the record as it stands.
    defs::Bytes round_file() const { return record(); }
    // The name the level start loads round `index` by.
    static std::string file_name(std::int32_t index) { return "ROUND" + std::to_string(index); }

    // The round's definition file: the begin command, the groups, the paths
    // and the entries, then the end of the file.
    defs::DefinitionFile definition_file(const defs::CommandTable& table) const;
    // The nine round commands under their routine names; and their names in
    // a table's order.
    static void add_commands(defs::CommandCatalog& catalog);
    static std::vector<std::string> command_names();

private:
    std::int32_t time_limit_;
    std::vector<std::vector<RoundMember>> groups_;
    std::vector<std::vector<RoundPoint>> paths_;
    std::vector<RoundEntrySpec> entries_;
};

} // namespace harness
