#include "harness/game_threads.h"

#include "translated/game.h"

#include "nucleon/sdk.h"
#include "talvex/overlays.h"

namespace harness {

using namespace talvex;

void GameThreadsTest::register_code() {
    korvalis::register_game_code(korvalis::translated_functions());
    init_overlays();
    load_overlays(korvalis::code_rom_address, static_cast<std::int32_t>(korvalis::code_link_address), 0x100000);
    overlays::read_patch_code(rdram_, korvalis::patch_link_address);
    // The console SDK routines the game calls stand at their addresses.
    for (const nucleon::SdkReplacement& r : nucleon::sdk_replacements()) {
        overlays::add_loaded_function(static_cast<std::int32_t>(r.address), r.func);
    }
}

void GameThreadsTest::SetUp() {
    nucleon::harness::GameThreadTest::SetUp();
    image = GuestImage(rdram_);
    nucleon::test_hooks::set_time_source(&clock);
    pads.install();
    nucleon::recording::install(&render);
}

void GameThreadsTest::TearDown() {
    nucleon::harness::GameThreadTest::TearDown();
    nucleon::recording::install(nullptr);
    nucleon::test_hooks::set_time_source(nullptr);
    reset_kit();
}

} // namespace harness
