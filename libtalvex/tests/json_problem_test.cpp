#include "talvex/json_problem.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// A quote of the input is kept whole up to 48 bytes; a longer one keeps its
// ends, each cut at a whole UTF-8 sequence, and says how long it was; text
// without a quote is cut at 400 bytes.
TEST(JsonProblemText, BoundsWhatTheParserQuotes) {
    const std::string e_acute = "\xC3\xA9";
    std::string accents;
    for (int i = 0; i < 300; ++i) {
        accents += e_acute;
    }
    struct Case {
        std::string what;
        std::string text;
    };
    const Case cases[] = {
        {"syntax error; last read: '\"short'", "syntax error; last read: '\"short'"},
        {"number overflow parsing '1" + std::string(1000, '0') + "'",
            "number overflow parsing '10000000000000000000\xE2\x80\xA6" + std::string(20, '0') + "' (1001 bytes)"},
        {"last read: '" + accents + "'; at the end",
            "last read: '" + accents.substr(0, 20) + "\xE2\x80\xA6" + accents.substr(0, 20) + "' (600 bytes); at the end"},
        {"x" + accents, "x" + accents.substr(0, 398) + "\xE2\x80\xA6"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(talvex::json_problem_text(std::runtime_error(c.what)), c.text) << c.what.substr(0, 60);
    }
}

} // namespace
