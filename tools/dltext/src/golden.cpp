/*
 * Compares a produced text with a stored golden file and explains a mismatch as a line diff. The
 * environment decides first: in update mode the file is overwritten and the check passes without
 * any comparison. Otherwise the whole file is read as bytes, and line_diff runs only when the two
 * texts are unequal.
 */
#include "dltext/golden.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace dltext {

namespace {

// The views point into the caller's text, which must outlive them. A final newline adds no empty
// line, so "a\n" and "a" both give one line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool update_requested() {
    const char* value = std::getenv("TALVEX_UPDATE_GOLDEN");
    return value != nullptr && std::string_view(value) == "1";
}

// Diff output stops after this many lines; the rest is counted.
constexpr std::size_t max_diff_lines = 200;
constexpr std::size_t context = 2;

} // namespace

std::string line_diff(std::string_view expected, std::string_view actual) {
    const auto a = split_lines(expected);
    const auto b = split_lines(actual);
    // Longest common subsequence of lines, by dynamic programming from the
    // ends (the texts compared here have a few thousand lines at most).
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    // Cell (i, j) is the common length of the tails a[i..] and b[j..]. The extra row and column
    // stay zero and serve as the base case for empty tails.
    std::vector<std::uint32_t> lcs((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return lcs[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    struct Op {
        char kind; // ' ', '-', '+'
        std::string_view text;
        std::size_t line; // 1-based line of the expected text (or where it would be)
    };
    std::vector<Op> ops;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            ops.push_back({' ', a[i], i + 1});
            ++i;
            ++j;
        } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
            // Ties favour removal, so a replaced line prints its "-" before its "+".
            ops.push_back({'-', a[i], i + 1});
            ++i;
        } else {
            ops.push_back({'+', b[j], i + 1});
            ++j;
        }
    }
    std::string out;
    std::size_t shown = 0;
    std::size_t hidden = 0;
    // The largest value means nothing is printed yet, which forces a header before the first hunk.
    std::size_t last_printed = static_cast<std::size_t>(-1);
    for (std::size_t k = 0; k < ops.size(); ++k) {
        bool near_change = false;
        // The window is clamped at both ends; without the test on k, the unsigned subtraction
        // would wrap for the first two entries.
        for (std::size_t d = (k > context ? k - context : 0); d <= std::min(ops.size() - 1, k + context); ++d) {
            near_change = near_change || ops[d].kind != ' ';
        }
        if (!near_change) {
            continue;
        }
        // Counting comes after the context filter, so hidden holds only lines that would have been
        // printed.
        if (shown >= max_diff_lines) {
            ++hidden;
            continue;
        }
        if (last_printed == static_cast<std::size_t>(-1) || k != last_printed + 1) {
            out += "@@ line " + std::to_string(ops[k].line) + "\n";
        }
        out += std::string(1, ops[k].kind) + " " + std::string(ops[k].text) + "\n";
        last_printed = k;
        ++shown;
    }
    if (hidden > 0) {
        out += "... " + std::to_string(hidden) + " more diff lines\n";
    }
    return out;
}

GoldenCheck check_golden(const std::filesystem::path& file, std::string_view actual) {
    if (update_requested()) {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(actual.data(), static_cast<std::streamsize>(actual.size()));
        out.close();
        // Testing after close also catches data that failed to flush, as well as a failed open.
        if (!out) {
            return {false, "cannot write golden file " + file.string()};
        }
        return {true, "rewrote " + file.string()};
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {false,
            "golden file " + file.string() + " is missing; run with TALVEX_UPDATE_GOLDEN=1 to write it. The text:\n" + std::string(actual)};
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (expected == actual) {
        return {true, {}};
    }
    std::string diff = line_diff(expected, actual);
    // Unequal texts can still split into equal lines, as "a\n" and "a" do, and an empty message
    // would explain nothing.
    if (diff.empty()) {
        diff = "(the texts differ only in their final line end)\n";
    }
    return {false, "differs from golden file " + file.string() + " (- golden, + actual; TALVEX_UPDATE_GOLDEN=1 rewrites it):\n" + diff};
}

} // namespace dltext
