#pragma once
// The frame debugger's texture tools: the texture row shown for a draw-call
// tile or an S2D command (the hash, "Replace" with an image of the loaded
// pack folder, "Copy hash", the replacement's properties) and a tile's dumps
// as a PNG picture or as the raw 4 KiB TMEM image.
//
// Drawn with the GUI library inside the debugger (graphics thread), which
// holds the results' mutex; the file dialogs call back on the same thread
// before they return, so a choice is normally acted on in the same frame.
// A pending path waits in the results until a row or tile of its hash is
// drawn. They change the texture cache's replacement entries in memory and
// write the files the developer picks; nothing else.

#include <cstdint>
#include <memory>
#include <ostream>

#include "ostrel/app/frame_debugger.h"
#include "ostrel/memory/replacement_database.h"

namespace Ostrel {

class GPUTextureCache;
class TextureCache;
struct CallTile;
struct DrawCall;
struct Workload;

// The texture row of `hash`; `shift` is what a replacement assigned here
// samples with.
void inspectTextureHash(GPUTextureCache& textureCache, const std::shared_ptr<DebuggerInspector::FileDialogResults>& shared,
    std::uint64_t hash, ReplacementShift shift);

// "Dump PNG" and "Dump TMEM" of a tile of `call`, and the dumps pending for
// the tile's hash. A texture is dumped from the TMEM bytes the cache keeps
// with it; one without a whole 4096-byte copy (known only by its hash), or
// no longer in the cache, writes nothing, and the pending path is dropped
// all the same.
void inspectTextureDumps(GPUTextureCache& textureCache, const std::shared_ptr<DebuggerInspector::FileDialogResults>& shared,
    const Workload& workload, const DrawCall& call, const CallTile& tile);

// The same on the cache the debugger is handed and the debugger's own
// dialog results. Only the renderer's GPU cache keeps replacements and TMEM
// copies: for any other cache nothing is drawn.
void inspectTextureHash(DebuggerInspector& debugger, TextureCache& textureCache, std::uint64_t hash, ReplacementShift shift);
void inspectTextureDumps(
    DebuggerInspector& debugger, TextureCache& textureCache, const Workload& workload, const DrawCall& call, const CallTile& tile);

// The PNG writer's output: appends `length` bytes to `stream`.
void writePngToStream(std::ostream* stream, const void* bytes, std::int32_t length);

} // namespace Ostrel
