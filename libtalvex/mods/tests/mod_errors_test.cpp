// The user-facing texts of the opening and loading error codes, letter for
// letter, and the texts of values outside each enumeration.
#include "talvex/mod_interface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace talvex::mods;

// Pins the texts of three error enumerations to their numeric values. Each test lists the expected
// texts in enumerator order, casts the list position to the enumeration and compares the converted
// text. A code inserted in the middle, or two swapped codes, therefore fails from that position
// on. The opening and loading tests also convert values just past the end and below zero, which
// must give a fallback text with the number in it.
TEST(ModErrorTexts, OpeningErrors) {
    const std::vector<std::string> texts = {
        "Good",
        "Mod does not exist",
        "Mod is not a file or folder",
        "Error reading mod file(s)",
        "Mod is an invalid zip file",
        "Mod is missing a mod.json",
        "Failed to parse mod's mod.json",
        "Mod's mod.json has an invalid schema",
        "Incorrect type for field in mod.json",
        "Missing required field in config schema in mod.json",
        "Incorrect type for field in config schema in mod.json",
        "Invalid default for option in config schema in mod.json",
        "Invalid version string in mod.json",
        "Invalid minimum talvex version string in mod.json",
        "Invalid dependency string in mod.json",
        "Missing required field in mod.json",
        "Duplicate mod found",
        "Mod is for a different game",
        "Invalid disable option dependency in mod.json",
        "Invalid hidden option dependency in mod.json",
        "Duplicate enum strings found in mod.json (enum strings are case insensitive)",
    };
    // Neighbouring string literals join silently if a comma is lost between them, which would
    // shorten the list and shift the texts after it. The count stops the test before the loop
    // reports many misleading differences.
    ASSERT_EQ(texts.size(), 21u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(mod_open_error_to_string(static_cast<ModOpenError>(i)), texts[i]) << i;
    }
    // The list covers 0 to 20, so 21 is the first value without a text. A newly added code would
    // take that value and make this line fail.
    EXPECT_EQ(mod_open_error_to_string(static_cast<ModOpenError>(21)), "Unknown mod opening error: 21");
    // The number is printed with its sign, not as a large unsigned value.
    EXPECT_EQ(mod_open_error_to_string(static_cast<ModOpenError>(-3)), "Unknown mod opening error: -3");
}

TEST(ModErrorTexts, LoadingErrors) {
    const std::vector<std::string> texts = {
        "Good",
        "Invalid game",
        "Mod requires a newer version of this project",
        "Missing dependency",
        "Wrong dependency version",
        "Failed to load mod code",
        "ROM patch mod conflict",
        "Invalid ROM patch",
    };
    // Values 0 to 7 have texts, which makes 8 the first unknown one below.
    ASSERT_EQ(texts.size(), 8u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(mod_load_error_to_string(static_cast<ModLoadError>(i)), texts[i]) << i;
    }
    // This fallback has no colon before the number, unlike the one for opening errors.
    EXPECT_EQ(mod_load_error_to_string(static_cast<ModLoadError>(8)), "Unknown mod loading error 8");
    EXPECT_EQ(mod_load_error_to_string(static_cast<ModLoadError>(-1)), "Unknown mod loading error -1");
}

TEST(ModErrorTexts, CodeLoadingErrors) {
    const std::vector<std::string> texts = {
        "Good",
        "Code mod loading internal error",
        "Mod has a symbol file but no binary file",
        "Mod has a binary file but no symbol file",
        "Failed to parse mod symbol file",
        "Dependency is present in mod symbols but not in the manifest",
        "Failed to load offline mod library",
        "Failed to load mod library",
        "Failed to find native export",
        "Failed to talvexile mod",
        "Reference symbol does not exist",
        "Imported function not found",
        "Event for callback not found",
        "Function to be replaced does not exist",
        "Function hooks are currently unavailable in this project",
        "Function to be hooked does not exist",
        "Function is not hookable",
        "Failed to find replacement function",
        "Attempted to replace a function that's been patched by the base talvex",
        "Conflicts with other mod",
        "Duplicate exports in mod",
        "Offline talvexed mod has a function hooked by another mod",
        "Mod DLL does not specify an API version",
        "Mod DLL has an unsupported API version",
    };
    // Guards against a lost entry or comma, as in the tests above. Here the check ends with the
    // known values 0 to 23.
    ASSERT_EQ(texts.size(), 24u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Streaming the position after the comparison names the failing code's number in the test
        // output.
        EXPECT_EQ(code_mod_load_error_to_string(static_cast<CodeModLoadError>(i)), texts[i]) << i;
    }
}

} // namespace
