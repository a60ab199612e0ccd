/*
 * Checks the arithmetic of FixedRect, whose edges are integers in quarter pixels, so whole-pixel
 * values come from a shift by two. The tests lean on one shared constant, the default-constructed
 * null rectangle, which merging must treat as neutral and intersecting must hand back. No test
 * changes shared state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <climits>

#include "ostrel/memory/fixed_rect.h"

namespace Ostrel {
namespace {

// Its upper-left edges are INT_MAX and its lower-right ones INT_MIN, so taking a minimum or
// maximum against real edges yields the real ones.
const FixedRect nullRect;

TEST(FixedRectTest, NullAndEmpty) {
    const struct {
        FixedRect rect;
        bool null, empty;
    } cases[] = {
        {nullRect, true, true},
        {FixedRect(0, 0, 4, 4), false, false},
        {FixedRect(4, 4, 4, 8), false, true},  // equal edges: empty, not null
        {FixedRect(4, 0, 3, 4), true, true},   // inverted in x
        {FixedRect(0, 4, 4, 3), true, true},   // inverted in y
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rect.isNull(), c.null) << c.rect.ulx << "," << c.rect.uly << "," << c.rect.lrx << "," << c.rect.lry;
        EXPECT_EQ(c.rect.isEmpty(), c.empty) << c.rect.ulx << "," << c.rect.uly << "," << c.rect.lrx << "," << c.rect.lry;
    }
    EXPECT_EQ(nullRect, FixedRect(INT_MAX, INT_MAX, INT_MIN, INT_MIN));
    FixedRect r(1, 2, 3, 4);
    EXPECT_EQ(&r.reset(), &r);
    EXPECT_EQ(r, nullRect);
}

TEST(FixedRectTest, EdgesInWholePixels) {
    const FixedRect screen(0, 0, 1279, 959);
    // The second flag rounds the far edge up: (1279 + 3) >> 2 is 320, while the plain shift 1279
    // >> 2 gives 319.
    EXPECT_EQ(screen.width(false, true), 320);
    EXPECT_EQ(screen.height(false, true), 240);
    EXPECT_EQ(screen.width(false, false), 319);
    EXPECT_EQ(screen.height(false, false), 239);

    const FixedRect negative(-5, 0, 4, 4);
    EXPECT_EQ(negative.left(false), -2); // arithmetic shift rounds toward minus infinity
    EXPECT_EQ(negative.left(true), -1);
    EXPECT_EQ(negative.right(true), 1);
    EXPECT_EQ(negative.top(true), 0);
    EXPECT_EQ(negative.bottom(false), 1);

    // The null state's edges round without overflowing.
    EXPECT_EQ(nullRect.left(true), (int64_t(INT_MAX) + 3) >> 2);
    EXPECT_EQ(nullRect.right(true), (int64_t(INT_MIN) + 3) >> 2);
}

TEST(FixedRectTest, MergeIntersectionAndContainment) {
    FixedRect merged;
    merged.merge(FixedRect(4, 4, 8, 8));
    EXPECT_EQ(merged, FixedRect(4, 4, 8, 8));
    merged.merge(nullRect);
    EXPECT_EQ(merged, FixedRect(4, 4, 8, 8));
    merged.merge(FixedRect(-4, 6, 6, 20));
    EXPECT_EQ(merged, FixedRect(-4, 4, 8, 20));

    const FixedRect apart = FixedRect(0, 0, 4, 4).intersection(FixedRect(8, 8, 12, 12));
    // The larger start and the smaller end are kept even when they cross, so disjoint inputs give
    // an inverted rectangle rather than nullRect itself.
    EXPECT_EQ(apart, FixedRect(8, 8, 4, 4));
    EXPECT_TRUE(apart.isNull());
    EXPECT_TRUE(apart.isEmpty());
    EXPECT_EQ(FixedRect(0, 0, 8, 8).intersection(FixedRect(4, -4, 12, 6)), FixedRect(4, 0, 8, 6));
    EXPECT_EQ(FixedRect(0, 0, 8, 8).intersection(nullRect), nullRect);
    EXPECT_EQ(nullRect.intersection(FixedRect(0, 0, 8, 8)), nullRect);

    const FixedRect box(0, 0, 4, 4);
    // Both far edges are inclusive, so the corner (4, 4) counts as inside.
    EXPECT_TRUE(box.contains(4, 4));
    EXPECT_TRUE(box.contains(0, 0));
    EXPECT_FALSE(box.contains(5, 0));
    EXPECT_FALSE(box.contains(0, -1));
    EXPECT_FALSE(nullRect.contains(0, 0));
    EXPECT_FALSE(nullRect.contains(INT_MAX, INT_MIN));

    EXPECT_TRUE(box.fullyContains(FixedRect(0, 0, 4, 4)));
    EXPECT_TRUE(box.fullyContains(FixedRect(1, 1, 2, 2)));
    EXPECT_FALSE(box.fullyContains(FixedRect(1, 1, 5, 2)));
}

TEST(FixedRectTest, ScaledRoundsOutward) {
    const struct {
        FixedRect rect;
        float sx, sy;
        FixedRect expected;
    } cases[] = {
        {FixedRect(1, 1, 7, 7), 2.0f, 2.0f, FixedRect(0, 0, 16, 16)},
        {FixedRect(0, 0, 1280, 960), 1.0f, 1.0f, FixedRect(0, 0, 1280, 960)},
        {FixedRect(4, 8, 1279, 959), 1.5f, 3.0f, FixedRect(4, 24, 1920, 2880)},
        {FixedRect(-5, -5, 5, 5), 2.0f, 2.0f, FixedRect(-16, -16, 16, 16)},
    };
    for (const auto& c : cases) {
        // Edges round outward to whole pixels before scaling and again after it. Left edge -5
        // becomes pixel -2, times 2 is -4, stored as -16; left edge 4 is pixel 1, times 1.5 rounds
        // down to 1, stored as 4.
        const FixedRect scaled = c.rect.scaled(c.sx, c.sy);
        EXPECT_EQ(scaled, c.expected) << "got " << scaled.ulx << "," << scaled.uly << "," << scaled.lrx << "," << scaled.lry;
    }
    // A scaled null rectangle saturates and stays null.
    EXPECT_TRUE(nullRect.scaled(2.0f, 2.0f).isNull());
}

} // namespace
} // namespace Ostrel
