#pragma once
// The input layer's whole process-wide state, in one record.
//
// Owner: input_state() (input_state.cpp). Created on first use and never
// destroyed: the game thread, the VI Thread and the main thread read it until
// the process ends.
//
// Areas, in member order (construction order; neither reads the other while
// it is built):
// - store (input_store.h): profiles, player tables and settings, controller
//   records, binding capture, keyboard snapshots, the game inputs' names and
//   descriptions; under the store's shared mutex;
// - devices (device_state.h): the controller table and open-controller list
//   under the controller mutex, the rumble ramp, the right-stick block, the
//   keyboard source, the event pump's main-thread state;
// - ui: the hooks the UI installed (ui_services.cpp), under their own mutex,
//   as the VI Thread reads the rumble strength through them.
//
// Lock order: the controller mutex before the store's lock, never the other
// way round; the hooks' mutex is a leaf, held only to copy the record. Tests
// put all three areas back with test_hooks::reset_input_state()
// (talvexinput/input_state.h).

#include "device_state.h"
#include "input_store.h"
#include "talvexinput/ui_services.h"

#include <mutex>

namespace talvexinput::detail {

struct InstalledUiServices {
    std::mutex mutex;
    UiServices services;
};

struct InputState {
    InputStore store;
    DeviceState devices;
    InstalledUiServices ui;
};

InputState& input_state();

} // namespace talvexinput::detail
