#pragma once
// Game threads: every thread of the game is a host thread, but exactly one of
// them runs guest code at a time.
//
// The console's threads share one processor: a thread runs until it blocks on
// a message queue, yields, or wakes a thread of higher priority. Here each
// guest thread (a record in guest memory) has its own host thread, parked on
// its own semaphore while it does not run. The thread that stops running
// picks its successor from the run queue — a priority-ordered list chained,
// like the console's, through the thread records in guest memory — releases
// the successor's semaphore and waits on its own ("hand-over").
//
// Thread safety: only the one running game thread reads or writes the thread
// lists, the run-queue head and the thread records; a hand-over (release of
// the successor, then the own wait) orders every write before the
// successor's reads, so none of them is locked. Host threads that are not game
// threads never touch them (they post external messages instead), with two
// exceptions: start_thread from a host thread before the first guest thread
// runs, and the test harness while every game thread is parked.
//
// A destroyed game thread unwinds its guest code with nucleon::thread_terminated;
// its host thread then ends and the thread-cleanup thread joins it.

#include "nucleon/base/callbacks.h"
#include "nucleon/semaphore.h"
#include "talvex/cpu_context.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <thread>

namespace nucleon {

// ---- Records ------------------------------------------------------------------

// Fields of a guest thread record that the runtime uses; the other bytes
// belong to the game.
namespace guest_thread {
inline constexpr std::uint32_t next = 0x00;     // u32: next thread in the list holding this one; 0 ends it
inline constexpr std::uint32_t priority = 0x04; // s32: higher runs first
inline constexpr std::uint32_t queue = 0x08;    // u32: list id of the list it stands in; 0 = none
inline constexpr std::uint32_t flags = 0x12;    // u16: 1 once it was first made ready
inline constexpr std::uint32_t id = 0x14;       // s32: the game's thread id
inline constexpr std::uint32_t context = 0x20;  // 8 bytes: its NucleonThreadContext (host pointer); null once ended
inline constexpr std::uint32_t stack = 0x28;    // u32: initial stack pointer
} // namespace guest_thread

// List id of the run queue (other lists are named by the console address of
// their head word).
inline constexpr std::uint32_t run_queue_id = 0xFFFFFFFFu;

// The host view of a guest thread record, handed to the thread-name callback.
// Points into guest memory; words are in host order at their offsets.
struct OSThread {
    std::int32_t priority() const { return load_s32(guest_thread::priority); }
    std::int32_t id() const { return load_s32(guest_thread::id); }

