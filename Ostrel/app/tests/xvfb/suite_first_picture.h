#pragma once
// DL-A running in one application for a whole test suite: starting an
// application is most of a window test's time. Made in SetUpTestSuite,
// ended in TearDownTestSuite.

#include <memory>
#include <utility>

#include "display_list.h"
#include "first_picture.h"
#include "frame_harness.h"

namespace Ostrel::test {

struct SuiteFirstPicture {
    // The application made from `args` (FrameHarness's), DL-A written and
    // its colour image shown; false without a renderer.
    template <typename... Args>
    bool start(Args&&... args) {
        harness = std::make_unique<FrameHarness>(std::forward<Args>(args)...);
        if (!harness->ready()) {
            return false;
        }
        list = std::make_unique<DisplayListWriter>(harness->memory, FrameHarness::listAddress);
        FirstPicture::write(harness->memory, *list);
        harness->showColorImage(FirstPicture::colorImage);
        return true;
    }
    bool ready() const { return harness != nullptr && harness->ready(); }
    void end() {
        if (harness != nullptr) {
            harness->end();
        }
        list.reset();
        harness.reset();
    }

    std::unique_ptr<FrameHarness> harness;
    std::unique_ptr<DisplayListWriter> list;
};

} // namespace Ostrel::test
