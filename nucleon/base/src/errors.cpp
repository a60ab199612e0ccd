#include "nucleon/base/errors.h"

#include "platform/platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace nucleon {

namespace {
// Written once before other threads exist; read afterwards.
ErrorCallbacks g_error_callbacks {};
} // namespace

void store_error_callbacks(const ErrorCallbacks& callbacks) {
    g_error_callbacks = callbacks;
}

void show_error_message(const std::string& text) {
    if (g_error_callbacks.show_error != nullptr) {
        g_error_callbacks.show_error(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

void fatal_exit(const char* file, int line, const char* function, int status) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, file, line);
    // The quick exit runs no stdio flush: lines still buffered on standard output
    // would be lost, and they often say what went wrong.
    std::fflush(nullptr);
    platform::quick_exit(status);
}

} // namespace nucleon
