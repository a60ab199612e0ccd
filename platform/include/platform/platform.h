#pragma once
// Operating-system services used by the program, behind one interface. Each
// function has a POSIX implementation (used on this machine) and a Windows one;
// the build picks the file, the callers never see the difference.
//
// Nothing here knows about the console, the game or the renderer.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

// ---- Virtual memory -------------------------------------------------------

enum class Protection { NoAccess, Read, ReadWrite, ReadWriteExecute, ReadExecute };

// Reserves `size` bytes of address space with no access. Returns null on
// failure. Any thread.
void* reserve_memory(std::size_t size);
// Changes the protection of a page-aligned range inside a reservation.
bool protect_memory(void* address, std::size_t size, Protection protection);
// Releases a whole reservation made by reserve_memory.
void release_memory(void* address, std::size_t size);
// Size of a memory page.
std::size_t page_size();

// Makes a range of host code writable (and still executable) so it can be
// patched; `restore_code` makes it read + execute again. Both round the range
// out to whole pages.
bool make_code_writable(void* address, std::size_t size);
bool restore_code(void* address, std::size_t size);

// Keeps a range resident in memory. Best effort: false when the system refuses.
bool lock_memory(const void* address, std::size_t size);
void unlock_memory(const void* address, std::size_t size);

// Maps the running executable's file and locks it in memory so that code pages
// are not paged out while the game runs. The steps, in order: the
// executable's path; open the file for reading; its size; a read-only
// mapping; a read-only view of the whole file; the own process (Windows);
// its working-set sizes (Windows); both raised by the file size (Windows);
// lock the view. The first step that fails writes its message to standard
// error (preload_failure_message) and makes the result null, with everything
// opened before closed again. The returned object unmaps and unlocks on
// destruction.
class ExecutableLock {
public:
    ExecutableLock() = default;
    ExecutableLock(const ExecutableLock&) = delete;
    ExecutableLock& operator=(const ExecutableLock&) = delete;
    ~ExecutableLock();

    bool locked() const { return locked_; }
    std::size_t size() const { return size_; }

private:
    friend std::unique_ptr<ExecutableLock> lock_executable_image();
    void* mapping_ = nullptr;
    std::size_t size_ = 0;
    bool locked_ = false;
};
std::unique_ptr<ExecutableLock> lock_executable_image();

// The steps of lock_executable_image that can fail.
enum class PreloadStep {
    ExecutablePath,
    OpenFile,
    QuerySize,
    CreateMapping,
    MapView,
    OpenProcess,
    GetWorkingSet,
    SetWorkingSet,
    LockView,
};
// The text a failed step writes: no line end, except the lock's, which
// carries the system's error code as eight hexadecimal digits. A failure to
// find the path reads as a failure to open the file.
std::string preload_failure_message(PreloadStep step, std::uint32_t error_code);

// ---- Dynamic libraries ----------------------------------------------------

// A loaded dynamic library. Closing happens on destruction.
class DynamicLibrary {
public:
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    // Opens the library at `path`. On failure returns null and puts the
    // system's reason in `error` (when given).
    static std::unique_ptr<DynamicLibrary> open(const std::filesystem::path& path, std::string* error = nullptr);
    // Address of a symbol the library itself exports, or null (a symbol of
    // one of its dependencies is not the library's).
    void* symbol(const char* name) const;

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

// ---- Window messages -------------------------------------------------------

// Sees every message that one thread takes out of its message queue, before
// the window it is for: the handler gets the message number and its two
// parameters and returns true to consume it. A consumed message still
// reaches its window; consuming only keeps an unconsumed close request
// (WM_CLOSE) from also posting a quit message. One hook at a time in the
// process; a second install fails. Removed on destruction.
class MessageHook {
public:
    using Handler = std::function<bool(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)>;

    MessageHook(const MessageHook&) = delete;
    MessageHook& operator=(const MessageHook&) = delete;
    ~MessageHook();

