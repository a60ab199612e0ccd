#pragma once
// The program as a user starts it, for end-to-end tests and measurements: a
// virtual display of its own (Xvfb, 1920 x 1080, started with -displayfd so
// that its readiness is read, not waited for), a temporary home and data
// folder, SDL's dummy audio driver, the program started in its own folder;
// its window found through the X server, grabbed, sent keys (XTest) and
// asked to close (the window manager's delete message), and its exit status
// awaited within a bound. Its standard input is a pipe the test writes lines
// to; its standard output and error are read as they come (each line kept
// and written to a file in the home).
//
// On Windows (program_process_win32.cpp) the display is the desktop the test
// run gives (scripts/test-windows.sh: a display and a Wine prefix of their
// own), the window is found among the desktop's top-level windows, grabbed
// from the screen, sent keys as the window's key messages and asked to close
// with WM_CLOSE; the data folder is the profile's local application data
// folder (the program reads no variable for it).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image_support.h"

namespace program_test {

// A virtual X display of its own; stopped on destruction.
class VirtualDisplay {
public:
    VirtualDisplay(std::uint32_t width, std::uint32_t height);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool started() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

private:
    int pid_ = -1;
    std::string name_;
};

struct ProgramOptions {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    // Environment values set for the program beside the inherited ones (of
    // a name given twice, the later value).
    std::vector<std::pair<std::string, std::string>> environment;
};

// The folder in which the program, started with `home` as its home, keeps
// its data folder (named after the program's id).
std::filesystem::path program_data_folder(const std::filesystem::path& home);

// The share of a picture's pixels brighter than black (every fourth pixel of
// every fourth row).
double lit_share_of(const vantil::test::Image& picture);

// What a wait may take, counted in the program's own CPU time (all its
// threads, user and system) and not on the wall clock: the work the program
// does to get to what is waited for is the same on any machine at any load,
// the wall time it takes is not. The wait also ends when the program stopped
// working: less than `idle_cpu` of CPU over `stall` of wall time (it is
// blocked or hung, so it will not get there however long the wait). why()
// then says which bound ended it and what the program had used.
class WaitBudget {
public:
    static constexpr std::chrono::seconds stall {300};
    static constexpr double idle_cpu = 0.5;

    WaitBudget(int pid, std::chrono::milliseconds cpu);
    // True once the program used its budget since the wait began, or
    // stopped working; a program that ended uses no more.
    bool spent();
    const std::string& why() const { return why_; }

private:
    int pid_;
    double limit_;
    double start_cpu_;
    double mark_cpu_;
    std::chrono::steady_clock::time_point mark_;
    std::string why_;
};

struct OutputLines;

// The CPU seconds (user and system, all threads) the process `pid` used so
// far; 0 when it is gone.
double cpu_seconds_of(int pid);

// One run of the program on a display. The program's output goes to a file
// in `home` (output()).
class ProgramProcess {
public:
    ProgramProcess(const VirtualDisplay& display, const std::filesystem::path& home, const ProgramOptions& options);
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // When exec was called, on the monotonic clock.
    std::chrono::steady_clock::time_point start_time() const { return start_; }

    // Every `bound` of a wait below is a WaitBudget: CPU time of the
    // program, and it ends sooner when the program stopped working
    // (wait_report() says how each wait that ran out of it ended).
    //
    // Waits until a top-level window with the title is mapped; false after
    // `bound`.
    bool wait_for_window(const std::string& title, std::chrono::milliseconds bound);
    // Grabs until the window shows more than `lit_share` of pixels brighter
    // than black; false after `bound`. The time it first did is
    // first_frame_time().
    bool wait_for_picture(double lit_share, std::chrono::milliseconds bound);
    std::chrono::steady_clock::time_point first_frame_time() const { return first_frame_; }

    // Waits until the window's picture changed `count` times (the launcher
    // animates, so each presented frame differs); false after `bound`.
    bool wait_for_frames(int count, std::chrono::milliseconds bound);

    // Grabs until `grabs` grabs in a row are equal (the picture stopped
    // changing) and returns that picture; an empty one after `bound`.
    vantil::test::Image wait_for_still(int grabs, std::chrono::milliseconds bound);

    vantil::test::Image grab();
    // Waits until the window's content changed since the previous call (the
    // X server's damage report) or `at_most` passed, whichever comes first,
    // so that a wait for a picture grabs once for each change instead of
    // taking the CPU the program it waits for needs. On Windows it returns
    // at once.
    void await_change(std::chrono::milliseconds at_most);
    // A key press and release through the X server, to the program's window.
    void press_key(const char* keysym_name);
    // A key held down, or let go, through the X server.
    void key_down(const char* keysym_name);
    void key_up(const char* keysym_name);
    // Writes the line and a line end to the program's standard input; false
    // when the program no longer reads it.
    bool send(const std::string& line);
    // The first line of the program's output that starts with `prefix` and
    // comes after the line the previous call returned; nothing after `bound`.
    std::optional<std::string> wait_for_line(const std::string& prefix, std::chrono::milliseconds bound);
    // The window manager's request to close the window.
    void request_close();
    // The exit status once the program ended, or -1 after `bound` (the
    // program is then killed). 128 + signal for a signal.
    int wait_for_exit(std::chrono::milliseconds bound);

    std::string output() const;
    // How each wait that ran out of its bound ended, one line each.
    const std::string& wait_report() const { return wait_report_; }
    // A budget for a wait of the test's own on this program (see above).
    WaitBudget budget(std::chrono::milliseconds cpu) const { return WaitBudget(pid_, cpu); }
    // Whether `budget` is spent; when it is, the first time, its why() goes
    // into wait_report() after `what` was waited for.
    bool ran_out(WaitBudget& budget, const std::string& what);

    int pid() const { return pid_; }
    // The program's resident memory in KiB (VmRSS), 0 once it ended.
    std::uint64_t resident_kib() const;

private:
    struct Native; // the window system's side and the process's end
    struct Output;
    // The lines of the program's output (the window system's Output).
    OutputLines& output_lines();
    void key(const char* keysym_name, bool down);
    // Whether the program has ended.
    bool ended();
    std::unique_ptr<Native> x_;
    std::unique_ptr<Output> out_;
    int input_fd_ = -1;
    std::filesystem::path output_path_;
    int pid_ = -1;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point first_frame_;
    std::string wait_report_;
};

} // namespace program_test
