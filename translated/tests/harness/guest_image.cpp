/*
 * Places and reads game data in guest memory through talvex's load and store helpers, which take
 * host values and console addresses. Block writers step the address and use the same single-value
 * stores instead of copying host memory, so a block and a series of single writes give the same
 * result. The image only borrows the rdram pointer, and a default-built one must be replaced
 * before use.
 */
#include "harness/guest_image.h"

#include "talvex/guest_memory.h"

namespace harness {

using namespace talvex;

GuestImage& GuestImage::word(std::uint32_t a, std::uint32_t v) {
    store_u32(rdram_, a, v);
    return *this;
}
GuestImage& GuestImage::half(std::uint32_t a, std::uint16_t v) {
    store_u16(rdram_, a, v);
    return *this;
}
GuestImage& GuestImage::byte(std::uint32_t a, std::uint8_t v) {
    store_u8(rdram_, a, v);
    return *this;
}
GuestImage& GuestImage::f32(std::uint32_t a, float v) {
    store_f32(rdram_, a, v);
    return *this;
}
GuestImage& GuestImage::f64(std::uint32_t a, double v) {
    store_f64(rdram_, a, v);
    return *this;
}
GuestImage& GuestImage::string(std::uint32_t a, std::string_view text) {
    for (char c : text) {
        store_u8(rdram_, a++, static_cast<std::uint8_t>(c));
    }
    // The loop has moved a past the text, so "WAVE" takes five bytes, the zero at the start
    // address plus 4. Empty text still writes the zero.
    store_u8(rdram_, a, 0);
    return *this;
}
GuestImage& GuestImage::words(std::uint32_t a, std::initializer_list<std::uint32_t> values) {
    // The explicit span selects the overload below; the list's storage outlives this call, so the
    // view stays valid.
    return words(a, std::span<const std::uint32_t>(values.begin(), values.size()));
}
GuestImage& GuestImage::words(std::uint32_t a, std::span<const std::uint32_t> values) {
    for (std::uint32_t v : values) {
        store_u32(rdram_, a, v);
        a += 4;
    }
    return *this;
}
GuestImage& GuestImage::halves(std::uint32_t a, std::span<const std::uint16_t> values) {
    for (std::uint16_t v : values) {
        store_u16(rdram_, a, v);
        a += 2;
    }
    return *this;
}
GuestImage& GuestImage::bytes(std::uint32_t a, std::span<const std::uint8_t> values) {
    for (std::uint8_t v : values) {
        store_u8(rdram_, a++, v);
    }
    return *this;
}
GuestImage& GuestImage::bytes(std::uint32_t a, std::initializer_list<std::uint8_t> values) {
    return bytes(a, std::span<const std::uint8_t>(values.begin(), values.size()));
}
GuestImage& GuestImage::table(std::uint32_t a, std::uint32_t count, std::uint32_t stride,
    const std::function<void(GuestImage&, std::uint32_t, std::uint32_t)>& record) {
    for (std::uint32_t i = 0; i < count; ++i) {
        // With a stride of 0x20, record 2 gets a + 0x40. Bytes that the callback does not write
        // keep their former contents.
        record(*this, i, a + i * stride);
    }
    return *this;
}
GuestImage& GuestImage::fill(std::uint32_t a, std::uint32_t size, std::uint8_t value) {
    for (std::uint32_t i = 0; i < size; ++i) {
        store_u8(rdram_, a + i, value);
    }
    return *this;
}

std::uint32_t GuestImage::read_word(std::uint32_t a) const {
    return load_u32(rdram_, a);
}
std::uint16_t GuestImage::read_half(std::uint32_t a) const {
    return load_u16(rdram_, a);
}
std::uint8_t GuestImage::read_byte(std::uint32_t a) const {
    return load_u8(rdram_, a);
}
float GuestImage::read_f32(std::uint32_t a) const {
    return load_f32(rdram_, a);
}
std::string GuestImage::read_string(std::uint32_t a, std::size_t limit) const {
    std::string s;
    // The next byte is loaded before the limit is tested: a limit of 4 on longer text loads five
    // bytes and returns four.
    for (std::uint8_t c = load_u8(rdram_, a); c != 0 && s.size() < limit; c = load_u8(rdram_, ++a)) {
        s.push_back(static_cast<char>(c));
    }
    return s;
}
std::vector<std::uint8_t> GuestImage::read_bytes(std::uint32_t a, std::uint32_t size) const {
    std::vector<std::uint8_t> out(size);
    for (std::uint32_t i = 0; i < size; ++i) {
        // Loading byte by byte returns the data in console address order, whatever the host's
        // layout.
        out[i] = load_u8(rdram_, a + i);
    }
    return out;
}

} // namespace harness
