#pragma once
// The fixture of the safe file tests: a fresh folder with a target and the
// names of its temporary file and backup.

#include "file_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace talvex_test {

class SafeFileTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::filesystem::path target = folder / "settings.json";
    std::filesystem::path temp = folder / "settings.json.temp";
    std::filesystem::path backup = folder / "settings.json.bak";
};

} // namespace talvex_test
