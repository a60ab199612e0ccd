/*
 * Checks the renderer's user settings from their JSON text to the values a frame is drawn with.
 * Most reading tests go through readText(), which starts from a record with no default left in it,
 * so a field that read() fails to reset shows up in the comparison. Reading and validating are
 * separate steps: read() keeps numbers that are out of range, and validate() has to be called
 * afterwards to bring them into it. The later tests query records directly, without any text.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ostrel/settings/emulator_configuration.h"
#include "ostrel/settings/user_configuration.h"

namespace Ostrel {
namespace {

using Config = UserConfiguration;

// The exact text of a default record: keys in alphabetical order, four spaces of indent and a
// final newline. 1.7777777910232544 is 16/9 rounded to a float and then widened to double.
const char* const defaultsFile = R"({
    "configuration": {
        "antialiasing": "None",
        "aspectRatio": "Original",
        "aspectTarget": 1.7777777910232544,
        "developerMode": false,
        "displayBuffering": 0,
        "downsampleMultiplier": 1,
        "extAspectRatio": "Original",
        "extAspectTarget": 1.7777777910232544,
        "filtering": "AntiAliasedPixelScaling",
        "graphicsAPI": "Automatic",
        "hardwareResolve": "Automatic",
        "idleWorkActive": true,
        "internalColorFormat": "Automatic",
        "presentWait": "Automatic",
        "refreshRate": "Original",
        "refreshRateTarget": 60,
        "resolution": "WindowIntegerScale",
        "resolutionMultiplier": 2.0,
        "threePointFiltering": true,
        "upscale2D": "ScaledOnly"
    }
}
)";

// A record with every field away from its default.
Config changedRecord() {
    // A field added to the record needs a value here that differs from its default; otherwise the
    // tests cannot tell whether it was read, reset or left alone.
    Config c;
    c.graphicsAPI = Config::GraphicsAPI::Vulkan;
    c.resolution = Config::Resolution::Manual;
    c.displayBuffering = 1;
    c.antialiasing = Config::Antialiasing::MSAA4X;
    c.resolutionMultiplier = 3.5;
    c.downsampleMultiplier = 4;
    c.filtering = Config::Filtering::Linear;
    c.aspectRatio = Config::AspectRatio::Expand;
    c.aspectTarget = 2.25;
    c.extAspectRatio = Config::AspectRatio::Manual;
    c.extAspectTarget = 1.5;
    c.upscale2D = Config::Upscale2D::All;
    c.threePointFiltering = false;
    c.refreshRate = Config::RefreshRate::Manual;
    c.refreshRateTarget = 144;
    c.internalColorFormat = Config::InternalColorFormat::High;
    c.hardwareResolve = Config::HardwareResolve::Disabled;
    c.presentWait = Config::PresentWait::Enabled;
    c.idleWorkActive = false;
    c.developerMode = true;
    return c;
}

// What one read leaves behind: its return value, the record afterwards and the text it sent to
// stderr.
struct ReadResult {
    bool ok;
    Config config;
    std::string errors;
};

// Reads `text` into a record that held changedRecord() before.
ReadResult readText(const std::string& text) {
    std::istringstream stream(text);
    Config config = changedRecord();
    // gtest allows one stderr capture at a time, so each needs its GetCapturedStderr() before the
    // next begins; here that call also collects the message for the result.
    testing::internal::CaptureStderr();
    const bool ok = config.read(stream);
    return ReadResult{ok, config, testing::internal::GetCapturedStderr()};
}

// Returns the text even when the write reports failure, because the check is not fatal; the
// caller's comparison then shows what was written.
std::string written(const Config& config) {
    std::ostringstream stream;
    EXPECT_TRUE(config.write(stream));
    return stream.str();
}

TEST(UserConfigurationTest, DefaultsAreWrittenByteForByte) {
    // Compares the text itself, so a change in key order, indent or number form fails here even if
    // the file would still read back correctly.
    EXPECT_EQ(written(Config()), defaultsFile);
    const ReadResult read = readText(defaultsFile);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.config, Config());
    EXPECT_EQ(read.errors, "");
}

TEST(UserConfigurationTest, EveryFieldRoundTrips) {
    // The record read into already equals the expected one, but absent keys are reset to defaults,
    // so a field lost in writing would still come back different.
    const ReadResult read = readText(written(changedRecord()));
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.config, changedRecord());
    // A fresh record's values, not the previous ones, fill absent keys.
    const ReadResult partial = readText(R"({"configuration": {"refreshRateTarget": 75, "filtering": "Nearest"}})");
    EXPECT_TRUE(partial.ok);
    Config expected;
    expected.refreshRateTarget = 75;
    expected.filtering = Config::Filtering::Nearest;
    EXPECT_EQ(partial.config, expected);
}

TEST(UserConfigurationTest, DocumentsThatReadSuccessfully) {
    const struct {
        const char* name;
        const char* text;
        Config expected;
    } cases[] = {
        {"no configuration member", R"({"other": 1})", Config()},
        {"text after the document", "{\"configuration\": {\"developerMode\": true}} trailing {garbage", [] {
             // Reading stops at the end of the first complete document, so what follows it is not
             // parsed and cannot cause an error.
             Config c;
             c.developerMode = true;
             return c;
         }()},
        {"unknown keys ignored", R"({"configuration": {"unknownKey": [1, 2], "displayBuffering": 1}})", [] {
             Config c;
             c.displayBuffering = 1;
             return c;
         }()},
        {"unknown enumeration string", R"({"configuration": {"graphicsAPI": "OpenGL", "upscale2D": "Sometimes"}})", [] {
             // An unknown string gives the first entry of the enumeration's table, not the
             // record's default: graphicsAPI becomes D3D12, while an absent key would leave
             // Automatic.
             Config c;
             c.graphicsAPI = Config::GraphicsAPI::D3D12;
             c.upscale2D = Config::Upscale2D::Original;
             return c;
         }()},
        {"number or null for an enumeration", R"({"configuration": {"antialiasing": 2, "filtering": null}})", [] {
             // A value that is not a string counts as unknown too. The 2 is not taken as an index,
             // and null gives Nearest, not the default AntiAliasedPixelScaling.
             Config c;
             c.antialiasing = Config::Antialiasing::None;
             c.filtering = Config::Filtering::Nearest;
             return c;
         }()},
        {"fractions cut toward zero", R"({"configuration": {"refreshRateTarget": 59.9, "downsampleMultiplier": -2.7}})", [] {
             Config c;
             c.refreshRateTarget = 59;
             c.downsampleMultiplier = -2;
             return c;
         }()},
        {"integers beyond 32 bits saturate", R"({"configuration": {"refreshRateTarget": 1e30, "downsampleMultiplier": -5000000000, "displayBuffering": 4294967295}})",
         [] {
             // Too large a number stops at the nearest 32-bit limit and does not wrap: 4294967295
             // would otherwise turn into -1. The lowest int is written as a subtraction because
             // 2147483648 does not fit an int literal.
             Config c;
             c.refreshRateTarget = 2147483647;
             c.downsampleMultiplier = -2147483647 - 1;
             c.displayBuffering = 2147483647;
             return c;
         }()},
        {"integers for floating keys", R"({"configuration": {"resolutionMultiplier": 3, "aspectTarget": -1}})", [] {
             Config c;
             c.resolutionMultiplier = 3.0;
             c.aspectTarget = -1.0;
             return c;
         }()},
    };
    for (const auto& c : cases) {
        const ReadResult read = readText(c.text);
        // Odd but accepted input must also leave stderr empty, so these cases differ from real
        // errors in both the result and the output.
        EXPECT_TRUE(read.ok) << c.name;
        EXPECT_EQ(read.config, c.expected) << c.name;
        EXPECT_EQ(read.errors, "") << c.name;
    }
}

TEST(UserConfigurationTest, ErrorsLeaveTheDefaults) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"empty file", ""},
        {"syntax error", R"({"configuration": {"developerMode": true,}})"},
        {"number for a boolean", R"({"configuration": {"threePointFiltering": 1}})"},
        {"string for an integer", R"({"configuration": {"refreshRateTarget": "60"}})"},
        {"boolean for an integer", R"({"configuration": {"displayBuffering": true}})"},
        {"boolean for a floating value", R"({"configuration": {"aspectTarget": false}})"},
        {"configuration not an object", R"({"configuration": [1, 2]})"},
        {"root not an object", R"([{"configuration": {}}])"},
        {"comment", "// settings\n{\"configuration\": {}}"},
    };
    // A failed read must not keep the earlier record: each case starts from changedRecord() and
    // ends with plain defaults. The message has to start with the fixed prefix, which rfind() with
    // position 0 tests without searching further.
    for (const auto& c : cases) {
        const ReadResult read = readText(c.text);
        EXPECT_FALSE(read.ok) << c.name;
        EXPECT_EQ(read.config, Config()) << c.name;
        EXPECT_EQ(read.errors.rfind("JSON parsing error: [json.exception.", 0), 0u) << c.name << ": " << read.errors;
        EXPECT_EQ(read.errors.back(), '\n') << c.name;
    }
    const ReadResult boolean = readText(R"({"configuration": {"threePointFiltering": 1}})");
    EXPECT_NE(boolean.errors.find("type must be boolean, but is number"), std::string::npos) << boolean.errors;
}

TEST(UserConfigurationTest, FailedStreams) {
    // The text is a valid file, so only the stream's bad state can make the read fail. The capture
    // keeps the expected message out of the test output.
    std::istringstream bad(defaultsFile);
    bad.setstate(std::ios::badbit);
    Config config = changedRecord();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config.read(bad));
    testing::internal::GetCapturedStderr();

    std::ostringstream closed;
    closed.setstate(std::ios::badbit);
    EXPECT_FALSE(Config().write(closed));

    // An enumeration outside its table is written as the table's first string.
    Config outOfRange;
    // The default is AntiAliasedPixelScaling, so finding Nearest shows the table's fallback at
    // work and not a value left from construction.
    outOfRange.filtering = static_cast<Config::Filtering>(9);
    EXPECT_NE(written(outOfRange).find("\"filtering\": \"Nearest\""), std::string::npos);
}

TEST(UserConfigurationTest, ValidateClamps) {
    // Each number lies outside its range, yet the read succeeds and stores it; "Metal" is also a
    // known name at this stage. Only validate() turns it into Automatic on this system.
    const ReadResult read = readText(R"({"configuration": {
        "displayBuffering": 7, "downsampleMultiplier": 0, "refreshRateTarget": 5,
        "resolutionMultiplier": -1, "aspectTarget": 0, "extAspectTarget": 250, "graphicsAPI": "Metal"}})");
    ASSERT_TRUE(read.ok);
    Config config = read.config;
    EXPECT_EQ(config.graphicsAPI, Config::GraphicsAPI::Metal);
    config.validate();
    EXPECT_EQ(config.graphicsAPI, Config::GraphicsAPI::Automatic);
    EXPECT_EQ(config.displayBuffering, 1);
    EXPECT_EQ(config.downsampleMultiplier, 1);
    EXPECT_EQ(config.refreshRateTarget, 10);
    EXPECT_EQ(config.resolutionMultiplier, 0.0);
    // The lower limit is 0.1 as a float widened to double, so an exact comparison with the double
    // literal 0.1 would fail.
    EXPECT_EQ(config.aspectTarget, 0.10000000149011612);
    EXPECT_EQ(config.extAspectTarget, 100.0);

    // Tries the opposite ends of most ranges, together with enumeration values that no name stands
    // for. With the limits above, the ranges are 0 to 1 for displayBuffering, 1 to 32 for
    // downsampleMultiplier, 10 to 1000 for refreshRateTarget, 0 to 32 for resolutionMultiplier and
    // 0.1 to 100 for the aspect targets.
    Config high;
    high.displayBuffering = -3;
    high.downsampleMultiplier = 33;
    high.refreshRateTarget = 5000;
    high.resolutionMultiplier = 64.0;
    high.aspectTarget = 250.0;
    high.resolution = static_cast<Config::Resolution>(7);
    high.antialiasing = static_cast<Config::Antialiasing>(4);
    high.presentWait = static_cast<Config::PresentWait>(3);
    high.graphicsAPI = static_cast<Config::GraphicsAPI>(12);
    high.threePointFiltering = false;
    high.validate();
    EXPECT_EQ(high.displayBuffering, 0);
    EXPECT_EQ(high.downsampleMultiplier, 32);
    EXPECT_EQ(high.refreshRateTarget, 1000);
    EXPECT_EQ(high.resolutionMultiplier, 32.0);
    EXPECT_EQ(high.aspectTarget, 100.0);
    EXPECT_EQ(high.resolution, Config::Resolution::Manual);
    EXPECT_EQ(high.antialiasing, Config::Antialiasing::MSAA8X);
    EXPECT_EQ(high.presentWait, Config::PresentWait::Automatic);
    EXPECT_EQ(high.graphicsAPI, Config::GraphicsAPI::Automatic);
    EXPECT_FALSE(high.threePointFiltering);

    // Defaults must already be valid, so that validating an untouched record changes nothing.
    Config defaults;
    defaults.validate();
    EXPECT_EQ(defaults, Config());
}

TEST(UserConfigurationTest, QueriesOfTheGraphicsSettings) {
    const struct {
        Config::Antialiasing value;
        std::uint32_t samples;
    } samples[] = {{Config::Antialiasing::None, 1},
                   {Config::Antialiasing::MSAA2X, 2},
                   {Config::Antialiasing::MSAA4X, 4},
                   {Config::Antialiasing::MSAA8X, 8},
                   {static_cast<Config::Antialiasing>(5), 1}};
    // The static and the member form have to agree. A value outside the enumeration counts as one
    // sample here, whereas validate() turns an antialiasing value of 4 into MSAA8X.
    for (const auto& s : samples) {
        EXPECT_EQ(Config::msaaSampleCountFor(s.value), s.samples);
        Config c;
        c.antialiasing = s.value;
        EXPECT_EQ(c.msaaSampleCount(), s.samples);
    }

    using API = Config::GraphicsAPI;
    // An explicit choice is returned as it is, even Metal, which the support query below refuses;
    // here only Automatic is replaced. A caller that needs a usable API has to ask
    // isGraphicsAPISupported() as well.
    EXPECT_EQ(Config::resolveGraphicsAPI(API::D3D12), API::D3D12);
    EXPECT_EQ(Config::resolveGraphicsAPI(API::Vulkan), API::Vulkan);
    EXPECT_EQ(Config::resolveGraphicsAPI(API::Metal), API::Metal);
    // No Direct3D 12 on this system.
    EXPECT_EQ(Config::resolveGraphicsAPI(API::Automatic), API::Vulkan);
    EXPECT_TRUE(Config::isGraphicsAPISupported(API::D3D12));
    EXPECT_TRUE(Config::isGraphicsAPISupported(API::Vulkan));
    EXPECT_TRUE(Config::isGraphicsAPISupported(API::Automatic));
    EXPECT_FALSE(Config::isGraphicsAPISupported(API::Metal));
}

TEST(UserConfigurationTest, FrameParameters) {
    Config config;
    // Integer scale from the swap chain's height over the frame's lines.
    EXPECT_EQ(config.deriveFrameParameters(320, 240, 960, 720, 60).scaleY, 3.0);
    // The scale is rounded up to a whole number: 721 / 240 is just over 3 and gives 4. By the same
    // rule 100 / 240 below gives 1, and a swap chain without a size also gives 1.
    EXPECT_EQ(config.deriveFrameParameters(320, 240, 962, 721, 60).scaleY, 4.0);
    EXPECT_EQ(config.deriveFrameParameters(320, 50, 960, 120, 60).scaleY, 2.0); // 50 lines count as 60
    EXPECT_EQ(config.deriveFrameParameters(320, 240, 0, 0, 60).scaleY, 1.0);
    EXPECT_EQ(config.deriveFrameParameters(0, 0, 960, 480, 60).scaleY, 2.0); // nothing shown: 240 lines
    EXPECT_EQ(config.deriveFrameParameters(320, 240, 100, 100, 60).scaleY, 1.0);

    // Expand: a 4:3 frame in a 16:9 window widens to 16:9.
    config.aspectRatio = Config::AspectRatio::Expand;
    const FrameParameters wide = config.deriveFrameParameters(320, 240, 1280, 720, 60);
    EXPECT_DOUBLE_EQ(wide.aspectRatio, 16.0 / 9.0);
    // Widening changes only the horizontal scale: 16/9 divided by 4/3 is 4/3. The square window
    // below is narrower than 4:3, so the frame keeps its own ratio and both scales stay equal.
    EXPECT_DOUBLE_EQ(wide.scaleX / wide.scaleY, 4.0 / 3.0);
    const FrameParameters narrow = config.deriveFrameParameters(320, 240, 600, 600, 60);
    EXPECT_DOUBLE_EQ(narrow.aspectRatio, 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(narrow.scaleX, narrow.scaleY);

    // The extended share: the part of the widening the game may draw into.
    config.extAspectRatio = Config::AspectRatio::Manual;
    config.extAspectTarget = 1.5;
    // The share is how far the extended target reaches from the frame's ratio to the widened one:
    // (1.5 - 1.333) / (1.778 - 1.333) = 0.375. A target beyond the widened ratio, such as 3.0,
    // stops at 1.
    EXPECT_DOUBLE_EQ(config.deriveFrameParameters(320, 240, 1280, 720, 60).extendedShare, (1.5 - 4.0 / 3.0) / (16.0 / 9.0 - 4.0 / 3.0));
    config.extAspectTarget = 3.0;
    EXPECT_DOUBLE_EQ(config.deriveFrameParameters(320, 240, 1280, 720, 60).extendedShare, 1.0);
    // Without a window there is no widening and the divisor would be zero, so the share is fixed:
    // 0 for a manual target, 1 for Expand.
    EXPECT_DOUBLE_EQ(config.deriveFrameParameters(320, 240, 0, 0, 60).extendedShare, 0.0);
    config.extAspectRatio = Config::AspectRatio::Expand;
    EXPECT_DOUBLE_EQ(config.deriveFrameParameters(320, 240, 0, 0, 60).extendedShare, 1.0);

    config.resolution = Config::Resolution::Manual;
    config.resolutionMultiplier = 2.5;
    config.aspectRatio = Config::AspectRatio::Manual;
    config.aspectTarget = 2.0;
    config.downsampleMultiplier = 3;
    const FrameParameters manual = config.deriveFrameParameters(320, 240, 1280, 720, 60);
    EXPECT_DOUBLE_EQ(manual.scaleY, 2.5);
    // The multiplier sets the vertical scale, and the horizontal one is stretched by the target
    // ratio over the frame's 4:3: 2.5 * 2 / 1.333 = 3.75.
    EXPECT_DOUBLE_EQ(manual.scaleX, 2.5 * 2.0 / (4.0 / 3.0));
    EXPECT_EQ(manual.downsampleMultiplier, 3);
    // A stored multiplier of 0 draws at 1x and stays stored as it is.
    config.resolutionMultiplier = 0.0;
    EXPECT_DOUBLE_EQ(config.deriveFrameParameters(320, 240, 1280, 720, 60).scaleY, 1.0);
    EXPECT_EQ(config.resolutionMultiplier, 0.0);

    // Presentation rate.
    EXPECT_EQ(Config().deriveFrameParameters(320, 240, 1280, 720, 60).presentationRate, 0u);
    config.refreshRate = Config::RefreshRate::Display;
    EXPECT_EQ(config.deriveFrameParameters(320, 240, 1280, 720, 75).presentationRate, 75u);
    config.refreshRate = Config::RefreshRate::Manual;
    config.refreshRateTarget = 144;
    EXPECT_EQ(config.deriveFrameParameters(320, 240, 1280, 720, 60).presentationRate, 60u);
    EXPECT_EQ(config.deriveFrameParameters(320, 240, 1280, 720, 0).presentationRate, 144u);
}

TEST(UserConfigurationTest, UnpersistedRecords) {
    // A const object without an initializer compiles only if its class initializes every member or
    // has its own constructor, so the values checked are the class's own defaults.
    const EmulatorConfiguration emulator;
    EXPECT_TRUE(emulator.postBlendNoise);
    EXPECT_FALSE(emulator.postBlendNoiseNegative);
    EXPECT_TRUE(emulator.renderToRAM);
    EXPECT_TRUE(emulator.copyWithGPU);

    const EnhancementConfiguration enhancement;
    EXPECT_EQ(enhancement.presentationMode, EnhancementConfiguration::PresentationMode::SkipBuffering);
    EXPECT_TRUE(enhancement.reinterpretationFixULS && enhancement.removeBlackBorders && enhancement.fixRectLR &&
                enhancement.fixBilerpMismatch && enhancement.framebufferFastPath);
    EXPECT_FALSE(enhancement.forceBranch || enhancement.scaleLOD);
}

} // namespace
} // namespace Ostrel
