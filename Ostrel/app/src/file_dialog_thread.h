/*
 * Runs dialog requests one after another on a thread that owns the toolkit's start-up and the
 * dialogs. submit puts a request with its promise in a queue and returns the matching future; run
 * takes requests in order, calls the backend and fulfils each promise. The mutex guards the queue
 * and the stopping flag, and the condition variable wakes the thread for either. Destruction waits
 * until everything queued has been answered.
 */
#pragma once
// The one thread that runs every file dialog ("File Dialog Thread"), with
// its backend: FileDialog::initialize makes it, finish destroys it (see
// file_dialog.h). Private to ostrel_app.

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ostrel/app/file_dialog.h"
#include "platform/platform.h"

namespace Ostrel::detail {

// The one thread that runs every dialog, with its backend.
class DialogThread {
public:
    explicit DialogThread(std::unique_ptr<FileDialogBackend> backend) : backend(std::move(backend)) {
        // Started in the body, after every member is constructed, because run() uses the queue,
        // mutex and condition variable at once.
        thread = std::thread([this] { run(); });
    }

    // Answers what is already queued, then ends the thread.
    ~DialogThread() {
        {
            // The flag changes under the mutex so that the thread cannot test it, miss the change
            // and then sleep through the notification.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    std::future<std::vector<std::filesystem::path>> submit(FileDialogRequest request) {
        auto pending = std::make_unique<Pending>();
        pending->request = std::move(request);
        // Taken before the push: from then on the dialog thread owns the entry and may already
        // have answered and freed it.
        std::future<std::vector<std::filesystem::path>> answer = pending->answer.get_future();
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(pending));
        }
        wake.notify_all();
        return answer;
    }

private:
    struct Pending {
        FileDialogRequest request;
        std::promise<std::vector<std::filesystem::path>> answer;
    };

    void run() {
        platform::set_current_thread_name("File Dialog Thread");
        // Called on this thread rather than in the constructor, since the toolkit has to be
        // started where its dialogs run. After a failure the loop still runs and answers each
        // request with an empty list, so no submitter waits forever.
        const bool started = backend->start();
        if (!started) {
            std::fprintf(stderr, "File dialogs are not available: the dialog toolkit could not be started (no display?).\n");
        }
        for (;;) {
            std::unique_ptr<Pending> pending;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !queue.empty(); });
                // Past the wait, an empty queue can only mean stopping. A queue that still has
                // entries is served first, even when stopping is set.
                if (queue.empty()) {
                    return;
                }
                // Moved out so that the dialog runs without the lock and other threads can queue
                // requests meanwhile.
                pending = std::move(queue.front());
                queue.pop_front();
            }
            std::vector<std::filesystem::path> chosen;
            if (started && pending->request.kind == FileDialogKind::OpenFiles) {
                chosen = backend->runMultiple(pending->request);
            } else if (started) {
                std::filesystem::path path = backend->run(pending->request);
                if (!path.empty()) {
                    chosen.push_back(std::move(path));
                }
            }
            pending->answer.set_value(std::move(chosen));
        }
    }

    std::unique_ptr<FileDialogBackend> backend;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::unique_ptr<Pending>> queue;
    bool stopping = false;
    std::thread thread;
};

} // namespace Ostrel::detail
