// The game start: turns the stored ROM of the selected game into a running
// game on the Game Start Thread.
#include "talvex/runtime/runtime.h"

#include "nucleon/base/errors.h"
#include "nucleon/threads.h"
#include "start_state_internal.h"
#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"
#include "talvex/heap.h"
#include "talvex/mod_interface.h"
#include "talvex/overlays.h"
#include "talvex/pi.h"
#include "talvex/run_state.h"
#include "talvex/save.h"

#include <atomic>

namespace talvex {

namespace {

// Back to the launcher after a failed start: the status becomes 0 again and
// the thread waits for the next start. When the program is quitting
// meanwhile (the quit left status 1 as it found it), nobody will start a game
// again: the thread is done.
bool return_to_launcher() {
    game_status().exchange(game_status_launcher);
    notify_game_status_changed();
    return exit_requested();
}

// The game's code is copied from this cartridge range; the image must reach
// into it, or there would be no game code to run.
bool rom_holds_game_code() {
    return get_rom().size() > game_code_rom_offset;
}

std::string mod_load_error_message(const std::vector<mods::ModLoadErrorRecord>& errors) {
    std::string message = "Error loading mods:\n\n";
    for (const mods::ModLoadErrorRecord& e : errors) {
        std::optional<mods::ModDetails> details;
        {
            std::lock_guard lock(mod_system_mutex());
            details = mods::mod_context().get_details_for_mod(e.mod_id);
        }
        message += details ? details->display_name : e.mod_id;
        message += ": ";
        message += mods::mod_load_error_to_string(e.code);
        if (!e.detail.empty()) {
            message += " (" + e.detail + ")";
        }
        message += "\n";
    }
    return message;
}

} // namespace

bool game_code_started() {
    return start_state().game_code_started.load();
}

bool await_and_boot_game(std::uint8_t* rdram, cpu_context* ctx) {
    std::atomic<std::int32_t>& status = game_status();
    std::int32_t current = status.load();
    while (current == game_status_launcher) {
        wait_for_game_status_change(current);
        current = status.load();
    }
    // Quit before a start, or while the start was on its way: boot nothing.
    if (current != game_status_starting || exit_requested()) {
        return true;
    }
    // The quit path clears the selection; a start without one has nothing to
    // boot.
    const std::optional<std::string> game_id = find_selected_game_id();
    if (!game_id) {
        return true;
    }

    // Never boot from an empty image, or from a previous image that does not
    // belong to the selected game's stored ROM.
    if (!load_stored_rom(*game_id) || !rom_holds_game_code()) {
        nucleon::show_error_message("Error opening stored ROM! Please restart this program.");
        return return_to_launcher();
    }

    const GameEntry* game = find_game(*game_id);
    if (game == nullptr) {
        nucleon::show_error_message("Game \"" + *game_id + "\" is not registered.");
        return return_to_launcher();
    }
    const auto entry_address = static_cast<std::uint32_t>(game->entrypoint_address);

    init_overlays();
    load_overlays(game_code_rom_offset, static_cast<std::int32_t>(entry_address), game_code_size);
    read_rom_to_ram(rdram, entry_address, pi_rom_start + game_code_rom_offset, game_code_size);
    overlays::read_patch_code(rdram, patch_code_address);

    ctx->fr_mode = 0;
    ctx->point_odd_view();

    // What the console's boot code leaves for the game.
    store_u32(rdram, boot_tv_type_address, boot_tv_type_ntsc);
    store_u32(rdram, boot_rom_base_address, boot_rom_base);
    store_u32(rdram, boot_rom_base_address + 4, 0);
    store_u32(rdram, boot_memory_size_address, boot_memory_size);

    if (game->on_init_callback != nullptr) {
        game->on_init_callback(rdram, ctx);
    }

    std::uint32_t heap_start = mod_code_address;
    if (!game->mod_game_id.empty()) {
        std::vector<mods::ModLoadErrorRecord> errors;
        std::uint32_t used = 0;
        {
            std::lock_guard lock(mod_system_mutex());
            errors =
                mods::mod_context().load_mods_for_game(*game, rdram, get_game_mode_id(), static_cast<std::int32_t>(mod_code_address), used);
        }
        if (!errors.empty()) {
            nucleon::show_error_message(mod_load_error_message(errors));
            return return_to_launcher();
        }
        heap_start = mod_code_address + used;
    }

    init_guest_heap(rdram, heap_start);
    set_save_type(game->save_type);
    begin_save_session(rdram);

    // A quit that came while the game was being prepared: the game's threads
    // are not started at all.
    if (exit_requested()) {
        return true;
    }
    start_state().game_code_started.store(true);
    translated_func* entry = game->entrypoint != nullptr ? game->entrypoint : get_function(static_cast<std::int32_t>(entry_address));
    try {
        entry(rdram, ctx);
    } catch (const nucleon::thread_terminated&) {
        // The entry ended its own thread: the boot is over all the same.
    }
    return true;
}

} // namespace talvex
