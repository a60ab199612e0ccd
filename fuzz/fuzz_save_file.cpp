// A save file as the program meets it: read when the game starts (the file,
// or its ".bak" when the file is missing), then written back whole. Input:
// a byte choosing the save type (1 + byte % 5), a byte whose low bit puts the
// rest at the backup's place instead of the file's, then the file. Invariants:
// the save memory holds the file's first bytes (as many as it has room for)
// and zeros after a short file; the file written holds exactly the save
// memory (which the first invariant then reads back at the next start).

#include "talvex/core_state.h"
#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"
#include "talvex/run_state.h"
#include "talvex/save.h"

#include "fuzz_work_folder.h"
#include "guest_call.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using fuzz_support::work_folder;

constexpr const char* game_id = "fuzzed_game";
constexpr std::uint32_t save_window = 0x80200000u;

[[noreturn]] void fail(const char* what) {
    fuzz_support::fail("fuzz_save_file", what);
}

// A game start with the save type: the writer starts, then the program
// quits and the writer ends.
void start_and_quit(std::uint32_t save_type) {
    talvex::test_hooks::reset_core_state();
    talvex::set_app_folder_path(work_folder());
    talvex::test_hooks::set_save_writer_quiet_time(std::chrono::milliseconds(0));
    talvex::set_selected_game(game_id, "");
    talvex::set_save_type(save_type);
    talvex::begin_save_session(fuzz_support::guest_memory());
    talvex::quit_program();
    talvex::join_save_writer();
}

std::vector<std::uint8_t> save_memory(std::size_t size) {
    talvex::read_save_bytes(fuzz_support::guest_memory(), save_window, 0, static_cast<std::uint32_t>(size));
    std::vector<std::uint8_t> bytes(size);
    talvex::copy_from_guest(fuzz_support::guest_memory(), save_window, bytes.data(), size);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::make_work_folder("fuzz_save_file");
    talvex::set_app_folder_path(work_folder());
    fuzz_support::guest_memory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::uint32_t save_type = 1 + data[0] % 5;
    const bool as_backup = (data[1] & 1) != 0;
    const std::vector<std::uint8_t> file(data + 2, data + size);
    const std::size_t memory_size = talvex::save_memory_size(save_type);

    const std::filesystem::path saves = work_folder() / "saves";
    std::filesystem::remove_all(saves);
    std::filesystem::create_directories(saves);
    const std::filesystem::path path = saves / (std::string(game_id) + ".bin");
    const std::filesystem::path written = as_backup ? std::filesystem::path(path.string() + ".bak") : path;
    {
        std::ofstream out(written, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }

    start_and_quit(save_type);
    if (talvex::get_save_file_path() != path) {
        fail("the save file is not the game's");
    }
    std::vector<std::uint8_t> expected(memory_size, 0);
    std::copy_n(file.begin(), std::min(file.size(), memory_size), expected.begin());
    const std::vector<std::uint8_t> loaded = save_memory(memory_size);
    if (loaded != expected) {
        fail("the save memory is not the file's start");
    }

    if (!talvex::write_save_file()) {
        fail("the save file could not be written");
    }
    if (fuzz_support::read_file(path) != std::string(loaded.begin(), loaded.end())) {
        fail("the written file is not the save memory");
    }
    talvex::test_hooks::reset_core_state();
    return 0;
}
