#pragma once
// The definition fixture: command tables, definition files and the
// definition directory, placed as ROM files and game-image texts of a
// manifest image, for every test that runs definition files (definitions,
// objects, waves, flow) and the boot images (stage B). Free of the test
// framework: it is part of translated_fixtures.
//
//   using namespace harness::defs;
//   const CommandCatalog catalog = CommandCatalog::engine_commands();
//   const CommandTable boot(catalog, korvalis::game::definitions::boot_commands,
//       {"defscript_stop", "defscript_begin_object", "defscript_end_object"});
//   DefinitionImage definition_image;
//   definition_image.table(boot)
//       .directory({"SHIP.X", "SHIP_MODEL"})
//       .file("BOOT.DEF", DefinitionFile(boot).command("defscript_begin_object", {1, 0})
//                                             .command("defscript_end_object"));
//   definition_image.load(rdram);       // the cartridge, and the code area in guest memory
//
// The image holds what the definition code reads of the game image
// (translated/tests/fixtures/definitions.json): the definition extension
// ".DEF", the master name "DEFS.DIR" with the directory extensions ".OFS" and
// ".NAM", the report texts (each a short text naming its value with %d or
// %s, so a stop's report reads like "bad section 6"), "%s" as the fatal
// stop's format, the digit table, and the names of the game's 100 named
// variables ("VAR1" … "VAR100", `variable_name`).
//
// Definition files are big-endian records: a head word (command index in the
// low 15 bits), then the command's argument words; 0xFFFFFFFF ends them.
// Commands are written by name; the catalog gives each its handler and its
// argument count, and a record's arguments must match that count.

#include "harness/guest_image.h"

#include "romtools/rom_builder.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harness::defs {

using Bytes = std::vector<std::uint8_t>;

// One command: the name tests use, its handler's console address (0: the
// interpreter skips the record) and the argument words its records carry.
struct Command {
    std::string name;
    std::uint32_t handler = 0;
    std::uint32_t arg_count = 0;
};

// Commands by name.
class CommandCatalog {
public:
    // Every command handler of the engine base's definition code, under its
    // routine name, and the boss group command of the objects code
    // ("boss_group_begin").
    static CommandCatalog engine_commands();

    // Adds (or replaces) a command: other subsystems' handlers, or a test's
    // own stand-in handler at a scratch address.
    CommandCatalog& add(std::string name, std::uint32_t handler, std::uint32_t arg_count);
    // Throws std::out_of_range naming the command when there is none.
    const Command& at(std::string_view name) const;

private:
    std::vector<Command> commands_;
};

// A command table of the game image: entry i is the command names[i] of the
// catalog, an empty name an entry {0, 0}. Throws std::invalid_argument when
// `address` is not one of the game's five tables or the names do not fit
// the space up to the next table.
class CommandTable {
public:
    CommandTable(const CommandCatalog& catalog, std::uint32_t address, const std::vector<std::string>& names);

    std::uint32_t address() const { return address_; }
    // Index of the named command (the first entry holding it); throws
    // std::out_of_range when the table lacks it.
    std::uint32_t index_of(std::string_view name) const;
    const Command& entry(std::uint32_t index) const { return entries_.at(index); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(entries_.size()); }

    // The table into guest memory, or into an image's code area.
    void write(GuestImage& image) const;
    void place(romtools::RomBuilder& builder) const;

private:
    std::uint32_t address_;
    std::vector<Command> entries_;
};

// A definition file written against a table.
class DefinitionFile {
public:
    explicit DefinitionFile(const CommandTable& table) : table_(&table) {}

    // A record of the named command; as many arguments as the command has
    // (checked: std::invalid_argument). `head_bits` go into bits 15-31 of the
    // head, which the interpreter ignores.
    DefinitionFile& command(std::string_view name, std::initializer_list<std::int64_t> args = {}, std::uint32_t head_bits = 0);
    // The same with the arguments in a span.
    DefinitionFile& command(std::string_view name, std::span<const std::int64_t> args, std::uint32_t head_bits = 0);
    // A record by table index with the words given (not checked against the
    // table: for records a file should not hold).
    DefinitionFile& record(std::uint32_t index, std::initializer_list<std::uint32_t> args = {});

    // The records, then the end marker unless `end_marker` is false.
    Bytes bytes(bool end_marker = true) const;

private:
    const CommandTable* table_;
    std::vector<std::uint32_t> words_;
};

// The directory files for `names`: definition i is names[i]; an empty name
// leaves number i without a definition (offset -1).
struct DirectoryFiles {
    Bytes offsets; // s16 count, then count s16 offsets into the pool
    Bytes pool;    // the names with their terminators
};
DirectoryFiles directory_files(const std::vector<std::string>& names);

// Texts of the fixture image.
inline constexpr std::string_view definition_extension_text = ".DEF";
inline constexpr std::string_view master_name_text = "DEFS.DIR";
inline constexpr std::string_view offset_file_name = "DEFS.OFS";
inline constexpr std::string_view name_pool_file_name = "DEFS.NAM";
// The name text of the game's named variable k (0-99): "VAR<k + 1>".
std::string variable_name(std::uint32_t k);

// A ROM image: the manifest "definitions" plus tables, the directory files
// and definition files.
class DefinitionImage {
public:
    DefinitionImage();
    // The same data over another image's game data (which must not overlap
    // them): the stage B image lies over stage A.
    explicit DefinitionImage(romtools::RomBuilder base);

    // For game data and files beyond the definitions'.
    romtools::RomBuilder& builder() { return builder_; }

    DefinitionImage& table(const CommandTable& table);
    // The two directory files, named after the master name.
    DefinitionImage& directory(const std::vector<std::string>& names);
    DefinitionImage& file(std::string_view name, const DefinitionFile& file);
    DefinitionImage& file(std::string_view name, const Bytes& bytes, const romtools::FileOptions& options = {});

    romtools::RomImage build() const;
    // Builds the image, makes it the cartridge and copies its code area to
    // guest memory as the game start does; what that copy brings beyond the
    // game image's data (the ROM directory and files) is zeroed again, as the
    // game's boot clears its zero-initialised data there.
    romtools::RomImage load(std::uint8_t* rdram) const;

private:
    void add_variable_names();

    romtools::RomBuilder builder_;
};

} // namespace harness::defs
