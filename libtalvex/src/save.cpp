#include "talvex/save.h"

#include "core_state_internal.h"
#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"
#include "talvex/run_state.h"
#include "talvex/safe_file.h"

#include "nucleon/base/errors.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace talvex {

namespace {

// Write requests taken in one pass at most before the file is written.
constexpr int max_requests_per_write = 129;

SaveState& state() {
    return core_state().save;
}

std::filesystem::path utf8_path(const std::string& s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

std::filesystem::path save_path_for(const std::string& subfolder, const std::string& name) {
    std::filesystem::path p = get_app_folder_path() / "saves";
    if (!subfolder.empty()) {
        p /= utf8_path(subfolder);
    }
    return p / utf8_path(name + ".bin");
}

// Ends the program over a save memory range that does not fit.
[[noreturn]] void save_range_fatal(const char* function, const char* what, std::uint32_t address, std::uint32_t offset,
    std::uint32_t length, std::size_t buffer_size) {
    char text[320];
    std::snprintf(text, sizeof text,
        "Save memory %s out of range: %" PRIu32 " bytes at save offset 0x%" PRIX32 " with RAM 0x%08" PRIX32
        " (save memory holds 0x%zX bytes; RAM must lie in 0x80000000 to 0x9FFFFFFF)",
        what, length, offset, address, buffer_size);
    nucleon::show_error_message(text);
    nucleon::fatal_exit(__FILE__, __LINE__, function, 1);
}

bool range_fits(std::uint32_t offset, std::uint32_t length, std::size_t size) {
    return static_cast<std::uint64_t>(offset) + length <= size;
}

// Reads the file at `path` (or its backup) as far as `size` bytes; nothing
// when neither opens. A folder that cannot be created is no exception here:
// this runs on the Game Start Thread and under a mod's call from guest code,
// and the writer reports the failed write once the game saves.
std::optional<std::vector<std::uint8_t>> read_save_file(const std::filesystem::path& path, std::size_t size) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ifstream in = open_input_file_with_backup(path, std::ios::binary);
    if (!in.good()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

// Copies a loaded file into the buffer: a short file fills only its length,
// no file at all clears the buffer.
void apply_loaded(std::vector<std::uint8_t>& buffer, const std::optional<std::vector<std::uint8_t>>& loaded) {
    if (loaded) {
        std::copy(loaded->begin(), loaded->end(), buffer.begin());
    } else {
        std::fill(buffer.begin(), buffer.end(), std::uint8_t {0});
    }
}

// One pass of the writer. Takes write requests until `quiet` passes without
// one (at most 129); on a flush request also takes every request still
// pending, so that the flush is acknowledged only after everything requested
// before it is on disk; then writes once.
void writer_pass(std::chrono::milliseconds quiet) {
    SaveState& s = state();
    int consumed = 0;
    while (consumed < max_requests_per_write && s.write_request.try_acquire_for(quiet)) {
        ++consumed;
    }
    const bool flush = s.flush_request.try_acquire();
    if (flush) {
        while (s.write_request.try_acquire()) {
            ++consumed;
        }
    }
    if (consumed > 0) {
        write_save_file();
    }
    if (flush) {
        s.flush_done.release();
    }
}

void run_save_writer() {
    SaveState& s = state();
    while (!exit_requested() && !s.write_request.stopped()) {
        writer_pass(std::chrono::milliseconds(s.quiet_ms.load()));
    }
    // The game may have stored bytes after the last pass began: write them
    // before the writer ends, and answer a flush still waiting.
    writer_pass(std::chrono::milliseconds(0));
}

} // namespace

// ---- Save types --------------------------------------------------------------

std::size_t save_memory_size(std::uint32_t save_type) {
    switch (save_type) {
    case save_type_eeprom_4k: return 512;
    case save_type_eeprom_16k: return 2048;
    case save_type_sram: return 32768;
    case save_type_flashram:
    case save_type_any: return 131072;
    default: return 0;
    }
}

bool save_type_accepts_sram(std::uint32_t save_type) {
    return save_type == save_type_sram || save_type == save_type_any;
}

void set_save_type(std::uint32_t save_type) {
    state().save_type.store(save_type);
}

std::uint32_t get_save_type() {
    return state().save_type.load();
}

bool save_type_allows_sram() {
    return save_type_accepts_sram(get_save_type());
}

// ---- The buffer --------------------------------------------------------------

void store_save_bytes(std::uint8_t* rdram, std::uint32_t address, std::uint32_t offset, std::uint32_t length) {
    SaveState& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (!range_fits(offset, length, s.buffer.size()) || !guest_range_usable(address, length)) {
            save_range_fatal("store_save_bytes", "write", address, offset, length, s.buffer.size());
        }
        copy_from_guest(rdram, address, s.buffer.data() + offset, length);
    }
    s.write_request.release();
}

void read_save_bytes(std::uint8_t* rdram, std::uint32_t address, std::uint32_t offset, std::uint32_t length) {
    SaveState& s = state();
    std::lock_guard lock(s.mutex);
    if (!range_fits(offset, length, s.buffer.size()) || !guest_range_usable(address, length)) {
        save_range_fatal("read_save_bytes", "read", address, offset, length, s.buffer.size());
    }
    copy_to_guest(rdram, address, s.buffer.data() + offset, length);
}

// ---- The file ----------------------------------------------------------------

namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether Windows takes `name` for a device rather than a file or folder: CON,
// PRN, AUX, NUL, COM0-COM9 and LPT0-LPT9 (with the superscript digits 1-3 as
// well), in any letter case, with or without an extension ("NUL.txt" is NUL)
// and with spaces before the extension ignored.
bool is_device_name(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    std::string lower(base);
    std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
    if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") {
        return true;
    }
    if (lower.size() < 4 || (!lower.starts_with("com") && !lower.starts_with("lpt"))) {
        return false;
    }
    const std::string_view digit = std::string_view(lower).substr(3);
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

} // namespace

