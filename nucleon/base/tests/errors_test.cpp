#include "nucleon/base/errors.h"

#include "platform_testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string g_shown;
void record(const std::string& text) { g_shown = text; }

TEST(Errors, MessageBeforeCallbacksReachesStandardErrorOnly) {
    ::testing::internal::CaptureStderr();
    nucleon::show_error_message("bad version text");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "bad version text\n");
}

// The callback shows the text and writes it out itself: standard error does
// not get it a second time.
TEST(Errors, MessageReachesTheCallbackAlone) {
    nucleon::store_error_callbacks({record});
    ::testing::internal::CaptureStderr();
    nucleon::show_error_message("Could not open the ROM");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_shown, "Could not open the ROM");
    nucleon::store_error_callbacks({});
}

// A static whose destructor must not run on the fatal path.
struct LoudDestructor {
    ~LoudDestructor() { std::fprintf(stderr, "static destructor ran\n"); }
};

TEST(Errors, FatalExitNamesThePlaceFlushesAndSkipsDestructors) {
    EXPECT_EXIT(
        {
            static LoudDestructor loud;
            (void)loud;
            // Buffered on standard output: must still come out.
            std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
            std::printf("last words\n");
            nucleon::fatal_exit("nucleon/src/events", 42, "nucleon::some_function", 3);
        },
        ::testing::ExitedWithCode(3),
        "^Exiting with exit status '3'. Function nucleon::some_function, at file nucleon/src/events:42\n$");
}

TEST(Errors, FatalMacroNamesTheProjectRelativeFile) {
    EXPECT_EXIT(NUCLEON_FATAL_EXIT(1), ::testing::ExitedWithCode(1), platform_testing::output_matches("at file nucleon/base/tests/errors_test.cpp:[0-9]+"));
}

} // namespace
