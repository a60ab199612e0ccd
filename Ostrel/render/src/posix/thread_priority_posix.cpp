// Thread priorities on Linux: the idle scheduling class for the lowest step,
// per-thread nice values for the others.

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ostrel/render/render_workers.h"

namespace Ostrel::Thread {

void setCurrentPriority(std::uint32_t priority) {
    static constexpr int niceValues[] = {0, 10, 5, 0, -5, -10};
    sched_param parameters {};
    parameters.sched_priority = 0;
    if (priority == Idle) {
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &parameters);
        return;
    }
    const int nice = priority <= Highest ? niceValues[priority] : 0;
    // Leaving the idle class and raising the nice value may need privileges
    // the process lacks; the thread then keeps what it has.
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameters);
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
}

} // namespace Ostrel::Thread
