/*
 * Checks the values derived from a set of video registers: framebuffer address, pixel size,
 * scales, visibility and picture size, then the comparison of two register sets and a short
 * history of them. Nearly every case starts from the same NTSC setup and changes one or two
 * registers, so a failure points at the field that was changed. The history tests push entries and
 * read back the latest one and a frame rate estimated from repeated counts.
 */
#include <gtest/gtest.h>

#include "ostrel/interpreter/vi.h"

namespace Ostrel {
namespace {

constexpr std::uint32_t type16 = 2, type32 = 3, serrate = 0x40, gamma = 0x8;

// A 320-pixel VI with the console's usual NTSC timing: horizontal span 640
// output pixels at scale 0.5, 474 half-lines at scale 1.
VI ntsc(std::uint32_t status) {
    VI vi;
    vi.status = status;
    vi.origin = 0x100000;
    vi.width = 320;
    // Start sits in the upper half and end in the lower: 0x2EC - 0x06C = 640.
    vi.hStart = (0x06C << 16) | 0x2EC;
    vi.vStart = (0x025 << 16) | 0x1FF;
    // Scales have 10 fraction bits, so 0x200 / 1024 = 0.5 and 0x400 is 1.
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

TEST(VITest, FramebufferAddress) {
    // The expected address lies one line before the origin: 320 pixels * 4 bytes = 1280, or 640 at
    // 2 bytes. With serrate set, the low bit of current picks the odd field, which goes back two
    // lines.
    const struct {
        std::uint32_t status, origin, current, expected;
    } cases[] = {
        {type32, 0x100000, 0, 0x100000 - 1280},
        {type16, 0x100000, 0, 0x100000 - 640},
        {type32 | serrate, 0x100000, 1, 0x100000 - 2560}, // odd field of an interlaced picture
        {type32 | serrate, 0x100000, 2, 0x100000 - 1280}, // even field
        {type16 | serrate, 0x100000, 3, 0x100000 - 1280},
        {type32, 1000, 0, 1000},  // origin below one line stays
        {type32, 1280, 0, 0},
        {0, 0x100000, 1, 0x100000}, // blank
        {1, 0x100000, 1, 0x100000}, // reserved type
    };
    for (const auto& c : cases) {
        VI vi = ntsc(c.status);
        vi.origin = c.origin;
        vi.current = c.current;
        EXPECT_EQ(vi.framebufferAddress(), c.expected) << "status " << c.status << " origin " << c.origin << " current " << c.current;
    }
}

TEST(VITest, PixelSizeGammaAndVisibility) {
    EXPECT_EQ(ntsc(0).pixelSize(), 0u);
    EXPECT_EQ(ntsc(1).pixelSize(), 0u);
    EXPECT_EQ(ntsc(type16).pixelSize(), 2u);
    // This is the type code from the status, not a byte count: 32-bit pixels give 3.
    EXPECT_EQ(ntsc(type32).pixelSize(), 3u);
    EXPECT_FLOAT_EQ(ntsc(type16 | gamma).gamma(), 0.45454544f);
    EXPECT_FLOAT_EQ(ntsc(type16).gamma(), 1.0f);
    EXPECT_TRUE(ntsc(type16).isVisible());
    EXPECT_FALSE(ntsc(0).isVisible());
    VI noStart = ntsc(type16);
    // Only the end is left; a horizontal start of 0 counts as not visible.
    noStart.hStart = 0x2EC;
    EXPECT_FALSE(noStart.isVisible());
    EXPECT_FLOAT_EQ(ntsc(type16).inverseXScale(), 2.0f);
    VI offset = ntsc(type16);
    // The offset is the upper half, in the same 10-bit fraction: 0x200 / 1024 = 0.5.
    offset.yScale = (0x200 << 16) | 0x400;
    EXPECT_FLOAT_EQ(offset.yOffset(), 0.5f);
}

TEST(VITest, Resolution) {
    const auto withVStart = [](std::uint32_t start, std::uint32_t end, std::uint32_t yScale) {
        VI vi = ntsc(type16);
        vi.vStart = (start << 16) | end;
        vi.yScale = yScale;
        return vi;
    };
    // The height is the next multiple of 4 strictly above the scaled line count, which is why 240
    // moves on to 244. At half scale, 474 / 2 * 0.5 = 118.5 gives 120.
    const struct {
        const char* name;
        VI vi;
        VIResolution expected;
    } cases[] = {
        {"237 lines round to 240", withVStart(0x025, 0x1FF, 0x400), {320, 240}},
        {"exactly 240 lines become 244", withVStart(0x025, 0x025 + 480, 0x400), {320, 244}},
        {"236 lines", withVStart(0, 472, 0x400), {320, 240}},
        {"239 lines", withVStart(0, 478, 0x400), {320, 240}},
        {"half vertical scale", withVStart(0x025, 0x1FF, 0x200), {320, 120}},
        {"zero vertical scale", withVStart(0x025, 0x1FF, 0), {0, 0}},
        {"end before start", withVStart(0x1FF, 0x025, 0x400), {0, 0}},
        {"no lines", withVStart(0x100, 0x100, 0x400), {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.vi.resolution(), c.expected) << c.name << ": got " << c.vi.resolution().width << "x" << c.vi.resolution().height;
    }
    VI noWidth = ntsc(type16);
    noWidth.width = 0;
    EXPECT_EQ(noWidth.resolution(), VIResolution{});

    // Interlaced: a framebuffer about twice the span's width holds both fields
    // side by side, so the width halves and the height doubles.
    VI interlaced = ntsc(type16 | serrate);
    // 1280 / 1.875 is about 683, beyond the 320-pixel span, so the width becomes 640. The height
    // comes from 237 * 2 = 474 lines, rounded up to 476.
    interlaced.width = 1280;
    EXPECT_EQ(interlaced.resolution(), (VIResolution{640, 476}));
    interlaced.width = 600; // 600 / 1.875 is not beyond the 320-pixel span: kept
    EXPECT_EQ(interlaced.resolution(), (VIResolution{600, 240}));
}

TEST(VITest, DiffersAndSameArea) {
    const VI a = ntsc(type16);
    VI b = a;
    EXPECT_FALSE(a.differs(b));
    EXPECT_TRUE(a.sameArea(b));
    // Origin and current change from frame to frame, so they count as a difference but not as
    // another area.
    b.origin += 640;
    b.current = 7;
    EXPECT_TRUE(a.differs(b));
    EXPECT_TRUE(a.sameArea(b));
    b.hStart |= 0xFC000000; // bits outside the start and end fields
    b.xScale |= 0xF000F000;
    EXPECT_TRUE(a.sameArea(b));
    b.yScale += 1;
    EXPECT_FALSE(a.sameArea(b));
}

TEST(VIHistoryTest, PushesAndEstimatedFrameRate) {
    VIHistory history;
    EXPECT_EQ(history.latest(), VI{});
    const VI a = ntsc(type16);
    // The index moves on before the entry is stored, so the first push lands in entry 1 and entry
    // 0 stays at its default.
    history.pushVI(a, 320);
    EXPECT_EQ(history.entryIndex, 1u);
    EXPECT_EQ(history.latest(), a);
    EXPECT_EQ(history.entries[1].value, 320u);
    history.pushVI(ntsc(type32), 0);
    // The third push wraps the index to 0, so the history holds three entries.
    history.pushVI(ntsc(0), 0);
    EXPECT_EQ(history.entryIndex, 0u);
    EXPECT_EQ(history.latest(), ntsc(0));

    // Three equal counts give 60 divided by the count, rounded down: 60 / 7 = 8. Unequal counts
    // give 0, and so do zeros, which could not be divided by.
    const struct {
        std::uint32_t counts[3];
        std::uint32_t expected;
    } cases[] = {{{2, 2, 2}, 30}, {{2, 2, 3}, 0}, {{0, 0, 0}, 0}, {{1, 1, 1}, 60}, {{7, 7, 7}, 8}};
    for (const auto& c : cases) {
        VIHistory h;
        for (std::uint32_t count : c.counts) {
            h.pushCount(count);
        }
        EXPECT_EQ(h.estimatedFrameRate(), c.expected) << c.counts[0] << "," << c.counts[1] << "," << c.counts[2];
    }
}

} // namespace
} // namespace Ostrel
