// Choosing something that is not a regular file as the ROM (POSIX): a named
// pipe with no writer would block a read for ever.
#include "talvex/core_state.h"
#include "talvex/game_registry.h"

#include "file_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

TEST(RomSelectionPosixTest, NamedPipeIsRefusedWithoutReadingIt) {
    talvex::test_hooks::reset_core_state();
    talvex_test::TempFolder app;
    talvex::set_app_folder_path(app.path());
    talvex::GameEntry entry;
    entry.display_name = "Pipe";
    entry.game_id = "pipe.us";
    talvex::register_game(entry);

    const fs::path pipe = app / "chosen.z64";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(talvex::select_rom(pipe, "pipe.us"), talvex::RomSelectionResult::FailedToRead);
    EXPECT_FALSE(fs::exists(app / "pipe.us.z64"));
    talvex::test_hooks::reset_core_state();
}

} // namespace
