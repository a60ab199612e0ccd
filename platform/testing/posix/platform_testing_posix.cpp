#include "platform_testing.h"

#include <pthread.h>

namespace platform_testing {

std::string os_thread_name() {
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

std::string written_as_text(const std::string& text) {
    return text;
}

std::string os_kept_thread_name(const std::string& name) {
    return name.substr(0, 15);
}

} // namespace platform_testing
