/*
 * Implements the system-specific test helpers with pthread, environment and spawn calls; run_self
 * starts the running executable again and turns the way it ended into one int.
 */
#include "platform_testing.h"

#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

namespace platform_testing {

std::string os_thread_name() {
    // Zeroed, so a failed call yields an empty name.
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
    // Counts bytes, not characters: "[Game] a very long" becomes "[Game] a very l".
    return name.substr(0, 15);
}

int run_self(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // argv needs pointers to writable chars, so the arguments are copied; the copies must stay
    // unchanged until the spawn, as argv points into them.
    std::vector<std::string> texts = arguments;
    std::vector<char*> argv = {const_cast<char*>(self.c_str())};
    for (std::string& argument : texts) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> entries = environment;
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    int status = 0;
    // A child ended by a signal has no exit code and gives -1; otherwise only the low 8 bits
    // arrive, so exit(256) reads as 0.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace platform_testing
