// Thread lists chained through the thread records in guest memory: the run
// queue and the waiting lists of message queues.
#include "runtime_state_internal.h"
#include "threads_internal.h"

namespace nucleon {

namespace {

// The run queue's head is kept in host state, so run_queue_id is a marker and not an address to
// load from. Any other list is the guest address of the word holding its head; a head of 0 means
// an empty list.
std::uint32_t list_head(std::uint8_t* rdram, std::uint32_t list) {
    return list == run_queue_id ? runtime_state().threads.run_queue_head : talvex::load_u32(rdram, list);
}

void set_list_head(std::uint8_t* rdram, std::uint32_t list, std::uint32_t thread) {
    if (list == run_queue_id) {
        runtime_state().threads.run_queue_head = thread;
    } else {
        talvex::store_u32(rdram, list, thread);
    }
}

} // namespace

// Keeps the list sorted from highest to lowest priority. Inserting priority 5 into 10, 5, 3 passes
// only the 10 and gives 10, new 5, old 5, 3. The thread must not be in a list already, since its
// next link is overwritten.
void thread_queue_insert(std::uint8_t* rdram, std::uint32_t list, std::uint32_t thread) {
    const std::int32_t priority = record_priority(rdram, thread);
    std::uint32_t prev = 0;
    std::uint32_t cur = list_head(rdram, list);
    // Pass the threads that outrank it: it goes in front of its equals.
    while (cur != 0 && record_priority(rdram, cur) > priority) {
        prev = cur;
        cur = record_next(rdram, cur);
    }
    set_record_next(rdram, thread, cur);
    set_record_queue(rdram, thread, list);
    if (prev == 0) {
        set_list_head(rdram, list, thread);
    } else {
        set_record_next(rdram, prev, thread);
    }
}

// The list must not be empty: a head of 0 would be used as a record address. Callers in the thread
// code test thread_queue_empty first.
std::uint32_t thread_queue_pop(std::uint8_t* rdram, std::uint32_t list) {
    const std::uint32_t first = list_head(rdram, list);
    set_list_head(rdram, list, record_next(rdram, first));
    set_record_queue(rdram, first, 0);
    return first;
}

// Unlike a pop, this leaves the thread's queue field as it was; the result tells
// change_thread_priority whether the thread was really in the list and may be reinserted.
bool thread_queue_remove(std::uint8_t* rdram, std::uint32_t list, std::uint32_t thread) {
    if (list == 0) {
        return false;
    }
    std::uint32_t prev = 0;
    for (std::uint32_t cur = list_head(rdram, list); cur != 0; prev = cur, cur = record_next(rdram, cur)) {
        if (cur != thread) {
            continue;
        }
        if (prev == 0) {
            set_list_head(rdram, list, record_next(rdram, cur));
        } else {
            set_record_next(rdram, prev, record_next(rdram, cur));
        }
        return true;
    }
    return false;
}

bool thread_queue_empty(std::uint8_t* rdram, std::uint32_t list) {
    return list_head(rdram, list) == 0;
}

std::uint32_t thread_queue_peek(std::uint8_t* rdram, std::uint32_t list) {
    return list_head(rdram, list);
}

// Only queues the thread; start_thread calls preempt_if_outranked afterwards to switch. Nonzero
// flags make destroy_thread unlink it.
void enqueue_ready_thread(std::uint8_t* rdram, std::uint32_t thread) {
    thread_queue_insert(rdram, run_queue_id, thread);
    set_record_flags(rdram, thread, 1);
}

} // namespace nucleon
