#pragma once
// A test's own audio device for the program's audio output
// (shell::test_hooks::use_device_queue): it plays what is queued a buffer at a
// time, as the program's device does, but only when the test says so, so what
// it plays does not depend on how fast the machine runs the game.
#include "shell/audio_output.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace audio_measure {

// One buffer of the program's device: 256 stereo float frames.
inline constexpr std::uint32_t device_buffer_frames = 256;
inline constexpr std::uint32_t device_buffer_bytes = device_buffer_frames * 2 * sizeof(float);

class LockStepDevice final : public shell::AudioDeviceQueue {
public:
    std::uint32_t queued_bytes() override {
        std::lock_guard lock(mutex_);
        return static_cast<std::uint32_t>(queue_.size());
    }
    void queue(std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(mutex_);
        queue_.insert(queue_.end(), bytes.begin(), bytes.end());
    }
    // Plays one buffer: what is queued, the rest of the buffer silence.
    void play_buffer() {
        std::lock_guard lock(mutex_);
        const std::size_t taken = std::min<std::size_t>(queue_.size(), device_buffer_bytes);
        played_.insert(played_.end(), queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(taken));
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(taken));
        played_.resize(played_.size() + (device_buffer_bytes - taken), 0);
    }
    // Plays what is still queued, to the end of its last buffer.
    void play_out() {
        while (queued_bytes() != 0) {
            play_buffer();
        }
    }
    const std::vector<std::uint8_t>& played() const { return played_; }

private:
    std::mutex mutex_;
    std::vector<std::uint8_t> queue_;
    std::vector<std::uint8_t> played_;
};

} // namespace audio_measure
