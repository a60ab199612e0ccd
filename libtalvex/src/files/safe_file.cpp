#include "talvex/safe_file.h"

#include "files/file_sync.h"
#include "files/whole_file.h"

#include "platform/platform.h"

#include <string>
#include <system_error>

namespace talvex {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr bool text_line_breaks_are_crlf = true;
#else
constexpr bool text_line_breaks_are_crlf = false;
#endif

// Removes whatever is at `path` except a folder, without following a link,
// and creates a new file there exclusively (never through a link).
std::unique_ptr<platform::NewFile> create_replacing(const fs::path& path) {
    std::error_code ec;
    const fs::file_status existing = fs::symlink_status(path, ec);
    if (!ec && fs::exists(existing) && !fs::is_directory(existing)) {
        fs::remove(path, ec);
    }
    return platform::NewFile::create(path);
}

// Copies the file `from` into a new file `staged` (created as
// create_replacing does) and flushes it to the disk. False when any step
// failed; `staged` is then removed.
bool stage_copy(const fs::path& from, const fs::path& staged) {
    const std::optional<std::vector<std::uint8_t>> bytes = files::read_whole_file(from);
    bool ok = false;
    if (bytes) {
        if (std::unique_ptr<platform::NewFile> file = create_replacing(staged)) {
            const bool written = file->write(bytes->data(), bytes->size()) && file->flush_to_disk();
            ok = file->close() && written;
        }
    }
    if (!ok) {
        std::error_code ec;
        fs::remove(staged, ec);
    }
    return ok;
}

// The file a commit replaces: `path`, or where the user's link at `path`
// leads, followed to its end (a copy over the link would land there too; the
// link stays). Nothing for a chain of links that does not end.
std::optional<fs::path> replaced_file(const fs::path& path) {
    fs::path current = path;
    for (int links = 0; links < 40; ++links) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec))) {
            return current;
        }
        const fs::path leads_to = fs::read_symlink(current, ec);
        if (ec) {
            return std::nullopt;
        }
        current = leads_to.is_absolute() ? leads_to : current.parent_path() / leads_to;
    }
    return std::nullopt;
}

// Makes the current content of `path` its backup: copied under the backup's
// own temporary name, then renamed over the backup, so that a failed copy (a
// full disk) or a crash leaves the old backup whole. A backup the user may not
// write, or a folder in its place, fails it before anything is renamed (a
// rename would replace even a read-only file). A link at the backup's name is
// replaced, never followed.
bool replace_backup(const fs::path& path) {
    const fs::path backup = backup_file_path(path);
    std::error_code ec;
    const fs::file_status existing = fs::symlink_status(backup, ec);
    if (fs::is_directory(existing) || (fs::is_regular_file(existing) && !files::may_write_file(backup))) {
        return false;
    }
    const fs::path staged = temp_file_path(backup);
    if (!stage_copy(path, staged)) {
        return false;
    }
    if (!files::replace_file(staged, backup)) {
        fs::remove(staged, ec);
        return false;
    }
    return true;
}

// Puts the finished temporary file in place. The flush comes first so that
// the replacement can never publish a file whose blocks are not on the disk
// yet; the replacement then swaps the file in one step. The target is
// checked before anything changes: a folder or a read-only file is refused,
// as a copy over it would be.
bool commit_temp(const fs::path& path, OldFile old) {
    const fs::path temp = temp_file_path(path);
    // Only a plain file is put in place: never a link planted at the name.
    if (!platform::plain_file_identity(temp) || !files::sync_file_to_disk(temp)) {
        return false;
    }
    const std::optional<fs::path> target = replaced_file(path);
    if (!target) {
        return false;
    }
    std::error_code ec;
    const bool target_exists = fs::exists(*target, ec);
    // A folder in the target's place is never replaced: Windows' replace
    // call would take it away with everything in it.
    if (target_exists && (fs::is_directory(*target, ec) || !files::may_write_file(*target))) {
        return false;
    }
    if (old == OldFile::becomes_backup && target_exists && !replace_backup(path)) {
        return false;
    }
    if (*target == path) {
        if (!files::replace_file(temp, path)) {
            return false;
        }
    } else {
        // The file behind the link may be on another file system: the new
        // content is staged beside it and renamed there.
        const fs::path staged = temp_file_path(*target);
        if (!stage_copy(temp, staged)) {
            return false;
        }
        if (!files::replace_file(staged, *target)) {
            fs::remove(staged, ec);
            return false;
        }
        fs::remove(temp, ec);
    }
    files::sync_folder_to_disk(target->parent_path());
    return true;
}

bool finish_temp(TempOutputStream& out, const fs::path& path, OldFile old) {
    if (out.is_open()) {
        out.close(); // flushes; a failed flush sets failbit
    }
    if (out.fail()) {
        std::error_code ec;
        fs::remove(temp_file_path(path), ec);
        return false;
    }
    return commit_temp(path, old);
}

