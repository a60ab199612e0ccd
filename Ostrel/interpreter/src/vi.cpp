#include "ostrel/interpreter/vi.h"

#include <cmath>

namespace Ostrel {

namespace {

std::int32_t fieldStart(std::uint32_t reg) {
    return static_cast<std::int32_t>((reg >> 16) & 0x3FF);
}

std::int32_t fieldEnd(std::uint32_t reg) {
    return static_cast<std::int32_t>(reg & 0x3FF);
}

} // namespace

std::uint32_t VI::framebufferAddress() const {
    if ((status & 2) == 0) {
        return origin;
    }
    const std::uint32_t lines = (serrate() && (current & 1) != 0) ? 2 : 1;
    const std::uint32_t distance = (width << (type() - 1)) * lines;
    return origin < distance ? origin : origin - distance;
}

VIResolution VI::resolution() const {
    std::uint32_t w = width;
    if (serrate()) {
        // An interlaced picture whose framebuffer is about twice as wide as the
        // horizontal span shows every other column: the framebuffer holds both
        // fields side by side.
        const float hSpan = static_cast<float>(fieldEnd(hStart) - fieldStart(hStart));
        const float xs = static_cast<float>(xScale & 0xFFF);
        if (static_cast<float>(w) / 1.875f > hSpan / (1024.0f / xs)) {
            w >>= 1;
        }
    }
    const std::uint32_t ys = yScale & 0xFFF;
    // A zero width or vertical scale shows nothing (the division below would
    // give an infinite divisor or 0 / 0).
    if (w == 0 || ys == 0) {
        return {};
    }
    const float vSpan = static_cast<float>(fieldEnd(vStart) - fieldStart(vStart));
    const long h = std::lroundf(vSpan / ((2048.0f / static_cast<float>(ys)) * (static_cast<float>(w) / static_cast<float>(width))));
    // An end field before the start field gives a negative height: nothing is
    // shown rather than a height that wraps around to four billion lines.
    if (h <= 0) {
        return {};
    }
    const long rounded = 4 * std::lroundf(static_cast<float>(h + 2) * 0.25f);
    return {w, static_cast<std::uint32_t>(rounded)};
}

bool VI::differs(const VI& other) const {
    return !(*this == other);
}

bool VI::sameArea(const VI& other) const {
    return width == other.width && (hStart & 0x3FF03FF) == (other.hStart & 0x3FF03FF) &&
           (vStart & 0x3FF03FF) == (other.vStart & 0x3FF03FF) && (xScale & 0xFFF0FFF) == (other.xScale & 0xFFF0FFF) &&
           (yScale & 0xFFF0FFF) == (other.yScale & 0xFFF0FFF);
}

void VIHistory::pushVI(const VI& vi, std::uint32_t value) {
    entryIndex = (entryIndex + 1) % 3;
    entries[entryIndex] = Entry{vi, value};
}

void VIHistory::pushCount(std::uint32_t count) {
    countIndex = (countIndex + 1) % 3;
    counts[countIndex] = count;
}

std::uint32_t VIHistory::estimatedFrameRate() const {
    if (counts[0] != 0 && counts[0] == counts[1] && counts[1] == counts[2]) {
        return 60 / counts[0];
    }
    return 0;
}

} // namespace Ostrel
