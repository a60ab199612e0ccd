// The stage program's recording queue (stage_audio.h) on a hand-driven clock:
// the backlog it reports as a device playing 48000 Hz float stereo in
// buffers of 256 frames drains it, waiting up to half a second for a late
// game; every byte written in order;
// a chunk queued after a backlog the output thins by named in the log.
#include "shell/audio_output.h"

#include "file_test_support.h"
#include "heard_sounds.h"
#include "stage_audio.h"

#include "nucleon/time_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t ms_ns = 1'000'000;
constexpr std::uint32_t bytes_per_ms = 48 * 8; // 48 frames of two floats: 384

class RecordingQueueTest : public ::testing::Test {
protected:
    void SetUp() override { nucleon::test_hooks::set_time_source(&clock_); }
    void TearDown() override { nucleon::test_hooks::set_time_source(nullptr); }

    std::vector<std::uint8_t> chunk(std::uint32_t ms) {
        std::vector<std::uint8_t> bytes(ms * bytes_per_ms);
        for (std::uint8_t& b : bytes) {
            b = next_++;
        }
        return bytes;
    }

    nucleon::ManualTimeSource clock_ {1'000'000'000};
    talvex_test::TempFolder folder_;
    std::uint8_t next_ = 0;
};

TEST_F(RecordingQueueTest, TheBacklogDrainsInRealTimeAndALateGameIsWaitedForUpToHalfASecond) {
    stage_audio::RecordingQueue queue(folder_.path() / "audio.f32", 48000);
    ASSERT_TRUE(queue.ok());
    std::vector<std::uint8_t> written;
    // Each step: time passes, a chunk of so many ms is queued, the backlog
    // then: what the device has not taken, a buffer of 2048 bytes (256
    // frames) at a time as it starts playing it.
    struct Step {
        std::uint64_t pass_ms;
        std::uint32_t chunk_ms;
        std::uint32_t backlog;
    };
    const Step steps[] = {
        {0, 10, 3840 - 2048},                          // the first buffer taken at once
        {5, 0, 3840 - 2048}, {5, 0, 0}, {100, 10, 0},  // 100 ms late: waited for, the chunk plays at once
        {0, 100, 46080 - 21 * 2048},                   // the stall's frames built back to back: 90 ms of them waited for
        {10, 0, 0}, {2000, 1000, 430080 - 117 * 2048}, // 2 s late: the device went on after half a second
    };
    for (const Step& s : steps) {
        clock_.advance_by(s.pass_ms * ms_ns);
        const std::vector<std::uint8_t> bytes = chunk(s.chunk_ms);
        queue.queue(bytes);
        written.insert(written.end(), bytes.begin(), bytes.end());
        EXPECT_EQ(queue.queued_bytes(), s.backlog) << "after " << s.pass_ms << " ms and a chunk of " << s.chunk_ms;
    }
    // The next buffer is taken once the one playing has ended.
    clock_.advance_by(39 * ms_ns / 10);
    EXPECT_EQ(queue.queued_bytes(), 430080 - 117 * 2048);
    clock_.advance_by(ms_ns / 5);
    EXPECT_EQ(queue.queued_bytes(), 430080 - 118 * 2048);

    EXPECT_EQ(queue.recorded_bytes(), written.size());
    std::ifstream in(folder_.path() / "audio.f32", std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, written) << "every byte, in order, nothing between";
}

TEST_F(RecordingQueueTest, AChunkQueuedAfterATenthOfASecondAtTheGameRateIsLoggedAsThinned) {
    shell::audio_output().set_sample_rate(22050);
    // 2205 device frames are a tenth of a second at 22050 Hz.
    struct Case {
        std::uint32_t backlog_frames;
        bool thinned;
    };
    const Case cases[] = {{2204, false}, {2205, true}, {4410, true}};
    for (const Case& c : cases) {
        stage_audio::RecordingQueue queue(folder_.path() / ("audio" + std::to_string(c.backlog_frames) + ".f32"), 48000);
        ASSERT_TRUE(queue.ok());
        queue.queue(std::vector<std::uint8_t>(c.backlog_frames * 8 + 2048)); // the device takes its first buffer
        ASSERT_EQ(queue.queued_bytes(), c.backlog_frames * 8);               // as the output asks before it converts
        ::testing::internal::CaptureStderr();
        queue.queue(std::vector<std::uint8_t>(64));
        const heard_sounds::SoundLog log = heard_sounds::sound_log(::testing::internal::GetCapturedStderr());
        if (!c.thinned) {
            EXPECT_TRUE(log.thinned.empty()) << c.backlog_frames;
        } else {
            ASSERT_EQ(log.thinned.size(), 1u) << c.backlog_frames;
            EXPECT_EQ(log.thinned[0].byte, c.backlog_frames * 8 + 2048);
            EXPECT_EQ(log.thinned[0].size, 64u);
        }
    }
    shell::audio_output().set_sample_rate(shell::default_audio_rate);
}

// The output asks for the backlog and queues the chunk it thinned by it on
// one thread; the game's audio interface asks on another, in between. The
// log follows the answer the queuing thread had.
TEST_F(RecordingQueueTest, AnotherThreadAskingBetweenTheAskAndTheChunkDoesNotChangeTheLoggedLevel) {
    shell::audio_output().set_sample_rate(22050);
    stage_audio::RecordingQueue queue(folder_.path() / "audio.f32", 48000);
    ASSERT_TRUE(queue.ok());
    queue.queue(std::vector<std::uint8_t>(4410 * 8 + 2048));
    ASSERT_EQ(queue.queued_bytes(), 4410u * 8); // two tenths of a second: thinned by level 2
    clock_.advance_by(1000 * ms_ns);            // the device plays it all
    std::uint32_t other = 1;
    std::thread([&] { other = queue.queued_bytes(); }).join();
    ASSERT_EQ(other, 0u);
    ::testing::internal::CaptureStderr();
    queue.queue(std::vector<std::uint8_t>(64));
    const heard_sounds::SoundLog log = heard_sounds::sound_log(::testing::internal::GetCapturedStderr());
    ASSERT_EQ(log.thinned.size(), 1u);
    EXPECT_EQ(log.thinned[0].level, 2u);
    shell::audio_output().set_sample_rate(shell::default_audio_rate);
}

} // namespace
