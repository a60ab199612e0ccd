/*
 * Checks how the games, configuration, GUI and log paths follow from one data folder, and how the
 * default folder follows from the application id and the system. The first test reuses one object,
 * so its last check depends on the paths set before. The second asks the platform for the folder
 * on Windows; elsewhere it steers the lookup through environment variables, which a scoped guard
 * changes and puts back in its destructor.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "ostrel/app/application_paths.h"
#include "platform/platform.h"
#include "platform_testing.h"

namespace Ostrel {
namespace {

// Sets an environment variable for the scope of the test.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name(name) {
        // The old value is copied into a string before anything changes, because the pointer from
        // getenv may no longer be valid once the environment is modified.
        if (const char* old = std::getenv(name)) {
            previous = old;
        }
        if (value != nullptr) {
            platform_testing::set_environment(name, value);
        } else {
            platform_testing::unset_environment(name);
        }
    }
    ~ScopedEnvironment() {
        if (previous) {
            platform_testing::set_environment(name, *previous);
        } else {
            platform_testing::unset_environment(name);
        }
    }

private:
    const char* name;
    // Holds no value when the variable did not exist, which is not the same as an empty one: the
    // destructor then removes the variable.
    std::optional<std::string> previous;
};

TEST(ApplicationPathsTest, DataFolderAndFiles) {
    ApplicationPaths paths;
    paths.setDataPath({});
    EXPECT_TRUE(paths.isEmpty());
    EXPECT_TRUE(paths.gamesPath.empty() && paths.userConfigPath.empty() && paths.imguiPath.empty() && paths.logPath.empty());

    paths.setDataPath("/data/ostrel");
    EXPECT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.gamesPath, "/data/ostrel/games");
    EXPECT_EQ(paths.userConfigPath, "/data/ostrel/ostrel.json");
    EXPECT_EQ(paths.imguiPath, "/data/ostrel/ostrel-imgui.ini");
    EXPECT_EQ(paths.logPath, "/data/ostrel/ostrel.log");

    // An empty folder leaves the four paths as they were.
    paths.setDataPath({});
    EXPECT_TRUE(paths.isEmpty());
    EXPECT_EQ(paths.logPath, "/data/ostrel/ostrel.log");
}

TEST(ApplicationPathsTest, DefaultDataPathIsTheAppFolderInsideTheLocalDataFolder) {
    ApplicationConfiguration configuration;
    EXPECT_EQ(configuration.appId, L"ostrel");
    EXPECT_TRUE(configuration.detectDataPath);
    EXPECT_TRUE(configuration.useConfigurationFile);
#ifdef _WIN32
    // The system's local application data folder, which the environment
    // does not move.
    const std::filesystem::path local = platform::local_app_data_folder();
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(ApplicationPaths::defaultDataPath(configuration), local / "ostrel");
    configuration.appId = L"other";
    EXPECT_EQ(ApplicationPaths::defaultDataPath(configuration), local / "other");
#else
    {
        ScopedEnvironment xdg("XDG_DATA_HOME", "/xdg/data");
        EXPECT_EQ(ApplicationPaths::defaultDataPath(configuration), "/xdg/data/ostrel");
        configuration.appId = L"other";
        EXPECT_EQ(ApplicationPaths::defaultDataPath(configuration), "/xdg/data/other");
    }
    // The guard in the block above has already ended, so both variables are now absent together
    // and the expected answer is an empty path.
    ScopedEnvironment xdg("XDG_DATA_HOME", nullptr);
    ScopedEnvironment home("HOME", nullptr);
    EXPECT_TRUE(ApplicationPaths::defaultDataPath(configuration).empty());
#endif
}

} // namespace
} // namespace Ostrel
