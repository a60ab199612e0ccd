// The window tests' restart: one disabled test of this same program run in a
// process of its own, with only the given environment, expected to end with 0
// (its output goes to the parent's).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform_testing.h"

namespace menus_window {

inline void run_test_in_child(const std::string& test_name, const std::vector<std::string>& environment) {
    EXPECT_EQ(platform_testing::run_self({"--gtest_filter=" + test_name, "--gtest_also_run_disabled_tests"}, environment), 0)
        << "the restarted process failed; its output is above";
}

} // namespace menus_window
