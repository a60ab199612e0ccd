#pragma once
// The video-interface registers as the renderer receives them with every
// screen update, and what it derives from them: the framebuffer's RDRAM
// address, pixel size and resolution, and the gamma. The renderer does not
// emulate the video interface; it only reads this snapshot.
//
// Register fields read here (console VI layout):
//   status  bits 0-1 type (0 blank, 2 16-bit, 3 32-bit; 1 reserved), bit 3
//           gamma correction, bit 6 serrate (interlaced)
//   width   framebuffer width in pixels
//   current current line; bit 0 is the field when interlaced
//   hStart, vStart  start in bits 16-25, end in bits 0-9
//   xScale, yScale  scale in bits 0-11 and offset in bits 16-27, 2.10 fixed
//                   point (framebuffer pixels per output pixel)
//
// Value types: no locking; any thread.

#include <cstdint>

namespace Ostrel {

struct VIResolution {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const VIResolution&, const VIResolution&) = default;
};

// A rectangle as fractions of the VI resolution: x, y, width, height.
struct VIRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const VIRect&, const VIRect&) = default;
};

struct VI {
    std::uint32_t status = 0;
    std::uint32_t origin = 0;
    std::uint32_t width = 0;
    std::uint32_t intr = 0;
    std::uint32_t current = 0;
    std::uint32_t burst = 0;
    std::uint32_t vSync = 0;
    std::uint32_t hSync = 0;
    std::uint32_t leap = 0;
    std::uint32_t hStart = 0;
    std::uint32_t vStart = 0;
    std::uint32_t vBurst = 0;
    std::uint32_t xScale = 0;
    std::uint32_t yScale = 0;

    std::uint32_t type() const { return status & 3; }
    bool gammaEnabled() const { return (status & 0x8) != 0; }
    bool serrate() const { return (status & 0x40) != 0; }

    // The RDRAM address of the framebuffer shown: `origin` minus one line (two
    // in the odd field of an interlaced picture) for the 16- and 32-bit types;
    // `origin` itself for the blank and reserved types, or when `origin` is
    // smaller than that distance.
    std::uint32_t framebufferAddress() const;
    // The RDP pixel size of the framebuffer: 2 for type 2, 3 for type 3, else 0.
    std::uint32_t pixelSize() const { return (0x03020000u >> (type() * 8)) & 0xFF; }
    // The picture's size in framebuffer pixels, the height rounded to a
    // multiple of 4; (0, 0) when either would be 0 or below.
    VIResolution resolution() const;
    // 1/2.2 with gamma correction on, else 1.
    float gamma() const { return gammaEnabled() ? 0.45454544f : 1.0f; }
    bool isVisible() const { return type() != 0 && ((hStart >> 16) & 0x3FF) != 0; }
    bool differs(const VI& other) const;
    // The same width, start and end fields and scale and offset fields.
    bool sameArea(const VI& other) const;
    // 1024 / scale field (infinite for a scale of 0).
    float inverseXScale() const { return 1024.0f / static_cast<float>(xScale & 0xFFF); }
    float inverseYScale() const { return 1024.0f / static_cast<float>(yScale & 0xFFF); }
    // Offset field / 1024.
    float xOffset() const { return static_cast<float>((xScale >> 16) & 0xFFF) / 1024.0f; }
    float yOffset() const { return static_cast<float>((yScale >> 16) & 0xFFF) / 1024.0f; }
    // The whole picture, for the VI output pass.
    VIRect sourceRect() const { return VIRect{0.0f, 0.0f, 1.0f, 1.0f}; }
    VIRect targetRect() const { return VIRect{0.0f, 0.0f, 1.0f, 1.0f}; }

    friend bool operator==(const VI&, const VI&) = default;
};

// The last three distinct VI snapshots (each with a value the caller chooses,
// the picture's width) and the last three counts of screen updates between
// changes, from which the game's frame rate is estimated. One owner thread.
class VIHistory {
public:
    struct Entry {
        VI vi;
        std::uint32_t value = 0;
    };

    void pushVI(const VI& vi, std::uint32_t value);
    void pushCount(std::uint32_t count);
    const VI& latest() const { return entries[entryIndex].vi; }
    // 60 / counts when the last three counts are equal and not 0, else 0.
    std::uint32_t estimatedFrameRate() const;

    Entry entries[3] = {};
    std::uint32_t counts[3] = {};
    std::uint32_t entryIndex = 0;
    std::uint32_t countIndex = 0;
};

} // namespace Ostrel
