// Events at run time: the event table and talvex_trigger_event.
#include "talvex/mods/hooks.h"

#include "talvex/mods/mod_context.h"

#include "mod_system_state_internal.h"

#include "nucleon/base/errors.h"

#include <algorithm>
#include <cstdio>

namespace talvex::mods {

namespace {
std::vector<EventCallbacks>& event_callback_table() {
    return mod_system_state().events;
}
} // namespace

void reset_events() {
    event_callback_table().clear();
}

// Must come before register_event_callback, which indexes the table without a bounds check. Events
// added by the resize start with no callbacks.
void set_event_count(std::size_t count) {
    event_callback_table().resize(count);
}

void register_event_callback(std::size_t event_index, std::uint64_t mod_index, GenericFunction function) {
    event_callback_table()[event_index].push_back(ModCallback {mod_index, function});
}

// Reads positions from the context's order lookup, so the order has to be settled first and the
// sort repeated when it changes. A mod without a position sorts last.
void sort_event_callbacks(const ModSystemContext& context) {
    for (EventCallbacks& callbacks : event_callback_table()) {
        std::sort(callbacks.begin(), callbacks.end(), [&](const ModCallback& a, const ModCallback& b) {
            return context.get_mod_order_index(static_cast<std::size_t>(a.mod_index)) <
                context.get_mod_order_index(static_cast<std::size_t>(b.mod_index));
        });
    }
}

std::size_t event_count() {
    return event_callback_table().size();
}

// Unlike registration, this checks the index: at() throws std::out_of_range.
const EventCallbacks& get_event_callbacks(std::size_t event_index) {
    return event_callback_table().at(event_index);
}

} // namespace talvex::mods

extern "C" void talvex_trigger_event(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t event_index) {
    const std::vector<talvex::mods::EventCallbacks>& table = talvex::mods::event_callback_table();
    if (event_index >= table.size()) {
        std::printf("Event %u triggered, but only %zu events have been registered!\n", event_index, table.size());
        nucleon::show_error_message("Encountered an error with loaded mods: event index out of bounds");
        NUCLEON_FATAL_EXIT(1);
    }
    // Restoring this copy after each callback gives the next one the registers as they were at the
    // trigger, and the triggering code gets them back unchanged too. Effects on rdram remain.
    const cpu_context kept = *ctx;
    for (const talvex::mods::ModCallback& callback : table[event_index]) {
        talvex::mods::function_pointer(callback.function)(rdram, ctx);
        *ctx = kept;
    }
}
