/*
 * Converts strings between UTF-8 and UTF-16 by calling the Windows converter twice, first without
 * a buffer to learn the length, then to fill a string of exactly that size.
 */
#include "win32/wide_text.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX // the C++ library may have set it
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>

namespace platform::win32 {

std::wstring widen(std::string_view text) {
    // The converter takes an int length and fails on 0, so a text over INT_MAX comes back empty,
    // just as an empty one does.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    // With an explicit length no terminator is counted: the two bytes of "é" give 1.
    const int wide_length = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_length > 0 ? wide_length : 0), L'\0');
    if (wide_length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), wide_length);
    }
    return wide;
}

std::string narrow(std::wstring_view text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int narrow_length = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(narrow_length > 0 ? narrow_length : 0), '\0');
    if (narrow_length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), narrow_length, nullptr, nullptr);
    }
    return result;
}

} // namespace platform::win32
