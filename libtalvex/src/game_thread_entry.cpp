/*
 * Runs a console thread's translated entry function on the calling host thread, with a register
 * context that lives until that function returns.
 */
#include "talvex/game_thread_entry.h"

#include "talvex/game_registry.h"
#include "talvex/overlays.h"
#include "talvex/run_state.h"
#include "talvex/translated.h"

#include <string>

namespace talvex {

void run_game_thread_entry(std::uint8_t* rdram, std::uint32_t entry, std::uint64_t stack_pointer, std::uint64_t argument) {
    cpu_context ctx;
    ctx.r[r_sp] = stack_pointer;
    ctx.r[r_a0] = argument;
    const std::string game_id = get_selected_game_id();
    // The callback gets the same context before the entry function does, so its register changes
    // carry over; an unregistered game skips it.
    if (const GameEntry* game = find_game(game_id); game != nullptr && game->thread_create_callback != nullptr) {
        game->thread_create_callback(rdram, &ctx);
    }
    get_function(static_cast<std::int32_t>(entry))(rdram, &ctx);
}

} // namespace talvex
