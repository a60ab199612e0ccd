#include "platform_testing.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX // the C++ library may have set it
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#include <cwchar>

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

namespace {

std::wstring wide(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

// One argument as the C run time's parser reads it back: in quotes, with
// backslashes doubled before a quote and quotes escaped.
std::wstring as_argument(const std::wstring& argument) {
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    result.append(backslashes * 2, L'\\');
    return result + L"\"";
}

} // namespace

int run_self(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);
    }
    std::wstring command_line = as_argument(self);
    for (const std::string& argument : arguments) {
        command_line += L" " + as_argument(wide(argument));
    }
    // The block of "NAME=value" entries, each ended by a zero and the whole
    // by another. The system's own folder goes along: without SystemRoot a
    // Windows process cannot load some of the system's libraries.
    std::wstring block;
    for (const std::string& entry : environment) {
        block += wide(entry) + L'\0';
    }
    for (const wchar_t* name : {L"SystemRoot", L"windir"}) {
        wchar_t value[MAX_PATH] = {};
        const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            block += std::wstring(name) + L"=" + value + L'\0';
        }
    }
    block += L'\0';
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    if (!CreateProcessW(self.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr,
            &startup, &process)) {
        return -1;
    }
    CloseHandle(process.hThread);
    DWORD code = 0;
    const bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return ended ? static_cast<int>(code) : -1;
}

} // namespace platform_testing
