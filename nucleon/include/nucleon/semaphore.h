#pragma once
// A counting semaphore that spins before it blocks, for the hand-overs between
// game threads and for the queues of the OS layer's service threads.
//
// The count lives in one atomic: taking it and releasing it cost one atomic
// operation each while nobody blocks. A waiter first polls the count up to its
// spin limit (hand-overs usually complete within that window, without a trip
// into the kernel), then registers as blocked by driving the count negative
// and sleeps on an inner mutex/condition-variable semaphore that a release
// signals only when a waiter is blocked.
//
// Timed waits measure their limit on the monotonic clock
// (std::chrono::steady_clock): a change of the wall clock neither stretches
// nor shortens them.
//
// Thread safety: every member may be called from any thread. A release
// happens-before the wait that takes its count returns, so whatever the
// releasing thread wrote before it released is visible to the woken thread.
// Destroying the semaphore while a thread is inside one of its calls is
// undefined; a waiter that has returned may destroy it even while the
// releasing thread is still leaving release().

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace nucleon {

class LightweightSemaphore {
public:
    static constexpr int default_spin_count = 10000;

    explicit LightweightSemaphore(std::int64_t initial_count = 0, int spin_count = default_spin_count)
        : count_(initial_count), spin_count_(spin_count) {}
    LightweightSemaphore(const LightweightSemaphore&) = delete;
    LightweightSemaphore& operator=(const LightweightSemaphore&) = delete;

    // Takes one count if one is available now.
    bool try_wait() {
        std::int64_t old = count_.load(std::memory_order_relaxed);
        while (old > 0) {
            if (count_.compare_exchange_weak(old, old - 1, std::memory_order_acquire, std::memory_order_relaxed)) {
                return true;
            }
        }
        return false;
    }

    // Takes one count, waiting as long as it takes.
    void wait() {
        if (spin()) {
            return;
        }
        if (count_.fetch_sub(1, std::memory_order_acquire) > 0) {
            return;
        }
        inner_.wait();
    }

    // Takes one count, waiting at most until `deadline` on the monotonic clock.
    // False when the time ran out first.
    bool wait_until(std::chrono::steady_clock::time_point deadline) {
        return wait_or_give_up([&] { return inner_.wait_until(deadline); });
    }
    bool wait_for(std::chrono::nanoseconds timeout) { return wait_until(std::chrono::steady_clock::now() + timeout); }

    // Takes one count, waiting until one is available or `give_up()` returns
    // true. `give_up` is evaluated under the semaphore's inner lock each time a
    // blocked waiter wakes; wake_waiters() makes every blocked waiter evaluate
    // it again. False when the waiter gave up. Used by time sources that are
    // not the host clock.
    template <class GiveUp>
    bool wait_unless(GiveUp give_up) {
        return wait_or_give_up([&] { return inner_.wait_unless(give_up); });
    }
    void wake_waiters() { inner_.wake_all(); }

    // Adds `n` counts, waking as many blocked waiters.
    void signal(std::int64_t n = 1) {
        const std::int64_t old = count_.fetch_add(n, std::memory_order_release);
        const std::int64_t blocked = old < 0 ? -old : 0;
        const std::int64_t wake = blocked < n ? blocked : n;
        if (wake > 0) {
            inner_.signal(wake);
        }
    }

    // The count now (negative while waiters are blocked); may be stale at once.
    std::int64_t available_approx() const {
        const std::int64_t c = count_.load(std::memory_order_relaxed);
        return c > 0 ? c : 0;
    }

private:
    // The blocking part: a plain counting semaphore on a mutex and a condition
    // variable. libstdc++ waits on steady_clock deadlines with
    // pthread_cond_clockwait(CLOCK_MONOTONIC).
    class Inner {
    public:
        void wait() {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return count_ > 0; });
            --count_;
        }
        bool wait_until(std::chrono::steady_clock::time_point deadline) {
            std::unique_lock lock(mutex_);
            if (!cv_.wait_until(lock, deadline, [&] { return count_ > 0; })) {
                return false;
            }
            --count_;
            return true;
        }
        template <class GiveUp>
        bool wait_unless(GiveUp& give_up) {
            std::unique_lock lock(mutex_);
            while (count_ == 0) {
                if (give_up()) {
                    return false;
                }
                cv_.wait(lock);
            }
            --count_;
            return true;
        }
        bool try_wait() {
            std::lock_guard lock(mutex_);
            if (count_ == 0) {
                return false;
            }
            --count_;
            return true;
        }
        // Notifies under the lock: once a woken waiter can take the lock, the
        // signalling thread touches the object no more.
        void signal(std::int64_t n) {
            std::lock_guard lock(mutex_);
            count_ += n;
            if (n == 1) {
                cv_.notify_one();
            } else {
                cv_.notify_all();
            }
        }
        void wake_all() {
            std::lock_guard lock(mutex_);
            cv_.notify_all();
        }

    private:
        std::mutex mutex_;
        std::condition_variable cv_;
        std::int64_t count_ = 0;
    };

    bool spin() {
        for (int i = 0; i < spin_count_; ++i) {
            if (try_wait()) {
                return true;
            }
            std::atomic_signal_fence(std::memory_order_acquire);
        }
        return false;
    }

    // Shared by the waits that may end without a count: after giving up, the
    // waiter must withdraw its claim (the negative count it added) unless a
    // release already counted on it, in which case it takes that release.
    template <class BlockFn>
    bool wait_or_give_up(BlockFn block) {
        if (spin()) {
            return true;
        }
        if (count_.fetch_sub(1, std::memory_order_acquire) > 0) {
            return true;
        }
        if (block()) {
            return true;
        }
        for (;;) {
            std::int64_t old = count_.load(std::memory_order_acquire);
            if (old >= 0 && inner_.try_wait()) {
                return true;
            }
            if (old < 0 && count_.compare_exchange_strong(old, old + 1, std::memory_order_relaxed)) {
                return false;
            }
        }
    }

    std::atomic<std::int64_t> count_;
    int spin_count_;
    Inner inner_;
};

} // namespace nucleon