template <typename Bytes>
bool write_through_temp(const fs::path& path, const Bytes& bytes, OldFile old) {
    TempOutputStream out;
    open_temp_output_file(out, path, std::ios::binary);
    if (!out.good()) {
        return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return finish_temp(out, path, old);
}

} // namespace

fs::path temp_file_path(const fs::path& path) {
    fs::path result = path;
    result += ".temp";
    return result;
}

fs::path backup_file_path(const fs::path& path) {
    fs::path result = path;
    result += ".bak";
    return result;
}

// The stream buffer of a TempOutputStream: 64 KiB gathered, then written to
// the new file.
class TempOutputStream::Buffer : public std::streambuf {
public:
    Buffer(std::unique_ptr<platform::NewFile> file, bool crlf) : file_(std::move(file)), crlf_(crlf), data_(1 << 16) {
        setp(data_.data(), data_.data() + data_.size());
    }
    ~Buffer() override { close(); }

    bool is_open() const { return file_ != nullptr; }
    bool close() {
        if (file_ == nullptr) {
            return false;
        }
        const bool written = write_out();
        const bool closed = file_->close();
        file_.reset();
        return written && closed;
    }

protected:
    int_type overflow(int_type c) override {
        if (!write_out()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return write_out() ? 0 : -1; }

private:
    // Writes the gathered bytes; false (and stays false) after a failure.
    bool write_out() {
        const auto size = static_cast<std::size_t>(pptr() - pbase());
        setp(data_.data(), data_.data() + data_.size());
        if (file_ == nullptr || failed_) {
            return false;
        }
        if (size == 0) {
            return true;
        }
        if (crlf_) {
            std::string text;
            text.reserve(size + size / 8);
            for (std::size_t i = 0; i < size; ++i) {
                if (data_[i] == '\n') {
                    text.push_back('\r');
                }
                text.push_back(data_[i]);
            }
            failed_ = !file_->write(text.data(), text.size());
        } else {
            failed_ = !file_->write(data_.data(), size);
        }
        return !failed_;
    }

    std::unique_ptr<platform::NewFile> file_;
    bool crlf_;
    bool failed_ = false;
    std::vector<char> data_;
};

TempOutputStream::TempOutputStream() : std::ostream(nullptr) {
}

TempOutputStream::~TempOutputStream() {
    rdbuf(nullptr);
}

bool TempOutputStream::is_open() const {
    return buffer_ != nullptr && buffer_->is_open();
}

void TempOutputStream::close() {
    if (buffer_ == nullptr || !buffer_->close()) {
        setstate(std::ios::failbit);
    }
}

void open_temp_output_file(TempOutputStream& out, const fs::path& path, std::ios::openmode mode) {
    if (out.is_open()) {
        out.close();
    }
    out.rdbuf(nullptr);
    out.buffer_.reset();
    std::unique_ptr<platform::NewFile> file = create_replacing(temp_file_path(path));
    if (file == nullptr) {
        out.setstate(std::ios::failbit);
        return;
    }
    out.buffer_ = std::make_unique<TempOutputStream::Buffer>(std::move(file), text_line_breaks_are_crlf && (mode & std::ios::binary) == 0);
    out.rdbuf(out.buffer_.get()); // clears the state
}

bool commit_temp_output_file(const fs::path& path, OldFile old) {
    return commit_temp(path, old);
}

bool finish_temp_output_file(TempOutputStream& out, const fs::path& path, OldFile old) {
    return finish_temp(out, path, old);
}

bool write_file_safely(const fs::path& path, std::span<const std::uint8_t> bytes, OldFile old) {
    return write_through_temp(path, bytes, old);
}

bool write_file_safely(const fs::path& path, std::string_view text, OldFile old) {
    return write_through_temp(path, text, old);
}

std::vector<std::uint8_t> read_file_bytes(const fs::path& path) {
    return files::read_whole_file(path).value_or(std::vector<std::uint8_t> {});
}

bool write_file_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
    return write_through_temp(path, bytes, OldFile::dropped);
}

std::ifstream open_input_file_with_backup(const fs::path& path, std::ios::openmode mode) {
    std::ifstream in(path, mode | std::ios::in);
    if (in.good()) {
        return in;
    }
    return open_backup_input_file(path, mode);
}

std::ifstream open_backup_input_file(const fs::path& path, std::ios::openmode mode) {
    return std::ifstream(backup_file_path(path), mode | std::ios::in);
}

namespace files {

std::optional<std::vector<std::uint8_t>> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.good()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    }
    if (in.bad()) {
        return std::nullopt; // a read error (a folder, a failing disk)
    }
    return bytes;
}

} // namespace files

} // namespace talvex
