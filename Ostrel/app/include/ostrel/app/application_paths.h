#pragma once
// The renderer's data folder and the files in it. The folder is the user's
// local application-data folder joined with the application's id, unless the
// application is given a folder of its own; every path is empty while the
// data folder is.

#include <filesystem>
#include <string>

namespace Ostrel {

// Names inside the data folder.
inline constexpr const char* gamesFolderName = "games";
inline constexpr const char* userConfigFileName = "ostrel.json";
inline constexpr const char* imguiFileName = "ostrel-imgui.ini";
inline constexpr const char* logFileName = "ostrel.log";

// How the renderer application finds its data folder.
struct ApplicationConfiguration {
    std::wstring appId = L"ostrel";          // the data folder's name
    std::filesystem::path appDataPath;       // the data folder when not detected
    bool detectDataPath = true;
    bool useConfigurationFile = true;        // read and write "ostrel.json"
};

struct ApplicationPaths {
    std::filesystem::path dataPath;
    std::filesystem::path gamesPath;
    std::filesystem::path userConfigPath;
    std::filesystem::path imguiPath;
    std::filesystem::path logPath;

    // The local application-data folder joined with the configuration's
    // appId; empty when that folder cannot be found.
    static std::filesystem::path defaultDataPath(const ApplicationConfiguration& configuration);
    // Sets dataPath and, when it is not empty, the four paths inside it; an
    // empty path leaves those four as they were.
    void setDataPath(const std::filesystem::path& path);
    bool isEmpty() const { return dataPath.empty(); }
};

} // namespace Ostrel
