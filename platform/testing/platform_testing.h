#pragma once
// Test helpers for what differs between operating systems (one source per
// system: posix/platform_testing_posix.cpp, win32/platform_testing_win32.cpp;
// the regular expression matcher is the same everywhere). Every test program
// of the project links them.

#include <gmock/gmock.h>

#include <string>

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

} // namespace platform_testing
