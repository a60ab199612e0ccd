#pragma once
// Flushing written files to the disk. Kept apart from the safe replacement so
// that the operating-system calls live in one small file.

#include <filesystem>

namespace talvex::files {

// Flushes the content of the file at `path` to the disk. False when the file
// cannot be opened or the system reports a write error (such as a full disk
// that the earlier buffered writes did not see yet).
bool sync_file_to_disk(const std::filesystem::path& path);

// Flushes the entries of a folder (a rename inside it) to the disk. Best
// effort: some file systems cannot do it, and the data is safe either way.
void sync_folder_to_disk(const std::filesystem::path& folder);

} // namespace talvex::files
