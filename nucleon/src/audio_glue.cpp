// The audio interface: the game's sample buffers go to the shell's audio
// callbacks, and the remaining length it polls comes from them.
#include "nucleon/runtime_callbacks.h"

#include "talvex/guest_memory.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace nucleon {

namespace {
// Written once at runtime start, before any game thread exists.
AudioCallbacks g_audio_callbacks {};
// Written by game threads (one at a time) and read by them; atomic only so
// that a test or a diagnostic on another thread reads a whole value.
std::atomic<std::uint32_t> g_audio_rate {default_audio_rate};
} // namespace

void store_audio_callbacks(const AudioCallbacks& callbacks) {
    g_audio_callbacks = callbacks;
}

void reset_audio_rate() {
    change_audio_rate(default_audio_rate);
}

void change_audio_rate(std::uint32_t rate) {
    if (g_audio_callbacks.set_frequency != nullptr) {
        g_audio_callbacks.set_frequency(rate);
    }
    g_audio_rate.store(rate, std::memory_order_relaxed);
}

std::uint32_t audio_rate() {
    return g_audio_rate.load(std::memory_order_relaxed);
}

bool submit_audio_buffer(std::uint8_t* rdram, std::uint32_t buffer, std::uint32_t length) {
    if (length < 2) {
        return false;
    }
    if (g_audio_callbacks.queue_samples == nullptr) {
        return true;
    }
    // The callback reads the samples straight from guest memory: a buffer
    // that leaves usable memory would make it read unmapped pages.
    if (!talvex::guest_range_usable(buffer, length)) {
        std::fprintf(stderr, "Audio buffer 0x%08X of %u bytes lies outside guest memory; it is not played\n",
            static_cast<unsigned>(buffer), static_cast<unsigned>(length));
        return true;
    }
    g_audio_callbacks.queue_samples(reinterpret_cast<std::int16_t*>(talvex::host_ptr(rdram, buffer)), length / 2);
    return true;
}

std::uint32_t audio_bytes_left() {
    // Queued frames are 4 bytes each (two 16-bit channels). The subtrahend is
    // a number of frames taken from a number of bytes, as the game expects.
    std::int64_t queued = 100;
    if (g_audio_callbacks.get_frames_remaining != nullptr) {
        const std::size_t frames = g_audio_callbacks.get_frames_remaining();
        queued = static_cast<std::int64_t>(std::min<std::size_t>(frames, 0x3FFFFFFFu)) * 4;
    }
    const std::int64_t left = queued - static_cast<std::int64_t>(audio_rate() / 60);
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(left, 0, 0xFFFFFFFFll));
}

namespace test_hooks {
void reset_audio_glue() {
    g_audio_callbacks = AudioCallbacks {};
    g_audio_rate.store(default_audio_rate);
}
} // namespace test_hooks

} // namespace nucleon
