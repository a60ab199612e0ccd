#pragma once
// The program's output lines as its reader thread takes them in, the same on
// every window system: the reader hands each piece it read to take(), and
// finish() at the output's end; ProgramProcess::wait_for_line waits on them.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace program_test {

struct OutputLines {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::string partial;
    std::size_t next = 0; // the first line wait_for_line has not passed
    bool ended = false;   // no more output comes

    // Keeps each whole line of what came (without its line end: LF, or the
    // CR LF the C library's text mode writes on Windows).
    void take(const char* bytes, std::size_t size) {
        std::lock_guard lock(mutex);
        partial.append(bytes, size);
        for (std::size_t end = partial.find('\n'); end != std::string::npos; end = partial.find('\n')) {
            const std::size_t length = end > 0 && partial[end - 1] == '\r' ? end - 1 : end;
            lines.push_back(partial.substr(0, length));
            partial.erase(0, end + 1);
        }
        changed.notify_all();
    }

    void finish() {
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }
};

} // namespace program_test
