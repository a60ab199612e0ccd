#pragma once
// Safe replacement of files that the program rewrites in place: settings,
// saves, the controller-pak file, the mod list, the input configuration.
//
// Writing target P:
//   1. open_temp_output_file(out, P, mode) creates P + ".temp" new: whatever
//      is at that name (a file left by a crash, a link) is removed first,
//      never followed, and the file is created exclusively, so nothing is
//      written outside P's folder through a planted link. A stream that is
//      not good means the write failed.
//   2. write the content into `out`.
//   3. finish_temp_output_file(out, P): closes the stream and checks it. A
//      stream that failed anywhere (short write, full disk, error on close)
//      is never committed: P + ".temp" is removed and the result is false.
//      Otherwise it commits (commit_temp_output_file).
// Committing flushes P + ".temp" to the disk, makes the current P the backup
// P + ".bak" (copied under the name P + ".bak.temp", then renamed over the old
// backup, so that a failed copy leaves the old backup whole) and then renames
// P + ".temp" over P; only a plain file at P + ".temp" is ever renamed. The
// renames are atomic: after a crash at any point P and P + ".bak" each hold
// an old or a new content, never a mixture or a truncated file. A caller
// whose reader found P unusable and used the backup commits with
// OldFile::dropped: the unusable P never takes the good backup's place.
// What P names is checked first: a P the user may not write (read-only) is
// not replaced, as a copy over it would fail; a P that is a link of the
// user's stays a link, and the file it leads to takes the new content.
//
// Reading target P: open_input_file_with_backup(P, mode) opens P, or
// P + ".bak" when P cannot be opened. Readers that find P unusable (a parse
// error) open the backup themselves with open_backup_input_file.
//
// The suffixes are appended to the whole name: settings.json has
// settings.json.temp and settings.json.bak beside it.
//
// Nothing here prints; failures are results, each caller reports its own.
// No locking: every caller serialises the writes of one file itself.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <memory>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

namespace talvex {

// The output stream of a file written under its temporary name, opened by
// open_temp_output_file. Without the binary mode, line breaks are written as
// the system's text files have them (CR LF on Windows).
class TempOutputStream : public std::ostream {
public:
    TempOutputStream();
    ~TempOutputStream() override;
    TempOutputStream(const TempOutputStream&) = delete;
    TempOutputStream& operator=(const TempOutputStream&) = delete;

    bool is_open() const;
    // Writes what is buffered and closes the file; sets failbit when that
    // fails or nothing was open.
    void close();

    class Buffer;

private:
    friend void open_temp_output_file(TempOutputStream& out, const std::filesystem::path& path, std::ios::openmode mode);
    std::unique_ptr<Buffer> buffer_;
};

// What a commit makes of the file it replaces.
enum class OldFile {
    becomes_backup, // it replaces P + ".bak"
    dropped,        // it is known to be unusable: P + ".bak" stays as it is
};

// P + ".temp" and P + ".bak".
std::filesystem::path temp_file_path(const std::filesystem::path& path);
std::filesystem::path backup_file_path(const std::filesystem::path& path);

// Opens `out` for output on a new path + ".temp" (see above), with `mode`
// (for example std::ios::binary) combined with output.
void open_temp_output_file(TempOutputStream& out, const std::filesystem::path& path, std::ios::openmode mode = std::ios::openmode {});

// Replaces `path` by path + ".temp": flushes the temporary file to the disk,
// makes an existing `path` its backup path + ".bak" (unless `old` drops it),
// then renames the temporary file over `path` (or over the file a link at
// `path` leads to). False when any step fails or `path` is read-only; `path`
// and its backup are then unchanged and the temporary file may remain (the
// next write truncates it). The caller has closed the temporary file's
// stream and knows it to be complete; finish_temp_output_file does both for
// it.
bool commit_temp_output_file(const std::filesystem::path& path, OldFile old = OldFile::becomes_backup);

// Closes `out` (opened by open_temp_output_file on `path`) and commits it when
// every write and the close succeeded. A failed stream removes the temporary
// file and returns false without touching `path` or its backup.
bool finish_temp_output_file(TempOutputStream& out, const std::filesystem::path& path, OldFile old = OldFile::becomes_backup);

// The whole sequence for content held in memory.
bool write_file_safely(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, OldFile old = OldFile::becomes_backup);
bool write_file_safely(const std::filesystem::path& path, std::string_view text, OldFile old = OldFile::becomes_backup);

// Whole files without a backup copy, for files whose old content is of no
// further use (the stored ROM).
// read_file_bytes: the whole file, binary; empty when it cannot be opened or
// read. write_file_bytes: replaces the file atomically through path + ".temp"
// as above, but keeps no ".bak"; false when anything failed, and the old file
// is then unchanged.
std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path);
bool write_file_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Opens `path` for input; when that stream is not good, opens path + ".bak"
// instead (that stream may not be good either).
std::ifstream open_input_file_with_backup(const std::filesystem::path& path,
                                          std::ios::openmode mode = std::ios::openmode {});
// Opens path + ".bak" for input.
std::ifstream open_backup_input_file(const std::filesystem::path& path,
                                     std::ios::openmode mode = std::ios::openmode {});

} // namespace talvex
