// The record of UI parts built elsewhere.

#include "talvexui/ui_parts.h"

#include <mutex>

namespace talvexui {

namespace {

struct InstalledParts {
    std::mutex mutex;
    UiParts parts;
};

// Created on first use, never destroyed.
InstalledParts& installed() {
    static InstalledParts* const record = new InstalledParts();
    return *record;
}

} // namespace

UiParts get_ui_parts() {
    InstalledParts& record = installed();
    const std::lock_guard lock(record.mutex);
    return record.parts;
}

void set_ui_parts(const UiParts& parts) {
    InstalledParts& record = installed();
    const std::lock_guard lock(record.mutex);
    record.parts = parts;
}

} // namespace talvexui
