// The active player count. The player device tables that own it come with
// the device layer; until then the count lives here on its own.

#include "talvexinput/players.h"

#include <atomic>

namespace talvexinput {

namespace {

std::atomic<std::uint64_t>& active_player_count() {
    static std::atomic<std::uint64_t> count {0};
    return count;
}

} // namespace

std::uint64_t get_active_player_count() {
    return active_player_count().load(std::memory_order_acquire);
}

namespace test_hooks {

void set_active_player_count(std::uint64_t count) {
    active_player_count().store(count, std::memory_order_release);
}

} // namespace test_hooks

} // namespace talvexinput
