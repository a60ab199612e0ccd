#pragma once
// The renderer's two unpersisted option records: the emulator options and the
// enhancements, both changed only in the inspector and copied to the workload
// and present threads like the user configuration. Plain value records.

#include <cstdint>

namespace Ostrel {

struct EmulatorConfiguration {
    bool postBlendNoise = true;          // dither noise after blending
    bool postBlendNoiseNegative = false;
    bool renderToRAM = true;             // "Render to RAM"
    bool copyWithGPU = true;             // "Copy with GPU": track loads from framebuffers, make tile copies

    friend bool operator==(const EmulatorConfiguration&, const EmulatorConfiguration&) = default;
};

struct EnhancementConfiguration {
    enum class PresentationMode : std::uint32_t { Console, SkipBuffering, PresentEarly };

    bool reinterpretationFixULS = true;
    PresentationMode presentationMode = PresentationMode::SkipBuffering;
    bool removeBlackBorders = true;
    bool fixRectLR = true;           // "Fix LR with Scissor"
    bool forceBranch = false;        // branch-on-depth and branch-on-W always branch
    bool fixBilerpMismatch = true;
    bool framebufferFastPath = true; // backgrounds drawn in one rectangle straight from RDRAM
    bool scaleLOD = false;

    friend bool operator==(const EnhancementConfiguration&, const EnhancementConfiguration&) = default;
};

} // namespace Ostrel
