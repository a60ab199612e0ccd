#pragma once
// Flushing written files to the disk and putting a finished file in place.
// Kept apart from the safe replacement so that the operating-system calls
// live in one small file per system (posix/, win32/).

#include <filesystem>

namespace talvex::files {

// Flushes the content of the file at `path` to the disk. False when the file
// cannot be opened or the system reports a write error (such as a full disk
// that the earlier buffered writes did not see yet).
bool sync_file_to_disk(const std::filesystem::path& path);

// Flushes the entries of a folder (a rename inside it) to the disk. Best
// effort: some file systems cannot do it, and the data is safe either way.
void sync_folder_to_disk(const std::filesystem::path& folder);

// Puts the finished file `temp` in the place of `target` in one step, whether
// or not `target` exists: a crash leaves the old file or the new one, never a
// mixture. False when it failed; `target` is then unchanged and `temp` stays.
bool replace_file(const std::filesystem::path& temp, const std::filesystem::path& target);

// Whether the calling user may write the existing file at `path` (following
// links): false for a read-only file (POSIX: its permissions, the immutable
// flag, a read-only file system; Windows: the read-only attribute) and when it
// cannot be checked. Changes nothing.
bool may_write_file(const std::filesystem::path& path);

} // namespace talvex::files
