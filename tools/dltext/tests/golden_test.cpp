/*
 * Exercises check_golden and line_diff, the first against real files in a scratch directory and
 * the second on strings alone. The Golden fixture creates that directory for each test and removes
 * it afterwards. It also clears TALVEX_UPDATE_GOLDEN on both sides, because that variable decides
 * whether a missing file is reported or written.
 */
#include "dltext/golden.h"

#include "platform_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class Golden : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir_ = fs::temp_directory_path() / ("dltext_golden_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // A switch inherited from the caller's environment would make the missing-file test write
        // the file instead of failing.
        platform_testing::unset_environment("TALVEX_UPDATE_GOLDEN");
    }
    void TearDown() override {
        platform_testing::unset_environment("TALVEX_UPDATE_GOLDEN");
        fs::remove_all(dir_);
    }
    void write(const fs::path& p, const std::string& text) {
        std::ofstream out(p, std::ios::binary);
        out << text;
    }
    std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path dir_;
};

TEST_F(Golden, AMismatchFailsWithALineDiff) {
    const fs::path file = dir_ / "list.txt";
    write(file, "a\nb\nc\nd\ne\nf\ng\n");
    const auto check = dltext::check_golden(file, "a\nb\nc\nD\ne\nf\ng\nh\n");
    EXPECT_FALSE(check.matches);
    EXPECT_NE(check.message.find("@@ line 2\n  b\n  c\n- d\n+ D\n  e\n  f\n"), std::string::npos) << check.message;
    EXPECT_NE(check.message.find("  g\n+ h\n"), std::string::npos) << check.message;
    EXPECT_TRUE(dltext::check_golden(file, "a\nb\nc\nd\ne\nf\ng\n").matches);
}

TEST_F(Golden, AMissingFileFailsAndTheUpdateSwitchWritesIt) {
    // The directory "sub" does not exist yet, so the update run has to create it as well.
    const fs::path file = dir_ / "sub" / "new.txt";
    const auto missing = dltext::check_golden(file, "x\n");
    EXPECT_FALSE(missing.matches);
    EXPECT_NE(missing.message.find("TALVEX_UPDATE_GOLDEN=1"), std::string::npos);

    platform_testing::set_environment("TALVEX_UPDATE_GOLDEN", "1");
    EXPECT_TRUE(dltext::check_golden(file, "x\n").matches);
    EXPECT_EQ(read(file), "x\n");
    platform_testing::unset_environment("TALVEX_UPDATE_GOLDEN");
    EXPECT_FALSE(dltext::check_golden(file, "y\n").matches);
}

TEST_F(Golden, TextsThatDifferOnlyInTheirLastLineEndStillFail) {
    const fs::path file = dir_ / "end.txt";
    write(file, "a\n");
    const auto check = dltext::check_golden(file, "a");
    EXPECT_FALSE(check.matches);
    EXPECT_NE(check.message.find("final line end"), std::string::npos) << check.message;
}

TEST(LineDiff, EqualTextsGiveNothingAndLongDiffsAreCut) {
    EXPECT_EQ(dltext::line_diff("a\nb\n", "a\nb\n"), "");
    std::string many_a;
    std::string many_b;
    // No line is shared, which gives 500 removals and 500 additions; with 800 reported as left
    // out, 200 of the 1000 are printed.
    for (int i = 0; i < 500; ++i) {
        many_a += "a" + std::to_string(i) + "\n";
        many_b += "b" + std::to_string(i) + "\n";
    }
    const std::string diff = dltext::line_diff(many_a, many_b);
    EXPECT_NE(diff.find("... 800 more diff lines"), std::string::npos) << diff.substr(diff.size() - 100);
}

} // namespace
