#pragma once
// Golden text files: a test compares the text it produced with a file kept
// beside the tests; a mismatch is reported as a line diff. With the
// environment variable TALVEX_UPDATE_GOLDEN=1 the file is (re)written with
// the text instead and the check passes, so an intended change is recorded
// by running the test once that way and reviewing the file's diff.

#include <filesystem>
#include <string>
#include <string_view>

namespace dltext {

struct GoldenCheck {
    bool matches = false;
    // Why not: the diff, or that the file is missing or unreadable.
    std::string message;
};

// Compares `actual` with the file (or rewrites it, see above).
GoldenCheck check_golden(const std::filesystem::path& file, std::string_view actual);

// A line diff of two texts: "- " lines only in `expected`, "+ " lines only in
// `actual`, "  " common lines around them (two of context), "@@ line n" where
// a hunk starts. Empty when the texts are equal.
std::string line_diff(std::string_view expected, std::string_view actual);

} // namespace dltext
