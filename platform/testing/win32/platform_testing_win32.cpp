#include "platform_testing.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX // the C++ library may have set it
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>

namespace platform_testing {

std::string os_thread_name() {
    // Looked up at run time: older Windows versions have no descriptions.
    using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto get_description = reinterpret_cast<GetThreadDescriptionFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR description = nullptr;
    // Success is any non-negative result: Wine returns 0x10000000.
    if (get_description == nullptr || !SUCCEEDED(get_description(GetCurrentThread(), &description))) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, description, -1, nullptr, 0, nullptr, nullptr);
    std::string name(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, description, -1, name.data(), length, nullptr, nullptr);
    LocalFree(description);
    name.resize(name.size() - 1); // the terminator
    return name;
}

void set_environment(const std::string& name, const std::string& value) {
    _putenv_s(name.c_str(), value.c_str());
}

void unset_environment(const std::string& name) {
    _putenv_s(name.c_str(), ""); // an empty value removes the variable
}

std::string written_as_text(const std::string& text) {
    std::string bytes;
    for (const char c : text) {
        if (c == '\n') {
            bytes += '\r';
        }
        bytes += c;
    }
    return bytes;
}

std::string os_kept_thread_name(const std::string& name) {
    return name;
}

} // namespace platform_testing
