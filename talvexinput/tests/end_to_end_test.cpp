// "controls.json" in an application folder: loaded, saved, read from its
// backup, and left alone when the save cannot write.

#include "input_fixture.h"
#include "platform_testing.h"

#include "talvexinput/controller_identity.h"
#include "talvexinput/input_state.h"

#include <filesystem>

namespace {

using namespace talvexinput;
using input_test::InputTest;
using input_test::read_text;
using input_test::write_text;

const std::filesystem::path data_folder = TALVEXINPUT_TEST_DATA;

class ControlsFileTest : public InputTest {};

TEST_F(ControlsFileTest, AFixtureIsSavedExactlyAsTheGolden) {
    const std::string fixture = read_text(data_folder / "controls_fixture.json");
    const std::string golden = read_text(data_folder / "controls_golden.json");
    ASSERT_FALSE(fixture.empty());
    ASSERT_FALSE(golden.empty());

    EXPECT_TRUE(load(fixture));
    ASSERT_TRUE(save_input_config(config_path()));
    // The file is written as text: "\r\n" line ends on Windows.
    EXPECT_EQ(read_text(config_path()), platform_testing::written_as_text(golden));
    EXPECT_EQ(read_text(backup_path()), fixture) << "the file read is kept as the backup";
    EXPECT_FALSE(std::filesystem::exists(folder_ / "controls.json.temp"));

    // The saved file loads back into the same store.
    talvexinput::test_hooks::reset_input_state();
    EXPECT_TRUE(load_input_config(config_path()));
    ASSERT_TRUE(save_input_config(config_path()));
    // The file is written as text: "\r\n" line ends on Windows.
    EXPECT_EQ(read_text(config_path()), platform_testing::written_as_text(golden));
}

TEST_F(ControlsFileTest, ACorruptFileIsReadFromItsBackup) {
    write_text(backup_path(), read_text(data_folder / "controls_fixture.json"));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(load(R"({"version": 3, "profiles": [)"));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find(config_path().string()), std::string::npos) << printed;
    EXPECT_NE(printed.find("not valid JSON"), std::string::npos) << printed;
    EXPECT_EQ(find_input_profile("arcade"), 2);
    EXPECT_EQ(read_binding(2, GameInput::START, 1), (InputField {3, 4}));
    ASSERT_EQ(get_controller_records().size(), 1u);
}

TEST_F(ControlsFileTest, ASaveThatCannotWriteLeavesFileAndBackup) {
    write_text(config_path(), "current");
    write_text(backup_path(), "previous");
    // A folder where the temporary file must go: it cannot be opened.
    std::filesystem::create_directory(folder_ / "controls.json.temp");
    EXPECT_FALSE(load_input_config(folder_ / "absent.json"));

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(save_input_config(config_path()));
    const std::string printed = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(read_text(config_path()), "current");
    EXPECT_EQ(read_text(backup_path()), "previous");
    EXPECT_NE(printed.find(config_path().string()), std::string::npos) << printed;
}

} // namespace
