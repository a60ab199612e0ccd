// No system converter: a strict decoder of our own, with the messages and
// error code the Windows one gives.
#include <cstdint>

#include "platform/utf8_conversion.h"
#include "utf8_conversion_internal.h"

namespace win32::detail {

namespace {

[[noreturn]] void invalid() {
    throw Utf8ConversionException("Invalid UTF-8 sequence found in input string.", noUnicodeTranslation);
}

} // namespace

std::u16string convertChecked(const char* data, int size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const std::size_t length = static_cast<std::size_t>(size);
    std::u16string out;
    // Enough for any input: one to three bytes give one unit and four bytes give two, so the
    // output never has more units than the input has bytes.
    out.reserve(length);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = bytes[i];
        std::uint32_t code = 0;
        std::size_t extra = 0;
        std::uint32_t minimum = 0;
        if (lead < 0x80) {
            out.push_back(static_cast<char16_t>(lead));
            i++;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            code = lead & 0x1Fu;
            extra = 1;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            code = lead & 0x0Fu;
            extra = 2;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            code = lead & 0x07u;
            extra = 3;
            minimum = 0x10000;
        } else {
            invalid(); // a continuation byte, an overlong two-byte lead or beyond U+10FFFF
        }
        // Keeps the loop below inside the input. A three-byte lead with only one byte after it has
        // length - i = 2 and extra = 2, and is refused.
        if (length - i <= extra) {
            invalid(); // truncated
        }
        for (std::size_t k = 1; k <= extra; k++) {
            const unsigned char next = bytes[i + k];
            if ((next & 0xC0u) != 0x80u) {
                invalid();
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (next & 0x3Fu);
        }
        // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below 0x800; ED A0
        // 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            invalid();
        }
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and lower ten bits 0x200
            // give 0xDE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += extra + 1;
    }
    return out;
}

} // namespace win32::detail