    OSThread() = delete;

private:
    std::int32_t load_s32(std::uint32_t offset) const {
        std::int32_t v;
        std::memcpy(&v, reinterpret_cast<const unsigned char*>(this) + offset, sizeof v);
        return v;
    }
};
// The record at console address `thread`, as the thread-name callback sees it.
const OSThread* os_thread_record(std::uint8_t* rdram, std::uint32_t thread);

// Host side of one guest thread: created with it, deleted by the
// thread-cleanup thread after its host thread has ended.
struct NucleonThreadContext {
    std::thread host_thread;
    LightweightSemaphore running;     // released to let the thread run
    LightweightSemaphore initialized; // released once by the new host thread when it is ready
};

// The context a thread record points to (null once the thread ended or was
// destroyed).
NucleonThreadContext* thread_context(std::uint8_t* rdram, std::uint32_t thread);

// Unwinds the guest code of a game thread that is being destroyed. Caught
// only by the thread body; no other code may swallow it.
class thread_terminated : public std::exception {
public:
    const char* what() const noexcept override { return "game thread terminated"; }
};

// ---- Thread lists ---------------------------------------------------------------
// Ordered by descending priority; a newcomer goes in front of the threads of
// its own priority.

void thread_queue_insert(std::uint8_t* rdram, std::uint32_t list, std::uint32_t thread);
// Unlinks and returns the first thread, setting its queue to 0. The list must
// not be empty.
std::uint32_t thread_queue_pop(std::uint8_t* rdram, std::uint32_t list);
// Unlinks `thread` (its own next and queue stay). False when `list` is 0 or
// the thread is not in it.
bool thread_queue_remove(std::uint8_t* rdram, std::uint32_t list, std::uint32_t thread);
bool thread_queue_empty(std::uint8_t* rdram, std::uint32_t list);
// The first thread, or 0.
std::uint32_t thread_queue_peek(std::uint8_t* rdram, std::uint32_t list);

// ---- Thread operations (game threads) ----------------------------------------
// Thread arguments are console addresses of records; 0 names the calling
// thread where stated.

// Writes the record, creates its context and its host thread, and returns
// once the host thread is ready; the thread runs no guest code until started.
// When the host refuses the thread, "Failed to create a host thread for game
// thread <id>: <reason>" goes to the error message and the program ends
// through the fatal exit with status 1 (no exception may cross back into
// translated code).
void spawn_os_thread(std::uint8_t* rdram, std::uint32_t thread, std::int32_t id, std::uint32_t entry, std::uint32_t argument,
    std::uint32_t stack, std::int32_t priority);
// From a game thread: makes the thread ready and hands over if it outranks the
// caller. From a host thread without a guest thread (the game's boot, before
// any guest thread runs): lets it run at once.
void start_thread(std::uint8_t* rdram, std::uint32_t thread);
// 0 or the caller: ends the calling thread (throws thread_terminated). Another
// thread: takes it out of its list, and its host thread unwinds without
// running guest code; the caller goes on.
void destroy_thread(std::uint8_t* rdram, std::uint32_t thread);
// Sets a priority (0 = the caller), re-sorts the list the thread waits in, and
// hands over if the run queue's head now outranks the caller. Setting the
// current value does nothing.
void change_thread_priority(std::uint8_t* rdram, std::uint32_t thread, std::int32_t priority);
std::int32_t get_thread_priority(std::uint8_t* rdram, std::uint32_t thread);
// Puts the thread into the run queue and sets its flags to 1.
void enqueue_ready_thread(std::uint8_t* rdram, std::uint32_t thread);
// Hands over to the run queue's head when it outranks the caller (an equal
// priority does not).
void preempt_if_outranked(std::uint8_t* rdram);
// Gives the processor to the run queue's head and waits until resumed; the
// caller has put itself into a list first if it wants to run again. When the
// run queue is empty, "No threads left to run!" goes to the error message and
// the program ends through the fatal exit with status 1.
void yield_to_next(std::uint8_t* rdram);
// Resumes `thread` and waits until resumed.
void yield_to_thread(std::uint8_t* rdram, std::uint32_t thread);
// Waits on the context's running semaphore; throws thread_terminated when the
// calling thread was destroyed meanwhile.
void block_until_resumed(std::uint8_t* rdram, NucleonThreadContext* context);

// The idle loop of the game's idle thread and of the game's fatal stop:
// delivers external messages as they arrive and hands over to any thread that
// outranks the caller. Never returns.
[[noreturn]] void run_idle_loop(std::uint8_t* rdram);
// One pass of it, for translated polling loops: waits for and delivers an
// external message, then hands over if outranked.
void idle_step(std::uint8_t* rdram);

// The guest thread the calling host thread runs (0 for none).
std::uint32_t current_os_thread();
// Marks the calling host thread as a game thread (its sends and receives work
// on guest queues directly).
void mark_game_thread();
bool on_game_thread();

// ---- Host-thread services ------------------------------------------------------

// Names the calling host thread. The full name is kept for diagnostics; the
// OS may show only a prefix (15 bytes on Linux).
void name_host_thread(std::string_view name);
// Priority levels of the OS layer's threads: 0 to 4. Throws
// std::runtime_error("Invalid thread priority!") above 4. The host
// scheduler's priority is not changed.
void validate_thread_priority(std::int32_t level);
// The host thread name of a guest thread: the thread-name callback's text, or
// "Game Thread <id>" without one.
std::string os_thread_display_name(std::uint8_t* rdram, std::uint32_t thread);
// Stores the thread callback table; once at runtime start.
void store_thread_callbacks(const ThreadCallbacks& callbacks);

// The thread-cleanup thread joins the host threads of ended game threads and
// deletes their contexts. Launched once by the OS layer's preparation; it ends
// when the exit flag is set or join_cleanup_thread asks it to, and
// join_cleanup_thread waits for it (at shut-down).
void launch_cleanup_thread();
void join_cleanup_thread();
void run_cleanup_thread();

// The body of each game thread's host thread.
void os_thread_body(std::uint8_t* rdram, std::uint32_t thread, std::uint32_t entry, std::uint32_t argument, NucleonThreadContext* context);

namespace test_hooks {
// Contexts created and not yet deleted by the cleanup thread.
std::size_t live_thread_contexts();
// Waits until live_thread_contexts() is `count`; throws after 300 s (a
// hang), naming how many are live.
void await_live_thread_contexts(std::size_t count);
} // namespace test_hooks

} // namespace nucleon
