#pragma once
// The write callback handed to the archive library when an archive entry is
// extracted into a file: `outputStream` is the std::ostream being written.

#include <cstddef>
#include <cstdint>

namespace Ostrel {

// Seeks the stream to `offset` from its beginning and writes the `length`
// bytes; returns `length`, or 0 when the stream is in a bad state afterwards.
std::size_t streamWriteCallback(void* outputStream, std::uint64_t offset, const void* data, std::size_t length);

} // namespace Ostrel
