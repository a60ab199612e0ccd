// The user's ROM image as the program meets it: chosen in the launcher
// (select_rom: byte order, digest, internal name), then checked at each start
// (check_stored_rom) and loaded by the game start (load_stored_rom). Two games
// are registered: "other", whose digest the input never has, and "right",
// whose digest is the input's own once normalised, so that both the refusals
// and the storing path run. Invariants: the three byte orders of one image
// normalise alike; the result follows from the first word, the digest and the
// internal name; a stored copy is exactly the normalised image, verifies and
// loads as the ROM image; a stored copy that does not verify is deleted.

#include "talvex/core_state.h"
#include "talvex/game_registry.h"
#include "talvex/startup.h"

#include "fuzz_work_folder.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using fuzz_support::work_folder;
using talvex::RomSelectionResult;

[[noreturn]] void fail(const char* what) {
    fuzz_support::fail("fuzz_rom_select", what);
}

constexpr std::uint8_t big_endian_magic[4] = {0x80, 0x37, 0x12, 0x40};

// The other two byte orders of a normalised image (a multiple of 4 long).
std::vector<std::uint8_t> halfwords_swapped(std::vector<std::uint8_t> data) {
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        std::swap(data[i], data[i + 1]);
    }
    return data;
}

std::vector<std::uint8_t> words_reversed(std::vector<std::uint8_t> data) {
    for (std::size_t i = 0; i + 3 < data.size(); i += 4) {
        std::reverse(data.begin() + static_cast<std::ptrdiff_t>(i), data.begin() + static_cast<std::ptrdiff_t>(i) + 4);
    }
    return data;
}

talvex::GameEntry game(const char* id, std::uint64_t digest, std::string internal_name) {
    talvex::GameEntry entry;
    entry.game_id = id;
    entry.display_name = id;
    entry.rom_hash = digest;
    entry.internal_name = std::move(internal_name);
    return entry;
}

// The stored copy of a game after a selection: it must verify, load as the
// ROM image and equal `normalised`.
void check_stored_copy(const talvex::GameEntry& entry, const std::vector<std::uint8_t>& normalised) {
    if (fuzz_support::read_file(talvex::stored_rom_path(entry.game_id)) !=
        std::string(normalised.begin(), normalised.end())) {
        fail("the stored copy is not the normalised image");
    }
    if (!talvex::check_stored_rom(entry) || !talvex::load_stored_rom(entry.game_id)) {
        fail("the stored copy does not verify");
    }
    const auto rom = talvex::get_rom();
    if (!std::equal(rom.begin(), rom.end(), normalised.begin(), normalised.end())) {
        fail("the loaded ROM image is not the stored copy");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::make_work_folder("fuzz_rom_select");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    talvex::test_hooks::reset_core_state();
    talvex::set_app_folder_path(work_folder());
    const std::filesystem::path input = work_folder() / "chosen.z64";
    fuzz_support::write_input(input, data, size);

    std::vector<std::uint8_t> normalised(data, data + size);
    const bool is_rom = talvex::normalize_rom_byte_order(normalised);
    if (normalised.size() % 4 != 0 || normalised.size() < size) {
        fail("normalising did not pad the image to whole words");
    }
    if (is_rom) {
        if (std::memcmp(normalised.data(), big_endian_magic, 4) != 0) {
            fail("a recognised image does not start with the big-endian word");
        }
        for (std::vector<std::uint8_t> other : {halfwords_swapped(normalised), words_reversed(normalised)}) {
            if (!talvex::normalize_rom_byte_order(other) || other != normalised) {
                fail("another byte order of the image normalises differently");
            }
        }
    }

    // The internal name the "other" game expects: the input's own header
    // name when it has one (the same game in another version), else a name
    // it cannot hold.
    std::string header_name = "\xFF no such name";
    const bool has_header_name = size >= 0x20 + 4 && data[0] == 0x80;
    if (has_header_name) {
        const std::size_t n = std::min<std::size_t>(normalised.size() - 0x20, 20);
        header_name.assign(reinterpret_cast<const char*>(normalised.data()) + 0x20, n);
    }
    const std::uint64_t digest = XXH3_64bits(normalised.data(), normalised.size());
    const talvex::GameEntry other = game("other", ~digest, header_name);
    const talvex::GameEntry right = game("right", digest, "");
    talvex::register_game(other);
    talvex::register_game(right);

    const RomSelectionResult unknown = talvex::select_rom(input, "unknown");
    const RomSelectionResult wrong = talvex::select_rom(input, other.game_id);
    const RomSelectionResult chosen = talvex::select_rom(input, right.game_id);
    if (unknown != RomSelectionResult::GameNotRegistered) {
        fail("an unknown game id was not refused");
    }
    const RomSelectionResult expected_wrong = size == 0 ? RomSelectionResult::FailedToRead
        : !is_rom                                       ? RomSelectionResult::NotARom
        : has_header_name                               ? RomSelectionResult::IncorrectVersion
                                                        : RomSelectionResult::IncorrectRom;
    // A byte-swapped image's header name was compared after normalising, so
    // only a big-endian input predicts IncorrectVersion here.
    if (wrong != expected_wrong && !(is_rom && data[0] != 0x80 && wrong == RomSelectionResult::IncorrectVersion)) {
        fail("the ROM of another game was not refused as expected");
    }
    if (std::filesystem::exists(talvex::stored_rom_path(other.game_id))) {
        fail("a refused ROM was stored");
    }
    const RomSelectionResult expected_right = size == 0 ? RomSelectionResult::FailedToRead
        : !is_rom                                       ? RomSelectionResult::NotARom
                                                        : RomSelectionResult::Good;
    if (chosen != expected_right) {
        fail("the right ROM was not taken");
    }
    if (chosen == RomSelectionResult::Good) {
        check_stored_copy(right, normalised);
    }

    // The input as a stored copy of the other game (a file altered on disk):
    // it never verifies and is deleted, and the ROM image stays as it was.
    const std::vector<std::uint8_t> image_before(talvex::get_rom().begin(), talvex::get_rom().end());
    fuzz_support::write_input(talvex::stored_rom_path(other.game_id), data, size);
    if (talvex::load_stored_rom(other.game_id) || talvex::check_stored_rom(other)) {
        fail("an altered stored copy verified");
    }
    if (std::filesystem::exists(talvex::stored_rom_path(other.game_id))) {
        fail("an altered stored copy was kept");
    }
    if (!std::equal(image_before.begin(), image_before.end(), talvex::get_rom().begin(), talvex::get_rom().end())) {
        fail("a refused stored copy changed the ROM image");
    }
    std::filesystem::remove(talvex::stored_rom_path(right.game_id));
    return 0;
}
