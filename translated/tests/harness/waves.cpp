/*
 * Builds a wave record in big-endian byte order and, alongside it, logs the wave commands that
 * describe the same content. The setters write their words into record_ at once and log to
 * settings_, while groups collect in entries_ and group_commands_. record() lays the groups into a
 * copy of record_; wave_file() and write() start from that result, and definition_file() replays
 * the two logs instead. Order matters for groups, because the tuning value and the earlier entries
 * are applied when a group is appended.
 */
#include "harness/waves.h"

#include "translated/game/objects.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include <stdexcept>
#include <utility>

namespace harness {

namespace {

namespace wr = korvalis::game::waves::wave_record;
namespace wg = korvalis::game::waves::wave_group;
namespace address_of = korvalis::address_of;
using korvalis::game::waves::grid_cell;
using korvalis::game::waves::grid_origin;

// Stores the high byte first whatever the host's byte order and keeps only the low 16 bits, so
// 0x1234 becomes 12 34 and -1 becomes FF FF. An offset past the buffer throws from at() instead of
// writing out of bounds.
void put16(defs::Bytes& b, std::uint32_t offset, std::int32_t v) {
    b.at(offset) = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> 8);
    b.at(offset + 1) = static_cast<std::uint8_t>(v);
}
// The upper half goes first. The lower half needs no mask, since put16 drops everything above bit
// 15. The shift is done unsigned so that a negative value gives its plain bit pattern.
void put32(defs::Bytes& b, std::uint32_t offset, std::int32_t v) {
    put16(b, offset, static_cast<std::int32_t>(static_cast<std::uint32_t>(v) >> 16));
    put16(b, offset + 2, v);
}
// Exchanges the two halfwords of the word at `offset`.
void exchange_halves(defs::Bytes& b, std::uint32_t offset) {
    // Bytes A B C D become C D A B: the halfwords trade places but each keeps its own byte order.
    // A second call restores the word.
    std::swap(b.at(offset), b.at(offset + 2));
    std::swap(b.at(offset + 1), b.at(offset + 3));
}

// Maps a cell number to a world coordinate. With cells of 3000 units from -30000, cell 10 is 0 and
// cell 12 is 6000. The cell number is not range checked.
std::int32_t cell(std::int32_t n) {
    return n * grid_cell + grid_origin;
}
// The record holds positions in steps of 256 world units, rounded toward zero: 6000 becomes 23 and
// -30000 becomes -117. The marker -1 has to bypass the division, which would turn it into 0, a
// real position.
std::int16_t stored_position(std::int32_t v) {
    return static_cast<std::int16_t>(v == -1 ? -1 : v / 256);
}

// One row of the command table, shared by add_commands and command_names so that the names of both
// agree.
struct CommandSpec {
    const char* name;
    std::uint32_t handler;
    std::uint32_t arg_count;
};
// Row order is the order command_names returns. Each arg_count must match the number of arguments
// the builder method logs for that command, for example four for start_point and six for group_at.
const CommandSpec wave_commands[] = {
    {"wave_cmd_nop_pair", address_of::wave_cmd_nop_pair, 2},
    {"wave_cmd_backdrop", address_of::wave_cmd_backdrop, 2},
    {"wave_cmd_start_point", address_of::wave_cmd_start_point, 4},
    {"wave_cmd_corner_cut", address_of::wave_cmd_corner_cut, 1},
    {"wave_cmd_wave_number", address_of::wave_cmd_wave_number, 2},
    {"wave_cmd_params3", address_of::wave_cmd_params3, 3},
    {"wave_cmd_music", address_of::wave_cmd_music, 2},
    {"wave_cmd_colour", address_of::wave_cmd_colour, 2},
    {"wave_cmd_backdrop_param", address_of::wave_cmd_backdrop_param, 1},
    {"wave_cmd_ignored_8001F56C", address_of::wave_cmd_ignored_8001F56C, 1},
    {"wave_cmd_ignored_8001F574", address_of::wave_cmd_ignored_8001F574, 1},
    {"wave_cmd_ignored_8001F57C", address_of::wave_cmd_ignored_8001F57C, 1},
    {"wave_cmd_ignored_8001F584", address_of::wave_cmd_ignored_8001F584, 1},
    {"wave_cmd_arena_layout", address_of::wave_cmd_arena_layout, 3},
    {"wave_cmd_group_class0", address_of::wave_cmd_group_class0, 4},
    {"wave_cmd_group_class3", address_of::wave_cmd_group_class3, 4},
    {"wave_cmd_group_class8", address_of::wave_cmd_group_class8, 1},
    {"wave_cmd_group_class7", address_of::wave_cmd_group_class7, 4},
    {"wave_cmd_group_class1", address_of::wave_cmd_group_class1, 4},
    {"wave_cmd_ignored_8001F7E4", address_of::wave_cmd_ignored_8001F7E4, 1},
    {"wave_cmd_ignored_8001F7EC", address_of::wave_cmd_ignored_8001F7EC, 1},
    {"wave_cmd_ignored_8001F7F4", address_of::wave_cmd_ignored_8001F7F4, 1},
    {"wave_cmd_group_at", address_of::wave_cmd_group_at, 6},
    {"wave_cmd_end", address_of::wave_cmd_end, 0},
};

// Serves only groups without a position. Bosses and positioned groups leave group() before this
// lookup, so class 8 is not listed and would throw like an unknown class.
const char* class_command(std::uint8_t cls) {
    switch (cls) {
    case korvalis::game::objects::class_enemy:
        return "wave_cmd_group_class0";
    case korvalis::game::objects::class_prop:
        return "wave_cmd_group_class1";
    case korvalis::game::objects::class_creature:
        return "wave_cmd_group_class3";
    case korvalis::game::objects::class_pickup:
        return "wave_cmd_group_class7";
    default:
        throw std::invalid_argument("WaveBuilder: no group command for class " + std::to_string(cls) + " at a random position");
    }
}

} // namespace

