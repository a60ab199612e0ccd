// The program under test on a display of its own. Compiled on its own
// (Xlib's macros).
#include "program_process.h"
#include "program_output_lines.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

// Runs a private Xvfb and one program on it, and drives that program through X requests, a pipe to
// its standard input and a pipe from its output. The X connection selects window events before the
// spawn, and wait_for_window then stores the window and damage report that grabs, keys and the
// close request use. A reaper thread collects the exit status and publishes it under a mutex,
// while a reader thread copies the output. Destruction ends the program first, then joins both
// threads, and closes the wake pipe and the display last.
extern char** environ;

namespace program_test {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the X connection to have input, at most until `deadline`.
bool wait_for_x_input(Display* display, Clock::time_point deadline) {
    // XPending also counts events Xlib has already read off the socket. Waiting in select alone
    // could sleep while such an event sits in the queue.
    if (XPending(display) > 0) {
        return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        return false;
    }
    const int fd = ConnectionNumber(display);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    // Split because tv_usec must stay below a million: 1,500,000 microseconds become 1 s and
    // 500,000 us.
    timeval timeout {static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
    return select(fd + 1, &set, nullptr, nullptr, &timeout) > 0;
}

// Gives an empty string for a window without a name. Xlib allocates the name, so it is copied
// before XFree.
std::string window_title(Display* display, Window window) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        std::string title(name);
        XFree(name);
        return title;
    }
    return {};
}

} // namespace

