#pragma once
// Wave records for tests: the 3348-byte wave record built from start points,
// groups and settings, the wave file the game loads (the record with the
// halfwords of each group pair and binding pair exchanged), and the wave
// definition file whose commands build the same record.
//
//   harness::WaveBuilder wave;
//   wave.start_point(0, 10, 10, 0).backdrop(3, 5).colour(1, 2)
//       .group({.kind = 1, .type = 2, .cls = 0, .amount = 500, .count = 4})   // through the commands: amount 5
//       .group_at(1, 3, 0, 200, 12, 4);                                      // one object at a cell
//   wave.write(image);                                    // the record at the live wave record
//   rom.file("WAVE1.WAV", wave.wave_file());              // the file level start loads
//   using namespace harness::defs;
//   CommandCatalog catalog = CommandCatalog::engine_commands();
//   harness::WaveBuilder::add_commands(catalog);
//   const CommandTable table(catalog, korvalis::game::definitions::nested_file_3_commands, harness::WaveBuilder::command_names());
//   rom.table(table).file("WAVE1.DEF", wave.definition_file(table));
//
// Groups are described as their commands give them (kind, amount in clock
// units for timed groups, count, position in world units or -1), and the
// record holds what the group insertion makes of them when each is appended
// to the table in order: a timed group's amount / 100 (a creature group's 0
// taken as 10), a trickle of class-0 types 0-3 with the tuning word added
// (`trickle_tuning`), and the state 2 of a group behind an earlier one of its
// class and type. Random groups (kind 4) and timed class-0 groups of amount
// 0 depend on the random generator and the definitions: the builder refuses
// them (std::invalid_argument). `raw_group` puts an entry as given, for
// records that only a wave file can hold (it cannot be written as commands).
//
// A blank builder's record is all zeros except the arena layout and the
// round index, which are -1 (none).

#include "harness/definitions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

struct WaveGroupSpec {
    std::uint8_t kind = 0;
    std::uint8_t type = 0;
    std::uint8_t cls = 0;
    std::int32_t amount = 0; // timed groups: clock units
    std::int32_t count = 1;
    std::int32_t x = -1; // world units, -1 = a random position
    std::int32_t y = -1;
};

// One entry as the record holds it.
struct WaveGroupEntry {
    std::uint8_t kind = 0;
    std::uint8_t state = 0;
    std::uint8_t type = 0;
    std::uint8_t cls = 0;
    std::int16_t amount = 0;
    std::int16_t count = 0;
    std::int16_t x = -1;
    std::int16_t y = -1;
    bool operator==(const WaveGroupEntry&) const = default;
};

class WaveBuilder {
public:
    WaveBuilder();

    // Start point n (0-4) at a grid cell (3000 world units from -30000), the
    // height in cells.
    WaveBuilder& start_point(std::uint32_t n, std::int32_t cell_x, std::int32_t cell_y, std::int32_t height);
    // A group appended by its class's command (class 0, 1, 3, 7), by the
    // positioned command when it has a position (then count 1), or the boss
    // command for class 8 (kind 1, amount 10000, count 1 at 0, 0: give only
    // the type, the boss group).
    WaveBuilder& group(const WaveGroupSpec& spec);
    // The positioned command: one object at a cell.
    WaveBuilder& group_at(std::uint8_t cls, std::uint8_t type, std::uint8_t kind, std::int32_t amount, std::int32_t cell_x,
        std::int32_t cell_y);
    WaveBuilder& boss(std::uint8_t boss_group);
    WaveBuilder& raw_group(const WaveGroupEntry& entry);
    // The tuning word added to trickle counts of class-0 types 0-3 (as the
    // test sets it in guest memory).
    WaveBuilder& trickle_tuning(std::int32_t value);

    WaveBuilder& binding(std::int16_t index, std::int16_t value); // record and wave file only
    WaveBuilder& arena_layout(std::int32_t id, std::int32_t first_time, std::int32_t second_time);
    WaveBuilder& colour(std::int16_t first, std::int16_t second);
    WaveBuilder& wave_index(std::int32_t index); // record and wave file only
    WaveBuilder& round_index(std::int32_t index); // record and wave file only
    WaveBuilder& wave_number(std::int32_t number, std::int32_t second_word = 0);
    WaveBuilder& params3(std::int32_t a, std::int32_t b, std::int32_t c);
    WaveBuilder& backdrop(std::int32_t id, std::uint32_t flag_bits);
    WaveBuilder& backdrop_param(std::int32_t value);
    WaveBuilder& music(std::int32_t track, std::int32_t sequence);
    WaveBuilder& corner_cut(std::int32_t value);

    const std::vector<WaveGroupEntry>& groups() const { return entries_; }

    // The record's 3348 bytes in console byte order.
    defs::Bytes record() const;
    // The wave file: the record with the group and binding pairs' halfwords
    // exchanged.
    defs::Bytes wave_file() const;
    // The record into guest memory at the live wave record (or `address`).
    void write(GuestImage& image, std::uint32_t address) const;
    void write(GuestImage& image) const;

    // The wave definition file: settings, start points, colours, then the
    // groups in order, then the end command. Throws std::logic_error when the
    // builder holds what no command writes (bindings, raw groups, a wave or
    // round index).
    defs::DefinitionFile definition_file(const defs::CommandTable& table) const;

    // The wave commands under their routine names with the argument counts
    // of their records; and their names in a table's order.
    static void add_commands(defs::CommandCatalog& catalog);
    static std::vector<std::string> command_names();

private:
    struct Command {
        std::string name;
        std::vector<std::int64_t> args;
    };
    WaveBuilder& add_entry(std::uint8_t kind, std::uint8_t type, std::uint8_t cls, std::int32_t amount, std::int32_t count,
        std::int32_t x, std::int32_t y);
    void set_word(std::uint32_t offset, std::int32_t value);
    std::int32_t read_word(std::uint32_t offset) const;

    defs::Bytes record_;
    std::vector<WaveGroupEntry> entries_;
    std::vector<Command> settings_;
    std::vector<Command> group_commands_;
    std::int32_t tuning_ = 0;
    bool command_free_ = false; // something no command writes
};

} // namespace harness
