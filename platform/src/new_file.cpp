// What a new file does alike on every system: writing on from where the last
// write ended, through the system's own write_at.
#include "platform/platform.h"

namespace platform {

bool NewFile::write(const void* data, std::size_t size) {
    if (!write_at(position_, data, size)) {
        return false;
    }
    position_ += size;
    return true;
}

} // namespace platform
