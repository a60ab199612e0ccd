#pragma once
// Transfers between a framebuffer's RDRAM bytes and the GPU.
//
// Uploads go RDRAM → staging buffer → GPU buffer → pooled texture: the
// changes programs (fbChangesFull, or fbChangesDiff against the bytes of the
// framebuffer's previous transfer, which also counts the changed pixels)
// decode the console pixels into the pooled texture's change image and mark
// which pixels changed; the render target then draws the marked pixels
// (GPURenderTarget::copyFromStorage). Read-backs go the other way: the write
// programs encode a render target into the framebuffer's transfer buffer,
// which is copied into a CPU-readable buffer and, once the worker's commands
// completed, into RDRAM.
//
// Guest memory holds host-order 32-bit words while the programs read and
// write console byte order: every transfer reverses each word's bytes on the
// CPU. Every RDRAM access stays inside usable guest memory: a framebuffer
// whose image starts outside is skipped, one running past its end is cut to
// the whole rows inside, and a write-back never writes past it.
//
// All of it records on the worker given and belongs to the thread that owns
// the framebuffer manager; an upload with comparison executes the worker's
// list and waits for it (the count is read on the CPU).

#include <cstdint>
#include <functional>
#include <vector>

#include "ostrel/interpreter/present_queue.h"
#include "ostrel/interpreter/render_targets.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/memory/framebuffer_manager.h"

namespace Ostrel {

class GPURenderTarget;
class RDRAMChangeStore;
class RenderWorker;
class ShaderLibrary;

// The GPU transfers of one framebuffer's FramebufferRAMTransfer.
namespace RAMTransfer {

// Uploads `rows` rows of `width` pixels (console byte order, rows × row bytes
// of `bytes`) into the pooled texture's change and mark images. Compares with
// the previous transfer unless noCompare is set or the framebuffer never
// used a transfer buffer. Returns the changed pixel count (width × rows
// without comparison).
std::uint32_t upload(FramebufferRAMTransfer& transfer, RenderWorker* worker, PooledTexture& pooledTexture, std::uint32_t width,
    std::uint32_t rows, std::uint8_t siz, std::uint8_t fmt, const std::uint8_t* bytes, bool noCompare, ShaderLibrary* library);
// Records the encoding of rows [rowStart, rowEnd) of the target into the
// current transfer buffer and their copy into the next read-back buffer.
void readBack(FramebufferRAMTransfer& transfer, RenderWorker* worker, GPURenderTarget* target, std::uint32_t width, std::uint32_t rowStart,
    std::uint32_t rowEnd, std::uint8_t siz, std::uint8_t fmt, std::uint32_t ditherPattern, std::uint32_t ditherRandomSeed,
    ShaderLibrary* library);
// After the worker's commands completed: the next recorded read-back's rows
// [rowStart, rowEnd) into RDRAM at `rdramOffset` (the image's start), word
// bytes reversed, nothing at or past rdramSize.
void copyReadback(FramebufferRAMTransfer& transfer, std::uint8_t* rdram, std::uint64_t rdramSize, std::uint32_t rdramOffset,
    std::uint32_t width, std::uint8_t siz, std::uint32_t rowStart, std::uint32_t rowEnd);
// Releases the record's GPU objects and makes its buffer at exactly `bytes`.
void resizeBuffer(FramebufferRAMTransfer::TransferBuffer& record, vantil::RenderDevice* device, std::uint32_t bytes);

} // namespace RAMTransfer

// Rows of the framebuffer's image that lie inside usable RDRAM (0 when it
// starts outside).
std::uint32_t rowsInsideRAM(const Framebuffer& framebuffer, std::uint32_t rows, std::uint64_t rdramSize);

// Upload with comparison of `height` rows of the image at `image` (RDRAM,
// host-order words, `readable` bytes from there may be read: a last partial
// word needs the rest of its word) into `pooledTexture`; returns the changed
// pixel count.
std::uint32_t copyRAMToNative(Framebuffer& framebuffer, RenderWorker* worker, PooledTexture& pooledTexture, const std::uint8_t* image,
    std::uint64_t readable, std::uint32_t height, std::uint8_t fmt, ShaderLibrary* library);
// Upload without comparison of rows [rowStart, rowStart + rowCount) whose
// bytes start at `rows` (`readable` bytes from there) into a pooled texture
// taken from `pool` (depth kind for a depth target); null when nothing was
// uploaded.
PooledTexture* copyRAMToStorage(Framebuffer& framebuffer, RenderWorker* worker, TexturePool& pool, RenderTargetType targetType,
    std::uint8_t fmt, const std::uint8_t* rows, std::uint64_t readable, std::uint32_t rowStart, std::uint32_t rowCount,
    ShaderLibrary* library);
// copyRAMToStorage from the newest snapshot at the rows' address with an id
// not above `snapshotId`; null without one.
PooledTexture* copyChangesToStorage(Framebuffer& framebuffer, RenderWorker* worker, const RDRAMChangeStore& snapshots, TexturePool& pool,
    RenderTargetType targetType, std::uint8_t fmt, std::uint32_t snapshotId, std::uint32_t rowStart, std::uint32_t rowCount,
    ShaderLibrary* library);
// Records a read-back of the target's rows [rowStart, rowEnd) with the
// framebuffer's pixel size and dither pattern.
void copyTargetToRAM(Framebuffer& framebuffer, RenderWorker* worker, GPURenderTarget* target, std::uint32_t width, std::uint32_t rowStart,
    std::uint32_t rowEnd, std::uint8_t fmt, std::uint32_t readbackIndex, ShaderLibrary* library);
// Copies the next recorded read-back into the framebuffer's RDRAM.
void copyReadbackToRAM(Framebuffer& framebuffer, std::uint8_t* rdram, std::uint64_t rdramSize, std::uint32_t width, std::uint32_t rowStart,
    std::uint32_t rowEnd);

// Uploads each changed framebuffer (the whole image, compared with its last
// transfer) and adds the changed bytes to ramChangedBytes; with
// allowDiscard, one whose changes reach a quarter of ramSize goes to
// `discards`, every other gets a WriteChanges operation. Empties
// `operations` first.
void uploadRAM(RenderWorker* worker, const std::vector<Framebuffer*>& framebuffers, TexturePool& pool, const std::uint8_t* rdram,
    std::uint64_t rdramSize, bool allowDiscard, std::vector<FramebufferOperation>& operations, std::vector<std::uint32_t>& discards,
    ShaderLibrary* library);

// Sets the State's RDRAM-check and transfer seams to the functions above.
void addFramebufferTransferServices(StateServices& services);

// The presenter's upload of a VI image no workload drew: the entry's RDRAM
// copy (whole rows of it) drawn into the presenter's own target through a
// pooled texture of the uploader's own pool.
std::function<void(RenderWorker* worker, const PresentEntry& entry, Framebuffer& framebuffer, GPURenderTarget& target)> rdramImageUploader(
    ShaderLibrary* library);

} // namespace Ostrel
