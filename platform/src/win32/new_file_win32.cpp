// Files created new, never through a link or reparse point, on Windows.
#include "platform/platform.h"

#include "win32/wide_text.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX // the C++ library may have set it
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace platform {

namespace {

// Creates or empties plain files for writing and turns away folders and reparse points, judging
// the opened handle rather than the path. NewFile::create and NewFile::rewrite pass a fresh handle
// through plain_identity_of and hand it to a NewFile, which closes it at the latest in its
// destructor. plain_file_identity builds the same kind of identity from a path, so the two can be
// compared. Zero can mark a closed handle because CreateFileW reports failure as
// INVALID_HANDLE_VALUE, not null.
constexpr std::intptr_t new_file_closed = 0;

HANDLE new_file_handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::string new_file_error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    // The system allocates the text and stores its address in buffer, hence the LocalFree below.
    // When no text is found, length is 0 and the result is empty.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer != nullptr ? buffer : L"", length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    return win32::narrow(text);
}

// The identity of an open handle's file when it is a plain file (no folder,
// no reparse point).
std::optional<FileIdentity> plain_identity_of(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info {};
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return std::nullopt;
    }
    // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32:
    // high 1 and low 2 give 0x100000002.
    return FileIdentity {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

} // namespace

std::optional<FileIdentity> plain_file_identity(const std::filesystem::path& path) {
    // The name itself is opened (FILE_FLAG_OPEN_REPARSE_POINT), folders too
    // (FILE_FLAG_BACKUP_SEMANTICS), only to read its attributes.
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const std::optional<FileIdentity> identity = plain_identity_of(file);
    CloseHandle(file);
    return identity;
}

NewFile::~NewFile() {
    close();
}

std::unique_ptr<NewFile> NewFile::create(const std::filesystem::path& path, std::string* error) {
    // CREATE_NEW fails on any existing entry; FILE_FLAG_OPEN_REPARSE_POINT
    // keeps it from following a link that leads nowhere to create its target.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error != nullptr) {
            *error = new_file_error_text(GetLastError());
        }
        return nullptr;
    }
    const std::optional<FileIdentity> identity = plain_identity_of(file);
    if (!identity) {
        if (error != nullptr) {
            *error = "not a plain file";
        }
        CloseHandle(file);
        return nullptr;
    }
    return std::unique_ptr<NewFile>(new NewFile(reinterpret_cast<std::intptr_t>(file), *identity));
}

// Opens the file, or makes it when missing, and empties it only after the handle has proved to be
// a plain file. OPEN_ALWAYS leaves existing content alone until then; CREATE_ALWAYS would cut it
// before the check.
std::unique_ptr<NewFile> NewFile::rewrite(const std::filesystem::path& path, std::string* error) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error != nullptr) {
            *error = new_file_error_text(GetLastError());
        }
        return nullptr;
    }
    const std::optional<FileIdentity> identity = plain_identity_of(file);
    // A fresh handle's file pointer stands at 0, so SetEndOfFile cuts the file to no length.
    if (!identity || !SetEndOfFile(file)) {
        if (error != nullptr) {
            *error = "not a plain file that can be emptied";
        }
        CloseHandle(file);
        return nullptr;
    }
    return std::unique_ptr<NewFile>(new NewFile(reinterpret_cast<std::intptr_t>(file), *identity));
}

// True means that every byte was written; on an open file a size of 0 succeeds without a write.
// After a failure, chunks already written stay in the file.
bool NewFile::write_at(std::uint64_t offset, const void* data, std::size_t size) {
    if (handle_ == new_file_closed) {
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // WriteFile takes a 32-bit count, so data goes out in pieces of at most 1 GiB: 0x50000000
        // bytes become 0x40000000, then 0x10000000.
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        OVERLAPPED at {};
        // The position travels with each write in two halves: offset 0x140000000 gives Offset
        // 0x40000000 and OffsetHigh 1.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        // A write that moves no bytes counts as a failure, or the loop would never end.
        if (!WriteFile(new_file_handle(handle_), bytes, chunk, &written, &at) || written == 0) {
            return false;
        }
        bytes += written;
        size -= written;
        offset += written;
    }
    return true;
}

bool NewFile::flush_to_disk() {
    return handle_ != new_file_closed && FlushFileBuffers(new_file_handle(handle_)) != 0;
}

bool NewFile::close() {
    if (handle_ == new_file_closed) {
        return false;
    }
    const bool ok = CloseHandle(new_file_handle(handle_)) != 0;
    // Cleared even when CloseHandle fails, so that the destructor does not close the same handle
    // twice.
    handle_ = new_file_closed;
    return ok;
}

} // namespace platform
