#pragma once
// Console events and the OS layer's event threads.
//
// The game registers a message queue and a message for each console event it
// wants to hear about (RSP task done, controller data ready, audio buffer,
// RDP done; the retrace in vi.h); the host threads that stand in for the
// hardware post those messages through the external message queue.
//
// The three event threads — the "Gfx Thread" (the renderer), the "SP Task
// Thread" (non-graphics RSP tasks) and the "VI Thread" (the 60 Hz clock) —
// are started once on the Game Start Thread and stopped once at shut-down on
// the main thread:
//   start: Gfx Thread, SP Task Thread, wait until both are ready, then the
//          VI Thread (only when the renderer is up);
//   stop:  the exit flag is set and the shut-down semaphore released first;
//          then join the Gfx Thread (it shuts the renderer down), join the VI
//          Thread, queue a null task and join the SP Task Thread (which runs
//          every task queued before it).
//
// The events mutex guards the registrations and the video state (vi.h). It is
// held only while a registration or the video state is read or written and a
// message posted (posting never waits), and never together with the
// graphics-configuration mutex.

#include "nucleon/base/callbacks.h"

#include <cstdint>
#include <string>

namespace nucleon {

// Event numbers of the game's event registration.
inline constexpr std::uint32_t os_event_sp = 4; // RSP task done
inline constexpr std::uint32_t os_event_si = 5; // controller data ready
inline constexpr std::uint32_t os_event_ai = 6; // audio buffer
inline constexpr std::uint32_t os_event_dp = 9; // RDP done

// One registration: console address of a message queue (0 = none) and the
// message to post to it.
struct EventRegistration {
    std::uint32_t queue = 0;
    std::uint32_t message = 0;
    bool operator==(const EventRegistration&) const = default;
};

// Registers `queue` and `message` for an event: 4 SP, 5 SI, 6 AI, 9 DP. Any
// other event number (the game also registers 14) is ignored. Game threads.
void register_event_message(std::uint32_t event, std::uint32_t queue, std::uint32_t message);

// Stores the shell's event callbacks (per video frame, graphics ready); once
// at runtime start, before any event thread exists.
void store_event_callbacks(const EventCallbacks& callbacks);

// Starts the event threads (order above) and returns once the VI Thread runs.
// When the renderer cannot be set up, shows the reason through the error
// message ("An error has been encountered on startup: " and the reason) and
// ends the process through the fatal exit with status 1. Once, on the Game
// Start Thread.
void start_event_threads(std::uint8_t* rdram, WindowHandle window);
// Joins the event threads (order above). Once, on the main thread, after the
// exit flag was set and the shut-down semaphore released.
void stop_event_threads();

// Shows "An error has been encountered on startup: " followed by `text`
// through the error message (standard error and the shell's error box).
void show_startup_error(const std::string& text);

// The set-up failure text for a set-up error code and the name of the chosen
// graphics API; empty for codes without a text.
std::string renderer_setup_error_text(std::uint32_t setup_result, const std::string& api_name);

namespace test_hooks {
// The registrations as they stand.
struct EventRegistrations {
    EventRegistration sp, si, ai, dp;
};
EventRegistrations event_registrations();
} // namespace test_hooks

} // namespace nucleon
