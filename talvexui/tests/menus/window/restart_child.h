// The window tests' restart: one disabled test of this same program run in a
// process of its own, with only the given environment, expected to end with 0
// (its output goes to the parent's).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace menus_window {

inline void run_test_in_child(const std::string& test_name, std::vector<std::string> environment) {
    const std::string filter = "--gtest_filter=" + test_name;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv = {
        const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), const_cast<char*>("--gtest_also_run_disabled_tests"), nullptr};
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the restarted process failed; its output is above";
}

} // namespace menus_window
