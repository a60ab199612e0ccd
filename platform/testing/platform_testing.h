#pragma once
// Test helpers for what differs between operating systems (one source per
// system: posix/platform_testing_posix.cpp, win32/platform_testing_win32.cpp;
// the regular expression matcher is the same everywhere). Every test program
// of the project links them.

#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

namespace platform_testing {

// The name the operating system keeps for the calling thread.
std::string os_thread_name();
// What the operating system keeps of a thread name given to it (Linux keeps
// the first 15 bytes; Windows keeps the whole description).
std::string os_kept_thread_name(const std::string& name);

// Sets or removes a variable of this process's environment.
void set_environment(const std::string& name, const std::string& value);
void unset_environment(const std::string& name);

// The bytes a text-mode stream writes for `text`: the same on POSIX systems,
// every "\n" as "\r\n" on Windows.
std::string written_as_text(const std::string& text);

// A death test's output searched with an ECMAScript regular expression
// (std::regex), alike on every system: GoogleTest's own expressions are POSIX
// ones on Linux but a small dialect without groups, classes or alternatives on
// Windows. For EXPECT_DEATH / EXPECT_EXIT in place of a pattern string.
::testing::Matcher<const std::string&> output_matches(const std::string& pattern);

// A new, empty folder under the system's folder for temporary files whose
// name starts with `prefix` (no other caller gets the same one). The caller
// removes it.
std::filesystem::path make_temporary_folder(const std::string& prefix);

// Runs this same test program again in a process of its own with the given
// arguments and only the given environment ("NAME=value" entries), waits for
// it to end and returns its exit code (-1 if it could not be started or did
// not end by itself). Its output goes to this process's.
int run_self(const std::vector<std::string>& arguments, const std::vector<std::string>& environment);

} // namespace platform_testing