// The buffer gets its full size here and never grows; later writes go to fixed offsets inside it.
WaveBuilder::WaveBuilder() : record_(wr::size, 0) {
    put32(record_, wr::arena_layout, -1);
    put32(record_, wr::round_index, -1);
}

void WaveBuilder::set_word(std::uint32_t offset, std::int32_t value) {
    put32(record_, offset, value);
}

// The index is checked before anything is written. The coordinates are converted by cell(), but
// the height is only scaled, so height 0 stays 0. The log keeps the cell numbers, because the
// command takes cells and not world units.
WaveBuilder& WaveBuilder::start_point(std::uint32_t n, std::int32_t cell_x, std::int32_t cell_y, std::int32_t height) {
    if (n >= wr::start_point_count) {
        throw std::invalid_argument("WaveBuilder: start point " + std::to_string(n) + " is not one of 0-4");
    }
    const std::uint32_t at = wr::start_points + wr::start_point_size * n;
    set_word(at, cell(cell_x));
    set_word(at + 4, cell(cell_y));
    set_word(at + 8, height * grid_cell);
    // Start point (10, 10, 0) stores three zero words, just like an unused slot, so only this byte
    // tells them apart.
    record_.at(wr::start_point_present + n) = 1;
    settings_.push_back({"wave_cmd_start_point", {n, cell_x, cell_y, height}});
    return *this;
}

// Turns a group as its command gives it into the entry the record holds. All checks come before
// the push_back, so a refused group leaves entries_ unchanged. Logging the command is left to the
// caller.
WaveBuilder& WaveBuilder::add_entry(std::uint8_t kind, std::uint8_t type, std::uint8_t cls, std::int32_t amount, std::int32_t count,
    std::int32_t x, std::int32_t y) {
    WaveGroupEntry e {kind, 1, type, cls, 0, static_cast<std::int16_t>(count), stored_position(x), stored_position(y)};
    // Only class and type are compared, not kind or position. Three groups of the same class and
    // type get the states 1, 2 and 2.
    for (const WaveGroupEntry& earlier : entries_) {
        if (earlier.cls == cls && earlier.type == type) {
            e.state = 2;
        }
    }
    if (kind == korvalis::game::waves::kind_random) {
        throw std::invalid_argument("WaveBuilder: a random group's delay comes from the random generator");
    }
    if (kind == korvalis::game::waves::kind_timed) {
        // Integer division, so 500 becomes 5 and anything from 0 to 99 becomes 0. The zero rule
        // below applies to state 1 alone, which is why the loop over earlier entries must run
        // first; a follow-up group keeps its 0.
        amount /= 100;
        if (amount == 0 && e.state == 1) {
            if (cls == korvalis::game::objects::class_enemy) {
                throw std::invalid_argument("WaveBuilder: a timed enemy group of amount 0 takes its type's default time");
            }
            amount = cls == korvalis::game::objects::class_creature ? 10 : 0;
        }
    }
    e.amount = static_cast<std::int16_t>(amount);
    if (entries_.size() == wr::group_capacity) {
        throw std::invalid_argument("WaveBuilder: the group table holds 256 entries");
    }
    entries_.push_back(e);
    return *this;
}

