#pragma once
// The library's whole process-wide state, in one record.
//
// Owner: services_state() (services_state.cpp). Created on first use and
// never destroyed: game threads may still call the pak routines, and mod
// code on any thread the data exports, while the process ends.
//
// - pak: the controller pak's notes, whether its file was read, whether the
//   stored file was found unusable, and the results tests scripted; all under
//   its mutex (controller_pak.cpp);
// - data: one handle registry per data-container kind, each under its own
//   lock (talvex_data_api.cpp, data_containers.h).
//
// The record adds no lock of its own. Tests put all of it back with
// game::test_hooks::reset_services_state() (game/services_state.h).

#include "data_containers.h"
#include "game/controller_pak.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace game {

struct PakState {
    std::mutex mutex;
    ControllerPakNotes notes;
    bool loaded = false;
    // The stored file was there but not a valid pak when it was loaded. Its
    // content must not replace a backup at the next save.
    bool stored_file_invalid = false;
    // Results tests scripted, per routine, first one first.
    std::array<std::deque<std::uint32_t>, static_cast<std::size_t>(PakRoutine::count)> injected;
};

struct ServicesState {
    PakState pak;
    talvex::data_api_detail::DataRegistries data;
};

ServicesState& services_state();

} // namespace game
