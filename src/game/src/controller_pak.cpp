// The controller pak's notes and their host file.
#include "game/controller_pak.h"

#include "services_state_internal.h"

#include "talvex/game_registry.h"
#include "talvex/safe_file.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <string>

namespace game {

namespace {

PakState& state() {
    return services_state().pak;
}

constexpr std::uint32_t max_note_bytes = pak_capacity_bytes;

// Little-endian reads from a stream; each returns nothing once the stream
// runs short.
template <std::size_t N>
bool read_bytes(std::istream& in, std::array<std::uint8_t, N>& out) {
    in.read(reinterpret_cast<char*>(out.data()), N);
    return static_cast<std::size_t>(in.gcount()) == N;
}

std::optional<std::uint32_t> read_u32(std::istream& in) {
    std::array<std::uint8_t, 4> b {};
    if (!read_bytes(in, b)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

std::optional<std::uint16_t> read_u16(std::istream& in) {
    std::array<std::uint8_t, 2> b {};
    if (!read_bytes(in, b)) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

// One note record; nothing when it is out of range or cut short.
std::optional<std::pair<std::uint32_t, ControllerPakNote>> read_record(std::istream& in) {
    const auto number = read_u32(in);
    if (!number || *number >= pak_note_count) {
        return std::nullopt;
    }
    ControllerPakNote note;
    note.used = true;
    const auto company = read_u16(in);
    const auto game_code = read_u32(in);
    if (!company || !game_code || !read_bytes(in, note.name) || !read_bytes(in, note.extension)) {
        return std::nullopt;
    }
    note.company_code = *company;
    note.game_code = *game_code;
    const auto length = read_u32(in);
    if (!length || *length > max_note_bytes) {
        return std::nullopt;
    }
    note.data.resize(*length);
    in.read(reinterpret_cast<char*>(note.data.data()), static_cast<std::streamsize>(*length));
    if (static_cast<std::uint32_t>(in.gcount()) != *length) {
        return std::nullopt;
    }
    return std::make_pair(*number, std::move(note));
}

enum class PakProblem { none, not_valid, truncated };

struct ParseResult {
    std::optional<ControllerPakNotes> notes;
    PakProblem problem = PakProblem::none;
};

// Reads a whole pak file: the magic, the record count and every record. A
// wrong magic or a file shorter than 12 bytes is not valid; a record out of
// range or cut short makes it truncated. Either way no note is kept.
ParseResult parse_pak(std::istream& in) {
    std::array<std::uint8_t, 8> magic {};
    const bool have_magic = read_bytes(in, magic);
    const auto count = have_magic ? read_u32(in) : std::nullopt;
    if (!count || std::memcmp(magic.data(), pak_file_magic, sizeof pak_file_magic) != 0) {
        return {std::nullopt, PakProblem::not_valid};
    }
    ControllerPakNotes notes;
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto record = read_record(in);
        if (!record) {
            return {std::nullopt, PakProblem::truncated};
        }
        // A later record for the same note replaces the earlier one.
        notes[record->first] = std::move(record->second);
    }
    return {std::move(notes), PakProblem::none};
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

std::vector<std::uint8_t> serialise(const ControllerPakNotes& notes) {
    std::vector<std::uint8_t> out(std::begin(pak_file_magic), std::end(pak_file_magic));
    std::uint32_t used = 0;
    for (const ControllerPakNote& note : notes) {
        used += note.used ? 1 : 0;
    }
    put_u32(out, used);
    for (std::uint32_t number = 0; number < pak_note_count; ++number) {
        const ControllerPakNote& note = notes[number];
        if (!note.used) {
            continue;
        }
        put_u32(out, number);
        out.push_back(static_cast<std::uint8_t>(note.company_code));
        out.push_back(static_cast<std::uint8_t>(note.company_code >> 8));
        put_u32(out, note.game_code);
        out.insert(out.end(), note.name.begin(), note.name.end());
        out.insert(out.end(), note.extension.begin(), note.extension.end());
        put_u32(out, static_cast<std::uint32_t>(note.data.size()));
        out.insert(out.end(), note.data.begin(), note.data.end());
    }
    return out;
}

} // namespace

std::mutex& controller_pak_mutex() {
    return state().mutex;
}

ControllerPakNotes& controller_pak_notes() {
    return state().notes;
}

bool controller_pak_loaded() {
    return state().loaded;
}

std::filesystem::path controller_pak_path() {
    return talvex::get_app_folder_path() / "saves" / pak_file_name;
}

std::uint32_t controller_pak_used_pages() {
    std::uint32_t pages = 0;
    for (const ControllerPakNote& note : state().notes) {
        if (note.used) {
            pages += static_cast<std::uint32_t>(note.data.size() / pak_page_bytes);
        }
    }
    return pages;
}

void load_controller_pak() {
    PakState& pak = state();
    pak.loaded = true;
    const std::filesystem::path path = controller_pak_path();
    std::ifstream in = talvex::open_input_file_with_backup(path, std::ios::binary);
    if (!in.good()) {
        return;
    }
    std::error_code ec;
    const bool read_stored_file = std::filesystem::exists(path, ec);
    ParseResult parsed = parse_pak(in);
    if (parsed.notes) {
        pak.notes = std::move(*parsed.notes);
        return;
    }
    const char* problem = parsed.problem == PakProblem::not_valid ? "is not valid" : "is truncated";
    if (read_stored_file) {
        // The stored file is unusable: the previous version may still hold
        // the player's notes. It is also kept as the backup at the next save.
        pak.stored_file_invalid = true;
        std::ifstream backup = talvex::open_backup_input_file(path, std::ios::binary);
        if (backup.good()) {
            ParseResult from_backup = parse_pak(backup);
            if (from_backup.notes) {
                std::fprintf(stderr, "[korvalis] Controller Pak file %s %s; using its backup\n", path.string().c_str(), problem);
                pak.notes = std::move(*from_backup.notes);
                return;
            }
        }
    }
    std::fprintf(stderr, "[korvalis] Controller Pak file %s %s; starting with an empty pak\n", path.string().c_str(), problem);
}

bool save_controller_pak() {
    PakState& pak = state();
    const std::filesystem::path path = controller_pak_path();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);

    talvex::TempOutputStream out;
    talvex::open_temp_output_file(out, path, std::ios::binary);
    if (!out.good()) {
        std::fprintf(stderr, "[korvalis] Could not write Controller Pak file %s\n", path.string().c_str());
        return false;
    }
    const std::vector<std::uint8_t> bytes = serialise(pak.notes);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        // A short or failed write is never committed over the stored file.
        std::filesystem::remove(talvex::temp_file_path(path), ec);
        std::fprintf(stderr, "[korvalis] Could not write Controller Pak file %s\n", path.string().c_str());
        return false;
    }
    // A stored file that was found invalid must not replace a backup that may
    // still hold the player's notes; without a backup it becomes the backup.
    const bool keep_backup = pak.stored_file_invalid && std::filesystem::exists(talvex::backup_file_path(path), ec);
    if (!talvex::commit_temp_output_file(path, keep_backup ? talvex::OldFile::dropped : talvex::OldFile::becomes_backup)) {
        std::fprintf(stderr, "[korvalis] Could not finalize Controller Pak file %s\n", path.string().c_str());
        return false;
    }
    pak.stored_file_invalid = false;
    return true;
}

std::optional<std::uint32_t> take_injected_pak_result(PakRoutine routine) {
    std::deque<std::uint32_t>& results = state().injected[static_cast<std::size_t>(routine)];
    if (results.empty()) {
        return std::nullopt;
    }
    const std::uint32_t result = results.front();
    results.pop_front();
    return result;
}

namespace test_hooks {
void inject_pak_results(PakRoutine routine, std::vector<std::uint32_t> results) {
    PakState& pak = state();
    std::lock_guard lock(pak.mutex);
    pak.injected[static_cast<std::size_t>(routine)].assign(results.begin(), results.end());
}
} // namespace test_hooks

} // namespace game
