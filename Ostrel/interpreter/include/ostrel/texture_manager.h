#pragma once
// The texture cache's front door on the graphics thread: the hashes of the
// textures the State has already handed to the cache (so each is uploaded
// once until the cache evicts it) and those dumped for pack authors.
//
// The State owns one. Its operations (hashing a load, queueing its upload,
// forgetting evicted hashes) come with the full-synchronisation issue.

#include <cstdint>
#include <set>
#include <vector>

namespace Ostrel {

class TextureManager {
public:
    std::set<std::uint64_t> uploadedHashes;  // queued to the texture cache and not evicted since
    std::set<std::uint64_t> dumpedHashes;    // dump files written; never emptied
    std::vector<std::uint32_t> decodeBuffer; // RGBA scratch of PNG dumps
};

} // namespace Ostrel
