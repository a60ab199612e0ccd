// The controller-pak file "K64CPAK1" and its backup as the game meets them:
// through the pak routines the game calls (init loads the file, then the
// directory, the free space, each note's state and data are read, a note is
// created, which saves the file) and again at the next start. Input: a 32-bit
// length, the file, then its backup (a file of length 0 is missing).
// Invariants: the free space never exceeds the pak's capacity and matches
// the notes; each note's state and data read back as loaded; a new note
// lands only where the pak has room; what was saved loads back as the same
// notes.

#include "game/controller_pak.h"
#include "game/services_state.h"

#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"
#include "talvex/translated.h"

#include "fuzz_work_folder.h"
#include "guest_call.h"
#include "two_files_input.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <vector>

namespace {

using fuzz_support::work_folder;

[[noreturn]] void fail(const char* what) {
    fuzz_support::fail("fuzz_controller_pak", what);
}

constexpr std::uint32_t stack = 0x80300000u;
constexpr std::uint32_t handle = 0x80310000u;
constexpr std::uint32_t out_words = 0x80310100u;
constexpr std::uint32_t state_record = 0x80310200u;
constexpr std::uint32_t new_name = 0x80310300u;
constexpr std::uint32_t new_extension = 0x80310320u;
constexpr std::uint32_t buffer = 0x80320000u;

std::uint32_t call(translated_func* routine, std::initializer_list<std::uint32_t> args) {
    return fuzz_support::call_routine(fuzz_support::guest_memory(), routine, stack, args);
}

std::uint32_t word(std::uint32_t address) {
    return talvex::load_u32(fuzz_support::guest_memory(), address);
}

// The notes as the game sees them after the pak routines loaded the file.
game::ControllerPakNotes notes_through_the_routines() {
    if (call(guest_pak_init, {0x80000000u, handle, 0}) != game::pak_ok) {
        fail("the pak did not initialise");
    }
    game::ControllerPakNotes notes;
    {
        std::lock_guard lock(game::controller_pak_mutex());
        notes = game::controller_pak_notes();
    }
    std::uint32_t used = 0;
    std::uint64_t used_pages = 0;
    for (const game::ControllerPakNote& note : notes) {
        if (note.used) {
            ++used;
            used_pages += note.data.size() / game::pak_page_bytes;
        }
        if (note.data.size() > game::pak_capacity_bytes) {
            fail("a note is larger than the pak");
        }
    }
    if (call(guest_pak_num_files, {handle, out_words, out_words + 4}) != game::pak_ok || word(out_words) != 16 ||
        word(out_words + 4) != used) {
        fail("the number of notes is wrong");
    }
    if (call(guest_pak_free_blocks, {handle, out_words}) != game::pak_ok) {
        fail("the free space was not given");
    }
    const std::uint64_t free_bytes = word(out_words);
    const std::uint64_t expected_free =
        used_pages >= game::pak_page_count ? 0 : game::pak_capacity_bytes - game::pak_page_bytes * used_pages;
    if (free_bytes > game::pak_capacity_bytes || free_bytes != expected_free) {
        fail("the free space does not match the notes");
    }
    for (std::uint32_t number = 0; number < game::pak_note_count; ++number) {
        const game::ControllerPakNote& note = notes[number];
        const std::uint32_t state = call(guest_pak_file_state, {handle, number, state_record});
        if (state != (note.used ? game::pak_ok : game::pak_invalid)) {
            fail("a note's state was not given as its use says");
        }
        if (!note.used) {
            continue;
        }
        if (word(state_record) != note.data.size() || word(state_record + 4) != note.game_code) {
            fail("a note's state does not match the note");
        }
        const auto size = static_cast<std::uint32_t>(note.data.size());
        if (call(guest_pak_read_write_file, {handle, number, 0, 0, size, buffer}) != game::pak_ok) {
            fail("a note could not be read");
        }
        std::vector<std::uint8_t> data(size);
        talvex::copy_from_guest(fuzz_support::guest_memory(), buffer, data.data(), size);
        if (data != note.data) {
            fail("a note's data does not read back");
        }
        if (call(guest_pak_read_write_file, {handle, number, 0, 1, size, buffer}) != game::pak_invalid) {
            fail("a read past a note's end was not refused");
        }
    }
    return notes;
}

bool same_notes(const game::ControllerPakNotes& a, const game::ControllerPakNotes& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].used != b[i].used || a[i].company_code != b[i].company_code || a[i].game_code != b[i].game_code ||
            a[i].name != b[i].name || a[i].extension != b[i].extension || a[i].data != b[i].data) {
            return false;
        }
    }
    return true;
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::make_work_folder("fuzz_controller_pak");
    talvex::set_app_folder_path(work_folder());
    talvex::store_u32(fuzz_support::guest_memory(), new_name, 0x0A0B0C0Du);
    talvex::store_u32(fuzz_support::guest_memory(), new_extension, 0x41000000u);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [file, backup] = fuzz_support::split_two_files<std::uint32_t>(data, size);
    const std::filesystem::path path = game::controller_pak_path();
    std::filesystem::remove_all(path.parent_path());
    std::filesystem::create_directories(path.parent_path());
    if (!file.empty()) {
        write_file(path, file);
    }
    if (!backup.empty()) {
        write_file(path.string() + ".bak", backup);
    }

    game::test_hooks::reset_services_state();
    game::ControllerPakNotes notes = notes_through_the_routines();

    // A new note of two pages, as the game makes its own note.
    const std::uint32_t made = call(guest_pak_allocate_file, {handle, 0x3031, 0x4E4B4F45u, new_name, new_extension, 512, out_words});
    std::uint32_t used_pages = 0;
    std::size_t used = 0;
    for (const auto& note : notes) {
        used_pages += note.used ? static_cast<std::uint32_t>(note.data.size() / game::pak_page_bytes) : 0;
        used += note.used ? 1 : 0;
    }
    if (made == game::pak_ok) {
        if (used_pages + 2 > game::pak_page_count || used == game::pak_note_count) {
            fail("a note was made on a full pak");
        }
        const std::uint32_t number = word(out_words);
        if (number >= game::pak_note_count || notes[number].used) {
            fail("a note was made in place of another");
        }
        std::lock_guard lock(game::controller_pak_mutex());
        notes = game::controller_pak_notes();
    } else if (made != game::pak_no_free_pages && made != game::pak_directory_full && made != game::pak_note_exists) {
        fail("making a note gave an unexpected result");
    }

    // The next start reads what was saved (nothing was saved when no note
    // was made: the files are as they were).
    game::test_hooks::reset_services_state();
    const game::ControllerPakNotes reloaded = notes_through_the_routines();
    if (!same_notes(notes, reloaded)) {
        fail("the saved pak does not load back the same");
    }
    game::test_hooks::reset_services_state();
    return 0;
}
