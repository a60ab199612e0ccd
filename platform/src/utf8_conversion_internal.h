#pragma once
// The system part of the UTF-8 conversion: the length already checked.

#include <string>

namespace win32::detail {

std::u16string convertChecked(const char* data, int size);

} // namespace win32::detail