// Reads the kernel's counters from /proc. A missing or short file gives 0, which
// WaitBudget::spent() takes as no further use.
double cpu_seconds_of(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may itself hold spaces and parentheses, so the last closing one is what
    // marks its end.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // After the command's closing parenthesis: the state (field 3) ... user
    // time (field 14), system time (field 15), in clock ticks.
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> values;
    // Field 3 lands at index 0, so field n is at index n - 3: user time at 11, system time at 12.
    // Nothing after those is needed.
    for (std::string value; fields >> value && values.size() < 13;) {
        values.push_back(value);
    }
    if (values.size() < 13) {
        return 0;
    }
    // With 100 ticks a second, 250 user and 50 system ticks give 3.0 seconds.
    return static_cast<double>(std::stoull(values[11]) + std::stoull(values[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ---- The display -------------------------------------------------------------------

VirtualDisplay::VirtualDisplay(std::uint32_t width, std::uint32_t height) {
    // Made with pipe and without close-on-exec, because Xvfb must inherit the write end under the
    // number passed to -displayfd.
    int ready[2];
    if (pipe(ready) != 0) {
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(ready[1]);
    // -noreset: the server keeps running as it is when its last client
    // leaves. Without it, a program started again right after the one
    // before it quit (a restart in the same test) could find the server in
    // the middle of its reset and not connect.
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the spawn is
    // done.
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before the read loop below. While it is open, an Xvfb that
    // exits early would leave the read waiting for good instead of at the pipe's end.
    close(ready[1]);
    if (spawned != 0) {
        close(ready[0]);
        return;
    }
    pid_ = pid;
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    char c = 0;
    // Output "99" and a line end gives the name ":99". If the pipe ends with nothing written, the
    // name stays empty and started() is false, though the destructor still stops and reaps the
    // process.
    while (read(ready[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(ready[0]);
    if (!number.empty()) {
        name_ = ":" + number;
    }
}

// The check on pid_ matters: kill with -1 would signal every process the user may signal. The wait
// reaps the server so that no zombie stays behind.
VirtualDisplay::~VirtualDisplay() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// ---- The program ----------------------------------------------------------------------

struct ProgramProcess::Native {
    Display* display = nullptr;
    // Stays 0 until wait_for_window finds the window; grab() returns an empty picture until then.
    Window window = 0;
    // The window's damage report (one event each time its content changes
    // after the previous change was taken), made when the window is found.
    Damage damage = 0;
    // The extension's first event number, given by the server; a damage event has this plus
    // XDamageNotify as its type.
    int damage_event = 0;
    // Guards done and status, which the reaper writes and the test's thread reads.
    std::mutex mutex;
    std::condition_variable exited;
    bool done = false;
    int status = -1;
    std::thread reaper;
};

// The program's output as it comes: a thread reads the pipe, keeps the
// lines and appends the bytes to the output file. It stops at the pipe's end
// or when woken through its own pipe (a helper the program started may keep
// the output pipe open after the program ended).
struct ProgramProcess::Output : OutputLines {
    // The destructor writes to the second end to stop the reader. Both stay -1 when the pipe was
    // not made.
    int wake[2] = {-1, -1};
    std::thread reader;

    // Body of the reader thread. It takes over fd and closes it on every way out of the loop.
    void read_from(int fd, const std::filesystem::path& file) {
        std::ofstream copy(file, std::ios::binary | std::ios::trunc);
        char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            // Checked before the output, so a helper that keeps writing cannot hold the thread in
            // the loop once it is told to stop.
            if ((fds[1].revents & POLLIN) != 0) {
                break;
            }
            // When all writers have closed the pipe, poll wakes with a hang-up and this read
            // returns 0, which ends the loop.
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            copy.write(buffer, got);
            // output() reads the file while the program still runs, so each chunk must leave the
            // stream's buffer at once.
            copy.flush();
            take(buffer, static_cast<std::size_t>(got));
        }
        close(fd);
        finish();
    }
};

OutputLines& ProgramProcess::output_lines() {
    return *out_;
}

// Each early return leaves pid_ at -1: started() is then false, and wait_for_window and
// wait_for_exit give up at once.
ProgramProcess::ProgramProcess(const VirtualDisplay& display, const std::filesystem::path& home, const ProgramOptions& options)
    : x_(std::make_unique<Native>()), out_(std::make_unique<Output>()) {
    // A line sent to a program that ended fails instead of ending the test.
    signal(SIGPIPE, SIG_IGN);
    x_->display = XOpenDisplay(display.name().c_str());
    if (x_->display == nullptr) {
        return;
    }
    // Every top-level window's creation and mapping reaches this connection.
    XSelectInput(x_->display, DefaultRootWindow(x_->display), SubstructureNotifyMask);
    // Makes sure the server has taken the event selection before the program starts; a window
    // mapped earlier than that would go unnoticed.
    XSync(x_->display, False);

    std::vector<std::string> env_strings;
    std::vector<std::pair<std::string, std::string>> overrides = options.environment;
    // Added last, and the later value wins below, so a test's own environment cannot replace these
    // three.
    overrides.emplace_back("DISPLAY", display.name());
    overrides.emplace_back("HOME", home.string());
    overrides.emplace_back("XDG_DATA_HOME", (home / "data").string());
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // An entry without an equals sign is taken whole as the name, since find then gives npos.
        const std::string key = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [name, value] : overrides) {
            replaced = replaced || name == key;
        }
        if (!replaced) {
            env_strings.push_back(entry);
        }
    }
    // A value given twice: the later one (a test's own over the fixture's).
    for (std::size_t k = 0; k < overrides.size(); ++k) {
        bool given_later = false;
        for (std::size_t later = k + 1; later < overrides.size(); ++later) {
            given_later = given_later || overrides[later].first == overrides[k].first;
        }
        // With A=1 followed by A=2, the first is skipped here and just A=2 reaches the program.
        if (!given_later) {
            env_strings.push_back(overrides[k].first + "=" + overrides[k].second);
        }
    }
    std::vector<char*> envp;
    for (std::string& e : env_strings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    std::vector<std::string> args = {options.executable.string()};
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    output_path_ = home / "program-output.txt";
    int input[2];
    int output[2];
    // Close-on-exec keeps the original descriptors out of the program; the copies made by dup2
    // lose the flag and stay open. A program holding the write end of its own input would not see
    // that input end.
    if (pipe2(input, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(out_->wake, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return;
    }
    const std::string folder = options.executable.parent_path().string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The change of folder happens in the child before the exec, so a relative executable path
    // would be looked up from the new folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // Both streams share one pipe, so their bytes arrive in the order they were written.
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    pid_t pid = -1;
    start_ = Clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here. Keeping output[1] would stop the reader from reaching the
    // pipe's end, and keeping input[0] would let send() succeed after the program is gone.
    close(input[0]);
    close(output[1]);
    // Started even when the spawn failed: the reader then meets the pipe's end at once and closes
    // output[0]. It holds a plain pointer to the Output, so it must be joined before out_ goes.
    out_->reader = std::thread([out = out_.get(), fd = output[0], file = output_path_] { out->read_from(fd, file); });
    if (spawned != 0) {
        close(input[1]);
        return;
    }
    input_fd_ = input[1];
    pid_ = pid;
    // The one place that waits for this pid, since an exit status can be collected just once.
    // Everything else asks done and status.
    x_->reaper = std::thread([x = x_.get(), pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::lock_guard lock(x->mutex);
        // An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
        x->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        x->done = true;
        x->exited.notify_all();
    });
}

ProgramProcess::~ProgramProcess() {
    // A budget of zero is spent at its first check, but that check follows a wait of up to a
    // second. A program about to end can still do so; otherwise it is killed, so the join below
    // returns.
    if (pid_ > 0 && wait_for_exit(std::chrono::milliseconds(0)) < 0) {
        // wait_for_exit killed it
    }
    if (x_->reaper.joinable()) {
        x_->reaper.join();
    }
    if (input_fd_ >= 0) {
        close(input_fd_);
    }
    // The byte is needed when a helper still holds the output pipe open. If the reader has already
    // stopped, it just stays unread.
    if (out_->reader.joinable()) {
        const char wake = 1;
        (void)write(out_->wake[1], &wake, 1);
        out_->reader.join();
    }
    // Closed after the join, because the reader polls the first of them.
    for (const int fd : out_->wake) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (x_->display != nullptr) {
        // The damage report goes with the connection (or went with the
        // window already).
        XCloseDisplay(x_->display);
    }
}

bool ProgramProcess::wait_for_window(const std::string& title, std::chrono::milliseconds bound) {
    if (x_->display == nullptr || pid_ <= 0) {
        return false;
    }
    WaitBudget left = budget(bound);
    while (!ran_out(left, "the window \"" + title + "\"")) {
        // Waits a second at most, so that the budget is checked even when no X event comes.
        if (!wait_for_x_input(x_->display, Clock::now() + std::chrono::seconds(1))) {
            continue;
        }
        XEvent event;
        XNextEvent(x_->display, &event);
        // The title is read at the moment of mapping; a window that takes the title later is not
        // found. Other events are dropped.
        if (event.type == MapNotify && window_title(x_->display, event.xmap.window) == title) {
            x_->window = event.xmap.window;
            int error_base = 0;
            if (XDamageQueryExtension(x_->display, &x_->damage_event, &error_base)) {
                x_->damage = XDamageCreate(x_->display, x_->window, XDamageReportNonEmpty);
            }
            // XTest keys go to whichever window has the focus.
            XSetInputFocus(x_->display, x_->window, RevertToParent, CurrentTime);
            XSync(x_->display, False);
            return true;
        }
    }
    return false;
}

void ProgramProcess::await_change(std::chrono::milliseconds at_most) {
    if (x_->damage == 0) {
        // No damage reports (the server lacks the extension): nothing tells
        // of a change, so the caller grabs again at once.
        return;
    }
    const Clock::time_point deadline = Clock::now() + at_most;
    bool changed = false;
    // The deadline is fixed before the loop, so unrelated events are drained without making the
    // wait longer.
    while (!changed && wait_for_x_input(x_->display, deadline)) {
        XEvent event;
        XNextEvent(x_->display, &event);
        changed = event.type == x_->damage_event + XDamageNotify;
    }
    // A report comes just when the damage goes from empty to not empty, so it must be emptied
    // after each one. After a timeout there is nothing to take.
    if (changed) {
        // Taken: the next change reports again.
        XDamageSubtract(x_->display, x_->damage, None, None);
        XSync(x_->display, False);
    }
}

// An empty picture stands for no window or a failed read, and the waits for pictures treat it as
// the end of their wait.
vantil::test::Image ProgramProcess::grab() {
    vantil::test::Image picture;
    if (x_->window == 0) {
        return picture;
    }
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x_->display, x_->window, &attributes) == 0) {
        return picture;
    }
    XImage* image = XGetImage(x_->display, x_->window, 0, 0, static_cast<unsigned>(attributes.width),
        static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return picture;
    }
    picture = vantil::test::Image(static_cast<std::uint32_t>(attributes.width), static_cast<std::uint32_t>(attributes.height));
    // A 24-bit visual's pixels come as 32-bit words, 0x00RRGGBB.
    const bool words = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->blue_mask == 0xFF;
    for (int y = 0; y < attributes.height; ++y) {
        // Rows are found through bytes_per_line, which may include padding beyond the width.
        const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line);
        std::uint8_t* out = picture.rgba.data() + static_cast<std::size_t>(y) * picture.width * 4;
        for (int x = 0; x < attributes.width; ++x, out += 4) {
            // 0x00336699 gives red 0x33, green 0x66 and blue 0x99 below. Other layouts take the
            // slower XGetPixel.
            const unsigned long pixel = words ? row[x] : XGetPixel(image, x, y);
            out[0] = static_cast<std::uint8_t>((pixel >> 16) & 0xFF);
            out[1] = static_cast<std::uint8_t>((pixel >> 8) & 0xFF);
            out[2] = static_cast<std::uint8_t>(pixel & 0xFF);
            out[3] = 255;
        }
    }
    XDestroyImage(image);
    return picture;
}

std::filesystem::path program_data_folder(const std::filesystem::path& home) {
    return home / "data"; // XDG_DATA_HOME, set for the program
}

bool ProgramProcess::ended() {
    std::lock_guard lock(x_->mutex);
    return x_->done;
}

// Sets the focus before each event because XTest names no window. On return the server has handled
// the key, but the program may not have reacted yet.
void ProgramProcess::key(const char* keysym_name, bool down) {
    const KeyCode code = XKeysymToKeycode(x_->display, XStringToKeysym(keysym_name));
    XSetInputFocus(x_->display, x_->window, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(x_->display, code, down ? True : False, CurrentTime);
    XSync(x_->display, False);
}

void ProgramProcess::key_down(const char* keysym_name) {
    key(keysym_name, true);
}

void ProgramProcess::key_up(const char* keysym_name) {
    key(keysym_name, false);
}

bool ProgramProcess::send(const std::string& line) {
    if (input_fd_ < 0) {
        return false;
    }
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        // A pipe may take part of the text: if 4 of 10 bytes went, the next round writes from
        // offset 4.
        const ssize_t wrote = write(input_fd_, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        // With SIGPIPE ignored, a closed pipe shows up here as a failed write.
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

std::uint64_t ProgramProcess::resident_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // For "VmRSS:   123456 kB" the parse skips the spaces and stops at the unit, giving
            // 123456.
            return std::stoull(line.substr(6));
        }
    }
    return 0;
}

void ProgramProcess::press_key(const char* keysym_name) {
    const KeyCode code = XKeysymToKeycode(x_->display, XStringToKeysym(keysym_name));
    XSetInputFocus(x_->display, x_->window, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(x_->display, code, True, CurrentTime);
    XTestFakeKeyEvent(x_->display, code, False, CurrentTime);
    XSync(x_->display, False);
}

void ProgramProcess::request_close() {
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = x_->window;
    event.xclient.message_type = XInternAtom(x_->display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x_->display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window. It is a request: the program decides when to end, so wait_for_exit usually follows.
    XSendEvent(x_->display, x_->window, False, NoEventMask, &event);
    XSync(x_->display, False);
}

int ProgramProcess::wait_for_exit(std::chrono::milliseconds bound) {
    if (pid_ <= 0) {
        return -1;
    }
    WaitBudget left = budget(bound);
    std::unique_lock lock(x_->mutex);
    bool ended = false;
    while (!(ended = x_->exited.wait_for(lock, std::chrono::seconds(1), [this] { return x_->done; }))) {
        // Checking the budget reads /proc, and the reaper must be able to publish the exit
        // meanwhile.
        lock.unlock();
        const bool out = ran_out(left, "the exit");
        lock.lock();
        if (out) {
            break;
        }
    }
    if (!ended) {
        kill(pid_, SIGKILL);
        // Unbounded, since SIGKILL cannot be caught. The result is -1 even though the reaper
        // records 137.
        x_->exited.wait(lock, [this] { return x_->done; });
        return -1;
    }
    return x_->status;
}

// Reads the file afresh on each call, so during the run it gives what the reader has written so
// far.
std::string ProgramProcess::output() const {
    std::ifstream in(output_path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace program_test
