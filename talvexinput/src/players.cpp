// The player device tables, the player settings, player assignment and the
// first profile of a newly seen controller.

#include "talvexinput/players.h"

#include "input_store.h"
#include "player_events.h"
#include "talvexinput/profiles.h"

#include <nucleon/timers.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace talvexinput {

namespace {

using detail::input_store;
using detail::InputStore;
using detail::PlayerTable;

std::uint64_t now_ns() {
    return static_cast<std::uint64_t>(nucleon::time_since_start());
}

// Returns a reference into the store, so the caller must keep the lock for as long as it uses the
// table.
const PlayerTable& table_of(const InputStore& store, bool assignment) {
    return assignment ? store.assignment : store.active_players;
}

// Looks at every record, including those past the count, so it relies on start_player_assignment()
// blanking the whole table and not just the count.
bool has_keyboard(const PlayerTable& table) {
    return std::any_of(table.records.begin(), table.records.end(), [](const PlayerDevice& d) { return d.is_keyboard; });
}

} // namespace

// ---- Players -------------------------------------------------------------------

std::uint64_t get_active_player_count() {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    return store.active_players.count;
}

// Outside single-player mode this is the configured maximum, not the number of players who joined:
// with the default settings it gives 4 even while the active table is empty.
std::uint64_t get_player_count() {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    return store.single_player ? 1 : store.maximum_players;
}

bool is_single_player_mode() {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    return store.single_player;
}

// Pending controllers are resolved only when the mode goes from on to off. That happens before the
// lock below is taken, because resolving locks the same mutex, which is not recursive.
void set_single_player_mode(bool single_player) {
    if (!single_player && is_single_player_mode()) {
        resolve_pending_controller_profiles();
    }
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    store.single_player = single_player;
}

// Both limits change under one lock, so a reader never sees the new minimum beside the old
// maximum.
void set_player_count_range(std::uint64_t required, std::uint64_t maximum) {
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    store.required_players = required;
    store.maximum_players = maximum;
}

// Returns a copy, so the result stays usable after the lock is gone. Only the array bound is
// checked, not the table's count; use is_player_index_valid() to learn whether the slot is taken.
PlayerDevice get_player_device(std::int32_t n, bool assignment) {
    if (n < 0 || static_cast<std::size_t>(n) >= max_players) {
        return {};
    }
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    return table_of(store, assignment).records[static_cast<std::size_t>(n)];
}

bool is_player_index_valid(std::uint32_t n, bool assignment) {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    // The count alone is not a safe bound for the array, since the test hook can set it to any
    // value; the second test keeps the index inside the records.
    return n < table_of(store, assignment).count && n < max_players;
}

std::int32_t get_player_device_kind(std::uint32_t n, bool assignment) {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    const PlayerTable& table = table_of(store, assignment);
    if (n >= max_players || n >= table.count) {
        return static_cast<std::int32_t>(InputDevice::None);
    }
    const PlayerDevice& device = table.records[n];
    if (device.controller != nullptr) {
        return static_cast<std::int32_t>(InputDevice::Controller);
    }
    return static_cast<std::int32_t>(device.is_keyboard ? InputDevice::Keyboard : InputDevice::None);
}

// ---- Player assignment ----------------------------------------------------------

bool has_enough_players() {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    return store.active_players.count >= store.required_players;
}

bool is_assigning_players() {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    return store.assigning;
}

// With two required players this is true at counts 0 and 1 and turns false at 2; it is also false
// whenever no assignment is running.
bool is_awaiting_players() {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    return store.assigning && store.assignment.count < store.required_players;
}

bool has_enough_assigned_players() {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    return store.assignment.count >= store.required_players;
}

// Slots fill from the front without gaps, so the count is also the index of the next free one:
// with two players joined, only n = 2 matches.
bool is_next_player_slot(std::int32_t n) {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    return store.assigning && n >= 0 && static_cast<std::uint64_t>(n) == store.assignment.count;
}

bool is_keyboard_assigned() {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    return has_keyboard(store.assignment);
}

// Nanoseconds since the slot's last recorded press. An empty or out-of-range slot gives 0, the
// same as a press at this very moment, so 0 does not prove that a player is there.
std::uint64_t get_time_since_player_activity(std::uint32_t n) {
    const std::uint64_t now = now_ns();
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    if (n >= max_players || n >= store.assignment.count) {
        return 0;
    }
    return now - store.assignment.records[n].last_activity;
}

// Only the assignment table is blanked; the active players stay in force until
// confirm_player_assignment() copies the new table over them.
void start_player_assignment() {
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    store.assigning = true;
    store.assignment = {};
}

// The active table is left as it was; the refresh request waits until take_refresh_pending()
// collects it.
void stop_player_assignment() {
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    store.assigning = false;
    store.refresh_pending = true;
}

