#pragma once
// Game images for tests, described in JSON: the data a test needs at console
// addresses of the game code area, named files of the ROM directory, and
// bytes at raw ROM offsets. The manifest yields the ROM image (romtools), its
// digest and a game entry for it.
//
//   {
//     "name": "boot_a",                       optional; default: the file's stem
//     "internal_name": "KORVALIS-64",         optional header fields
//     "game_code": "NKVE",
//     "size": 8388608,                        optional exact image size
//     "words":   [{"at": "frame::frame_counter", "value": 7},
//                 {"at": "0x80001000", "values": [1, "0x2", "files::not_found_format"]}],
//     "halves":  [{"at": ..., "value": 65535}],        also "bytes" (8 bits)
//     "floats":  [{"at": ..., "value": 1.5}],          also "doubles"
//     "strings": [{"at": ..., "value": "text"}],       with the terminator
//     "tables":  [{"at": ..., "stride": 12,
//                  "fields": [{"offset": 0, "type": "u32"}, {"offset": 4, "type": "s16"}],
//                  "records": [[1, -2], [3, 4]]}],      types u8 s8 u16 s16 u32 s32 f32 f64
//     "files":   [{"name": "LEVEL1.DEF", "text": "..."},           or "hex": "00 1F ..",
//                 {"name": "W.BIN", "path": "w.bin", "compressed": true,   or "path" (beside
//                  "level": 6, "align": 16, "flag": 1, "listed_size": 9}],  the manifest)
//     "rom_bytes": [{"offset": "0x66BEE0", "hex": "DE AD BE EF"}]
//   }
//
// An address ("at", or an integer value) is a number, a "0x…" text, or the
// name of a game address from translated/game/*.h or the routine lists
// ("frame::frame_counter", "game::frame::frame_counter", "address_of::elapsed_ms"
// or fully qualified), optionally followed by "+0x…" or "-0x…". Console
// addresses lie in the game code area that the game start copies to
// korvalis::code_link_address (ROM offset = address − code_link_address +
// code_rom_address). Values are written in the console's byte order. Any
// problem throws ManifestError naming the file, the entry and what is wrong.

#include "romtools/rom_builder.h"
#include "talvex/startup.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace imagemanifest {

class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An image built from a manifest.
struct BuiltImage {
    romtools::RomImage rom;  // bytes (big-endian), digest, placed files
    talvex::GameEntry entry; // a game entry for it (see Manifest::game_entry)
};

class Manifest {
public:
    static Manifest from_file(const std::filesystem::path& file);
    // `source` names the text in messages; "path" files are read from `base_dir`.
    static Manifest from_text(std::string_view json, std::string_view source, const std::filesystem::path& base_dir = {});

    const std::string& name() const { return name_; }
    // A builder holding everything the manifest describes; callers may add more
    // (generated files, say) before building.
    const romtools::RomBuilder& builder() const { return builder_; }
    BuiltImage build() const;
    // A game entry for `rom`: its digest and internal name, game id and mod
    // game id "test.<name>", display name "Test image <name>", the entry at
    // korvalis::code_link_address (entrypoint itself left for the test to set).
    talvex::GameEntry game_entry(const romtools::RomImage& rom) const;

private:
    std::string name_;
    std::string internal_name_ = "KORVALIS-64";
    romtools::RomBuilder builder_;
};

// The console address of a game name (see the top of this file), without
// an offset; nothing when no such name exists.
std::optional<std::uint32_t> game_address(std::string_view name);

} // namespace imagemanifest
