/*
 * Builds the command tables, definition files and file directory that the game's definition code
 * reads, and assembles them into a ROM image. A CommandCatalog maps names to handlers and argument
 * counts; a CommandTable picks names from it in order for one of the game's fixed table addresses;
 * a DefinitionFile then encodes commands by their index in that table. DefinitionImage gathers
 * tables and files in a ROM builder, and build() or load() produces the result. The catalog must
 * therefore be complete before the table, and a file must be encoded with the same table that is
 * placed in the image.
 */
#include "harness/definition_image.h"

#include "harness/images.h"

#include "translated/game/definitions.h"
#include "translated/game/routines.h"

#include "talvex/game_registry.h"
#include "talvex/translated.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace harness::defs {

namespace game = korvalis::game::definitions;
namespace address_of = korvalis::address_of;

namespace {

// The address of a command table and the number of entries there is room for, which CommandTable
// checks before it accepts a list of names.
struct TableSpace {
    std::uint32_t address;
    std::uint32_t entries;
};
constexpr std::array<TableSpace, 5> table_spaces = {{{game::nested_file_1_commands, game::nested_file_1_command_count},
    {game::boot_commands, game::boot_command_count}, {game::nested_file_2_commands, game::nested_file_2_command_count},
    {game::nested_file_3_commands, game::nested_file_3_command_count}, {game::sequence_commands, game::sequence_command_count}}};

// The boss group command of the objects code: group, a word it does not
// read, ten thresholds.
constexpr std::uint32_t boss_group_args = 12;

// Most significant byte first: 0x01020304 is appended as 01 02 03 04. The shift has to be signed,
// as the loop ends when it drops below 0.
void put_word(Bytes& out, std::uint32_t w) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(w >> shift));
    }
}
void put_half(Bytes& out, std::uint16_t h) {
    out.push_back(static_cast<std::uint8_t>(h >> 8));
    out.push_back(static_cast<std::uint8_t>(h));
}

} // namespace

// ---- Catalog ----------------------------------------------------------------------

CommandCatalog CommandCatalog::engine_commands() {
    // The last number of each entry is the count of argument words after the command's head word.
    // DefinitionFile::command() holds callers to it, and the tables carry it to the game, so it
    // must match what the handler reads.
    CommandCatalog c;
    c.add("defscript_section", address_of::defscript_section, 1)
        .add("defscript_stop", address_of::defscript_stop, 0)
        .add("defscript_stop_objects", address_of::defscript_stop_objects, 0)
        .add("defscript_nop", address_of::defscript_nop, 0)
        .add("defscript_nested_file_1", address_of::defscript_nested_file_1, 1)
        .add("defscript_nested_file_2", address_of::defscript_nested_file_2, 1)
        .add("defscript_nested_file_3", address_of::defscript_nested_file_3, 1)
        .add("defcmd_wave_section_add", address_of::defcmd_wave_section_add, 1)
        .add("defcmd_wave_list_add", address_of::defcmd_wave_list_add, 1)
        .add("defscript_begin_object", address_of::defscript_begin_object, 2)
        .add("defscript_set_field_8002ECC4", address_of::defscript_set_field_8002ECC4, 3)
        .add("defscript_set_field_8002ECEC", address_of::defscript_set_field_8002ECEC, 1)
        .add("defscript_set_field_8002ED00", address_of::defscript_set_field_8002ED00, 1)
        .add("defscript_set_field_8002ED3C", address_of::defscript_set_field_8002ED3C, 1)
        .add("defscript_set_field_8002ED50", address_of::defscript_set_field_8002ED50, 1)
        .add("defscript_set_field_8002ED78", address_of::defscript_set_field_8002ED78, 2)
        .add("defscript_set_field_8002ED9C", address_of::defscript_set_field_8002ED9C, 1)
        .add("defscript_set_field_8002EDB0", address_of::defscript_set_field_8002EDB0, 1)
        .add("defscript_set_field_8002EE24", address_of::defscript_set_field_8002EE24, 1)
        .add("defscript_end_object", address_of::defscript_end_object, 0)
        .add("defscript_begin_part", address_of::defscript_begin_part, 1)
        .add("defscript_set_field_8002F088", address_of::defscript_set_field_8002F088, 1)
        .add("defscript_set_field_8002F098", address_of::defscript_set_field_8002F098, 1)
        .add("defscript_set_field_8002F100", address_of::defscript_set_field_8002F100, 0)
        .add("defscript_set_field_8002F128", address_of::defscript_set_field_8002F128, 2)
        .add("defscript_set_field_8002F1A4", address_of::defscript_set_field_8002F1A4, 1)
        .add("defscript_set_field_8002F1DC", address_of::defscript_set_field_8002F1DC, 1)
        .add("defscript_set_field_8002F23C", address_of::defscript_set_field_8002F23C, 1)
        .add("defscript_set_field_8002F29C", address_of::defscript_set_field_8002F29C, 5)
        .add("defscript_set_field_8002F334", address_of::defscript_set_field_8002F334, 5)
        .add("defscript_set_field_8002F414", address_of::defscript_set_field_8002F414, 2)
        .add("defscript_set_field_8002F450", address_of::defscript_set_field_8002F450, 1)
        .add("defcmd_arrival_time", address_of::defcmd_arrival_time, 1)
        .add("defscript_set_field_8002F49C", address_of::defscript_set_field_8002F49C, 1)
        .add("defscript_set_field_8002F4B0", address_of::defscript_set_field_8002F4B0, 1)
        .add("defscript_var_group", address_of::defscript_var_group, 1)
        .add("defscript_var_member", address_of::defscript_var_member, 2)
        .add("defscript_var_adjust", address_of::defscript_var_adjust, 3)
        .add("defcmd_bind_value", address_of::defcmd_bind_value, 2)
        .add("define_control_action", address_of::define_control_action, 7)
        .add("boss_group_begin", address_of::boss_group_begin, boss_group_args);
    return c;
}

