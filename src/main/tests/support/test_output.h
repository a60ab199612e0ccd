#pragma once
// The folder the shell's tests write their outputs to (the sound they heard,
// read back by the test that played it): TALVEX_TEST_OUTPUT_DIR when it is
// set, so that runs of the program side by side (scripts/repeat-tests.sh)
// each keep their own; else the build's folder.

#include <cstdlib>
#include <string>

inline std::string shell_tests_output_folder() {
    const char* chosen = std::getenv("TALVEX_TEST_OUTPUT_DIR");
    return chosen != nullptr && *chosen != '\0' ? std::string(chosen) : std::string(SHELL_TESTS_OUTPUT_DIR);
}
