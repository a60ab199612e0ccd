/*
 * Writes a block of bytes at an absolute offset of a std::ostream passed as an untyped pointer,
 * and returns either the full length or 0; a failure also stays in the stream's state, so later
 * calls return 0 until it is cleared.
 */
#include "ostrel/interpreter/stream_write.h"

#include <limits>
#include <ostream>

namespace Ostrel {

std::size_t streamWriteCallback(void* outputStream, std::uint64_t offset, const void* data, std::size_t length) {
    auto* stream = static_cast<std::ostream*>(outputStream);
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max());
    if (offset > largest || length > largest) {
        // Beyond what a stream position can hold: nothing is written.
        stream->setstate(std::ios::failbit);
        return 0;
    }
    stream->seekp(static_cast<std::streamoff>(offset), std::ios::beg);
    stream->write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
    return stream->fail() ? 0 : length;
}

} // namespace Ostrel
