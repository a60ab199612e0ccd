#pragma once
// Save memory: the cartridge's battery-backed memory kept as a host buffer,
// loaded from a save file when the game starts and written back by the save
// writer thread whenever the game changes it.
//
// The buffer holds the save memory in console byte order (byte n of SRAM is
// byte n of the buffer) and is guarded by one mutex. The game's writes only
// signal the writer, so a game thread never waits for the disk. The writer
// coalesces bursts: it keeps taking write requests until 10 ms pass without
// one (at most 129 in a row), then writes the file once, through the safe
// replacement (".temp" then ".bak"). A change of the save target first has
// the writer write everything requested so far to the old file; at shut-down
// the writer writes every pending request before it ends.
//
// Save file: <application folder>/saves/[<subfolder>/]<name>.bin, exactly the
// bytes of the buffer.
//
// Thread safety: every function may be called from any thread; the game's
// calls come from the running game thread, the writer runs on its own thread,
// mods may change the target from a game thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace talvex {

// Save memory kinds (the game entry's save type).
enum SaveType : std::uint32_t {
    save_type_none = 0,
    save_type_eeprom_4k = 1,
    save_type_eeprom_16k = 2,
    save_type_sram = 3,
    save_type_flashram = 4,
    save_type_any = 5,
};

// Bytes of save memory of a type: 0, 512, 2048, 32768, 131072, 131072; 0 for
// any value above 5.
std::size_t save_memory_size(std::uint32_t save_type);
// Whether a type has SRAM that DMA reaches (3 and 5).
bool save_type_accepts_sram(std::uint32_t save_type);

// The running game's save type, set by the game start from the game entry.
void set_save_type(std::uint32_t save_type);
std::uint32_t get_save_type();
bool save_type_allows_sram();

// Called once by the game start after the save type is set: save name = the
// selected game id, buffer sized for the type, the file loaded, the writer
// started. Does nothing when no game is selected (the program is quitting).
void begin_save_session(std::uint8_t* rdram);

// Guest bytes [address, address + length) into the buffer at `offset`, then
// one write request. A range outside the buffer or outside usable guest memory
// ends the program with a message naming it.
void store_save_bytes(std::uint8_t* rdram, std::uint32_t address, std::uint32_t offset, std::uint32_t length);
// Buffer bytes [offset, offset + length) into guest memory at `address`, with
// the same bounds rule (the SRAM read of a DMA).
void read_save_bytes(std::uint8_t* rdram, std::uint32_t address, std::uint32_t offset, std::uint32_t length);

// Whether a mod may use `name` as a save name or save subfolder: not empty,
// not ".", no '/', '\\', ':', "..", NUL or other control character (anything
// else could name a file outside the saves folder or the saves folder itself),
// no trailing '.' or space and no Windows device name ("CON", "nul.txt",
// "COM1" ...): Windows gives those no file or folder of their own. The same
// names are refused on every system.
bool is_valid_save_name(std::string_view name);

// Points the save file at saves/[subfolder/]name.bin (no validation: the
// runtime's own names).
void set_save_file(const std::string& subfolder, const std::string& name);
// Reads the save file (or its ".bak") into the buffer; creates the folder.
// A file shorter than the buffer fills only its length; no file at all gives
// a zero-filled buffer.
void load_save_file();
// Writes the whole buffer to the save file now; reports a failure through the
// error path. Returns whether the file was written.
bool write_save_file();

// For a mod (its id as subfolder): writes what was requested so far to the
// old file, then switches to saves/subfolder/name.bin and loads it. A name or
// subfolder that could leave the saves folder is refused with a message and
// nothing changes; the result says whether the target changed.
bool change_save_target(const std::string& subfolder, const std::string& name);

// A copy of the save file's path.
std::filesystem::path get_save_file_path();

// Joins the writer, if it was started: wakes it from its wait for requests,
// so that it writes every pending request at once and ends (it also ends by
// itself once the exit flag is set). Called by the runtime's shut-down.
void join_save_writer();

namespace test_hooks {
// The writer's quiet time between requests before it writes.
void set_save_writer_quiet_time(std::chrono::milliseconds quiet);
// One pass of the writer on the calling thread, without a writer thread.
void run_save_writer_pass();
// Number of save file writes attempted since the last reset.
std::size_t save_file_write_count();
} // namespace test_hooks

} // namespace talvex
