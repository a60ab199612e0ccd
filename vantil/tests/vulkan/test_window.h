#pragma once
// A real window for the swap chain tests, one implementation per window
// system: test_window_x11.cpp (an SDL window on the X display, grabbed from
// the X server with xwd) and test_window_win32.cpp (a Win32 window, grabbed
// from the screen through GDI).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vantil/render_records.h"

namespace vantil::test {

struct TestImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb; // 8 bits per channel, rows top to bottom

    std::array<uint8_t, 3> at(uint32_t x, uint32_t y) const {
        const size_t offset = (size_t(y) * width + x) * 3;
        return {rgb[offset], rgb[offset + 1], rgb[offset + 2]};
    }
};

class TestWindow {
public:
    virtual ~TestWindow() = default;

    // A shown window whose client area is width x height; null with the
    // reason in `whyNot` when this machine has no display to open it on.
    static std::unique_ptr<TestWindow> open(const char* title, uint32_t width, uint32_t height, std::string& whyNot);

    virtual RenderWindow renderWindow() const = 0;
    // Client area size; takes effect before the call returns.
    virtual void resize(uint32_t width, uint32_t height) = 0;
    virtual void hide() = 0;
    virtual void show() = 0;
    // What the window's client area shows on screen. A copy is written under
    // the test output folder as `name` with the system's picture extension,
    // for reviewers.
    virtual TestImage grab(const std::string& name) = 0;
};

} // namespace vantil::test
