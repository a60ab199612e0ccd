#pragma once
// UTF-8 text of the program to and from the UTF-16 text of the Windows API.

#include <string>
#include <string_view>

namespace platform::win32 {

// Invalid UTF-8 sequences become U+FFFD.
std::wstring widen(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view text);

} // namespace platform::win32