// Sorts a group into one of three routes: boss, positioned or random position. For a boss only the
// type is used and the other fields are ignored.
WaveBuilder& WaveBuilder::group(const WaveGroupSpec& s) {
    if (s.cls == korvalis::game::objects::class_boss) {
        return boss(s.type);
    }
    // Only -1 in both coordinates means a random position. A single -1 enters this branch and is
    // refused, since it lies on no cell: it divides to cell 9, which is -3000.
    if (s.x != -1 || s.y != -1) {
        // Inverts cell() and then checks by converting back, because the division rounds. 6000
        // gives cell 12 and returns to 6000, while 6100 also gives 12 and is refused.
        const std::int32_t cx = (s.x - grid_origin) / grid_cell;
        const std::int32_t cy = (s.y - grid_origin) / grid_cell;
        if (cell(cx) != s.x || cell(cy) != s.y || s.count != 1) {
            throw std::invalid_argument("WaveBuilder: a positioned group is one object on a grid cell");
        }
        return group_at(s.cls, s.type, s.kind, s.amount, cx, cy);
    }
    std::int32_t count = s.count;
    // The tuning goes into the stored count only. The command below logs the untuned s.count,
    // because the game adds the tuning word itself when it runs the command. With tuning 2 and
    // count 4 the record holds 6 and the command says 4.
    if (s.cls == korvalis::game::objects::class_enemy && s.type <= 3 && s.kind == korvalis::game::waves::kind_trickle) {
        count += tuning_;
    }
    add_entry(s.kind, s.type, s.cls, s.amount, count, -1, -1);
    group_commands_.push_back({class_command(s.cls), {s.type, s.count, s.kind, s.amount}});
    return *this;
}

// The count is fixed at 1 and the trickle tuning is not applied here. The logged order starts with
// the class, unlike the class commands, which start with the type.
WaveBuilder& WaveBuilder::group_at(std::uint8_t cls, std::uint8_t type, std::uint8_t kind, std::int32_t amount, std::int32_t cell_x,
    std::int32_t cell_y) {
    add_entry(kind, type, cls, amount, 1, cell(cell_x), cell(cell_y));
    group_commands_.push_back({"wave_cmd_group_at", {cls, type, kind, amount, cell_x, cell_y}});
    return *this;
}

// The amount passes through the division for timed groups, so the record holds 100. The position
// 0, 0 is a real one and not the -1 marker.
WaveBuilder& WaveBuilder::boss(std::uint8_t boss_group) {
    add_entry(korvalis::game::waves::kind_timed, boss_group, korvalis::game::objects::class_boss, 10000, 1, 0, 0);
    group_commands_.push_back({"wave_cmd_group_class8", {boss_group}});
    return *this;
}

// Skips the amount, state and position conversions of add_entry. The entry still counts as an
// earlier one when later groups work out their state.
WaveBuilder& WaveBuilder::raw_group(const WaveGroupEntry& entry) {
    entries_.push_back(entry);
    command_free_ = true;
    return *this;
}

// Takes effect for groups appended afterwards; entries already made keep their count.
WaveBuilder& WaveBuilder::trickle_tuning(std::int32_t value) {
    tuning_ = value;
    return *this;
}

