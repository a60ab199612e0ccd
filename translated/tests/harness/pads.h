#pragma once
// Controllers for tests: each port answers from a script, read by read, as
// the shell's input callbacks would, so the game's controller calls go the
// whole way through the runtime's controller replacements.
//
//   harness::ScriptedPads pads;                      // installed until destroyed
//   pads.script(0, {{.buttons = 0x8000}, {.stick_x = 40, .stick_y = -12}});
//   ... the game reads port 0 twice: A, then the stick; later reads repeat the last
//
// A port without a script has no controller. The stick bytes are the ones
// the game reads: the script turns them into the input layer's -1 … 1
// position that the runtime maps back to exactly those bytes (every byte pair
// inside the console stick's range: 82 on the axes, 69 at the diagonals; a
// pair outside it fails the test). Rumble requests are traced as
// "rumble(port, 1)" / "rumble(port, 0)".
//
// The callbacks run on game threads; scripts are set on the test thread
// before the game reads them.

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace harness {

struct PadRead {
    bool connected = true;
    std::uint16_t buttons = 0;
    std::int8_t stick_x = 0;
    std::int8_t stick_y = 0;
    bool rumble_pak = false; // the accessory the port reports
};

class ScriptedPads {
public:
    ScriptedPads();
    ~ScriptedPads();
    ScriptedPads(const ScriptedPads&) = delete;
    ScriptedPads& operator=(const ScriptedPads&) = delete;

    // Installs the callbacks again (after the runtime state was reset).
    void install();

    // Read n of the port answers reads[n]; the last one repeats.
    void script(int port, std::vector<PadRead> reads);
    // Reads of the port so far.
    int reads(int port) const;

    // The input layer's position for a pair of stick bytes, or nothing when
    // the pair lies outside the console stick's range.
    static std::optional<std::pair<float, float>> stick_position(std::int8_t x, std::int8_t y);

private:
    struct Port {
        std::vector<PadRead> reads;
        int taken = 0;
    };
    // The entry the port's next read answers (null: no controller).
    const PadRead* next(int port) const;

    static void poll();
    static bool get_input(int port, std::uint16_t* buttons, float* x, float* y);
    static void set_rumble(int port, bool on);

    mutable std::mutex mutex_;
    Port ports_[4];
};

} // namespace harness
