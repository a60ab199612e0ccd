// The audio interface: the game's sample buffers go to the shell's audio
// callbacks, and the remaining length it polls comes from them.
//
// Under the stepped test clock the remaining length comes from the clock
// instead of the device: the samples queued play at the output rate of that
// clock, so how much the game queues each frame never depends on how fast a
// host thread drains the device.
#include "nucleon/runtime_callbacks.h"
#include "nucleon/time_source.h"

#include "runtime_state_internal.h"
#include "talvex/guest_memory.h"

#include <algorithm>
#include <cstdio>

namespace nucleon {

namespace {

constexpr std::uint64_t audio_ns_per_second = 1'000'000'000;
constexpr std::uint32_t bytes_per_frame = 4; // two 16-bit channels

bool stepped() {
    return runtime_state().time.stepped.load();
}

// The stepped clock's device takes `bytes` more: they play from when the
// queue runs dry, or from now when it already has.
void stepped_queue(std::uint32_t bytes) {
    GlueState& glue = runtime_state().glue;
    const std::uint32_t rate = std::max<std::uint32_t>(audio_rate(), 1);
    const std::uint64_t now = time_source().now_ns();
    const std::uint64_t from = std::max(now, glue.stepped_queue_dry_ns.load());
    const auto length = static_cast<std::uint64_t>(static_cast<unsigned __int128>(bytes / bytes_per_frame) * audio_ns_per_second / rate);
    glue.stepped_queue_dry_ns.store(from + length);
}

// Frames the stepped clock's device has still to play.
std::size_t stepped_frames_remaining() {
    const std::uint64_t now = time_source().now_ns();
    const std::uint64_t dry = runtime_state().glue.stepped_queue_dry_ns.load();
    if (dry <= now) {
        return 0;
    }
    return static_cast<std::size_t>(static_cast<unsigned __int128>(dry - now) * audio_rate() / audio_ns_per_second);
}

} // namespace

void store_audio_callbacks(const AudioCallbacks& callbacks) {
    runtime_state().callbacks.audio = callbacks;
}

void change_audio_rate(std::uint32_t rate) {
    RuntimeState& s = runtime_state();
    if (s.callbacks.audio.set_frequency != nullptr) {
        s.callbacks.audio.set_frequency(rate);
    }
    s.glue.audio_rate.store(rate, std::memory_order_relaxed);
}

std::uint32_t audio_rate() {
    return runtime_state().glue.audio_rate.load(std::memory_order_relaxed);
}

bool submit_audio_buffer(std::uint8_t* rdram, std::uint32_t buffer, std::uint32_t length) {
    if (length < 2) {
        return false;
    }
    const AudioCallbacks& callbacks = runtime_state().callbacks.audio;
    if (stepped()) {
        stepped_queue(length);
    }
    if (callbacks.queue_samples == nullptr) {
        return true;
    }
    // The callback reads the samples straight from guest memory: a buffer
    // that leaves usable memory would make it read unmapped pages.
    if (!talvex::guest_range_usable(buffer, length)) {
        std::fprintf(stderr, "Audio buffer 0x%08X of %u bytes lies outside guest memory; it is not played\n",
            static_cast<unsigned>(buffer), static_cast<unsigned>(length));
        return true;
    }
    callbacks.queue_samples(reinterpret_cast<std::int16_t*>(talvex::host_ptr(rdram, buffer)), length / 2);
    return true;
}

std::uint32_t audio_bytes_left() {
    // Queued frames are 4 bytes each (two 16-bit channels). The subtrahend is
    // a number of frames taken from a number of bytes, as the game expects.
    const AudioCallbacks& callbacks = runtime_state().callbacks.audio;
    std::int64_t queued = 100;
    if (stepped()) {
        queued = static_cast<std::int64_t>(std::min<std::size_t>(stepped_frames_remaining(), 0x3FFFFFFFu)) * bytes_per_frame;
    } else if (callbacks.get_frames_remaining != nullptr) {
        const std::size_t frames = callbacks.get_frames_remaining();
        queued = static_cast<std::int64_t>(std::min<std::size_t>(frames, 0x3FFFFFFFu)) * 4;
    }
    const std::int64_t left = queued - static_cast<std::int64_t>(audio_rate() / 60);
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(left, 0, 0xFFFFFFFFll));
}

} // namespace nucleon
