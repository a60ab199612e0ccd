// The program CheckTestMain.cmake runs to check the Windows test main: one
// case that passes, one that fails, and a static object whose destructor
// says that the program's own end work ran.

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct SaysItsEnd {
    ~SaysItsEnd() { std::printf("the program's static destructors ran\n"); }
};

SaysItsEnd says_its_end;

TEST(TestMainCheck, Passes) {
    SUCCEED();
}

TEST(TestMainCheck, FailsOnPurpose) {
    FAIL() << "this case fails so that the check sees the program's status";
}

} // namespace