// A name already present is replaced in place rather than added twice, so a test can give a
// command another handler or argument count and at() finds the new one.
CommandCatalog& CommandCatalog::add(std::string name, std::uint32_t handler, std::uint32_t arg_count) {
    const auto it = std::find_if(commands_.begin(), commands_.end(), [&](const Command& c) { return c.name == name; });
    if (it != commands_.end()) {
        *it = {std::move(name), handler, arg_count};
    } else {
        commands_.push_back({std::move(name), handler, arg_count});
    }
    return *this;
}

// The reference points into the catalog's own storage, so a later add() may invalidate it.
const Command& CommandCatalog::at(std::string_view name) const {
    const auto it = std::find_if(commands_.begin(), commands_.end(), [&](const Command& c) { return c.name == name; });
    if (it == commands_.end()) {
        throw std::out_of_range("the command catalog has no command \"" + std::string(name) + "\"");
    }
    return *it;
}

// ---- Tables -------------------------------------------------------------------------

CommandTable::CommandTable(const CommandCatalog& catalog, std::uint32_t address, const std::vector<std::string>& names)
    : address_(address) {
    // Only the exact start of a known table is accepted; an address inside one throws.
    const auto space = std::find_if(table_spaces.begin(), table_spaces.end(), [&](const TableSpace& s) { return s.address == address; });
    if (space == table_spaces.end()) {
        throw std::invalid_argument("no command table of the game lies at " + std::to_string(address));
    }
    // Without this limit, write() and place() would run past the table's end into whatever data
    // follows it.
    if (names.size() > space->entries) {
        throw std::invalid_argument("a command table of " + std::to_string(names.size()) + " entries does not fit the " +
            std::to_string(space->entries) + " the game has room for there");
    }
    for (const std::string& name : names) {
        // An empty name keeps a blank slot, so the names after it hold their indexes: in {"a", "",
        // "b"}, b stays at 2. Entries are copies, so later changes to the catalog do not reach a
        // table already made.
        entries_.push_back(name.empty() ? Command {} : catalog.at(name));
    }
}

// If a name stands in the table twice, the first index is returned. An empty name is refused
// outright, as it would otherwise match a blank slot.
std::uint32_t CommandTable::index_of(std::string_view name) const {
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
        if (!name.empty() && entries_[i].name == name) {
            return i;
        }
    }
    throw std::out_of_range("the command table has no command \"" + std::string(name) + "\"");
}

// Writes into guest memory directly, for tests that run without a ROM image. Slots beyond the
// listed names keep what they held.
void CommandTable::write(GuestImage& image) const {
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
        const std::uint32_t e = address_ + game::command_entry::size * i;
        image.word(e + game::command_entry::handler, entries_[i].handler);
        image.word(e + game::command_entry::arg_count, entries_[i].arg_count);
    }
}

// Stores the same two words per entry as write(), but in the ROM builder's code data, so they
// arrive with the loaded image.
void CommandTable::place(romtools::RomBuilder& builder) const {
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
        const std::uint32_t e = address_ + game::command_entry::size * i;
        builder.code_word(e + game::command_entry::handler, entries_[i].handler);
        builder.code_word(e + game::command_entry::arg_count, entries_[i].arg_count);
    }
}

// ---- Files ----------------------------------------------------------------------------

DefinitionFile& DefinitionFile::command(std::string_view name, std::initializer_list<std::int64_t> args, std::uint32_t head_bits) {
    return command(name, std::span<const std::int64_t>(args.begin(), args.size()), head_bits);
}