bool is_valid_save_name(std::string_view name) {
    if (name.empty() || name == "." || name.find("..") != std::string_view::npos) {
        return false;
    }
    // Windows drops a trailing '.' or space ("mod." is the folder "mod") and
    // opens the device for a device name. Refused on every system, so that a
    // mod, and the saves it makes, behave alike on each.
    if (name.back() == '.' || name.back() == ' ' || is_device_name(name)) {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        // ':' too: "C:x" names another drive and "x:y" a file stream on Windows.
        return c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':';
    });
}

void set_save_file(const std::string& subfolder, const std::string& name) {
    std::filesystem::path p = save_path_for(subfolder, name);
    SaveState& s = state();
    std::lock_guard lock(s.mutex);
    s.path = std::move(p);
}

std::filesystem::path get_save_file_path() {
    SaveState& s = state();
    std::lock_guard lock(s.mutex);
    return s.path;
}

void load_save_file() {
    SaveState& s = state();
    std::filesystem::path path;
    std::size_t size;
    {
        std::lock_guard lock(s.mutex);
        path = s.path;
        size = s.buffer.size();
    }
    const auto loaded = read_save_file(path, size);
    std::lock_guard lock(s.mutex);
    apply_loaded(s.buffer, loaded);
}

bool write_save_file() {
    SaveState& s = state();
    std::vector<std::uint8_t> bytes;
    std::filesystem::path path;
    {
        // A copy, so that the game's stores never wait for the disk.
        std::lock_guard lock(s.mutex);
        bytes = s.buffer;
        path = s.path;
    }
    TempOutputStream out;
    open_temp_output_file(out, path, std::ios::binary);
    bool ok = out.good();
    if (ok) {
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ok = finish_temp_output_file(out, path);
    }
    s.write_count.fetch_add(1);
    if (!ok) {
        nucleon::show_error_message(
            "Failed to write to the save file. Check your file permissions and whether the save folder has been moved to "
            "Dropbox or similar, as this can cause issues.");
    }
    return ok;
}

// ---- Session and writer ------------------------------------------------------

void begin_save_session(std::uint8_t* rdram) {
    (void)rdram;
    SaveState& s = state();
    // Quitting clears the selection; a game start that a quit overtook
    // boots nothing and needs no save session.
    const std::optional<std::string> game_id = find_selected_game_id();
    if (!game_id) {
        return;
    }
    set_save_file("", *game_id);
    {
        std::lock_guard lock(s.mutex);
        s.buffer.resize(save_memory_size(get_save_type()), 0);
    }
    load_save_file();
    std::lock_guard lock(s.writer_mutex);
    if (!s.writer.joinable()) {
        s.writer = std::thread(run_save_writer);
        s.writer_started.store(true);
    }
}

namespace {

std::string printable(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out;
}

std::string path_text(const std::filesystem::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

} // namespace

bool change_save_target(const std::string& subfolder, const std::string& name) {
    SaveState& s = state();
    if (!is_valid_save_name(name) || (!subfolder.empty() && !is_valid_save_name(subfolder))) {
        std::string text = "Refused to change the save file to \"" + printable(name) + "\"";
        if (!subfolder.empty()) {
            text += " in the folder \"" + printable(subfolder) + "\"";
        }
        text +=
            ": a save name must be a plain file name, without folders, \"..\", control characters, a trailing dot or space, or a device "
            "name such as \"CON\". Saves still go to \"" +
            path_text(get_save_file_path()) + "\".";
        nucleon::show_error_message(text);
        return false;
    }
    // Everything the game stored so far goes to the old file first.
    if (s.writer_started.load()) {
        s.flush_request.release();
        s.flush_done.acquire();
    }
    // Read the new file before switching, then switch path and contents in one
    // step: the writer never sees the new path with the old contents.
    const std::filesystem::path path = save_path_for(subfolder, name);
    std::size_t size;
    {
        std::lock_guard lock(s.mutex);
        size = s.buffer.size();
    }
    const auto loaded = read_save_file(path, size);
    std::lock_guard lock(s.mutex);
    s.path = path;
    // The buffer still holds the previous target's save: blank it first, as
    // a new session's buffer is, so that a shorter file is followed by zeros
    // instead of the old save's bytes (which the next write would put into
    // the new file).
    std::fill(s.buffer.begin(), s.buffer.end(), std::uint8_t {0});
    apply_loaded(s.buffer, loaded);
    return true;
}

void join_save_writer() {
    SaveState& s = state();
    std::lock_guard lock(s.writer_mutex);
    if (s.writer.joinable()) {
        // Wakes the writer from its wait for requests instead of letting it
        // sleep out its quiet time; it writes what is pending and ends.
        s.write_request.stop();
        s.writer.join();
        s.writer = std::thread();
        s.writer_started.store(false);
        s.write_request.resume();
    }
}

namespace test_hooks {

void set_save_writer_quiet_time(std::chrono::milliseconds quiet) {
    state().quiet_ms.store(quiet.count());
}

void run_save_writer_pass() {
    writer_pass(std::chrono::milliseconds(state().quiet_ms.load()));
}

std::size_t save_file_write_count() {
    return state().write_count.load();
}

} // namespace test_hooks

} // namespace talvex
