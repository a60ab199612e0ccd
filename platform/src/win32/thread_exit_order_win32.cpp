// Thread-local objects with destructors, and the order in which a thread's
// end takes them apart.
//
// With this compiler every thread_local lives in storage that the GCC run
// time allocates on the thread's first access and frees from a POSIX-threads
// key destructor when the thread ends. The C++ run time runs the objects'
// destructors from a key destructor of its own, and the threads library runs
// key destructors in the order the keys were made. The storage key is made
// at the process's first thread_local access; the destructor key at the
// first registration of a thread_local destructor, which comes after the
// object's first access. So left alone, the storage is freed first and the
// destructors then run on freed memory: a std::vector or std::string among
// them frees a pointer the heap has since reused (seen as a rare crash in
// free() when a thread ends).
//
// Registering a destructor for the main thread before any thread_local is
// touched makes the destructor key first, so on every thread the
// destructors run while their storage is still there. Static constructors
// of priority 101 run before every other one in the program; the executable
// keeps this file through the platform library's link option
// (platform/CMakeLists.txt).

extern "C" int __cxa_thread_atexit(void (*destructor)(void*), void* object, void* dso_handle);
extern "C" void* __dso_handle;

extern "C" {
int talvex_thread_exit_order = 0;
}

namespace {

void nothing(void*) {
}

struct DestructorKeyFirst {
    DestructorKeyFirst() {
        __cxa_thread_atexit(nothing, nullptr, &__dso_handle);
        talvex_thread_exit_order = 1;
    }
};

__attribute__((init_priority(101))) DestructorKeyFirst destructor_key_first;

} // namespace
