#pragma once
// The runtime start record and the game entry record: everything the runtime
// knows of the host platform arrives as callbacks in the start record, and
// everything it knows of a game arrives in a game entry.

#include "nucleon/base/callbacks.h"
#include "talvex/cpu_context.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace talvex {

// External event kinds of the console OS, in the order of the requeue flags.
enum class ExternalEvent : std::uint8_t { Timer = 0, Sp = 1, Si = 2, Ai = 3, Vi = 4, Pi = 5, Dp = 6 };
inline constexpr std::size_t external_event_count = 7;

// Passed by address to start_runtime; lives on the program entry's stack for
// the whole run. The runtime copies the callback tables at start and reads
// nothing of the record afterwards.
struct StartupConfig {
    std::int32_t argc = 0;
    char** argv = nullptr;
    std::int32_t version_major = 0;
    std::int32_t version_minor = 0;
    std::int32_t version_patch = 0;
    std::string version_suffix;
    // A null window with thread id 0xFFFFFFFF means "no window yet": the
    // runtime then opens the main window through the window callbacks.
    void* window_handle = nullptr;
    std::uint32_t window_thread_id = 0xFFFFFFFFu;
    nucleon::RspCallbacks rsp_callbacks;
    nucleon::RendererCallbacks renderer_callbacks;
    nucleon::AudioCallbacks audio_callbacks;
    nucleon::InputCallbacks input_callbacks;
    nucleon::GfxCallbacks gfx_callbacks;
    nucleon::EventCallbacks event_callbacks;
    nucleon::ErrorCallbacks error_callbacks;
    nucleon::ThreadCallbacks thread_callbacks;
    // Per external event kind: 1 = a message for a full queue is held and
    // posted again later, 0 = it is dropped.
    std::array<std::uint8_t, external_event_count> message_requeue {};
};

// One registered game. The registry keeps a copy; it never changes afterwards.
struct GameEntry {
    std::uint64_t rom_hash = 0;        // XXH3-64 of the byte-order-normalised ROM
    std::string internal_name;         // compared with the ROM header's when the digest differs
    std::string display_name;          // shown by the launcher; not empty
    std::string game_id;               // registry key and stored ROM name
    std::string mod_game_id;           // non-empty enables mods; the command line names games by it
    std::uint32_t save_type = 0;       // cartridge save memory kind
    std::span<const std::uint8_t> thumbnail {}; // encoded image for the game-mode menu; static storage; may be empty
    std::uint8_t rom_name_flag = 0;    // consulted by the ROM check
    std::uint64_t entrypoint_address = 0; // console address, sign-extended to 64 bits
    translated_func* entrypoint = nullptr;
    translated_func* thread_create_callback = nullptr; // called for each new game thread, when set
    translated_func* on_init_callback = nullptr;       // called at game start before mods load, when set
};

} // namespace talvex