    // Null where threads have no message queues (POSIX), when a hook is
    // already installed or when the system refuses.
    static std::unique_ptr<MessageHook> install(std::uint32_t thread_id, Handler handler);

private:
    MessageHook() = default;
    void* handle_ = nullptr;
    Handler handler_;
};

// Makes the process aware of each monitor's scaling (per-monitor DPI), so
// that window sizes are in physical pixels. Nothing to do on POSIX.
void set_per_monitor_dpi_awareness();

// ---- Threads and time -----------------------------------------------------

// Names the calling thread. The operating system may keep only a prefix
// (15 bytes on Linux); the full name is kept for our own diagnostics and is
// what current_thread_name returns.
void set_current_thread_name(std::string_view name);
std::string current_thread_name();
// The calling thread's system id (what message hooks are installed for).
std::uint32_t current_thread_id();

// Raises the system timer resolution for the program's lifetime (nothing to do
// where sleeps are already precise).
void begin_timer_resolution();
void end_timer_resolution();

// Monotonic time in nanoseconds from an arbitrary origin.
std::uint64_t monotonic_ns();
// Sleeps until the monotonic clock reaches `deadline_ns`, precisely: returns
// at once when the deadline has passed.
void sleep_until_ns(std::uint64_t deadline_ns);

// Ends the process at once with `status`: no static destructors, no exit
// handlers, no stdio flush (the caller flushes what must be seen), while other
// threads may still be running. Any thread.
[[noreturn]] void quick_exit(int status);

// ---- Folders, files and the desktop ---------------------------------------

// The user's local application-data folder (on POSIX $XDG_DATA_HOME, else
// ~/.local/share). Empty when it cannot be determined.
std::filesystem::path local_app_data_folder();
// Full path of the running executable. Empty when it cannot be determined.
std::filesystem::path executable_path();
// Which file a name leads to: two names with the same identity lead to the
// same file (device and file number; on Windows volume serial and file index).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the regular file that `path` itself names. Nothing when the
// name is missing or names a link (never followed), a reparse point, a folder
// or anything else that is not a plain file.
std::optional<FileIdentity> plain_file_identity(const std::filesystem::path& path);

// A file this program creates for writing under a name that must be free: an
// existing entry of any kind (a file, a folder, a link, even one leading
// nowhere) makes the creation fail, and a link is never followed (POSIX:
// O_CREAT | O_EXCL | O_NOFOLLOW; Windows: CREATE_NEW on the name itself, and
// a reparse point is refused). So whatever is written lands in a new file at
// that name and nowhere else. Closed on destruction.
class NewFile {
public:
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    // Null when the file cannot be created, with the system's reason in
    // `error` (when given).
    static std::unique_ptr<NewFile> create(const std::filesystem::path& path, std::string* error = nullptr);
    // Opens the plain file at `path` emptied for writing, or creates it when
    // the name is free. A link (never followed), a folder or any other entry
    // that is not a plain file makes it fail, as does a file the user may
    // not write (a read-only one).
    static std::unique_ptr<NewFile> rewrite(const std::filesystem::path& path, std::string* error = nullptr);

    // Writes all `size` bytes at `offset`. False on any error.
    bool write_at(std::uint64_t offset, const void* data, std::size_t size);
    // Writes all `size` bytes after those that `write` wrote before.
    bool write(const void* data, std::size_t size);
    // Flushes the written content to the disk.
    bool flush_to_disk();
    // Closes the file; false when the system reports an error on closing (a
    // write it could not complete) or the file was closed before.
    bool close();
    FileIdentity identity() const { return identity_; }

private:
    NewFile(std::intptr_t handle, FileIdentity identity) : handle_(handle), identity_(identity) {}
    std::intptr_t handle_;
    FileIdentity identity_;
    std::uint64_t position_ = 0;
};

// A whole file mapped read-only into memory (texture-pack archives are read
// in place). `open` prints what failed to standard error, with the system's
// error number: "CreateFileW for <path> failed with error N." when the file
// cannot be opened, then "GetFileSizeEx", "CreateFileMappingW" (also for an
// empty file or one that is not a plain file, which cannot be mapped) and
// "MapViewOfFile" failures, whatever the system. Unmapped on destruction.
//
// Windows keeps the file as it is while it is mapped (it is opened sharing
// read access only, and a mapped file cannot be cut short). POSIX lets
// another program cut the file short under the view (a copy over it
// truncates it first); reading a page of the view that the file no longer
// holds then raises SIGBUS, which ends the process unless the read runs
// inside `read_guarded`.
class MemoryMappedFile {
public:
    MemoryMappedFile() = default;
    MemoryMappedFile(const MemoryMappedFile&) = delete;
    MemoryMappedFile& operator=(const MemoryMappedFile&) = delete;
    ~MemoryMappedFile() { close(); }

