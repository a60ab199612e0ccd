#pragma once
// The window the swap chain presents into, as the present thread sees it:
// whether it moved (possibly onto another display) and the refresh rate of
// the display it is on. The application's window implements it.
//
// Called from the present thread only.

#include <cstdint>

namespace Ostrel {

class PresentWindow {
public:
    virtual ~PresentWindow() = default;
    // Whether the window's top-left corner changed since the last call (the
    // first call answers true).
    virtual bool detectWindowMoved() = 0;
    // Re-reads the refresh rate of the window's display.
    virtual void detectRefreshRate() = 0;
    // Hertz; 0 while unknown.
    virtual std::uint32_t getRefreshRate() const = 0;
};

} // namespace Ostrel
