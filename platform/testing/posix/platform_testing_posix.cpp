#include "platform_testing.h"

#include <pthread.h>

#include <cstdlib>

namespace platform_testing {

std::string os_thread_name() {
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

void set_environment(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

void unset_environment(const std::string& name) {
    unsetenv(name.c_str());
}

std::string written_as_text(const std::string& text) {
    return text;
}

std::string os_kept_thread_name(const std::string& name) {
    return name.substr(0, 15);
}

} // namespace platform_testing
