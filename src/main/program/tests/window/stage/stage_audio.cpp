// The stage program's recording queue and sound log.
#include "stage_audio.h"

#include "code_wrap.h"

#include "nucleon/time_source.h"
#include "talvex/translated.h"
#include "translated/game/code_section.h"
#include "translated/game/routines.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace stage_audio {

namespace {

constexpr std::uint32_t device_frame_bytes = 2 * sizeof(float);
// The program's device plays buffers of 256 frames.
constexpr std::uint64_t device_buffer_bytes = 256 * device_frame_bytes;
// How long the modelled device waits for a late game before it goes on
// without it (see RecordingQueue::queued_bytes).
constexpr double longest_wait_ns = 0.5e9;

RecordingQueue* g_recording = nullptr;
// The backlog queued_bytes last gave to this thread. The output asks for it
// on the thread that then converts and queues the chunk, but other threads
// ask too (the game's audio interface reads the length left): a count kept
// for the whole queue could be another thread's by the time the chunk
// comes, and the log would name a level the output did not thin by.
thread_local std::uint32_t t_last_reported = 0;
std::atomic<std::uint64_t> g_frames {0};
translated_func* g_frame_step = nullptr;
translated_func* g_music_start = nullptr;
translated_func* g_play_sfx = nullptr;

// Prints a start's line once the game's call returned: `frame` and `before`
// as the call found them, `until` the bytes recorded when it returned. The
// sound starts in the driver somewhere between: music_start first loads the
// track from the cartridge, and the audio thread builds and hands on frames
// meanwhile, as many as retraces came while the game thread worked.
void log_start(const char* what, std::uint32_t id, const std::string& more, std::uint64_t frame, std::uint64_t before) {
    std::fprintf(stderr, "[sound] %s %u%s frame %llu byte %llu until %llu\n", what, id, more.c_str(),
        static_cast<unsigned long long>(frame), static_cast<unsigned long long>(before),
        static_cast<unsigned long long>(g_recording->recorded_bytes()));
    std::fflush(stderr);
}

void counted_frame_step(std::uint8_t* rdram, cpu_context* ctx) {
    g_frame_step(rdram, ctx);
    ++g_frames;
}

// music_start(track, loop)
void logged_music_start(std::uint8_t* rdram, cpu_context* ctx) {
    const std::uint32_t track = talvex::a0(ctx);
    const std::string loop = " " + std::to_string(talvex::a1(ctx));
    const std::uint64_t frame = g_frames.load();
    const std::uint64_t before = g_recording->recorded_bytes();
    g_music_start(rdram, ctx);
    log_start("music_start", track, loop, frame, before);
}

// play_sfx(cue, ...)
void logged_play_sfx(std::uint8_t* rdram, cpu_context* ctx) {
    const std::uint32_t cue = talvex::a0(ctx);
    const std::uint64_t frame = g_frames.load();
    const std::uint64_t before = g_recording->recorded_bytes();
    g_play_sfx(rdram, ctx);
    log_start("play_sfx", cue, "", frame, before);
}

} // namespace

RecordingQueue::RecordingQueue(const std::filesystem::path& path, std::uint32_t device_rate)
    : bytes_per_ns_(static_cast<double>(device_rate) * device_frame_bytes / 1e9) {
    file_ = std::fopen(path.string().c_str(), "wb");
}

RecordingQueue::~RecordingQueue() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void RecordingQueue::play_until_now() {
    const std::uint64_t now = nucleon::time_source().now_ns();
    if (recorded_ != 0) {
        played_ = std::min(static_cast<double>(recorded_) + longest_wait_ns * bytes_per_ns_,
            played_ + static_cast<double>(now - last_ns_) * bytes_per_ns_);
    }
    last_ns_ = now;
}

std::uint32_t RecordingQueue::queued_bytes() {
    std::lock_guard lock(mutex_);
    play_until_now();
    // The device takes a buffer out of the queue when it starts playing it:
    // the one it plays is no longer queued.
    const std::uint64_t taken = (static_cast<std::uint64_t>(played_) / device_buffer_bytes + 1) * device_buffer_bytes;
    t_last_reported = taken >= recorded_ ? 0 : static_cast<std::uint32_t>(recorded_ - taken);
    return t_last_reported;
}

void RecordingQueue::queue(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    play_until_now();
    if (file_ == nullptr) {
        return;
    }
    // The output asks for the backlog right before it converts a chunk, on
    // this thread, and thins the chunk by it: every 2^L-th frame kept with L
    // tenths of a second queued, counted at the game's rate.
    const std::uint64_t level = static_cast<std::uint64_t>(t_last_reported / device_frame_bytes) * 10 /
        std::max<std::uint32_t>(shell::audio_output().game_rate(), 1);
    if (level > 0) {
        std::fprintf(stderr, "[sound] thinned %llu byte %llu size %zu\n", static_cast<unsigned long long>(level),
            static_cast<unsigned long long>(recorded_), bytes.size());
        std::fflush(stderr);
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() || std::fflush(file_) != 0) {
        std::fprintf(stderr, "[ERROR] stage audio: writing the recording failed: %s\n", std::strerror(errno));
    }
    recorded_ += bytes.size();
}

std::uint64_t RecordingQueue::recorded_bytes() {
    std::lock_guard lock(mutex_);
    return recorded_;
}

void log_sound_starts(std::vector<func_entry>& code, RecordingQueue& recording) {
    g_recording = &recording;
    stage::wrap(code, korvalis::address_of::game_frame_step, counted_frame_step, g_frame_step);
    stage::wrap(code, korvalis::address_of::music_start, logged_music_start, g_music_start);
    stage::wrap(code, korvalis::address_of::play_sfx, logged_play_sfx, g_play_sfx);
}

bool install_from_environment(std::vector<func_entry>& code) {
    const char* path = std::getenv(file_variable);
    if (path == nullptr || *path == '\0') {
        return false;
    }
    // Never destroyed: the audio thread may queue until the process ends.
    auto* recording = new RecordingQueue(path, shell::default_audio_rate);
    if (!recording->ok()) {
        std::fprintf(stderr, "[ERROR] stage audio: cannot write %s: %s\n", path, std::strerror(errno));
        std::exit(2);
    }
    shell::test_hooks::use_device_queue(recording, shell::default_audio_rate);
    log_sound_starts(code, *recording);
    return true;
}

} // namespace stage_audio
