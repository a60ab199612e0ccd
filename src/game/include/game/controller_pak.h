#pragma once
// The emulated Controller Pak: one pak in the first controller port, holding
// up to 16 notes (the pak's files) in 123 pages of 256 bytes, kept in host
// memory and in one host file, and the console SDK's pak routines that the
// game calls, replaced by host routines working on it.
//
// Host file "saves/korvalis64.us.controller_pak_1.bin" in the application
// folder, little-endian, no padding, no checksum:
//   0   8  magic "K64CPAK1"
//   8   4  u32 number of note records N
//   12  …  N note records:
//        0   4  u32 note number 0..15
//        4   2  u16 company code
//        6   4  u32 game code
//        10 16  name bytes
//        26  4  extension bytes
//        30  4  u32 data length L, at most 31488
//        34  L  data
// The file is read once, by the first pak routine that needs the notes, and
// written whole after every change (safely: a temporary file replaces it and
// the previous version is kept as ".bak"). The table in memory is the truth:
// a failed write is reported and the next successful one writes all of it.
//
// Thread safety: controller_pak_mutex() guards the notes, the loaded flag and
// the file. The routines take it themselves; host code that touches the notes
// directly holds it.

#include "talvex/cpu_context.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

namespace game {

inline constexpr std::size_t pak_note_count = 16;
inline constexpr std::uint32_t pak_page_bytes = 256;
inline constexpr std::uint32_t pak_page_count = 123;
inline constexpr std::uint32_t pak_capacity_bytes = pak_page_bytes * pak_page_count; // 0x7B00
inline constexpr char pak_file_magic[8] = {'K', '6', '4', 'C', 'P', 'A', 'K', '1'};
inline constexpr const char* pak_file_name = "korvalis64.us.controller_pak_1.bin";

struct ControllerPakNote {
    bool used = false;
    std::uint16_t company_code = 0;
    std::uint32_t game_code = 0;
    std::array<std::uint8_t, 16> name {};     // the pak's own character codes, as the game gave them
    std::array<std::uint8_t, 4> extension {};
    std::vector<std::uint8_t> data;
};

using ControllerPakNotes = std::array<ControllerPakNote, pak_note_count>;

std::mutex& controller_pak_mutex();

// The 16 notes; a free note has every field zero and no data. Hold the mutex.
ControllerPakNotes& controller_pak_notes();

// Whether the host file has been read (at most once per process). Hold the
// mutex.
bool controller_pak_loaded();

// Fills the notes from the host file, or its ".bak" when the file cannot be
// opened. No file: an empty pak, silently. A wrong magic or a file shorter
// than 12 bytes is "not valid", a record out of range or cut short makes the
// file "truncated"; no note of such a file is kept. When the stored file is
// unusable but its ".bak" is a good pak, the notes come from the backup and
// "[korvalis] Controller Pak file <path> <problem>; using its backup" is
// printed; otherwise "[korvalis] Controller Pak file <path> <problem>;
// starting with an empty pak" and the pak is empty. Marks the file loaded
// whatever happens. Hold the mutex.
void load_controller_pak();

// Writes every used note to the host file, in ascending note number. Prints
// "[korvalis] Could not write Controller Pak file <path>" when the temporary
// file cannot be written and "[korvalis] Could not finalize Controller Pak
// file <path>" when it cannot replace the file; the stored file is then left
// as it was. A stored file that was unusable at load time never replaces an
// existing ".bak" (it becomes the backup only when there is none). True when
// the file now holds the notes. Hold the mutex.
bool save_controller_pak();

// Pages used by the used notes: the sum of their data lengths / 256, rounded
// down. Hold the mutex.
std::uint32_t controller_pak_used_pages();

// <application folder>/saves/korvalis64.us.controller_pak_1.bin
std::filesystem::path controller_pak_path();

// Result codes of the routines.
enum PakResult : std::uint32_t {
    pak_ok = 0,
    pak_no_pak = 1,       // not the first controller port
    pak_write_failed = 4, // the written bytes did not reach the pak: its host file could not be saved
    pak_invalid = 5,      // no such note, or an argument out of range
    pak_no_free_pages = 7,
    pak_directory_full = 8, // all 16 notes are in use
    pak_note_exists = 9,
};

// The routines whose results a test may script (test_hooks::inject_pak_results).
enum class PakRoutine : std::size_t {
    init,
    find_file,
    allocate_file,
    read_write_file,
    free_blocks,
    delete_file,
    file_state,
    num_files,
    count,
};

// The next result a test scripted for `routine`, taken off its list; nothing
// when none is left (the routine then does its work). Hold the mutex.
std::optional<std::uint32_t> take_injected_pak_result(PakRoutine routine);

namespace test_hooks {
// The next calls of `routine` answer `results`, one each in order, and do
// nothing else: no handle is filled, nothing is loaded, read, written or
// saved. Once they are used up the routine works on the pak again. This is
// how tests meet answers the emulated pak never gives (10 and 11 when another
// accessory answers, a read or a write that fails). Tests only.
void inject_pak_results(PakRoutine routine, std::vector<std::uint32_t> results);
} // namespace test_hooks

} // namespace game

