// The system's converter with strict checking of invalid sequences.
#include <windows.h>

#include "platform/utf8_conversion.h"
#include "utf8_conversion_internal.h"

namespace win32::detail {

namespace {

// Converts UTF-8 to UTF-16 in two passes, one to measure and one to fill a string of that length,
// and turns a failure of either into an exception that carries the system's error code. The error
// is read first, before another call can replace it.
[[noreturn]] void fail(const char* otherwise) {
    const DWORD error = GetLastError();
    throw Utf8ConversionException(error == ERROR_NO_UNICODE_TRANSLATION ? "Invalid UTF-8 sequence found in input string." : otherwise,
        static_cast<std::uint32_t>(error));
}

} // namespace

std::u16string convertChecked(const char* data, int size) {
    // A size of 0 makes this call fail, so empty input throws.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, data, size, nullptr, 0);
    if (length == 0) {
        fail("Cannot get result string length when converting from UTF-8 to UTF-16 (MultiByteToWideChar failed).");
    }
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, data, size, reinterpret_cast<wchar_t*>(out.data()), length) == 0) {
        fail("Cannot convert from UTF-8 to UTF-16 (MultiByteToWideChar failed).");
    }
    return out;
}

} // namespace win32::detail
