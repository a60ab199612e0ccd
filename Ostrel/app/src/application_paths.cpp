/*
 * Builds the default data folder from the platform's local folder and the configured app id, and
 * derives the file and folder paths below whichever data path is set.
 */
#include "ostrel/app/application_paths.h"

#include "platform/platform.h"

namespace Ostrel {

std::filesystem::path ApplicationPaths::defaultDataPath(const ApplicationConfiguration& configuration) {
    const std::filesystem::path folder = platform::local_app_data_folder();
    if (folder.empty()) {
        return {};
    }
    return folder / configuration.appId;
}

void ApplicationPaths::setDataPath(const std::filesystem::path& path) {
    dataPath = path;
    // An empty path leaves the derived paths unchanged.
    if (path.empty()) {
        return;
    }
    gamesPath = path / gamesFolderName;
    userConfigPath = path / userConfigFileName;
    imguiPath = path / imguiFileName;
    logPath = path / logFileName;
}

} // namespace Ostrel
