#pragma once
// The framebuffer operations of a pair on the GPU.
//
// Each framebuffer pair carries the operations the interpreter made for it:
// WriteChanges (pixels the CPU wrote, already uploaded into a pooled
// texture), CreateTileCopy (a region of a framebuffer that the pair's draws
// sample) and ReinterpretTile (such a copy read at another pixel size or
// format, optionally through a palette). Two passes turn them into GPU work:
// the set-up sizes the tile-copy textures and grows the source framebuffers'
// render targets (before any pair is recorded, so grown targets can leave
// the framebuffer cache), the recording copies RDRAM changes into targets at
// once, queues the tile copies and reinterpretations and records all copies
// (textureCopy) before any reinterpretation (fbReinterpret) reads them.
//
// Tile copies persist in the manager's table and are reused by id; their
// textures only grow (to multiples of 32). A texture created by a set-up is
// discarded once, by its first recording. The manager belongs to one thread
// at a time; the scratch lists of the recording are per thread.

#include <array>
#include <cstdint>
#include <vector>

#include "ostrel/interpreter/state.h"
#include "ostrel/memory/framebuffer_manager.h"

namespace Ostrel {

class RDRAMChangeStore;
class RenderTarget;
class RenderTargetManager;
class RenderWorker;
class ShaderLibrary;
class TextureCache;

// First pass over one operation list: tile-copy sizes and textures, source
// targets grown to the framebuffer at `resolutionScale` (each grown target is
// added to `grownTargets` once).
void setupOperations(FramebufferManager& manager, RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
    std::array<float, 2> resolutionScale, RenderTargetManager& targets, std::vector<RenderTarget*>& grownTargets);

// Second pass: WriteChanges recorded at once, then every queued tile copy
// drawn, then every queued reinterpretation dispatched.
void recordOperations(FramebufferManager& manager, RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
    const OperationRecording& recording);

// Both passes over one list outside the workload recorder, with the
// reinterpretation sets rewound first.
void setupAndRecordOperations(FramebufferManager& manager, RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
    std::array<float, 2> resolutionScale, std::vector<RenderTarget*>& grownTargets, const OperationRecording& recording);

// Rewinds the reinterpretation descriptor sets (once per workload).
void resetDescriptorSetIndex(FramebufferManager& manager);

// Destroys every tile copy (when every render target goes).
void clearTileCopies(FramebufferManager& manager);

// Sets the State's setupOperations and recordOperations to the functions
// above.
void addFramebufferOperationServices(StateServices& services);

} // namespace Ostrel
