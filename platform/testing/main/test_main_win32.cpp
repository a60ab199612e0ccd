// The main of the test programs built for Windows: GoogleTest runs as under
// its own main; the end is the program's (platform::quick_exit).
//
// Under Wine, where these programs run, a process that ends normally first
// tells the Wine server it has ended and only then runs the host's exit work
// (the destructors and exit handlers of the host libraries it loaded: the
// X client, the Vulkan loader, the software rasteriser and its compiler). The
// server kills a process still there half a second later. On a loaded
// machine that work takes longer, and a program whose every test passed was
// reported killed (status 137). So the program's own end work runs here
// (_cexit: its exit handlers and static destructors, its streams flushed),
// and the process then ends outright, as korvalis64.exe ends: the system
// libraries' detach and the host's exit work are skipped, and the status is
// the one the server already has.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <process.h>

#include <cstdio>

#include "platform/platform.h"

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    const int status = RUN_ALL_TESTS();
    _cexit();
    std::fflush(nullptr); // _cexit need not flush the streams (Wine's does not)
    platform::quick_exit(status);
}
