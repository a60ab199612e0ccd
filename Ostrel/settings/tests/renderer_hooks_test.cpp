// The renderer's hook slots: empty at start, holding what the UI installs.

#include <gtest/gtest.h>

#include "ostrel/settings/renderer_hooks.h"

namespace Ostrel {
namespace {

// The three stubs have empty bodies because the test compares their addresses and does not call
// them.
void initHook(vantil::RenderInterface*, vantil::RenderDevice*) {
}
void frameHook(vantil::RenderCommandList*, vantil::RenderFramebuffer*) {
}
void shutdownHook() {
}

TEST(RendererHooksTest, SlotsHoldWhatTheUIInstalls) {
    EXPECT_EQ(getInitHook(), nullptr);
    EXPECT_EQ(getFrameHook(), nullptr);
    EXPECT_EQ(getShutdownHook(), nullptr);
    setInitHook(initHook);
    setFrameHook(frameHook);
    setShutdownHook(shutdownHook);
    EXPECT_EQ(getInitHook(), &initHook);
    EXPECT_EQ(getFrameHook(), &frameHook);
    EXPECT_EQ(getShutdownHook(), &shutdownHook);
    // The slots belong to the process, not to an object, so they are emptied again for tests that
    // run later in it.
    setInitHook(nullptr);
    setFrameHook(nullptr);
    setShutdownHook(nullptr);
}

} // namespace
} // namespace Ostrel
