// The owner of the translated game's host-side state, and its one test reset.
#include "translated/host_state.h"

#include "host_state_internal.h"

namespace korvalis {

namespace detail {

HostState& host_state() {
    static HostState* const state = new HostState(); // never destroyed: used until exit
    return *state;
}

} // namespace detail

namespace test_hooks {

void reset_host_state() {
    detail::HostState& state = detail::host_state();
    state.inflate = inflate::HostLimits {};
    state.dropped_commands.store(0);
    state.fatal_stop_hook.store(nullptr);
    state.sequence_file.clear();
    state.walked_model = rendering::WalkedModel {};
    state.command_capacity.store(game::audio::default_command_capacity);
}

} // namespace test_hooks

} // namespace korvalis
