// The waits on the program's picture, the same on every window system: each
// grabs the window until what it waits for shows or its bound has passed.
#include "program_process.h"

#include <utility>

namespace program_test {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

double lit_share_of(const vantil::test::Image& picture) {
    std::size_t lit = 0;
    std::size_t seen = 0;
    for (std::uint32_t y = 0; y < picture.height; y += 4) {
        for (std::uint32_t x = 0; x < picture.width; x += 4) {
            const auto rgb = picture.rgb(x, y);
            lit += (rgb[0] > 8 || rgb[1] > 8 || rgb[2] > 8) ? 1 : 0;
            ++seen;
        }
    }
    return seen == 0 ? 0.0 : static_cast<double>(lit) / static_cast<double>(seen);
}

bool ProgramProcess::wait_for_picture(double lit_share, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (Clock::now() < deadline) {
        if (ended()) {
            return false;
        }
        const vantil::test::Image picture = grab();
        if (picture.empty()) {
            return false;
        }
        if (lit_share_of(picture) > lit_share) {
            first_frame_ = Clock::now();
            return true;
        }
    }
    return false;
}

bool ProgramProcess::wait_for_frames(int count, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    vantil::test::Image previous = grab();
    int changes = 0;
    while (changes < count && Clock::now() < deadline) {
        vantil::test::Image now = grab();
        if (now.empty()) {
            return false;
        }
        if (now.rgba != previous.rgba) {
            ++changes;
            previous = std::move(now);
        }
    }
    return changes >= count;
}

vantil::test::Image ProgramProcess::wait_for_still(int grabs, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    vantil::test::Image previous = grab();
    int equal = 1;
    while (equal < grabs && Clock::now() < deadline) {
        vantil::test::Image now = grab();
        if (now.empty()) {
            return now;
        }
        if (now.rgba == previous.rgba) {
            ++equal;
        } else {
            equal = 1;
            previous = std::move(now);
        }
    }
    return equal >= grabs ? previous : vantil::test::Image();
}

} // namespace program_test
