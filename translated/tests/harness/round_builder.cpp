/*
 * Collects groups, paths and timed entries and turns them into one round in two forms: the
 * finished binary record, and the definition file whose commands describe the same round. The
 * adding methods refuse input that breaks a capacity or length limit before storing it, so the two
 * writers walk the lists without checking them again. Both writers keep the order of adding. The
 * record holds converted values, such as world units and segment lengths, while the definition
 * file holds the raw grid values. One command table serves both the catalog and the name list.
 */
#include "harness/round_builder.h"

#include "translated/game/rounds.h"
#include "translated/game/routines.h"

#include <span>
#include <stdexcept>

namespace harness {

namespace {

using namespace korvalis::game::rounds;
namespace address_of = korvalis::address_of;

// Writes the high byte first. The cast to unsigned keeps the bits of a negative value, so -25600
// goes out as FF FF 9C 00.
void put_round_word(defs::Bytes& b, std::uint32_t offset, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    b.at(offset) = static_cast<std::uint8_t>(u >> 24);
    b.at(offset + 1) = static_cast<std::uint8_t>(u >> 16);
    b.at(offset + 2) = static_cast<std::uint8_t>(u >> 8);
    b.at(offset + 3) = static_cast<std::uint8_t>(u);
}

// The segment length the point command stores: the integer square root of
// the squared differences, which must stay within the root's range.
std::int32_t round_segment(std::pair<std::int32_t, std::int32_t> a, std::pair<std::int32_t, std::int32_t> b) {
    // 64-bit products keep the squares from overflowing before the range test. A sum below
    // 0x40000000 has a root of at most 32767: 102 grid steps along one axis (32640 units) pass,
    // 103 steps (32960) throw.
    const std::int64_t dx = b.first - a.first;
    const std::int64_t dy = b.second - a.second;
    const std::int64_t sum = dx * dx + dy * dy;
    if (sum >= 0x40000000) {
        throw std::invalid_argument("RoundBuilder: a path segment longer than the integer root's range (32767 units)");
    }
    std::int64_t r = 0;
    // Counts up to the largest r whose square fits, so the root is rounded down without floating
    // point.
    while ((r + 1) * (r + 1) <= sum) {
        ++r;
    }
    return static_cast<std::int32_t>(r);
}

struct RoundCommandSpec {
    const char* name;
    std::uint32_t handler;
    std::uint32_t arg_count;
};
// The names must match the strings definition_file passes to the file, and each count the number
// of arguments given there.
const RoundCommandSpec round_commands[] = {
    {"round_define_begin", address_of::round_define_begin, 1},
    {"round_group_begin", address_of::round_group_begin, 0},
    {"round_group_add", address_of::round_group_add, 3},
    {"round_group_end", address_of::round_group_end, 0},
    {"round_path_begin", address_of::round_path_begin, 0},
    {"round_path_add_point", address_of::round_path_add_point, 2},
    {"round_path_add_pause", address_of::round_path_add_pause, 1},
    {"round_path_end", address_of::round_path_end, 0},
    {"round_entry_add", address_of::round_entry_add, 9},
};

} // namespace

RoundBuilder::RoundBuilder(std::int32_t time_limit) : time_limit_(time_limit) {
}

// Tests before storing, so a refused group leaves the builder as it was. An empty member list is
// accepted.
RoundBuilder& RoundBuilder::group(const std::vector<RoundMember>& members) {
    if (groups_.size() >= static_cast<std::size_t>(round_record::group_capacity) ||
        members.size() > static_cast<std::size_t>(round_group::member_capacity)) {
        throw std::invalid_argument("RoundBuilder: a round holds ten groups of at most ten members");
    }
    groups_.push_back(members);
    return *this;
}

RoundBuilder& RoundBuilder::path(const std::vector<RoundPoint>& points) {
    if (paths_.size() >= static_cast<std::size_t>(round_record::path_capacity) ||
        points.size() > static_cast<std::size_t>(round_path::point_capacity)) {
        throw std::invalid_argument("RoundBuilder: a round holds ten paths of at most fifty points");
    }
    // Called only for its exception: a path that is too long fails here rather than later in
    // record, and before it is stored. A pause is skipped as an end point but still counts as the
    // start of the next segment.
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (!points[i].pause) {
            round_segment(stored(points[i - 1]), stored(points[i]));
        }
    }
    paths_.push_back(points);
    return *this;
}

// The group and path numbers are not compared with the lists, so an entry may be added before the
// group and path it names.
RoundBuilder& RoundBuilder::entry(const RoundEntrySpec& entry) {
    if (entries_.size() >= static_cast<std::size_t>(round_record::entry_capacity)) {
        throw std::invalid_argument("RoundBuilder: a round holds fifty entries");
    }
    entries_.push_back(entry);
    return *this;
}

// For a pause only y matters, since x is replaced by the mark: pause(5) becomes {-1, 50}. The grid
// point {180, 40} becomes {25600, -19200}.
std::pair<std::int32_t, std::int32_t> RoundBuilder::stored(const RoundPoint& p) {
    if (p.pause) {
        return {round_path::pause_mark, p.y * pause_scale};
    }
    return {world(p.x), world(p.y)};
}