// Works in two steps: the table is made active and copied under the lock, then profiles are chosen
// from the local copy with the lock released.
void confirm_player_assignment() {
    PlayerTable players;
    {
        InputStore& store = input_store();
        const std::unique_lock lock(store.mutex);
        store.assigning = false;
        store.refresh_pending = true;
        store.active_players = store.assignment;
        players = store.active_players;
    }
    // Profiles outside the lock: identities ask SDL, profiles take the lock
    // themselves.
    const std::uint64_t count = std::min<std::uint64_t>(players.count, max_players);
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto player = static_cast<std::int32_t>(i);
        if (SDL_GameController* controller = players.records[i].controller) {
            // A negative result means no profile was found for the controller; the player then
            // keeps the profile already set.
            if (const std::int32_t profile = get_controller_profile(controller); profile >= 0) {
                set_player_profile(player, profile, InputDevice::Controller);
            }
        } else {
            // A joined record without a controller is a keyboard. The player index goes into the
            // lookup, so the profile is chosen per player slot.
            set_player_profile(player, get_or_create_mp_keyboard_profile(player), InputDevice::Keyboard);
        }
    }
}

// Does not look for a keyboard that already joined, so a second call takes a second slot;
// note_assignment_key() makes that check first. A full table is left unchanged.
void add_keyboard_to_assignment() {
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    PlayerTable& table = store.assignment;
    if (table.count < max_players) {
        table.records[table.count] = PlayerDevice {nullptr, true, now_ns()};
        ++table.count;
    }
}

namespace detail {

void note_assignment_controller(SDL_GameController* controller) {
    const std::uint64_t now = now_ns();
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    PlayerTable& table = store.assignment;
    for (PlayerDevice& record : table.records) {
        // Players are told apart by the SDL handle, so another press on the same controller only
        // renews its time and never takes a second slot.
        if (record.controller == controller) {
            record.last_activity = now;
            return;
        }
    }
    // When the table is full, a press from a new controller is dropped.
    if (table.count < max_players) {
        table.records[table.count] = PlayerDevice {controller, false, now};
        ++table.count;
    }
}

void note_assignment_key() {
    const std::uint64_t now = now_ns();
    {
        // The block ends the lock before add_keyboard_to_assignment() runs, because that function
        // takes the same mutex and would deadlock inside it.
        InputStore& store = input_store();
        const std::unique_lock lock(store.mutex);
        if (has_keyboard(store.assignment)) {
            for (PlayerDevice& record : store.assignment.records) {
                if (record.is_keyboard) {
                    record.last_activity = now;
                }
            }
            return;
        }
    }
    add_keyboard_to_assignment();
}

// The modal stays open and offers to reassign.
void abandon_player_assignment() {
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    // The records gathered so far remain in the assignment table until start_player_assignment()
    // clears them.
    store.assigning = false;
}

// Reads and clears the flag under one exclusive lock, so a request reaches a single caller.
// Several stops before the next call merge into one refresh.
bool take_refresh_pending() {
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    return std::exchange(store.refresh_pending, false);
}

void add_pending_identity(const ControllerIdentity& identity) {
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    store.pending_identities.insert_or_assign(identity.hash, identity);
}

} // namespace detail

// ---- Controller profiles ---------------------------------------------------------

std::int32_t get_or_create_controller_profile(const ControllerIdentity& identity) {
    // The identity's text form is the store key, so asking again with the same identity finds the
    // profile made the first time.
    const std::string key = identity.to_string();
    if (const std::int32_t existing = find_input_profile(key); existing >= 0) {
        return existing;
    }
    const std::int32_t profile = add_input_profile(key, "Controller", InputDevice::Controller, false);
    // Only a newly added profile gets default bindings; one that already exists was returned above
    // with its bindings untouched.
    reset_profile_bindings(profile, InputDevice::Controller);
    return profile;
}

// Moves the waiting identities into a local list under the lock and assigns profiles after
// releasing it, since the profile functions lock the store themselves.
void resolve_pending_controller_profiles() {
    std::vector<ControllerIdentity> pending;
    {
        InputStore& store = input_store();
        const std::unique_lock lock(store.mutex);
        for (auto& [hash, identity] : store.pending_identities) {
            pending.push_back(std::move(identity));
        }
        // Must happen under the same lock as the loop, which leaves moved-from identities in the
        // map that no other thread should see.
        store.pending_identities.clear();
    }
    for (const ControllerIdentity& identity : pending) {
        set_controller_profile(identity, get_or_create_controller_profile(identity));
    }
}

namespace test_hooks {

// Changes the count alone and adds no records, so the slots it covers may hold no device.
void set_active_player_count(std::uint64_t count) {
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    store.active_players.count = count;
}

} // namespace test_hooks

} // namespace talvexinput
