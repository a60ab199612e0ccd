#pragma once
// Game data at console addresses: writes and reads guest memory with the
// console's byte order rule (harness/harness.h's `image`). On its own so that
// the fixtures built beside the tests (harness/game_data.h, harness/boot_a.h)
// use it without the test fixtures.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

// Writes and reads guest memory with the console's byte order rule. Every
// writer returns the image so that placements chain.
class GuestImage {
public:
    explicit GuestImage(std::uint8_t* rdram = nullptr) : rdram_(rdram) {}

    GuestImage& word(std::uint32_t a, std::uint32_t v);
    GuestImage& half(std::uint32_t a, std::uint16_t v);
    GuestImage& byte(std::uint32_t a, std::uint8_t v);
    GuestImage& f32(std::uint32_t a, float v);
    GuestImage& f64(std::uint32_t a, double v);
    // The text and its terminator.
    GuestImage& string(std::uint32_t a, std::string_view text);
    // Consecutive entries: 4-, 2- or 1-byte, in console order.
    GuestImage& words(std::uint32_t a, std::initializer_list<std::uint32_t> values);
    GuestImage& words(std::uint32_t a, std::span<const std::uint32_t> values);
    GuestImage& halves(std::uint32_t a, std::span<const std::uint16_t> values);
    GuestImage& bytes(std::uint32_t a, std::span<const std::uint8_t> values);
    GuestImage& bytes(std::uint32_t a, std::initializer_list<std::uint8_t> values);
    // A table of `count` records of `stride` bytes, each written by `record`
    // with the record's index and console address.
    GuestImage& table(std::uint32_t a, std::uint32_t count, std::uint32_t stride,
        const std::function<void(GuestImage&, std::uint32_t index, std::uint32_t address)>& record);
    GuestImage& fill(std::uint32_t a, std::uint32_t size, std::uint8_t value);

    std::uint32_t read_word(std::uint32_t a) const;
    std::int32_t read_s32(std::uint32_t a) const { return static_cast<std::int32_t>(read_word(a)); }
    std::uint16_t read_half(std::uint32_t a) const;
    std::uint8_t read_byte(std::uint32_t a) const;
    float read_f32(std::uint32_t a) const;
    // Bytes up to the terminator (at most `limit`).
    std::string read_string(std::uint32_t a, std::size_t limit = 1 << 16) const;
    std::vector<std::uint8_t> read_bytes(std::uint32_t a, std::uint32_t size) const;

    std::uint8_t* rdram() const { return rdram_; }

private:
    std::uint8_t* rdram_;
};

} // namespace harness
