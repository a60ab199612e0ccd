#pragma once
// Strict UTF-8 to UTF-16 conversion for text handed to the system's file
// dialogs and paths: an invalid sequence is an error, never replaced.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace win32 {

// The error code of an input that is not valid UTF-8 (the system's "no
// Unicode translation" code).
inline constexpr std::uint32_t noUnicodeTranslation = 1113;

// A failed conversion, with the system's error code.
class Utf8ConversionException : public std::runtime_error {
public:
    Utf8ConversionException(const std::string& message, std::uint32_t errorCode) : std::runtime_error(message), code(errorCode) {}
    std::uint32_t errorCode() const { return code; }

private:
    std::uint32_t code;
};

// An empty input gives an empty result. An input longer than 2^31 - 1 bytes
// throws std::overflow_error; an invalid sequence (overlong, surrogate,
// beyond U+10FFFF, truncated, a stray continuation byte) throws
// Utf8ConversionException "Invalid UTF-8 sequence found in input string."
// with noUnicodeTranslation. Other failures of the system's conversion
// throw it with "Cannot get result string length when converting from UTF-8
// to UTF-16 (MultiByteToWideChar failed)." or "Cannot convert from UTF-8 to
// UTF-16 (MultiByteToWideChar failed).".
std::u16string convertUtf8ToUtf16(std::string_view utf8);

// The same over `size` bytes at `data`; the length is checked before any
// byte is read.
std::u16string convertUtf8ToUtf16(const char* data, std::size_t size);

} // namespace win32
