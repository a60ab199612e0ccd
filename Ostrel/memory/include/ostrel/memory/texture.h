#pragma once
// One texture of the texture cache: a texture made from TMEM or from a
// replacement file (ostrel/image/image_texture.h decodes those), with what the cache
// keeps beside it.
//
// A Texture is owned by whichever table holds it (the texture map, the
// replacement map, a queue between the cache's threads). The set functions
// it inherits record the upload into an open command list, as described
// there.

#include <cstdint>
#include <memory>
#include <vector>

#include "ostrel/image/image_texture.h"
#include "ostrel/memory/rdp_records.h"

namespace Ostrel {

// The inherited `texture` is what draws sample: decoded RGBA32 or a
// replacement.
struct Texture : ImageTexture {
    std::uint64_t creationFrame = 0;             // frame the texture was created in (0 for replacements)
    std::unique_ptr<vantil::RenderTexture> tmem; // the raw TMEM bytes (1-D R8_UINT); none for replacements
    std::uint32_t tlut = 0;                      // 0, 0x8000 or 0xC000
    LoadTile loadTile {};
    std::vector<std::uint8_t> bytesTMEM; // the load's TMEM (4096 bytes) for older hash versions
    bool decodeTMEM = false;             // decoded from TMEM (bytesTMEM valid)
};

} // namespace Ostrel
