#pragma once
// Shared set-up of the microcode tests: guest memory, the fixture microcode
// data, a command list, and a run of aspMain on the data memory as the task
// runner leaves it.
//
//   list().cmd_set_buffers(0, 0x100, 32).cmd_mix(0x4000, 0, 0x100);
//   load();                                  // data + task record into DMEM
//   set_dmem_samples(buffer(0), input);      // then poke buffers
//   EXPECT_EQ(execute(), 1);

#include "audiotools/command_list.h"
#include "audiotools/dmem.h"
#include "audiotools/microcode_data.h"
#include "rsp/aspmain.h"
#include "talvex/guest_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace asp_test {

using namespace audiotools;

inline constexpr std::uint32_t list_address = 0x80200000u;
inline constexpr std::uint32_t data_address = 0x80300000u;
inline constexpr std::uint32_t task_address = 0x80310000u;
// The state record of the command under test, and the data-memory buffers
// its input and output sit in (a test that needs other room names its own).
inline constexpr std::uint32_t state_address = 0x80140000u;
inline constexpr std::uint16_t in_offset = 0x000;
inline constexpr std::uint16_t out_offset = 0x400;

// DMEM address of a command's buffer offset.
inline constexpr std::uint32_t buffer(std::uint32_t offset) {
    return dmem_sample_area + offset;
}

class AspTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory_ = talvex::GuestMemory::reserve();
        ASSERT_TRUE(memory_);
        rdram = memory_.rdram();
        list_ = std::make_unique<AudioCommandList>(rdram, list_address);
    }

    AudioCommandList& list() { return *list_; }
    void new_list() { list_ = std::make_unique<AudioCommandList>(rdram, list_address); }

    // The data memory for the list built so far.
    void load() { load_dmem(data, list_address, list_->byte_size()); }
    std::int32_t execute() { return rsp::aspMain(rdram, 0); }
    std::int32_t run() {
        load();
        return execute();
    }

    // Big-endian halfwords in guest memory.
    void put_samples(std::uint32_t address, std::span<const std::int16_t> samples) {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            talvex::store_u16(rdram, address + 2 * static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(samples[i]));
        }
    }
    std::vector<std::int16_t> samples_at(std::uint32_t address, std::size_t count) {
        std::vector<std::int16_t> out(count);
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = talvex::load_s16(rdram, address + 2 * static_cast<std::uint32_t>(i));
        }
        return out;
    }
    void put_bytes(std::uint32_t address, std::span<const std::uint8_t> bytes) {
        ASSERT_TRUE(talvex::copy_to_guest(rdram, address, bytes.data(), bytes.size()));
    }
    std::vector<std::uint8_t> bytes_at(std::uint32_t address, std::size_t count) {
        std::vector<std::uint8_t> out(count);
        EXPECT_TRUE(talvex::copy_from_guest(rdram, address, out.data(), count));
        return out;
    }
    // A segmented address in segment 0 (physical) for a console address.
    static std::uint32_t physical(std::uint32_t address) { return address & 0x00FFFFFFu; }

    AudioMicrocodeData data;
    std::uint8_t* rdram = nullptr;

private:
    talvex::GuestMemory memory_;
    std::unique_ptr<AudioCommandList> list_;
};

// Signal-to-noise ratio in dB of `actual` against `expected`.
inline double snr_db(std::span<const double> expected, std::span<const double> actual) {
    double signal = 0.0;
    double noise = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        signal += expected[i] * expected[i];
        noise += (actual[i] - expected[i]) * (actual[i] - expected[i]);
    }
    return 10.0 * std::log10(signal / (noise > 0.0 ? noise : 1e-30));
}

// Deterministic pseudo-random numbers for test data.
class Random {
public:
    explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    std::int16_t sample() { return static_cast<std::int16_t>(next()); }
    std::int16_t sample(std::int32_t limit) {
        return static_cast<std::int16_t>(static_cast<std::int32_t>(next() % (2 * limit + 1)) - limit);
    }

private:
    std::uint32_t state_;
};

} // namespace asp_test