defs::Bytes RoundBuilder::record() const {
    // Starting from zeros leaves unused slots, and the segment lengths that are never written, at
    // 0.
    defs::Bytes out(round_record::size, 0);
    put_round_word(out, round_record::time_limit, time_limit_);
    put_round_word(out, round_record::group_count, static_cast<std::int32_t>(groups_.size()));
    put_round_word(out, round_record::path_count, static_cast<std::int32_t>(paths_.size()));
    put_round_word(out, round_record::entry_count, static_cast<std::int32_t>(entries_.size()));
    for (std::uint32_t g = 0; g < groups_.size(); ++g) {
        // A base of 0 makes this an offset into the buffer instead of an address in memory.
        const std::uint32_t at = round_group::at(0, g);
        put_round_word(out, at + round_group::member_count, static_cast<std::int32_t>(groups_[g].size()));
        for (std::uint32_t k = 0; k < groups_[g].size(); ++k) {
            const std::uint32_t m = at + round_group::members + round_group::member_size * k;
            put_round_word(out, m, groups_[g][k].type);
            put_round_word(out, m + 4, groups_[g][k].x * member_grid);
            put_round_word(out, m + 8, groups_[g][k].y * member_grid);
        }
    }
    for (std::uint32_t f = 0; f < paths_.size(); ++f) {
        const std::uint32_t at = round_path::at(0, f);
        const std::vector<RoundPoint>& points = paths_[f];
        put_round_word(out, at + round_path::point_count, static_cast<std::int32_t>(points.size()));
        for (std::uint32_t i = 0; i < points.size(); ++i) {
            const auto [x, y] = stored(points[i]);
            put_round_word(out, round_path::point(at, i), x);
            put_round_word(out, round_path::point(at, i) + 4, y);
            // The pause command stores no length; a point after a pause
            // measures from the pause mark.
            if (i > 0 && !points[i].pause) {
                // The length is kept under the point where the segment starts. From pause(5) to
                // {180, 40} the differences are 25601 and -19250, which gives 32030.
                put_round_word(out, round_path::segment_length(at, i - 1), round_segment(stored(points[i - 1]), stored(points[i])));
            }
        }
    }
    for (std::uint32_t e = 0; e < entries_.size(); ++e) {
        const std::uint32_t at = round_entry::at(0, e);
        const RoundEntrySpec& s = entries_[e];
        put_round_word(out, at + round_entry::start, static_cast<std::int32_t>(s.start));
        put_round_word(out, at + round_entry::group, s.group);
        put_round_word(out, at + round_entry::path, s.path);
        put_round_word(out, at + round_entry::speed, s.speed);
        put_round_word(out, at + round_entry::angle, s.angle);
        put_round_word(out, at + round_entry::x, s.x);
        put_round_word(out, at + round_entry::y, s.y);
        put_round_word(out, at + round_entry::count, s.count);
        put_round_word(out, at + round_entry::interval, s.interval);
    }
    return out;
}

defs::DefinitionFile RoundBuilder::definition_file(const defs::CommandTable& table) const {
    defs::DefinitionFile file(table);
    file.command("round_define_begin", {time_limit_});
    for (const std::vector<RoundMember>& g : groups_) {
        file.command("round_group_begin");
        for (const RoundMember& m : g) {
            // Grid steps go out unscaled here, whereas record multiplies them by member_grid
            // itself.
            file.command("round_group_add", {m.type, m.x, m.y});
        }
        file.command("round_group_end");
    }
    for (const std::vector<RoundPoint>& p : paths_) {
        file.command("round_path_begin");
        for (const RoundPoint& q : p) {
            if (q.pause) {
                // Only the raw time is passed, without mark or scaling: pause(5) gives the
                // argument 5, where the record holds 50.
                file.command("round_path_add_pause", {q.y});
            } else {
                file.command("round_path_add_point", {q.x, q.y});
            }
        }
        file.command("round_path_end");
    }
    for (const RoundEntrySpec& e : entries_) {
        // The arguments are positional, and their order differs from the order of writes in
        // record: x and y come before speed and path. The header's sample entry gives 500, 0, 0,
        // 0, 40, 0, 0, 2, 900.
        const std::int64_t args[] = {e.start, e.group, e.x, e.y, e.speed, e.path, e.angle, e.count, e.interval};
        file.command("round_entry_add", std::span<const std::int64_t>(args));
    }
    return file;
}

void RoundBuilder::add_commands(defs::CommandCatalog& catalog) {
    for (const RoundCommandSpec& c : round_commands) {
        catalog.add(c.name, c.handler, c.arg_count);
    }
}

std::vector<std::string> RoundBuilder::command_names() {
    std::vector<std::string> names;
    for (const RoundCommandSpec& c : round_commands) {
        names.emplace_back(c.name);
    }
    return names;
}

} // namespace harness
