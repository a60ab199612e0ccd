#pragma once
// A texture pack's low-mip cache ("ostrel-low-mip-cache.bin"): the small mip
// levels of many of its textures, laid out for buffer-to-texture copies, as
// stand-ins while the full textures stream.
//
// The file is a sequence of entries, every number a little-endian u32:
// magic "LOMC", version (0 to 3), width and height of level 0, DXGI format,
// level count n, path length p, n level sizes, n row pitches, the path
// (either slash), then each level's data at the next multiple of 512 from the
// start of the file. The next entry follows the last level's data.
//
// The file comes from a pack, so the whole of it is checked before anything
// is made: every entry's arrays, path and levels lie inside the file; at most
// log2(largest side) + 1 levels; sides 1 to maxTextureSide; a format with a
// render format laid out in texels or 4x4 blocks; each level's row pitch at
// least a row of the level and its size at least its rows at the pitch the
// copy reads. A file failing any of it (or a bad magic or version) is
// refused whole.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "ostrel/memory/replacement_map.h"
#include "vantil/render_interface.h"

namespace Ostrel {

constexpr const char* lowMipCacheFileName = "ostrel-low-mip-cache.bin";

// Reads a whole low-mip cache file: one texture per entry whose path
// (backslashes read as slashes) `lowMipCacheTextures` does not hold yet (of a
// path repeated in the file the first entry counts), copied from one upload
// buffer made into `stagingBuffer` that holds the file. Records into the open
// `commandList` every barrier to the copy-destination layout in one call,
// then every copy; the caller ends, submits and waits for the list and keeps
// the buffer until then. The new textures join `lowMipCacheTextures` (not
// yet transitioned) and their memory is added to `memoryCounter`.
// True when the whole file was read (an empty file makes nothing); false for
// a refused file, with nothing made, recorded or counted.
bool loadLowMipCache(vantil::RenderDevice* device, vantil::RenderCommandList* commandList, const std::uint8_t* fileBytes,
    std::uint64_t fileSize, std::unique_ptr<vantil::RenderBuffer>& stagingBuffer,
    std::unordered_map<std::string, ReplacementMap::LowMipCacheTexture>& lowMipCacheTextures, std::uint64_t& memoryCounter);

} // namespace Ostrel
