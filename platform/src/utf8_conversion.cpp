/*
 * Checks the length before the system's converter runs: both overloads meet in the pointer form,
 * which answers empty input itself and refuses sizes the cast to int could not hold.
 */
#include "platform/utf8_conversion.h"

#include <climits>

#include "utf8_conversion_internal.h"

namespace win32 {

std::u16string convertUtf8ToUtf16(std::string_view utf8) {
    return convertUtf8ToUtf16(utf8.data(), utf8.size());
}

std::u16string convertUtf8ToUtf16(const char* data, std::size_t size) {
    if (size == 0) {
        return {};
    }
    if (size > static_cast<std::size_t>(INT_MAX)) {
        throw std::overflow_error("Input string too long: size_t-length doesn't fit into int.");
    }
    return detail::convertChecked(data, static_cast<int>(size));
}

} // namespace win32
