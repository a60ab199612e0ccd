#include "platform_testing.h"

#include <regex>

namespace platform_testing {

namespace {
class OutputMatches : public ::testing::MatcherInterface<const std::string&> {
public:
    explicit OutputMatches(const std::string& pattern) : pattern_(pattern), expression_(pattern) {}
    bool MatchAndExplain(const std::string& output, ::testing::MatchResultListener*) const override {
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

} // namespace platform_testing
