// The start-up step that orders thread_local destruction on Windows: it ran
// in this program (the platform library keeps it in every program), and the
// thread_local objects of ending threads are taken apart while their storage
// still holds them, so each destructor sees its own thread's contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" int talvex_thread_exit_order;

namespace {

std::mutex seen_mutex;
std::vector<std::string> seen;

// Heap-owning members: a destructor running on freed storage would read or
// free pointers the heap has handed out again.
struct Recorder {
    std::string text;
    std::vector<int> numbers;
    ~Recorder() {
        std::string copy = text + ":";
        for (const int number : numbers) {
            copy += std::to_string(number) + ",";
        }
        const std::lock_guard lock(seen_mutex);
        seen.push_back(copy);
    }
};

thread_local Recorder recorder;

TEST(ThreadExitOrderTest, TheStepRanBeforeMain) {
    EXPECT_EQ(talvex_thread_exit_order, 1);
}

TEST(ThreadExitOrderTest, EachEndingThreadsObjectsAreDestroyedWithTheirContents) {
    seen.clear();
    constexpr int thread_count = 32;
    std::vector<std::string> expected;
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i) {
        const std::string text = "thread " + std::to_string(i) + std::string(64, static_cast<char>('a' + i % 26));
        expected.push_back(text + ":" + std::to_string(i) + "," + std::to_string(i * 7) + ",");
        threads.emplace_back([text, i] {
            recorder.text = text;
            recorder.numbers = {i, i * 7};
            // Allocations after the object's: the heap is busy when the thread ends.
            std::vector<std::string> churn(16, std::string(100, 'x'));
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::lock_guard lock(seen_mutex);
    std::vector<std::string> got = seen;
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

} // namespace
