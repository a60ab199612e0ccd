// Fuzz target: the renderer's settings file "ostrel.json", read as the
// renderer application reads it (UserConfiguration::read, then validate).
// Invariants beyond "no crash": a failed read leaves every default; a
// validated record is within every range; what is written reads back equal.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "ostrel/settings/user_configuration.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "ostrel_config_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Config = Ostrel::UserConfiguration;
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    Config config;
    config.developerMode = true; // not the default: a failed read must reset it
    if (!config.read(input)) {
        check(config == Config(), "a failed read left values other than the defaults");
        return 0;
    }
    config.validate();
    check(config.graphicsAPI != Config::GraphicsAPI::Metal, "Metal survived validation");
    check(static_cast<std::uint32_t>(config.resolution) <= 2 && static_cast<std::uint32_t>(config.antialiasing) <= 3 &&
              static_cast<std::uint32_t>(config.filtering) <= 2 && static_cast<std::uint32_t>(config.presentWait) <= 2,
          "an enumeration out of range after validation");
    check(config.displayBuffering == 0 || config.displayBuffering == 1, "displayBuffering out of range");
    check(config.resolutionMultiplier >= 0.0 && config.resolutionMultiplier <= 32.0, "resolutionMultiplier out of range");
    check(config.downsampleMultiplier >= 1 && config.downsampleMultiplier <= 32, "downsampleMultiplier out of range");
    check(config.aspectTarget >= Config::minimumAspectTarget && config.aspectTarget <= 100.0, "aspectTarget out of range");
    check(config.refreshRateTarget >= 10 && config.refreshRateTarget <= 1000, "refreshRateTarget out of range");

    std::stringstream file;
    check(config.write(file), "writing failed");
    Config again;
    check(again.read(file), "what was written does not read");
    check(again == config, "what was written reads back different");
    return 0;
}
