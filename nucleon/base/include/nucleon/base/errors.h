#pragma once
// Error reporting for the whole program: a message shown in the shell's
// message box (or, before the shell's callback is stored, on standard error),
// and the fatal exit that ends the process at once. Both may be called from
// any thread, also concurrently.

#include <string>

namespace nucleon {

struct ErrorCallbacks {
    // Shows an error to the user and writes it to the program's output (the
    // shell's box prints "[ERROR] <text>"). Called from any thread. May be
    // null.
    void (*show_error)(const std::string& text) = nullptr;
};

// Stores the table; called once at runtime start before any other thread
// exists.
void store_error_callbacks(const ErrorCallbacks& callbacks);

// Shows the text through the error callback when one is stored, which also
// writes it out; without one, writes "<text>\n" to standard error. Each
// error is written once: with both, a start-up error stood twice on the
// terminal, once plain and once as the box's "[ERROR]" line.
void show_error_message(const std::string& text);

// Writes "Exiting with exit status '<status>'. Function <function>, at file
// <file>:<line>" to standard error, flushes standard output and error, and ends
// the process with `status` without running static destructors, joining
// threads or flushing saves.
[[noreturn]] void fatal_exit(const char* file, int line, const char* function, int status);

} // namespace nucleon

// Fatal exit naming the calling place. __FILE__ is project-relative (the build
// maps the source root away).
#define NUCLEON_FATAL_EXIT(status) ::nucleon::fatal_exit(__FILE__, __LINE__, __func__, (status))
