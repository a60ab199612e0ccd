#pragma once
// The translated game's host-side process-wide state, in one record. The
// game's own state lives in guest memory; this is what the host keeps beside
// it.
//
// Owner: host_state() (host_state.cpp). Created on first use and never
// destroyed: game threads and the audio thread use it until the process ends,
// and the runtime core keeps pointers into the section records.
//
// Areas, in member order (construction order; none reads another while it is
// built):
// - sections (game.cpp): the code and patch section records and the overlay
//   index table handed to the runtime, written whole at each registration;
// - inflate (base/deflate*.cpp): the DEFLATE decoder's limits for the call in
//   progress (one decoding at a time);
// - dropped_commands (base/display_list.cpp): display-list commands dropped
//   since the last report, atomic so that a report on another thread reads it
//   whole;
// - fatal_stop_hook (base/messages.cpp): a test's hook at the fatal stop;
// - sequence_file (flow/sequences.cpp): the sequence file whose commands are
//   run, for reports (one game thread runs at a time);
// - walked_model (rendering/hierarchy.cpp): the model a draw routine walks,
//   for reports (game main thread);
// - command_capacity (audio/synth_helpers.cpp): the length of the command
//   list handed to the synthesizer's frame builder, set by the audio manager.
//
// Tests put it back with korvalis::test_hooks::reset_host_state()
// (translated/host_state.h).

#include "base/deflate_state.h"
#include "rendering/model_walk.h"
#include "talvex/overlays.h"
#include "translated/fatal_stop.h"
#include "translated/game/audio.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace korvalis::detail {

// What the game registers with the runtime: the runtime copies the code
// section record and the overlay indices, and keeps pointers to the patch
// section and its functions (and the code section's function list, which
// the caller owns).
struct GameSections {
    section_table_entry code {};
    std::array<std::uint32_t, 1> overlay_indices {0xFFFFFFFFu};
    std::array<func_entry, 1> patch_functions {};
    section_table_entry patch {};
};

struct HostState {
    GameSections sections;
    inflate::HostLimits inflate;
    std::atomic<std::uint32_t> dropped_commands {0};
    std::atomic<test_hooks::FatalStopHook> fatal_stop_hook {nullptr};
    std::string sequence_file;
    rendering::WalkedModel walked_model;
    std::atomic<std::uint32_t> command_capacity {game::audio::default_command_capacity};
};

HostState& host_state();

} // namespace korvalis::detail
