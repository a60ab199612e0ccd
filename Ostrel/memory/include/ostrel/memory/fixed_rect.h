#pragma once
// The RDP side's rectangle: scissors, drawn areas, rectangle draw calls,
// viewports and framebuffer regions, all kept in the RDP's own 10.2 fixed
// point (quarter pixels: 4 units are one pixel) as plain signed integers.
//
// Two notions: a rectangle is null when it is inverted (lrx < ulx or
// lry < uly) and empty when it covers no area (lrx <= ulx or lry <= uly).
// Every null rectangle is empty; one with equal edges is empty, not null. The
// null state made by the constructor and reset() has the upper-left corner at
// INT_MAX and the lower-right at INT_MIN, so merging any rectangle into it
// gives that rectangle.
//
// A value type: no allocation, no locking; any thread.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Ostrel {

struct FixedRect {
    std::int32_t ulx = std::numeric_limits<std::int32_t>::max();
    std::int32_t uly = std::numeric_limits<std::int32_t>::max();
    std::int32_t lrx = std::numeric_limits<std::int32_t>::min();
    std::int32_t lry = std::numeric_limits<std::int32_t>::min();

    FixedRect() = default;
    FixedRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry) : ulx(ulx), uly(uly), lrx(lrx), lry(lry) {}

    FixedRect& reset() {
        *this = FixedRect();
        return *this;
    }

    bool isNull() const { return lrx < ulx || lry < uly; }
    bool isEmpty() const { return lry <= uly || lrx <= ulx; }

    // Union; merging into the null state copies `other`. (Both are here, in
    // line: every recorded triangle merges and intersects a few.)
    void merge(const FixedRect& other) {
        ulx = std::min(ulx, other.ulx);
        uly = std::min(uly, other.uly);
        lrx = std::max(lrx, other.lrx);
        lry = std::max(lry, other.lry);
    }
    // The common part; the null state when either is null, and an inverted
    // (null) rectangle when they do not meet.
    FixedRect intersection(const FixedRect& other) const {
        if (isNull() || other.isNull()) {
            return FixedRect();
        }
        return FixedRect(std::max(ulx, other.ulx), std::max(uly, other.uly), std::min(lrx, other.lrx), std::min(lry, other.lry));
    }
    // Edges included; a null rectangle contains no point.
    bool contains(std::int32_t x, std::int32_t y) const;
    bool fullyContains(const FixedRect& other) const;
    // Widens the rectangle to a point given in pixels: the upper-left edges
    // to the point truncated to quarter pixels, the lower-right ones to the
    // point's pixel rounded up. A point with a NaN coordinate is left out;
    // edges beyond the 32-bit range saturate.
    void mergePixelPoint(float x, float y);

    // An edge in whole pixels: (edge + 3 × roundUp) >> 2 with an arithmetic
    // shift, roundUp 0 or 1.
    std::int32_t left(bool roundUp) const { return toPixels(ulx, roundUp); }
    std::int32_t top(bool roundUp) const { return toPixels(uly, roundUp); }
    std::int32_t right(bool roundUp) const { return toPixels(lrx, roundUp); }
    std::int32_t bottom(bool roundUp) const { return toPixels(lry, roundUp); }
    std::int32_t width(bool roundUpLeft, bool roundUpRight) const { return right(roundUpRight) - left(roundUpLeft); }
    std::int32_t height(bool roundUpTop, bool roundUpBottom) const { return bottom(roundUpBottom) - top(roundUpTop); }

    // Whole pixels rounded outward, scaled, back in quarter pixels:
    // floor((ulx >> 2) × scaleX) × 4, …, ceil(((lrx + 3) >> 2) × scaleX) × 4.
    // Results beyond the 32-bit range saturate (a scaled null rectangle stays
    // null).
    FixedRect scaled(float scaleX, float scaleY) const;

    friend bool operator==(const FixedRect&, const FixedRect&) = default;

private:
    // In 64 bits so that the null state's INT_MAX edges round without
    // overflowing.
    static std::int32_t toPixels(std::int32_t edge, bool roundUp) {
        return static_cast<std::int32_t>((static_cast<std::int64_t>(edge) + (roundUp ? 3 : 0)) >> 2);
    }
};

} // namespace Ostrel
