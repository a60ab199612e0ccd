/*
 * Answers the runtime's controller callbacks from per-port scripts instead of real devices. The
 * callbacks carry no object, so they reach the live instance through one global pointer; whichever
 * instance was installed last answers. A script's stick bytes are kept as given and turned into a
 * stick position at each read. Asking for device information only looks at the entry the next read
 * will get, while reading input also moves the port forward. A mutex guards the scripts and their
 * counters.
 */
#include "harness/pads.h"
#include "harness/kit.h"

#include "nucleon/runtime_callbacks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace harness {

namespace {

ScriptedPads* g_pads = nullptr;

// Device kinds and accessories as the runtime's device-info callback reports them.
constexpr std::uint32_t device_controller = 1;
constexpr std::uint32_t accessory_rumble = 1;

// Asks the runtime's own mapping whether a candidate lands on the wanted bytes, so rounding in the
// inverse calculation below can never yield a wrong pair.
bool maps_to(float x, float y, std::int8_t sx, std::int8_t sy) {
    const nucleon::StickPosition p = nucleon::map_stick(x, y);
    return p.x == sx && p.y == sy;
}

} // namespace

std::optional<std::pair<float, float>> ScriptedPads::stick_position(std::int8_t sx, std::int8_t sy) {
    if (sx == 0 && sy == 0) {
        return std::pair {0.0f, 0.0f};
    }
    // Aim into the target's cell (truncation toward zero), then scale by the
    // octagon's radius in that direction, as the runtime's mapping does. The
    // cell's middle first; near the rim (where the middle may lie outside)
    // other points of the cell and the rim itself.
    const auto try_point = [&](float inside_x, float inside_y) -> std::optional<std::pair<float, float>> {
        // An offset moves the point away from zero, because truncation gives back the smaller
        // magnitude: -12 with offset 0.5 becomes -12.5, which truncates to -12. A zero byte keeps
        // its axis at exactly 0.
        const float px = sx == 0 ? 0.0f : static_cast<float>(sx) + (sx > 0 ? inside_x : -inside_x);
        const float py = sy == 0 ? 0.0f : static_cast<float>(sy) + (sy > 0 ? inside_y : -inside_y);
        const float angle = std::atan2(py, px);
        // Folds the direction into the first eighth of a turn, where the radius formula holds.
        // Adding a full turn first keeps fmod's result positive. For (40, -12) the angle is about
        // -0.299, d is about 1.271, and r comes back as 0.299.
        const float d = std::fmod(angle + 6.2831855f, 1.5707964f);
        const float r = d > 0.7853982f ? 1.5707964f - d : d;
        // Gives 82 along an axis (r = 0) and about 98.4 on a diagonal, which is roughly 69.6 on
        // each axis.
        const float radius = 80.7239f / std::sin(3.1415927f - r - 1.3941457f);
        // Clamped because a cell's middle can lie past the rim: for (82, 0) the point 82.5 is
        // beyond radius 82, so the full deflection 1.0 is tried instead.
        const float magnitude = std::min(1.0f, std::hypot(px, py) / radius);
        const float x = std::cos(angle) * magnitude;
        const float y = std::sin(angle) * magnitude;
        if (maps_to(x, y, sx, sy)) {
            return std::pair {x, y};
        }
        return std::nullopt;
    };
    if (const auto p = try_point(0.5f, 0.5f)) {
        return p;
    }
    // Walks a 20 by 20 grid of offsets from 0 to 0.95, starting at the corner nearest the centre.
    // If no point maps back to the pair, it counts as unreachable.
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 20; ++j) {
            if (const auto p = try_point(0.05f * static_cast<float>(i), 0.05f * static_cast<float>(j))) {
                return p;
            }
        }
    }
    return std::nullopt;
}

ScriptedPads::ScriptedPads() {
    install();
}

void ScriptedPads::install() {
    g_pads = this;
    nucleon::store_input_callbacks(nucleon::InputCallbacks {poll, get_input, set_rumble, [](int port) {
                                                                // Peeks without counting a read, so device queries
                                                                // do not shift the script. Without a connected
                                                                // controller the info keeps its default values.
                                                                const PadRead* r = g_pads != nullptr ? g_pads->next(port) : nullptr;
                                                                nucleon::ControllerDeviceInfo info;
                                                                if (r != nullptr && r->connected) {
                                                                    info.device_kind = device_controller;
                                                                    info.accessory = r->rumble_pak ? accessory_rumble : 0;
                                                                }
                                                                return info;
                                                            }});
}

ScriptedPads::~ScriptedPads() {
    // The callbacks are withdrawn before the pointer is cleared; they also check the pointer for
    // null themselves.
    nucleon::store_input_callbacks({});
    g_pads = nullptr;
}

void ScriptedPads::script(int port, std::vector<PadRead> reads) {
    for (const PadRead& r : reads) {
        // The failure does not stop the test: the script is still stored, and get_input later
        // reports a centred stick for such an entry.
        if (!stick_position(r.stick_x, r.stick_y)) {
            ADD_FAILURE() << "stick (" << int(r.stick_x) << ", " << int(r.stick_y)
                          << ") lies outside the console stick's range (82 on the axes, 69 at the diagonals)";
        }
    }
    std::lock_guard lock(mutex_);
    // Replaces any earlier script of the port and restarts its read count at 0.
    ports_[port] = Port {std::move(reads), 0};
}

int ScriptedPads::reads(int port) const {
    std::lock_guard lock(mutex_);
    return ports_[port].taken;
}

const PadRead* ScriptedPads::next(int port) const {
    std::lock_guard lock(mutex_);
    if (port < 0 || port >= 4 || ports_[port].reads.empty()) {
        return nullptr;
    }
    const Port& p = ports_[port];
    // The count may run past the script, so the index is held at the last entry: with two entries
    // and five reads taken, entry 1 answers. The pointer refers into the stored script, which must
    // therefore not be replaced while a read is using it.
    return &p.reads[std::min<std::size_t>(static_cast<std::size_t>(p.taken), p.reads.size() - 1)];
}

void ScriptedPads::poll() {
}

bool ScriptedPads::get_input(int port, std::uint16_t* buttons, float* x, float* y) {
    if (g_pads == nullptr) {
        return false;
    }
    const PadRead* r = g_pads->next(port);
    {
        std::lock_guard lock(g_pads->mutex_);
        if (r != nullptr) {
            // Counted for disconnected entries too, so a script can unplug a pad for one read and
            // bring it back on the next. A port without a script counts nothing.
            ++g_pads->ports_[port].taken;
        }
    }
    if (r == nullptr || !r->connected) {
        return false;
    }
    const auto position = stick_position(r->stick_x, r->stick_y).value_or(std::pair {0.0f, 0.0f});
    *buttons = r->buttons;
    *x = position.first;
    *y = position.second;
    return true;
}

void ScriptedPads::set_rumble(int port, bool on) {
    const std::uint32_t args[] = {static_cast<std::uint32_t>(port), on ? 1u : 0u};
    trace_line(format_call("rumble", args));
}

} // namespace harness
