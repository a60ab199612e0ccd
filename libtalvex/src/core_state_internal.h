#pragma once
// The runtime core's whole process-wide state, in one record.
//
// Owner: core_state() (core_state.cpp). The record is created once, during
// static initialisation at the latest (or earlier, by the first caller), and
// never destroyed: game threads, the save writer and threads nobody joins use
// it until the process ends, so no static destructor may take it away under
// them.
//
// Areas, in member order (construction order; no member's constructor reads
// another member):
// - registry: the registered games, the application folder, the valid-ROM
//   set and the ROM image (game_registry.cpp);
// - overlays, functions: code sections, patches, exports, game events and the
//   loaded-function map (overlays.cpp);
// - run: the exit flag, the game status and its waiters, the selected game
//   and mode, the program version, the shut-down semaphore and the two
//   process-wide mutexes (run_state.cpp);
// - save: save memory, its file and its writer (save.cpp);
// - rsp_callbacks: the microcode lookup, written once at runtime start
//   before the SP Task Thread exists (rsp.cpp);
// - mod_context: the mod system's installed context and a test's override
//   (mod_interface.cpp), atomics read by any thread, and the built-in
//   context handed out when neither is set (mod code may call it until the
//   process ends, which the record outlives).
//
// Each area keeps the synchronisation it documents; the record adds no lock
// of its own. Tests put every area back with test_hooks::reset_core_state()
// (talvex/core_state.h).
//
// Not in the record: the guest heap (its state lives in guest memory; the
// process heap's table is constant-initialised in heap.cpp), the RSP data
// memory and its tables (plain arrays of the SP Task Thread, rsp.cpp).

#include "function_map.h"
#include "nucleon/base/callbacks.h"
#include "talvex/game_registry.h"
#include "talvex/mod_interface.h"
#include "talvex/overlays.h"
#include "talvex/run_state.h"
#include "talvex/save.h"
#include "talvex/version.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace talvex {

// ---- Registry ------------------------------------------------------------------

struct Registry {
    std::mutex games_mutex;      // insertion into the games
    std::deque<GameEntry> games; // registration order; stable addresses
    std::unordered_map<std::string, std::size_t> index_by_id;

    std::mutex app_folder_mutex;
    std::filesystem::path app_folder;

    std::mutex valid_mutex;
    std::unordered_set<std::string> valid_roms;

    std::vector<std::uint8_t> rom_image;

    // An image was recognised without its digest, and that was said.
    std::atomic<bool> told_digest_unchecked {false};
};

// ---- Run state -----------------------------------------------------------------

struct SelectedGame {
    std::optional<std::string> game_id;
    std::string game_mode_id;
};

// Where waiters on the game status sleep. A waiter checks the status under
// the mutex and a notifier takes the mutex after changing it, so a change
// lands either before the check or after the waiter sleeps.
struct StatusWaiters {
    std::mutex mutex;
    std::condition_variable changed;
};

struct RunState {
    std::atomic<bool> exit_flag {false};
    std::atomic<std::int32_t> game_status {game_status_launcher};
    StatusWaiters status_waiters;
    std::mutex selected_game_mutex; // guards selected
    SelectedGame selected;
    std::mutex mod_system_mutex;
    Version version;
    SpinSemaphore shutdown {10000};
};

// ---- Save state ----------------------------------------------------------------

// A counting semaphore whose waiters poll its count a number of times before
// they block, as the writer's requests come in bursts. A poll is one load of
// the count: the whole spin costs microseconds and never hands the processor
// to the scheduler. A stop wakes every waiter and makes the timed waits return
// at once (with a count while one is left) until the semaphore is resumed.
class SaveSemaphore {
public:
    void release() {
        {
            std::lock_guard lock(mutex_);
            count_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_one();
    }
    bool try_acquire() {
        std::int64_t old = count_.load(std::memory_order_relaxed);
        while (old > 0) {
            if (count_.compare_exchange_weak(old, old - 1, std::memory_order_acquire, std::memory_order_relaxed)) {
                return true;
            }
        }
        return false;
    }
    void acquire() {
        if (spin()) {
            return;
        }
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return try_acquire(); });
    }
    bool try_acquire_for(std::chrono::milliseconds timeout) {
        if (spin()) {
            return true;
        }
        std::unique_lock lock(mutex_);
        bool taken = false;
        wake_.wait_for(lock, timeout, [&] {
            taken = try_acquire();
            return taken || stopped_;
        });
        return taken;
    }
    void drain() {
        while (try_acquire()) {
        }
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
    }
    void resume() {
        std::lock_guard lock(mutex_);
        stopped_ = false;
    }
    bool stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

private:
    bool spin() {
        for (int i = 0; i < spin_count; ++i) {
            if (try_acquire()) {
                return true;
            }
        }
        return false;
    }
    static constexpr int spin_count = 10000;
    std::atomic<std::int64_t> count_ {0};
    std::mutex mutex_; // orders releases and stops with the blocked waiters' checks
    std::condition_variable wake_;
    bool stopped_ = false;
};

struct SaveState {
    // Guards buffer and path. Held only for copies, never across file I/O.
    std::mutex mutex;
    std::vector<std::uint8_t> buffer;
    std::filesystem::path path;

    std::atomic<std::uint32_t> save_type {save_type_none};
    SaveSemaphore write_request, flush_request, flush_done;

    std::mutex writer_mutex; // guards writer
    std::thread writer;
    std::atomic<bool> writer_started {false};

    std::atomic<std::int64_t> quiet_ms {10};
    std::atomic<std::size_t> write_count {0};
};

} // namespace talvex

// ---- Overlays ------------------------------------------------------------------

namespace talvex::overlays {

struct OverlayState {
    // Registered code sections, sorted by ROM address by init_overlays.
    std::vector<section_table_entry> code_sections;
    std::uint64_t total_sections = 0;
    std::vector<std::uint32_t> overlay_indices;

    std::vector<std::uint8_t> patch_code;
    section_table_entry* patch_sections = nullptr;
    std::size_t patch_section_count = 0;

    std::unordered_map<std::uint32_t, std::uint16_t> code_sections_by_rom;
    std::unordered_map<std::uint32_t, std::uint16_t> patch_sections_by_rom;
    std::unordered_map<std::uint32_t, translated_func*> manual_patch_symbols;

    std::vector<std::uint32_t> section_addresses;

    std::unordered_map<std::string, translated_func*> exports;
    std::unordered_map<std::string, mod_indexed_func*> mod_indexed_exports;
    std::unordered_map<std::string, std::size_t> game_events;
};

} // namespace talvex::overlays

// ---- The record ----------------------------------------------------------------

namespace talvex {

// Which mod context mod_context() hands out: a test's override, else the
// installed one, else the built-in empty mod set (which holds only the game
// ids registered with it).
struct ModContextSlots {
    std::atomic<mods::ModContext*> installed {nullptr};
    std::atomic<mods::ModContext*> test_override {nullptr};
    mods::ModContext built_in;
};

struct CoreState {
    Registry registry;
    overlays::OverlayState overlays;
    FunctionMap functions;
    RunState run;
    SaveState save;
    nucleon::RspCallbacks rsp_callbacks {};
    ModContextSlots mod_context;
};

CoreState& core_state();

} // namespace talvex