// The count word inside the record doubles as the index of the next free slot. Each pair takes
// four bytes, so the third one starts at offset 8. A repeated index is not merged but takes
// another slot.
WaveBuilder& WaveBuilder::binding(std::int16_t index, std::int16_t value) {
    const std::uint32_t n = static_cast<std::uint32_t>(read_word(wr::binding_pair_count));
    if (n == wr::binding_pair_capacity) {
        throw std::invalid_argument("WaveBuilder: the wave record holds 25 binding pairs");
    }
    put16(record_, wr::binding_pairs + 4 * n, index);
    put16(record_, wr::binding_pairs + 4 * n + 2, value);
    set_word(wr::binding_pair_count, static_cast<std::int32_t>(n + 1));
    command_free_ = true;
    return *this;
}

WaveBuilder& WaveBuilder::arena_layout(std::int32_t id, std::int32_t first_time, std::int32_t second_time) {
    set_word(wr::arena_layout, id);
    set_word(wr::layout_first_time, first_time);
    set_word(wr::layout_second_time, second_time);
    settings_.push_back({"wave_cmd_arena_layout", {id, first_time, second_time}});
    return *this;
}

// First and second values live in two separate arrays, so pair n is found at 2 * n in both and not
// side by side.
WaveBuilder& WaveBuilder::colour(std::int16_t first, std::int16_t second) {
    const std::uint32_t n = static_cast<std::uint32_t>(read_word(wr::colour_count));
    if (n == wr::colour_capacity) {
        throw std::invalid_argument("WaveBuilder: the wave record holds four colour pairs");
    }
    put16(record_, wr::colour_firsts + 2 * n, first);
    put16(record_, wr::colour_seconds + 2 * n, second);
    set_word(wr::colour_count, static_cast<std::int32_t>(n + 1));
    settings_.push_back({"wave_cmd_colour", {first, second}});
    return *this;
}

// No method clears command_free_, so a single call rules out definition_file for this builder for
// good.
WaveBuilder& WaveBuilder::wave_index(std::int32_t index) {
    set_word(wr::wave_index, index);
    command_free_ = true;
    return *this;
}

WaveBuilder& WaveBuilder::round_index(std::int32_t index) {
    set_word(wr::round_index, index);
    command_free_ = true;
    return *this;
}

WaveBuilder& WaveBuilder::wave_number(std::int32_t number, std::int32_t second_word) {
    set_word(wr::wave_number, number);
    set_word(wr::wave_number_extra, second_word);
    settings_.push_back({"wave_cmd_wave_number", {number, second_word}});
    return *this;
}

WaveBuilder& WaveBuilder::params3(std::int32_t a, std::int32_t b, std::int32_t c) {
    set_word(wr::params3, a);
    set_word(wr::params3 + 4, b);
    set_word(wr::params3 + 8, c);
    settings_.push_back({"wave_cmd_params3", {a, b, c}});
    return *this;
}

// Bits 0 and 1 go to the flags word and bit 2 to the scroll word: 5 gives flags 1 and scroll 1.
// Higher bits do not reach the record, but the command logs the value whole.
WaveBuilder& WaveBuilder::backdrop(std::int32_t id, std::uint32_t flag_bits) {
    set_word(wr::backdrop, id);
    set_word(wr::backdrop_flags, static_cast<std::int32_t>(flag_bits & 3));
    set_word(wr::backdrop_scroll, static_cast<std::int32_t>((flag_bits >> 2) & 1));
    settings_.push_back({"wave_cmd_backdrop", {id, flag_bits}});
    return *this;
}

WaveBuilder& WaveBuilder::backdrop_param(std::int32_t value) {
    set_word(wr::backdrop_param, value);
    settings_.push_back({"wave_cmd_backdrop_param", {value}});
    return *this;
}

WaveBuilder& WaveBuilder::music(std::int32_t track, std::int32_t sequence) {
    set_word(wr::music_track, track);
    set_word(wr::music_argument, 1);
    set_word(wr::start_sequence, sequence);
    settings_.push_back({"wave_cmd_music", {track, sequence}});
    return *this;
}

WaveBuilder& WaveBuilder::corner_cut(std::int32_t value) {
    set_word(wr::corner_cut, value);
    settings_.push_back({"wave_cmd_corner_cut", {value}});
    return *this;
}

