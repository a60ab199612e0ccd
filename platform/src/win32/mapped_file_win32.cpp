// Read-only file mappings on Windows. The file is opened sharing read
// access only, and the system refuses to cut a mapped file short: no other
// program can take bytes from under the view, so a guarded read is a plain
// call.
#include "platform/platform.h"

#include "win32/wide_text.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX // the C++ library may have set it
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>

namespace platform {

bool MemoryMappedFile::open(const std::filesystem::path& path) {
    close();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "CreateFileW for %s failed with error %lu.\n", win32::narrow(path.native()).c_str(), GetLastError());
        return false;
    }
    LARGE_INTEGER size {};
    if (!GetFileSizeEx(file, &size)) {
        std::fprintf(stderr, "GetFileSizeEx failed with error %lu.\n", GetLastError());
        CloseHandle(file);
        return false;
    }
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        std::fprintf(stderr, "CreateFileMappingW failed with error %lu.\n", GetLastError());
        CloseHandle(file);
        return false;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) {
        std::fprintf(stderr, "MapViewOfFile failed with error %lu.\n", GetLastError());
        CloseHandle(mapping);
        CloseHandle(file);
        return false;
    }
    file_ = reinterpret_cast<std::intptr_t>(file);
    mapping_ = reinterpret_cast<std::intptr_t>(mapping);
    view_ = static_cast<const std::uint8_t*>(view);
    size_ = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

void MemoryMappedFile::close() {
    if (view_ != nullptr) {
        UnmapViewOfFile(view_);
        view_ = nullptr;
    }
    if (mapping_ != 0) {
        CloseHandle(reinterpret_cast<HANDLE>(mapping_));
        mapping_ = 0;
    }
    if (file_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(file_));
        file_ = -1;
    }
    size_ = 0;
}

bool MemoryMappedFile::read_guarded(void (*read)(void*), void* context) const {
    read(context);
    return true;
}

} // namespace platform