    bool open(const std::filesystem::path& path);
    // Unmaps the view and closes the handles that are open.
    void close();
    const std::uint8_t* data() const { return view_; }
    std::uint64_t size() const { return size_; }

    // Runs `read()`, which reads the view, and tells whether it ran to its
    // end: false when it touched a byte of the view that the file no longer
    // holds (cut short behind the view) or that the system could not read
    // from its disk. The read stops at that byte, unwinding nothing: while
    // it reads the view, `read` must hold no lock, nothing allocated that
    // only it would free and no object whose destructor must run (what must
    // be released lives outside it). Reads of anything but this view fault
    // as they would unguarded. Any thread, any number at once; guards may
    // nest. The cost is that of a call (no system call).
    template <class Read>
    bool read_guarded(Read&& read) const {
        using Function = std::remove_reference_t<Read>;
        void* context = const_cast<void*>(static_cast<const void*>(std::addressof(read)));
        return read_guarded(
            +[](void* function) { (*static_cast<Function*>(function))(); }, context);
    }

private:
    bool read_guarded(void (*read)(void*), void* context) const;

    std::intptr_t file_ = -1;
    [[maybe_unused]] std::intptr_t mapping_ = 0; // the mapping object (Windows)
    const std::uint8_t* view_ = nullptr;
    std::uint64_t size_ = 0;
};

// Opens a folder in the desktop's file manager. The path is handed over as one
// argument, never through a shell. False when the file manager could not be
// started.
bool open_folder(const std::filesystem::path& folder);

// Opens a console window for the program's output (--show-console) and
// points standard input, output and error at it, unless the process already
// has a console window; true when one was opened. Nothing to do where the
// program already writes to its terminal (false).
bool open_console();
// Whether the process has a console window (false on POSIX).
bool has_console_window();
// The console's output code page UTF-8 and its font for standard output a
// 16-pixel "NSimSun" (weight 400), on whatever console the process has.
// Nothing on POSIX.
void set_console_text_format();
// Standard output written out at each line end, so that a terminal, a pipe
// or a file sees each line as it is printed and not when the buffer fills
// or the program ends. Windows' C run time has no line buffering (it takes
// it for full buffering), so there standard output stays fully buffered and
// a thread of its own writes out what was printed every tenth of a second
// (unbuffered, a printf writes its text in pieces, and lines printed at once
// by two threads came out mixed). Call it after anything that reopens
// standard output (open_console).
void line_buffer_standard_output();
// Selects the audio driver SDL is to use on this system before SDL starts:
// "wasapi" on Windows (SDL_AUDIODRIVER is overwritten); nothing elsewhere.
void select_audio_driver();

// Initialises the component system on the calling thread as
// apartment-threaded without OLE1 DDE (needed by native file dialogs on
// Windows). True when this call initialised it, so that uninit_com is owed;
// a thread already initialised in another mode is accepted (false). Nothing to
// do elsewhere (false).
bool init_com();
void uninit_com();

// True when the program runs under Wine (its ntdll exports wine_get_version);
// always false on POSIX. Any thread.
bool running_under_wine();

enum class MessageBoxKind { Error, Warning, Information };
// Shows a modal message box; falls back to standard error when no display is
// available. Any thread.
void show_message_box(MessageBoxKind kind, const std::string& title, const std::string& text);

namespace test_hooks {
// Makes lock_executable_image fail at `step` as if the system had refused it
// (with error code 5 for the lock); nothing: no injected failure. Tests only.
void fail_preload_step(std::optional<PreloadStep> step);
} // namespace test_hooks

} // namespace platform
