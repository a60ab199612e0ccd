/*
 * Holds the test helpers that need no system-specific calls: a gMock matcher backed by std::regex,
 * and a maker of uniquely named temporary folders.
 */
#include "platform_testing.h"

#include <random>
#include <regex>
#include <stdexcept>

namespace platform_testing {

namespace {
class OutputMatches : public ::testing::MatcherInterface<const std::string&> {
public:
    // Compiled once here, so a malformed pattern throws std::regex_error when the matcher is made,
    // not when it is used.
    explicit OutputMatches(const std::string& pattern) : pattern_(pattern), expression_(pattern) {}
    bool MatchAndExplain(const std::string& output, ::testing::MatchResultListener*) const override {
        // A match anywhere in the output is enough; a pattern needs ^ and $ to bind it to the
        // ends.
        return std::regex_search(output, expression_);
    }
    void DescribeTo(std::ostream* os) const override { *os << "contains a match of the ECMAScript expression \"" << pattern_ << '"'; }
    void DescribeNegationTo(std::ostream* os) const override {
        *os << "contains no match of the ECMAScript expression \"" << pattern_ << '"';
    }

private:
    std::string pattern_;
    std::regex expression_;
};
} // namespace

::testing::Matcher<const std::string&> output_matches(const std::string& pattern) {
    return ::testing::MakeMatcher(new OutputMatches(pattern));
}

std::filesystem::path make_temporary_folder(const std::string& prefix) {
    // Seeded once per process, then shared by later calls, so each call goes on to new numbers.
    static std::mt19937_64 names {std::random_device {}()};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path folder = base / (prefix + std::to_string(names()));
        // create_directory says false for a folder that was already there.
        if (std::filesystem::create_directory(folder)) {
            // Creating the folder is itself the test for a free name, so two processes drawing the
            // same number cannot both get it.
            return folder;
        }
    }
    throw std::runtime_error("no new temporary folder could be made under " + base.string());
}

} // namespace platform_testing
