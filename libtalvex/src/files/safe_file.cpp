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

// Copies `from` over the plain file `to` or into a new one. A link at `to`
// is removed, never followed; a file that cannot be rewritten (read-only)
// or a folder fails the copy. False when anything failed (`to` may then be
// incomplete).
bool copy_over_plain_file(const fs::path& from, const fs::path& to) {
    const std::optional<std::vector<std::uint8_t>> bytes = files::read_whole_file(from);
    if (!bytes) {
        return false;
    }
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(to, ec))) {
        fs::remove(to, ec);
    }
    std::unique_ptr<platform::NewFile> file = platform::NewFile::rewrite(to);
    if (file == nullptr) {
        return false;
    }
    const bool written = file->write(bytes->data(), bytes->size());
    return file->close() && written;
}

// Puts the finished temporary file in place. The flush comes first so that
// the replacement can never publish a file whose blocks are not on the disk
// yet; the replacement then swaps the file in one step.
bool commit_temp(const fs::path& path, bool keep_backup) {
    const fs::path temp = temp_file_path(path);
    // Only a plain file is put in place: never a link planted at the name.
    if (!platform::plain_file_identity(temp) || !files::sync_file_to_disk(temp)) {
        return false;
    }
    std::error_code ec;
    if (keep_backup && fs::exists(path, ec)) {
        if (!copy_over_plain_file(path, backup_file_path(path))) {
            return false;
        }
    }
    if (!files::replace_file(temp, path)) {
        return false;
    }
    files::sync_folder_to_disk(path.parent_path());
    return true;
}

bool finish_temp(TempOutputStream& out, const fs::path& path, bool keep_backup) {
    if (out.is_open()) {
        out.close(); // flushes; a failed flush sets failbit
    }
    if (out.fail()) {
        std::error_code ec;
        fs::remove(temp_file_path(path), ec);
        return false;
    }
    return commit_temp(path, keep_backup);
}

template <typename Bytes>
bool write_through_temp(const fs::path& path, const Bytes& bytes, bool keep_backup) {
    TempOutputStream out;
    open_temp_output_file(out, path, std::ios::binary);
    if (!out.good()) {
        return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return finish_temp(out, path, keep_backup);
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

bool commit_temp_output_file(const fs::path& path) {
    return commit_temp(path, true);
}

bool finish_temp_output_file(TempOutputStream& out, const fs::path& path) {
    return finish_temp(out, path, true);
}

bool write_file_safely(const fs::path& path, std::span<const std::uint8_t> bytes) {
    return write_through_temp(path, bytes, true);
}

bool write_file_safely(const fs::path& path, std::string_view text) {
    return write_through_temp(path, text, true);
}

std::vector<std::uint8_t> read_file_bytes(const fs::path& path) {
    return files::read_whole_file(path).value_or(std::vector<std::uint8_t> {});
}

bool write_file_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
    return write_through_temp(path, bytes, false);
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
