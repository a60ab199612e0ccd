// The process's preparation for GTK's chooser: only where no session bus can
// be reached is GTK kept from reaching for one, and a value the user set
// stays.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ostrel/app/file_dialog.h"
#include "platform_testing.h"

namespace Ostrel {
namespace {

// Runs prepareFileDialogProcess() under five environments and checks the two variables it may
// write. The environment belongs to the whole process, so the fixture records these four variables
// before the test and restores them afterwards. The test clears the same list before each case, so
// a variable that a new case sets has to be listed here too.
constexpr const char* touched[] = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "GSETTINGS_BACKEND", "NO_AT_BRIDGE"};

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    // Keeps an unset variable (nullopt) apart from one set to an empty string, and copies the text
    // because later changes to the environment may invalidate getenv's pointer.
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The variables the preparation reads and writes, put back at the end.
class FileDialogProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : touched) {
            saved.emplace_back(name, environment(name));
        }
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw, so the variables below are still
        // restored.
        std::error_code ignored;
        std::filesystem::remove_all(with_bus, ignored);
        std::filesystem::remove_all(without_bus, ignored);
        for (const auto& [name, value] : saved) {
            if (value) {
                platform_testing::set_environment(name, *value);
            } else {
                platform_testing::unset_environment(name);
            }
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    const std::filesystem::path with_bus = platform_testing::make_temporary_folder("ostrel_bus");
    const std::filesystem::path without_bus = platform_testing::make_temporary_folder("ostrel_no_bus");
};

TEST_F(FileDialogProcessTest, GtkIsKeptFromABusOnlyWhereNoneIsReached) {
    const std::string socket_path = (with_bus / "bus").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Strictly less leaves room for the terminating null that strcpy writes.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    // Binding creates the socket file; no listen() follows, so the second case depends on the file
    // being there, not on an accepted connection.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    // A null setting, or an empty runtime_folder, means the variable is unset.
    struct Case {
        const char* what;
        const char* bus_address;
        std::string runtime_folder;
        const char* settings_before;
        const char* settings_after;
        const char* bridge_after;
    };
    // The first address leads nowhere, yet naming it is enough to leave both variables unset. In
    // the last row "keyfile" survives while NO_AT_BRIDGE still becomes "1": the two are decided
    // separately.
    const Case cases[] = {
        {"a bus named", "unix:path=/nowhere", without_bus.string(), nullptr, nullptr, nullptr},
        {"a bus in the runtime folder", nullptr, with_bus.string(), nullptr, nullptr, nullptr},
        {"no bus", nullptr, without_bus.string(), nullptr, "memory", "1"},
        {"no bus, no runtime folder", nullptr, "", nullptr, "memory", "1"},
        {"no bus, the user's backend", nullptr, without_bus.string(), "keyfile", "keyfile", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, "memory" left by the third case would look like the user's own choice in
        // the fourth.
        for (const char* name : touched) {
            platform_testing::unset_environment(name);
        }
        if (c.bus_address != nullptr) {
            platform_testing::set_environment("DBUS_SESSION_BUS_ADDRESS", c.bus_address);
        }
        if (!c.runtime_folder.empty()) {
            platform_testing::set_environment("XDG_RUNTIME_DIR", c.runtime_folder);
        }
        if (c.settings_before != nullptr) {
            platform_testing::set_environment("GSETTINGS_BACKEND", c.settings_before);
        }
        prepareFileDialogProcess();
        EXPECT_EQ(environment("GSETTINGS_BACKEND"), c.settings_after ? std::optional<std::string>(c.settings_after) : std::nullopt);
        EXPECT_EQ(environment("NO_AT_BRIDGE"), c.bridge_after ? std::optional<std::string>(c.bridge_after) : std::nullopt);
    }
    ::close(listener);
}

} // namespace
} // namespace Ostrel