// Both checks come before the first word is stored, so a call that throws leaves the file as it
// was.
DefinitionFile& DefinitionFile::command(std::string_view name, std::span<const std::int64_t> args, std::uint32_t head_bits) {
    const std::uint32_t index = table_->index_of(name);
    // The file stores no argument count, so a missing or extra word would make the reader take
    // every later head word from the wrong place.
    if (args.size() != table_->entry(index).arg_count) {
        throw std::invalid_argument("the command \"" + std::string(name) + "\" takes " + std::to_string(table_->entry(index).arg_count) +
            " arguments, not " + std::to_string(args.size()));
    }
    // The index owns the bits under head_index_mask; the caller's head_bits are masked so that
    // they can add flags but not change which command is named.
    words_.push_back(index | (head_bits & ~game::head_index_mask));
    for (std::int64_t a : args) {
        // Keeps the low 32 bits, so that both signed and unsigned values can be passed: -1 becomes
        // 0xFFFFFFFF.
        words_.push_back(static_cast<std::uint32_t>(a));
    }
    return *this;
}

// Appends raw words with no name lookup, count check or masking, so the caller answers for the
// layout.
DefinitionFile& DefinitionFile::record(std::uint32_t index, std::initializer_list<std::uint32_t> args) {
    words_.push_back(index);
    words_.insert(words_.end(), args.begin(), args.end());
    return *this;
}

// Leaves the collected words untouched, so more commands can be added and the bytes taken again.
// The marker is appended to the output alone and never ends up in the middle of a longer file.
Bytes DefinitionFile::bytes(bool end_marker) const {
    Bytes out;
    for (std::uint32_t w : words_) {
        put_word(out, w);
    }
    if (end_marker) {
        put_word(out, game::end_marker);
    }
    return out;
}

// The offsets file holds the name count and then one 16-bit pool offset per name. For {"A.DEF",
// "", "B"} it reads 3, 0, 0xFFFF, 6, and the pool holds the two names with a zero byte after each,
// 8 bytes in all.
DirectoryFiles directory_files(const std::vector<std::string>& names) {
    DirectoryFiles files;
    put_half(files.offsets, static_cast<std::uint16_t>(names.size()));
    for (const std::string& name : names) {
        if (name.empty()) {
            // An absent name keeps its place in the numbering but takes no pool space. Since
            // 0xFFFF has this meaning, a real name has to start below it.
            put_half(files.offsets, 0xFFFF);
            continue;
        }
        // The offset is taken before the name is appended, while the pool's size is still the
        // name's start.
        put_half(files.offsets, static_cast<std::uint16_t>(files.pool.size()));
        files.pool.insert(files.pool.end(), name.begin(), name.end());
        files.pool.push_back(0);
    }
    return files;
}

// Counts from 1 in the text and from 0 in the argument, so k = 0 gives "VAR1".
std::string variable_name(std::uint32_t k) {
    return "VAR" + std::to_string(k + 1);
}

// ---- The image ----------------------------------------------------------------------------

DefinitionImage::DefinitionImage() : builder_(manifest("definitions").builder()) {
    add_variable_names();
}

// Starts from a builder the caller has already filled and lays the code data of the "definitions"
// image over it; the variable names follow last, as in the default constructor.
DefinitionImage::DefinitionImage(romtools::RomBuilder base) : builder_(std::move(base)) {
    overlay_code_data(builder_, manifest_image("definitions").rom);
    add_variable_names();
}

void DefinitionImage::add_variable_names() {
    for (std::uint32_t k = 0; k < game::named_variables::count; ++k) {
        // Each name is written at the address its binding gives, which ties variable k of the game
        // to variable_name(k).
        builder_.code_string(game::named_variables::bindings[k].name, variable_name(k));
    }
}

// The entries are copied into the builder at once, so the table need not be kept for the image's
// sake.
DefinitionImage& DefinitionImage::table(const CommandTable& table) {
    table.place(builder_);
    return *this;
}

// Both files come from one list because the offsets are positions in that very pool; replacing one
// of them alone would break the lookup.
DefinitionImage& DefinitionImage::directory(const std::vector<std::string>& names) {
    const DirectoryFiles files = directory_files(names);
    builder_.file(offset_file_name, files.offsets);
    builder_.file(name_pool_file_name, files.pool);
    return *this;
}

DefinitionImage& DefinitionImage::file(std::string_view name, const DefinitionFile& file) {
    builder_.file(name, file.bytes());
    return *this;
}

// Takes the bytes as they are and adds no end marker, so a definition file passed this way must
// already carry its own.
DefinitionImage& DefinitionImage::file(std::string_view name, const Bytes& bytes, const romtools::FileOptions& options) {
    builder_.file(name, bytes, options);
    return *this;
}

romtools::RomImage DefinitionImage::build() const {
    return builder_.build();
}

// Returns the ROM as well as filling memory, so that the caller has the same build that was
// loaded.
romtools::RomImage DefinitionImage::load(std::uint8_t* rdram) const {
    romtools::RomImage rom = build();
    load_image(rdram, rom);
    // Zeroes the code area from the end of its data to the end of the area, so that nothing left
    // in rdram by earlier use shows up there. The length is the area's end address less
    // code_data_end.
    GuestImage(rdram).fill(romtools::code_data_end, romtools::code_load_address + romtools::code_area_size - romtools::code_data_end, 0);
    return rom;
}

} // namespace harness::defs
