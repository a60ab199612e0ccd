// The renderer application without a device: its data folder, its
// configuration file and the developer keys.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "no_dialogs.h"
#include "ostrel/app/app_state.h"
#include "ostrel/app/application.h"
#include "ostrel/app/file_dialog.h"

namespace Ostrel {
namespace {

namespace fs = std::filesystem;

using test::NoDialogs;

// Gives each test a folder of its own under the system's temporary folder. SetUp only creates the
// root; the data folder below it is left to the Application made by make().
class ApplicationTest : public testing::Test {
protected:
    void SetUp() override {
        test_hooks::setFileDialogBackend([] { return std::make_unique<NoDialogs>(); });
        // The process id keeps test programs running side by side apart, and the test name does
        // the same for tests within one program.
        root = fs::temp_directory_path() / ("ostrel_app_test_" + std::to_string(::getpid()) + "_" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left behind, so that checks
        // for an absent file start from an empty folder.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override {
        fs::remove_all(root);
        test_hooks::resetAppState();
    }

    std::unique_ptr<Application> make(const fs::path& dataPath, bool useConfigurationFile = true) {
        ApplicationConfiguration configuration;
        configuration.appDataPath = dataPath;
        // With detection off the application uses the folder given here, so a test does not depend
        // on the user's own data folder.
        configuration.detectDataPath = false;
        configuration.useConfigurationFile = useConfigurationFile;
        return std::make_unique<Application>(Application::Core {}, configuration);
    }

    fs::path root;
};

TEST_F(ApplicationTest, TheDataFolderIsCreatedWithItsParents) {
    const fs::path data = root / "a" / "b" / "ostrel";
    auto app = make(data);
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_TRUE(app->dataFolderError.empty());
    EXPECT_EQ(app->paths.dataPath, data);
    EXPECT_EQ(app->paths.userConfigPath, data / "ostrel.json");
    EXPECT_EQ(app->paths.gamesPath, data / "games");
    EXPECT_GE(app->threadCount, 1u);
}

// A folder that cannot be made is reported, naming it, and every path stays
// empty; nothing is thrown.
TEST_F(ApplicationTest, AFolderThatCannotBeCreatedIsReportedAndLeavesThePathsEmpty) {
    // A regular file stands where a parent folder would be needed, so creating the folder below it
    // fails whatever the user's permissions are.
    const fs::path file = root / "occupied";
    std::ofstream(file) << "not a folder";
    const fs::path data = file / "ostrel";
    // The capture has to start before make(), because the message is written while the Application
    // is constructed. It must equal the stored error plus one newline, so any further output on
    // stderr fails the test too.
    testing::internal::CaptureStderr();
    auto app = make(data);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(app->dataFolderError.find(data.string()), std::string::npos) << app->dataFolderError;
    EXPECT_EQ(err, app->dataFolderError + "\n");
    EXPECT_TRUE(app->paths.dataPath.empty());
    EXPECT_TRUE(app->paths.userConfigPath.empty());
    EXPECT_TRUE(app->paths.imguiPath.empty());
    // Without a folder the configuration file is neither read nor written.
    EXPECT_FALSE(app->saveConfiguration());
    EXPECT_FALSE(app->loadConfiguration());
}

TEST_F(ApplicationTest, TheConfigurationFileRoundTripsAndIsValidatedOnLoad) {
    auto app = make(root / "data");
    EXPECT_FALSE(app->loadConfiguration()); // no file yet
    app->userConfig.refreshRateTarget = 144;
    app->userConfig.developerMode = true;
    ASSERT_TRUE(app->saveConfiguration());
    ASSERT_TRUE(fs::exists(root / "data" / "ostrel.json"));

    // A second Application over the same folder starts with its own configuration, so the equality
    // below can only come from values that went through the file.
    auto reader = make(root / "data");
    ASSERT_TRUE(reader->loadConfiguration());
    EXPECT_EQ(reader->userConfig, app->userConfig);

    // A value out of range is clamped as it is read.
    reader->userConfig.downsampleMultiplier = -5;
    ASSERT_TRUE(reader->saveConfiguration());
    ASSERT_TRUE(reader->loadConfiguration());
    UserConfiguration expected = reader->userConfig;
    // The copy was taken after the load, so -5 is put back before validate() runs. The loaded
    // value is thus compared with what validate() itself makes of -5, and the limit is not
    // repeated here beyond the demand for at least 1.
    expected.downsampleMultiplier = -5;
    expected.validate();
    EXPECT_EQ(reader->userConfig.downsampleMultiplier, expected.downsampleMultiplier);
    EXPECT_GE(reader->userConfig.downsampleMultiplier, 1);

    // A file that is not JSON gives false and the defaults.
    std::ofstream(root / "data" / "ostrel.json", std::ios::trunc) << "{ not json";
    // The capture only keeps the output of the failed load out of the test log; its text is
    // dropped unchecked.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(reader->loadConfiguration());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(reader->userConfig, UserConfiguration {});
}

TEST_F(ApplicationTest, WithoutTheConfigurationFileNothingIsReadOrWritten) {
    // The folder is valid here, unlike in the test of the folder that cannot be created, so the
    // flag alone accounts for both refusals.
    auto app = make(root / "data", false);
    EXPECT_FALSE(app->saveConfiguration());
    EXPECT_FALSE(app->loadConfiguration());
    EXPECT_FALSE(fs::exists(root / "data" / "ostrel.json"));
}

SDL_Event key(SDL_EventType type, SDL_Scancode scancode) {
    SDL_Event event {};
    event.type = type;
    event.key.keysym.scancode = scancode;
    return event;
}

// Takes the event by value so that the temporary returned by key() can be passed directly while
// the handler still gets an address.
bool offer(Application& app, SDL_Event event) {
    return app.handleSdlEvent(&event);
}

TEST_F(ApplicationTest, DeveloperKeysAreConsumedAndOthersPassOn) {
    auto app = make(root / "data", false);
    app->userConfig.developerMode = true;
    EXPECT_TRUE(app->wantsWindowMessages());
    const UserConfiguration before = app->userConfig;

    // F2 is consumed and changes nothing.
    EXPECT_TRUE(offer(*app, key(SDL_KEYDOWN, SDL_SCANCODE_F2)));
    EXPECT_EQ(app->userConfig, before);
    EXPECT_FALSE(app->inspectorOpened);
    // F3 and F4 are consumed even before the renderer exists.
    EXPECT_TRUE(offer(*app, key(SDL_KEYDOWN, SDL_SCANCODE_F3)));
    EXPECT_TRUE(offer(*app, key(SDL_KEYDOWN, SDL_SCANCODE_F4)));
    // Other keys, releases and other events pass on.
    EXPECT_FALSE(offer(*app, key(SDL_KEYDOWN, SDL_SCANCODE_F5)));
    EXPECT_FALSE(offer(*app, key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE)));
    EXPECT_FALSE(offer(*app, key(SDL_KEYUP, SDL_SCANCODE_F2)));
    SDL_Event motion {};
    motion.type = SDL_MOUSEMOTION;
    EXPECT_FALSE(offer(*app, motion));

    // The window messages: WM_KEYDOWN of F1 to F4 only.
    EXPECT_TRUE(app->handleWindowMessage(0x100, 0x71, 0));
    // The virtual key codes of F1 to F4 are 0x70 to 0x73, so 0x74 is the first one past the range.
    // The next line repeats an accepted key with the release message, 0x101.
    EXPECT_FALSE(app->handleWindowMessage(0x100, 0x74, 0));
    EXPECT_FALSE(app->handleWindowMessage(0x101, 0x71, 0));

    // Changed on the live object: the answer follows the current configuration and is not fixed
    // when the Application is made.
    app->userConfig.developerMode = false;
    EXPECT_FALSE(app->wantsWindowMessages());
}

TEST_F(ApplicationTest, F1WithoutDeveloperModeOnlyExplains) {
    // Developer mode is not touched here, so the test also relies on it being off by default. The
    // key still counts as consumed although nothing opens.
    auto app = make(root / "data", false);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(offer(*app, key(SDL_KEYDOWN, SDL_SCANCODE_F1)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Inspector is not available: developer mode is not enabled in the configuration.\n");
    EXPECT_FALSE(app->inspectorOpened);
}

} // namespace
} // namespace Ostrel
