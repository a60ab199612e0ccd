// The audio interface: the game's sample buffers go to the shell's audio
// callbacks, and the remaining length it polls comes from them.
#include "nucleon/runtime_callbacks.h"

#include "runtime_state_internal.h"
#include "talvex/guest_memory.h"

#include <algorithm>
#include <cstdio>

namespace nucleon {

void store_audio_callbacks(const AudioCallbacks& callbacks) {
    runtime_state().callbacks.audio = callbacks;
}

void reset_audio_rate() {
    change_audio_rate(default_audio_rate);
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
    if (callbacks.get_frames_remaining != nullptr) {
        const std::size_t frames = callbacks.get_frames_remaining();
        queued = static_cast<std::int64_t>(std::min<std::size_t>(frames, 0x3FFFFFFFu)) * 4;
    }
    const std::int64_t left = queued - static_cast<std::int64_t>(audio_rate() / 60);
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(left, 0, 0xFFFFFFFFll));
}

} // namespace nucleon
