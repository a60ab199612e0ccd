/*
 * Builds and tests rectangles whose edges are in quarter pixels. Float points and scale factors
 * are computed in floating point, then clamped into the 32-bit range, so extreme input saturates
 * instead of wrapping.
 */
#include "ostrel/memory/fixed_rect.h"

#include <algorithm>
#include <cmath>

namespace Ostrel {

namespace {

// A quarter-pixel edge computed in double, saturated to the 32-bit range.
std::int32_t saturated(double quarters) {
    // Both limits are exact in double, so the clamped value fits the cast. NaN would pass through
    // the clamp, so callers filter it first.
    return static_cast<std::int32_t>(std::clamp(quarters, double(std::numeric_limits<std::int32_t>::min()),
                                                double(std::numeric_limits<std::int32_t>::max())));
}

// A whole-pixel edge computed in float, times 4, as a quarter-pixel edge;
// values past the 32-bit range saturate instead of overflowing.
std::int32_t toQuarterPixels(float pixels) {
    const double quarters = static_cast<double>(pixels) * 4.0;
    return std::isnan(quarters) ? 0 : saturated(quarters);
}

} // namespace

void FixedRect::mergePixelPoint(float x, float y) {
    if (std::isnan(x) || std::isnan(y)) {
        return;
    }
    ulx = std::min(ulx, saturated(std::trunc(static_cast<double>(x) * 4.0)));
    uly = std::min(uly, saturated(std::trunc(static_cast<double>(y) * 4.0)));
    // The far edges round up to a whole pixel while the near ones keep quarters: x = 10.3 gives
    // ulx 41 but lrx 44.
    lrx = std::max(lrx, saturated(std::ceil(static_cast<double>(x)) * 4.0));
    lry = std::max(lry, saturated(std::ceil(static_cast<double>(y)) * 4.0));
}

bool FixedRect::contains(std::int32_t x, std::int32_t y) const {
    if (isNull()) {
        return false;
    }
    return ulx <= x && x <= lrx && uly <= y && y <= lry;
}

bool FixedRect::fullyContains(const FixedRect& other) const {
    return other.ulx >= ulx && other.uly >= uly && other.lrx <= lrx && other.lry <= lry;
}

FixedRect FixedRect::scaled(float scaleX, float scaleY) const {
    // Adding 3 in 64 bits keeps an edge near the maximum from overflowing. At scale 2, edges 5 and
    // 9 become pixels 1 and 3, then quarter-pixel edges 8 and 24.
    const auto roundedUp = [](std::int32_t edge) { return static_cast<float>((static_cast<std::int64_t>(edge) + 3) >> 2); };
    return FixedRect(toQuarterPixels(std::floor(static_cast<float>(ulx >> 2) * scaleX)),
                     toQuarterPixels(std::floor(static_cast<float>(uly >> 2) * scaleY)),
                     toQuarterPixels(std::ceil(roundedUp(lrx) * scaleX)),
                     toQuarterPixels(std::ceil(roundedUp(lry) * scaleY)));
}

} // namespace Ostrel
