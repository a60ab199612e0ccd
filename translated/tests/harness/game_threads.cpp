/*
 * Runs game code on nucleon's game threads with a hand-moved clock, scripted pads and a recording
 * renderer. SetUp publishes the fixture through a file-level pointer, so that the thread-creation
 * replacement, a plain routine without an object, can record what the game creates. TearDown
 * destroys those recorded threads first, then lets the base class tear down and takes the time
 * source and renderer out again.
 */
#include "harness/game_threads.h"

#include "translated/game.h"

#include "nucleon/sdk.h"
#include "nucleon/threads.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"
#include "translated/game/routines.h"

namespace harness {

using namespace talvex;

void note_game_created_thread(std::uint32_t thread);

namespace {

// Null outside the span from SetUp to TearDown; creations are then passed on without being
// recorded.
GameThreadsTest* g_test = nullptr;

// The thread-creation replacement, noting each thread the game creates.
TALVEX_ROUTINE(create_thread_noted) {
    note_game_created_thread(a0(ctx));
    guest_create_thread(rdram, ctx);
}

} // namespace

void note_game_created_thread(std::uint32_t thread) {
    if (g_test != nullptr) {
        g_test->game_created_threads_.push_back(thread);
    }
}

void GameThreadsTest::register_code() {
    korvalis::register_game_code(korvalis::translated_functions());
    init_overlays();
    load_overlays(korvalis::code_rom_address, static_cast<std::int32_t>(korvalis::code_link_address), 0x100000);
    overlays::read_patch_code(rdram_, korvalis::patch_link_address);
    // The console SDK routines the game calls stand at their addresses.
    install_sdk_stand_ins();
    // Game code creating a thread through this address reaches the wrapper, which records a0 and
    // then hands on to guest_create_thread.
    overlays::add_loaded_function(static_cast<std::int32_t>(korvalis::address_of::guest_create_thread), create_thread_noted);
}

std::uint32_t GameThreadsTest::define_main_thread(std::function<void(std::uint8_t* rdram, cpu_context* ctx)> body) {
    const std::uint32_t main = define_thread(10, [this, body = std::move(body)](std::uint8_t* rdram) {
        body(rdram, entry_context());
        park(rdram);
    });
    // Starts at the main thread's priority 10 and drops to 0 only after starting it, so the idle
    // loop runs below main.
    return define_thread(10, [this, main](std::uint8_t* rdram) {
        create(main);
        nucleon::start_thread(rdram, main);
        nucleon::change_thread_priority(rdram, 0, 0);
        nucleon::run_idle_loop(rdram);
    });
}

void GameThreadsTest::SetUp() {
    g_test = this;
    nucleon::harness::GameThreadTest::SetUp();
    // The member was built with a null pointer, so it is replaced before a test body can place
    // data.
    image = GuestImage(rdram_);
    nucleon::test_hooks::set_time_source(&clock);
    pads.install();
    nucleon::recording::install(&render);
}

void GameThreadsTest::TearDown() {
    // Every game thread waits on its own semaphore now (see the scenario
    // harness): the ones the game created go first.
    for (const std::uint32_t thread : game_created_threads_) {
        // An address is recorded again when the game creates a thread there twice, so the context
        // is looked up afresh for each entry.
        if (nucleon::thread_context(rdram_, thread) != nullptr) {
            nucleon::destroy_thread(rdram_, thread);
        }
    }
    g_test = nullptr;
    nucleon::harness::GameThreadTest::TearDown();
    nucleon::recording::install(nullptr);
    nucleon::test_hooks::set_time_source(nullptr);
    reset_kit();
}

} // namespace harness
