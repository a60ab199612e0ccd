// Thread priorities on Windows: the six steps are the thread priorities idle,
// lowest, below normal, normal, above normal and highest.

#include <windows.h>

#include "ostrel/render/render_workers.h"

namespace Ostrel::Thread {

void setCurrentPriority(std::uint32_t priority) {
    static constexpr int levels[] = {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
        THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST};
    SetThreadPriority(GetCurrentThread(), priority <= Highest ? levels[priority] : THREAD_PRIORITY_NORMAL);
}

} // namespace Ostrel::Thread