// Reverses put32. The bytes are widened to unsigned before shifting, so a top byte of 0x80 or more
// does not shift into the sign bit of an int.
std::int32_t WaveBuilder::read_word(std::uint32_t offset) const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(record_.at(offset)) << 24 | static_cast<std::uint32_t>(record_.at(offset + 1)) << 16 |
        static_cast<std::uint32_t>(record_.at(offset + 2)) << 8 | record_.at(offset + 3));
}

// Works on a copy, so the builder can be extended and rendered again. Until this point the group
// table and its count exist only in entries_.
defs::Bytes WaveBuilder::record() const {
    defs::Bytes out = record_;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const WaveGroupEntry& e = entries_[i];
        const std::uint32_t at = wr::groups + wg::size * static_cast<std::uint32_t>(i);
        out.at(at + wg::kind) = e.kind;
        out.at(at + wg::state) = e.state;
        out.at(at + wg::type) = e.type;
        out.at(at + wg::object_class) = e.cls;
        put16(out, at + wg::amount, e.amount);
        put16(out, at + wg::count, e.count);
        put16(out, at + wg::x, e.x);
        put16(out, at + wg::y, e.y);
    }
    put32(out, wr::group_count, static_cast<std::int32_t>(entries_.size()));
    return out;
}

defs::Bytes WaveBuilder::wave_file() const {
    defs::Bytes out = record();
    // Covers all the slots, not just the used ones; zero slots come out the same. The four
    // single-byte fields of a group stay where they are.
    for (std::uint32_t i = 0; i < wr::group_capacity; ++i) {
        exchange_halves(out, wr::groups + wg::size * i + wg::amount);
        exchange_halves(out, wr::groups + wg::size * i + wg::x);
    }
    for (std::uint32_t k = 0; k < wr::binding_pair_capacity; ++k) {
        // Index 1 with value 2 changes from 00 01 00 02 to 00 02 00 01.
        exchange_halves(out, wr::binding_pairs + 4 * k);
    }
    return out;
}

// Renders the record at the time of the call, so later builder changes need another write.
void WaveBuilder::write(GuestImage& image, std::uint32_t address) const {
    image.bytes(address, record());
}
void WaveBuilder::write(GuestImage& image) const {
    write(image, korvalis::game::waves::wave_record_address);
}

// Refuses up front, since a file lacking those parts would describe a different record. Settings
// come before groups whatever the call order, and groups keep their own order because their state
// depends on it. The tuning value is not part of the file.
defs::DefinitionFile WaveBuilder::definition_file(const defs::CommandTable& table) const {
    if (command_free_) {
        throw std::logic_error("WaveBuilder: bindings, raw groups and the wave and round index have no wave command");
    }
    defs::DefinitionFile file(table);
    const auto emit = [&](const Command& c) {
        const std::vector<std::int64_t>& a = c.args;
        // The number of arguments is known only at run time, while each braced list has a fixed
        // length, so every size needs its own call. The default case uses at(), so a list of five
        // would throw instead of being read past its end.
        switch (a.size()) {
        case 0:
            file.command(c.name);
            break;
        case 1:
            file.command(c.name, {a[0]});
            break;
        case 2:
            file.command(c.name, {a[0], a[1]});
            break;
        case 3:
            file.command(c.name, {a[0], a[1], a[2]});
            break;
        case 4:
            file.command(c.name, {a[0], a[1], a[2], a[3]});
            break;
        default:
            file.command(c.name, {a.at(0), a.at(1), a.at(2), a.at(3), a.at(4), a.at(5)});
            break;
        }
    };
    for (const Command& c : settings_) {
        emit(c);
    }
    for (const Command& c : group_commands_) {
        emit(c);
    }
    emit({"wave_cmd_end", {}});
    return file;
}

void WaveBuilder::add_commands(defs::CommandCatalog& catalog) {
    for (const CommandSpec& c : wave_commands) {
        catalog.add(c.name, c.handler, c.arg_count);
    }
}

std::vector<std::string> WaveBuilder::command_names() {
    std::vector<std::string> names;
    for (const CommandSpec& c : wave_commands) {
        names.emplace_back(c.name);
    }
    return names;
}

} // namespace harness
