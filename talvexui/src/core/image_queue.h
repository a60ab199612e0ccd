#pragma once
// The render interface's queue of image requests: lock-free,
// multi-producer, unbounded, created with room for 1024 requests.

#include <concurrentqueue/concurrentqueue.h>

#include "talvexui/render_interface.h"

namespace talvexui {

struct RmlRenderInterface_Ostrel_impl::ImageQueue {
    moodycamel::ConcurrentQueue<ImageFromBytes> requests {1024};
};

} // namespace talvexui