// The pak routines. Arguments a0..a3, then the words at the caller's sp + 16,
// + 20, + 24; the result code in v0. The pak handle (a guest record) holds
// status (+0, 1 once initialised), the message queue (+4) and the controller
// channel (+8); routines given a handle answer 1 when its channel is not 0.
// Names and extensions are compared as 16 and 4 raw bytes.

// a0 queue (unused), a1 address of a byte: writes 1 (a pak in port 0 only).
TALVEX_ROUTINE(guest_pak_is_plugged);
// a0 queue, a1 handle address, a2 channel: channel not 0 -> 1, handle
// untouched; else the handle becomes {1, a0, 0} and the notes are loaded.
TALVEX_ROUTINE(guest_pak_init);
// a0 handle: 0, the emulated pak's file system is always consistent.
TALVEX_ROUTINE(pak_stub_zero_talvex);
// a0 handle, a1 company code, a2 game code, a3 name, +16 extension, +20 out
// s32: the lowest-numbered matching note, or 5.
TALVEX_ROUTINE(guest_pak_find_file);
// a0 handle, a1 company code, a2 game code, a3 name, +16 extension, +20 size
// in bytes (s32), +24 out s32: creates a zeroed note of whole pages; 0, or 5
// (size not positive), 9 (exists), 7 (no room), 8 (16 notes in use).
TALVEX_ROUTINE(guest_pak_allocate_file);
// a0 handle, a1 note number, a2 mode (low byte 1 = write, else read), a3
// offset (s32), +16 size (s32), +20 guest buffer: copies between the buffer
// and the note and saves after a write; 5 when the note is free or the range
// leaves the note or usable guest memory, 4 when the written bytes are in the
// table but the save failed. The allocation and the deletion answer 0 when
// their save fails (the table holds their change).
TALVEX_ROUTINE(guest_pak_read_write_file);
// a0 handle, a1 out s32: free bytes, 0x7B00 - 256 * used pages (0 when the
// notes of a pak file hold more than the 123 pages).
TALVEX_ROUTINE(guest_pak_free_blocks);
// a0 handle, a1 company code, a2 game code, a3 name, +16 extension: frees the
// lowest-numbered matching note and saves; 0, or 5.
TALVEX_ROUTINE(guest_pak_delete_file);
// a0 handle, a1 note number, a2 address of a 32-byte note state record:
// length, game code, company code, extension, name; 0, or 5.
TALVEX_ROUTINE(guest_pak_file_state);
// a0 handle, a1 out s32 (16, the most notes), a2 out s32 (used notes): 0.
TALVEX_ROUTINE(guest_pak_num_files);
