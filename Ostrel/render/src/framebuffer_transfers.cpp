/*
 * Moves framebuffer images between emulated RDRAM and GPU textures, in both directions. Going up,
 * bytes are put into word-reversed order on the CPU, copied into a transfer buffer and decoded by
 * a compute shader into a pooled texture, optionally counting the pixels that differ from the
 * previous upload. Going down, a shader encodes target rows into a transfer buffer, which is
 * copied to a readback buffer and, once the GPU has finished, written to RDRAM. Both directions
 * share the transfer records and counters of the framebuffer's ramTransfer, so the order of calls
 * within a workload matters.
 */
#include "ostrel/render/framebuffer_transfers.h"

#include <algorithm>
#include <cstring>

#include "ostrel/interpreter/render_worker.h"
#include "ostrel/memory/rdram_change_store.h"
#include "ostrel/render/descriptor_sets.h"
#include "ostrel/render/gpu_render_targets.h"
#include "ostrel/render/shader_constants.h"
#include "ostrel/render/shader_library.h"
#include "ostrel/render/shader_services.h"

namespace Ostrel {
namespace {

using vantil::RenderBarrierScope;
using vantil::RenderBufferAccess;
using vantil::RenderBufferBarrier;
using vantil::RenderTextureBarrier;
using vantil::RenderTextureLayout;

// The shaders see the buffer as typed elements, so the view's element must match the pixel size:
// siz 0 and 1 use bytes, 2 uses 16-bit elements and larger values use 32-bit ones. Two 4-bit
// pixels therefore share one R8 element.
vantil::RenderFormat transferElementFormat(std::uint8_t siz) {
    return siz <= 1 ? vantil::RenderFormat::R8_UINT : siz == 2 ? vantil::RenderFormat::R16_UINT : vantil::RenderFormat::R32_UINT;
}

std::unique_ptr<vantil::RenderBuffer> makeTransferBuffer(
    vantil::RenderDevice* device, std::uint64_t size, vantil::RenderHeapType heap, vantil::RenderBufferFlags flags) {
    vantil::RenderBufferDesc desc;
    // An image of zero bytes still gets a 4-byte buffer, so there is a real buffer to bind and to
    // make views of.
    desc.size = std::max<std::uint64_t>(size, 4);
    desc.heapType = heap;
    desc.flags = flags;
    return device->createBuffer(desc);
}

void bufferBarrier(RenderWorker* worker, RenderBarrierScope stages, vantil::RenderBuffer* buffer, RenderBufferAccess access) {
    const RenderBufferBarrier barrier {buffer, access};
    // The barrier is recorded into the worker's open command list, so it orders GPU work relative
    // to the commands around it and does not block the CPU.
    worker->getCommandList()->barriers(stages, &barrier, 1, nullptr, 0);
}

// Rounds up so that a partial group at the right or bottom edge is still dispatched: 320 gives 40
// groups, 321 gives 41 and 0 gives 0.
std::uint32_t groupsOf8(std::uint32_t value) {
    return (value + 7) / 8;
}

// The transfer record at `index`, appended when missing.
FramebufferRAMTransfer::TransferBuffer& transferRecord(FramebufferRAMTransfer& transfer, std::uint32_t index) {
    // Appending may move the records, so callers take their references and pointers after the last
    // call that can append.
    while (transfer.transferBuffers.size() <= index) {
        transfer.transferBuffers.emplace_back();
    }
    return transfer.transferBuffers[index];
}

// Word-reversed copy of `size` image bytes into the framebuffer's staging
// bytes (grown with zeros). A last partial word's bytes are read from their
// XOR-3 places as far as `readable` source bytes reach (an odd-width 16-bit
// image would otherwise lose its last pixel); what lies beyond keeps the
// staging contents.
const std::uint8_t* stageConsoleBytes(Framebuffer& framebuffer, const std::uint8_t* source, std::size_t size, std::uint64_t readable) {
    // The staging bytes grow but do not shrink here, so they can be longer than the current image;
    // callers go by their own size, not by the vector's.
    if (framebuffer.stagingBytes.size() < size) {
        framebuffer.stagingBytes.resize(size, 0);
    }
    reverseWordBytes(framebuffer.stagingBytes.data(), source, size);
    const std::size_t whole = size & ~std::size_t {3};
    for (std::size_t i = whole; i < size; i++) {
        // Example with size 6: whole is 4, so byte 4 comes from source 7 and byte 5 from source 6.
        // Both lie past the nominal size, which is why the check is against `readable` and not
        // `size`.
        const std::size_t position = whole + ((i - whole) ^ 3);
        if (position < readable) {
            framebuffer.stagingBytes[i] = source[position];
        }
    }
    // The pointer refers to the framebuffer's own vector and is good until the next staging call;
    // upload copies the bytes out before it returns.
    return framebuffer.stagingBytes.data();
}

} // namespace

// ---- One framebuffer's transfer buffers --------------------------------------------

void RAMTransfer::resizeBuffer(FramebufferRAMTransfer::TransferBuffer& record, vantil::RenderDevice* device, std::uint32_t bytes) {
    // The descriptor set and the views refer to the buffer, so they go before it. Clearing them
    // also makes upload and readBack build new ones, since both test for null. The old contents
    // are lost; a caller that needs them must copy from another record.
    record.descriptorSet.reset();
    record.inputView1.reset();
    record.inputView2.reset();
    record.outputView.reset();
    record.stagingBuffer.reset();
    record.buffer.reset();
    record.buffer = makeTransferBuffer(device, bytes, vantil::RenderHeapType::DEFAULT,
        vantil::RenderBufferFlags::FORMATTED | vantil::RenderBufferFlags::STORAGE | vantil::RenderBufferFlags::UNORDERED_ACCESS);
    // This keeps the requested size, which can be 0 although the buffer has at least 4 bytes. That
    // is why upload tests for a null buffer as well as for the size.
    record.size = bytes;
}

// Returns the number of pixels that changed, or width * rows when nothing was compared. The
// worker's command list must be open on entry and is open again on return. A comparing call
// submits it and waits, so the caller has to set pipelines and descriptor sets again afterwards; a
// call without comparison just records.
std::uint32_t RAMTransfer::upload(FramebufferRAMTransfer& transfer, RenderWorker* worker, PooledTexture& pooledTexture, std::uint32_t width,
    std::uint32_t rows, std::uint8_t siz, std::uint8_t fmt, const std::uint8_t* bytes, bool noCompare, ShaderLibrary* library) {
    vantil::RenderDevice* device = worker->getDevice();
    vantil::RenderCommandList* commands = worker->getCommandList();
    // 1
    if (transfer.counterBuffer == nullptr) {
        // The counter holds one 32-bit value that the shaders write. It lives in device memory,
        // which the CPU does not map here, so a second buffer in the readback heap receives the
        // copy. Both are made once per framebuffer and kept.
        transfer.counterBuffer = makeTransferBuffer(
            device, 4, vantil::RenderHeapType::DEFAULT, vantil::RenderBufferFlags::STORAGE | vantil::RenderBufferFlags::UNORDERED_ACCESS);
        transfer.counterReadback = makeTransferBuffer(device, 4, vantil::RenderHeapType::READBACK, vantil::RenderBufferFlags::NONE);
        auto counterSet = std::make_unique<FramebufferClearChangesDescriptorSet>(device);
        counterSet->get()->setBuffer(counterSet->gOutputCount, transfer.counterBuffer.get(), 4);
        transfer.counterSet = std::move(counterSet);
    }
    // 2: the first transfer of a framebuffer has nothing to compare with.
    const bool compare = !noCompare && transfer.usedBuffers != 0;
    // 3
    const std::uint32_t index = transfer.usedBuffers++;
    // Each upload takes a new record. The bytes of the one before stay available for comparison,
    // and a staging buffer whose copy has been recorded but not yet executed is not overwritten.
    // Uploads that skip the comparison take a record too, and so become the reference for the next
    // comparing one.
    FramebufferRAMTransfer::TransferBuffer& record = transferRecord(transfer, index);
    const std::uint32_t size = rows * pixelRowBytes(width, siz);
    if (record.size < size || record.buffer == nullptr) {
        resizeBuffer(record, device, size);
    }
    // 4
    if (record.stagingBuffer == nullptr) {
        // Sized by record.size rather than by this image, so a smaller image that reuses the
        // record later still fits the same staging buffer.
        record.stagingBuffer = makeTransferBuffer(device, record.size, vantil::RenderHeapType::UPLOAD, vantil::RenderBufferFlags::NONE);
    }
    // A record can be reused for an image with another pixel size while its buffer is still large
    // enough, so the view is checked on its own.
    if (record.inputView1 == nullptr || record.inputView1Siz != siz) {
        record.inputView1 = record.buffer->createBufferFormattedView(transferElementFormat(siz));
        record.inputView1Siz = siz;
    }
    if (record.descriptorSet == nullptr) {
        record.descriptorSet = std::make_unique<FramebufferChangesBufferDescriptorSet>(device);
    }
    auto* bufferSet = static_cast<FramebufferChangesBufferDescriptorSet*>(record.descriptorSet.get());
    // The bindings are written on every call because the buffer or its view may have been replaced
    // above while the set was kept.
    bufferSet->get()->setBuffer(bufferSet->gNewInput, record.buffer.get(), record.size, nullptr, record.inputView1.get());
    bufferSet->get()->setBuffer(bufferSet->gOutputCount, transfer.counterBuffer.get(), 4);
    // 5: the previous record holds this framebuffer's previous bytes.
    if (compare) {
        FramebufferRAMTransfer::TransferBuffer& previous = transfer.transferBuffers[index - 1];
        const vantil::RenderBufferFormattedView* view = nullptr;
        // The previous image may have been uploaded with another pixel size, or the record may
        // have been resized by readBack and have no input view. The second view covers both cases
        // and leaves inputView1 alone, which the previous record's own descriptor set still refers
        // to.
        if (previous.inputView1 != nullptr && previous.inputView1Siz == siz) {
            view = previous.inputView1.get();
        } else {
            if (previous.inputView2 == nullptr || previous.inputView2Siz != siz) {
                previous.inputView2 = previous.buffer->createBufferFormattedView(transferElementFormat(siz));
                previous.inputView2Siz = siz;
            }
            view = previous.inputView2.get();
        }
        bufferSet->get()->setBuffer(bufferSet->gCurInput, previous.buffer.get(), previous.size, nullptr, view);
    } else {
        // The full program reads no previous image; the binding still needs
        // a valid buffer.
        bufferSet->get()->setBuffer(bufferSet->gCurInput, record.buffer.get(), record.size, nullptr, record.inputView1.get());
    }
    // 6
    if (size != 0) {
        // The CPU writes the staging buffer now, while the GPU reads it when the list executes, so
        // these bytes must stay untouched until then.
        void* mapped = record.stagingBuffer->map();
        std::memcpy(mapped, bytes, size);
        record.stagingBuffer->unmap();
    }
    // 7
    const ShaderRecord* program = &library->fbChangesFull;
    if (compare) {
        // The counter still holds the result of an earlier comparison, so it is cleared by a small
        // dispatch first. The second barrier makes the diff shader wait for that clear; without it
        // the count could start from a stale value.
        bufferBarrier(worker, RenderBarrierScope::COMPUTE, transfer.counterBuffer.get(), RenderBufferAccess::WRITE);
        commands->setPipeline(library->fbChangesClear.pipeline.get());
        commands->setComputePipelineLayout(library->fbChangesClear.pipelineLayout.get());
        commands->setComputeDescriptorSet(transfer.counterSet->get(), 0);
        commands->dispatch(1, 1, 1);
        bufferBarrier(worker, RenderBarrierScope::COMPUTE, transfer.counterBuffer.get(), RenderBufferAccess::WRITE);
        program = &library->fbChangesDiff;
    }
    // 8
    if (size != 0) {
        // The buffer is made writable for the copy and then readable for compute, so the shader
        // cannot start before the new bytes have arrived.
        bufferBarrier(worker, RenderBarrierScope::COPY, record.buffer.get(), RenderBufferAccess::WRITE);
        commands->copyBufferRegion({record.buffer.get(), 0}, {record.stagingBuffer.get(), 0}, size);
    }
    bufferBarrier(worker, RenderBarrierScope::COMPUTE, record.buffer.get(), RenderBufferAccess::READ);
    // 9
    const RenderBufferBarrier counterWrite {transfer.counterBuffer.get(), RenderBufferAccess::WRITE};
    const RenderTextureBarrier toGeneral[] = {
        {pooledTexture.texture.get(), RenderTextureLayout::GENERAL}, {pooledTexture.byteTexture.get(), RenderTextureLayout::GENERAL}};
    // Both textures of the pooled entry are written by the shader as storage images, which needs
    // the GENERAL layout. They change together with the counter in one barrier call.
    commands->barriers(RenderBarrierScope::COMPUTE, &counterWrite, 1, toGeneral, 2);
    // 10
    FbCommonCB constants;
    constants.resolution[0] = width;
    constants.resolution[1] = rows;
    constants.fmt = fmt;
    constants.siz = siz;
    constants.usesHDR = library->usesHDR ? 1 : 0;
    commands->setPipeline(program->pipeline.get());
    commands->setComputePipelineLayout(program->pipelineLayout.get());
    // Set 0 holds the buffers being read and the counter, set 1 the textures being written. Diff
    // and full programs are fed the same way, so the code from here on need not know which was
    // chosen.
    commands->setComputeDescriptorSet(bufferSet->get(), 0);
    commands->setComputeDescriptorSet(pooledTexture.writeSet->get(), 1);
    commands->setComputePushConstants(0, &constants);
    // The group counts are rounded up, while the constants above carry the exact size. An image of
    // 320 by 237 dispatches 40 by 30 groups, which covers 240 rows.
    commands->dispatch(groupsOf8(width), groupsOf8(rows), 1);
    // 11
    const RenderTextureBarrier toRead[] = {{pooledTexture.texture.get(), RenderTextureLayout::SHADER_READ},
        {pooledTexture.byteTexture.get(), RenderTextureLayout::SHADER_READ}};
    // Later users may draw with, compute from or copy the textures, so the barrier names all three
    // scopes as waiting for the decode.
    commands->barriers(RenderBarrierScope::GRAPHICS | RenderBarrierScope::COMPUTE | RenderBarrierScope::COPY, nullptr, 0, toRead, 2);
    // 12
    if (!compare) {
        return width * rows;
    }
    // The count exists only after the GPU has run, so it is copied to the readback buffer and the
    // list is submitted and waited for before mapping. This stalls the CPU once per comparing
    // upload. The list is reopened at once because callers go on recording into it.
    bufferBarrier(worker, RenderBarrierScope::COPY, transfer.counterBuffer.get(), RenderBufferAccess::READ);
    commands->copyBufferRegion({transfer.counterReadback.get(), 0}, {transfer.counterBuffer.get(), 0}, 4);
    commands->end();
    worker->execute();
    worker->wait();
    commands->begin();
    std::uint32_t changed = 0;
    const void* mapped = transfer.counterReadback->map();
    std::memcpy(&changed, mapped, sizeof(changed));
    transfer.counterReadback->unmap();
    return changed;
}

// Records the encoding of rows rowStart up to but not including rowEnd, and their copy to a
// readback buffer. Nothing is submitted here: the caller must execute the list and wait before
// copyReadback takes the bytes.
void RAMTransfer::readBack(FramebufferRAMTransfer& transfer, RenderWorker* worker, GPURenderTarget* target, std::uint32_t width,
    std::uint32_t rowStart, std::uint32_t rowEnd, std::uint8_t siz, std::uint8_t fmt, std::uint32_t ditherPattern,
    std::uint32_t ditherRandomSeed, ShaderLibrary* library) {
    // An early return takes no readback slot, so the slots that copyReadback walks through belong
    // only to calls that got past this check.
    if (target == nullptr || target->isEmpty() || rowEnd <= rowStart || width == 0) {
        return;
    }
    vantil::RenderDevice* device = worker->getDevice();
    vantil::RenderCommandList* commands = worker->getCommandList();
    // 1
    target->resolve(worker, library);
    if (target->writeSet == nullptr) {
        target->writeSet = std::make_unique<FramebufferWriteTextureDescriptorSet>(device);
        target->writeSet->get()->setTexture(
            target->writeSet->gInput, target->getResolvedTexture(), RenderTextureLayout::SHADER_READ, target->getResolvedTextureView());
    }
    // 2
    const bool depth = fmt == formatDepth;
    // Depth has a separate program for two or more samples, while colour uses one program for any
    // sample count.
    const ShaderRecord& program =
        depth ? (target->multisampling.sampleCount >= 2 ? library->fbWriteDepthMS : library->fbWriteDepth) : library->fbWriteColor;
    // 3: encoding goes into the last transfer buffer used (the first when none was).
    transferRecord(transfer, 0);
    // Keeps `usedBuffers - 1` below from wrapping around when nothing was uploaded yet. It also
    // means that a later upload finds a record in use and compares with the rows encoded here.
    transfer.usedBuffers = std::max<std::uint32_t>(transfer.usedBuffers, 1);
    if (transfer.readbackBuffers.size() <= transfer.recordedReadbacks) {
        transfer.readbackBuffers.resize(transfer.recordedReadbacks + 1);
    }
    // Slots are handed out in recording order, and copyReadback consumes them in the same order
    // through consumedReadbacks.
    FramebufferRAMTransfer::ReadbackBuffer& readback = transfer.readbackBuffers[transfer.recordedReadbacks++];
    // 4
    const std::uint32_t rowBytes = pixelRowBytes(width, siz);
    // The size reaches from row 0 to rowEnd, since rows keep their place in the image. With
    // 640-byte rows, rows 10 to 20 need 12800 bytes and start at offset 6400.
    const std::uint32_t bytes = rowEnd * rowBytes;
    std::uint32_t current = transfer.usedBuffers - 1;
    bool grown = false;
    if (transfer.transferBuffers[current].size < bytes) {
        // A buffer already holding rows of this workload is kept as the
        // source of the next one.
        if (transfer.transferBuffers[current].buffer != nullptr) {
            // The next record in order is taken, so the old one is exactly at current - 1, where
            // `previous` looks for it. When the record had no buffer there is nothing to keep, and
            // it is sized in place.
            current = transfer.usedBuffers++;
            transferRecord(transfer, current);
            grown = true;
        }
        resizeBuffer(transfer.transferBuffers[current], device, bytes);
    }
    // These are taken after the append above, which may have moved the records.
    FramebufferRAMTransfer::TransferBuffer* previous = grown ? &transfer.transferBuffers[current - 1] : nullptr;
    FramebufferRAMTransfer::TransferBuffer& record = transfer.transferBuffers[current];
    // The output view is kept apart from the input views, because the same record can be read with
    // one pixel size and written with another.
    if (record.outputView == nullptr || record.outputViewSiz != siz) {
        record.outputView = record.buffer->createBufferFormattedView(transferElementFormat(siz));
        record.outputViewSiz = siz;
    }
    // 5
    if (readback.buffer == nullptr || readback.size < bytes) {
        // Every readback slot has its own buffer, so several readbacks recorded in one workload do
        // not overwrite each other before the CPU has read them.
        readback.buffer = makeTransferBuffer(device, bytes, vantil::RenderHeapType::READBACK, vantil::RenderBufferFlags::NONE);
        readback.size = bytes;
    }
    if (readback.descriptorSet == nullptr) {
        // The set belongs to the readback slot and not to the transfer record. Several readbacks
        // can encode into the same record within one list, and changing a set that recorded
        // commands already use would disturb them.
        readback.descriptorSet = std::make_unique<FramebufferWriteBufferDescriptorSet>(device);
    }
    auto* outputSet = static_cast<FramebufferWriteBufferDescriptorSet*>(readback.descriptorSet.get());
    outputSet->get()->setBuffer(outputSet->gOutput, record.buffer.get(), bytes, nullptr, record.outputView.get());
    // 6: rows encoded earlier in the workload survive the growth.
    if (previous != nullptr && previous->size != 0) {
        const RenderBufferBarrier copyBarriers[] = {
            {previous->buffer.get(), RenderBufferAccess::READ}, {record.buffer.get(), RenderBufferAccess::WRITE}};
        commands->barriers(RenderBarrierScope::COPY, copyBarriers, 2, nullptr, 0);
        // The new buffer was made because the old one was too small, so all of the old contents
        // fit. The copy is recorded before the dispatch, which then writes its own rows over them.
        commands->copyBufferRegion({record.buffer.get(), 0}, {previous->buffer.get(), 0}, std::min(previous->size, record.size));
    }
    // 7
    const RenderBufferBarrier outputBarrier {record.buffer.get(), RenderBufferAccess::WRITE};
    const RenderTextureBarrier inputBarrier {target->getResolvedTexture(), RenderTextureLayout::SHADER_READ};
    // The dispatch waits both for the growth copy into the buffer and for the resolve, and the
    // texture gets the SHADER_READ layout that its descriptor was written with.
    commands->barriers(RenderBarrierScope::COMPUTE, &outputBarrier, 1, &inputBarrier, 1);
    FbCommonCB constants;
    // The offset gives the first row and the resolution the number of rows, so the dispatch covers
    // just the requested band: rows 10 to 20 give offset 10 and height 10.
    constants.offset[1] = rowStart;
    constants.resolution[0] = width;
    constants.resolution[1] = rowEnd - rowStart;
    constants.fmt = fmt;
    constants.siz = siz;
    constants.ditherPattern = ditherPattern;
    constants.ditherRandomSeed = ditherRandomSeed;
    constants.usesHDR = library->usesHDR ? 1 : 0;
    commands->setPipeline(program.pipeline.get());
    commands->setComputePipelineLayout(program.pipelineLayout.get());
    commands->setComputeDescriptorSet(outputSet->get(), 0);
    commands->setComputeDescriptorSet(target->writeSet->get(), 1);
    commands->setComputePushConstants(0, &constants);
    commands->dispatch(groupsOf8(width), groupsOf8(rowEnd - rowStart), 1);
    // 8
    const RenderBufferBarrier copyBarriers[] = {
        {record.buffer.get(), RenderBufferAccess::READ}, {readback.buffer.get(), RenderBufferAccess::WRITE}};
    // Makes the shader's writes visible to the copy; without it the readback could receive bytes
    // from before the encoding.
    commands->barriers(RenderBarrierScope::COPY, copyBarriers, 2, nullptr, 0);
    // Source and destination use the same offset, so copyReadback can find a row by its number
    // alone. The sum is done in 64 bits to keep large products from wrapping.
    const std::uint64_t offset = std::uint64_t {rowStart} * rowBytes;
    commands->copyBufferRegion(
        {readback.buffer.get(), offset}, {record.buffer.get(), offset}, std::uint64_t {rowEnd - rowStart} * rowBytes);
}

// CPU half of readBack. Call it after the recorded list has finished executing, once per recorded
// readback and in the same order, with the same width and pixel size, since the row offsets are
// worked out again from them.
void RAMTransfer::copyReadback(FramebufferRAMTransfer& transfer, std::uint8_t* rdram, std::uint64_t rdramSize, std::uint32_t rdramOffset,
    std::uint32_t width, std::uint8_t siz, std::uint32_t rowStart, std::uint32_t rowEnd) {
    if (transfer.consumedReadbacks >= transfer.recordedReadbacks || transfer.consumedReadbacks >= transfer.readbackBuffers.size()) {
        return;
    }
    // The slot is used up even when the range turns out to be empty below, so the following calls
    // stay matched to their readbacks.
    FramebufferRAMTransfer::ReadbackBuffer& readback = transfer.readbackBuffers[transfer.consumedReadbacks++];
    const std::uint32_t rowBytes = pixelRowBytes(width, siz);
    const std::uint64_t start = std::uint64_t {rowStart} * rowBytes;
    // Limits the end to what the readback buffer holds, so a larger rowEnd than was recorded does
    // not read past the mapping.
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t {rowEnd} * rowBytes, readback.size);
    if (readback.buffer == nullptr || end <= start) {
        return;
    }
    const auto* mapped = static_cast<const std::uint8_t*>(readback.buffer->map());
    copyConsoleBytesToRDRAM(rdram, rdramSize, std::uint64_t {rdramOffset} + start, mapped + start, end - start);
    readback.buffer->unmap();
}

// ---- A framebuffer's transfers -------------------------------------------------------

std::uint32_t rowsInsideRAM(const Framebuffer& framebuffer, std::uint32_t rows, std::uint64_t rdramSize) {
    const std::uint32_t rowBytes = framebuffer.imageRowBytes(framebuffer.width);
    // The address is checked before the subtraction below, which is unsigned and would wrap for a
    // start beyond RDRAM. A row size of zero would divide by zero.
    if (framebuffer.addressStart >= rdramSize || rowBytes == 0) {
        return 0;
    }
    // Counts whole rows only: with 1600 bytes left and 640-byte rows the result is 2, even if 240
    // rows were asked for.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, (rdramSize - framebuffer.addressStart) / rowBytes));
}

// Uploads the image with comparison, so after the first transfer it submits the command list and
// waits. The result is the changed pixel count from RAMTransfer::upload. `readable` counts the
// source bytes from `image` on and may exceed the image size, which the last partial word relies
// on.
std::uint32_t copyRAMToNative(Framebuffer& framebuffer, RenderWorker* worker, PooledTexture& pooledTexture, const std::uint8_t* image,
    std::uint64_t readable, std::uint32_t height, std::uint8_t fmt, ShaderLibrary* library) {
    const std::size_t bytes = std::size_t {height} * framebuffer.imageRowBytes(framebuffer.width);
    const std::uint8_t* staged = stageConsoleBytes(framebuffer, image, bytes, readable);
    return RAMTransfer::upload(
        framebuffer.ramTransfer, worker, pooledTexture, framebuffer.width, height, framebuffer.siz, fmt, staged, false, library);
}

PooledTexture* copyRAMToStorage(Framebuffer& framebuffer, RenderWorker* worker, TexturePool& pool, RenderTargetType targetType,
    std::uint8_t fmt, const std::uint8_t* rows, std::uint64_t readable, std::uint32_t rowStart, std::uint32_t rowCount,
    ShaderLibrary* library) {
    (void)rowStart; // the rows' bytes start at `rows`; the caller places them in the target
    // Null tells the caller that there is nothing to copy; no pooled texture has been taken at
    // that point.
    if (rowCount == 0 || framebuffer.width == 0 || framebuffer.imageRowBytes(framebuffer.width) == 0) {
        return nullptr;
    }
    PooledTexture& pooled =
        pool.use(worker->getDevice(), targetType == RenderTargetType::Depth, framebuffer.width, rowCount, library->usesHDR);
    const std::size_t bytes = std::size_t {rowCount} * framebuffer.imageRowBytes(framebuffer.width);
    const std::uint8_t* staged = stageConsoleBytes(framebuffer, rows, bytes, readable);
    // Comparison is off, so the whole band is decoded and the list is neither submitted nor waited
    // for. The count is dropped because it would be just width * rowCount.
    RAMTransfer::upload(framebuffer.ramTransfer, worker, pooled, framebuffer.width, rowCount, framebuffer.siz, fmt, staged, true, library);
    return &pooled;
}

PooledTexture* copyChangesToStorage(Framebuffer& framebuffer, RenderWorker* worker, const RDRAMChangeStore& snapshots, TexturePool& pool,
    RenderTargetType targetType, std::uint8_t fmt, std::uint32_t snapshotId, std::uint32_t rowStart, std::uint32_t rowCount,
    ShaderLibrary* library) {
    const std::uint32_t rowBytes = framebuffer.imageRowBytes(framebuffer.width);
    const std::uint64_t address = framebuffer.addressStart + std::uint64_t {rowStart} * rowBytes;
    // Snapshots are looked up by a 32-bit address, so a sum beyond that range counts as not found
    // instead of being cut down to a wrong address.
    const RDRAMChange* snapshot = address <= UINT32_MAX ? snapshots.find(snapshotId, static_cast<std::uint32_t>(address)) : nullptr;
    if (snapshot == nullptr || rowBytes == 0) {
        return nullptr;
    }
    // A snapshot cut at the end of usable RDRAM holds fewer rows.
    rowCount = std::min(rowCount, snapshot->size / rowBytes);
    // When the snapshot holds less than one row, rowCount is now 0 and the call returns null, just
    // as for a missing snapshot.
    return copyRAMToStorage(
        framebuffer, worker, pool, targetType, fmt, snapshots.data(*snapshot), snapshot->size, rowStart, rowCount, library);
}

void copyTargetToRAM(Framebuffer& framebuffer, RenderWorker* worker, GPURenderTarget* target, std::uint32_t width, std::uint32_t rowStart,
    std::uint32_t rowEnd, std::uint8_t fmt, std::uint32_t readbackIndex, ShaderLibrary* library) {
    // The readback index serves as the dither seed, so readbacks with different indices pass
    // different seeds to the encoder.
    RAMTransfer::readBack(framebuffer.ramTransfer, worker, target, width, rowStart, rowEnd, framebuffer.siz, fmt,
        framebuffer.ditherPattern(), readbackIndex, library);
}

void copyReadbackToRAM(Framebuffer& framebuffer, std::uint8_t* rdram, std::uint64_t rdramSize, std::uint32_t width, std::uint32_t rowStart,
    std::uint32_t rowEnd) {
    RAMTransfer::copyReadback(
        framebuffer.ramTransfer, rdram, rdramSize, framebuffer.addressStart, width, framebuffer.siz, rowStart, rowEnd);
}

void uploadRAM(RenderWorker* worker, const std::vector<Framebuffer*>& framebuffers, TexturePool& pool, const std::uint8_t* rdram,
    std::uint64_t rdramSize, bool allowDiscard, std::vector<FramebufferOperation>& operations, std::vector<std::uint32_t>& discards,
    ShaderLibrary* library) {
    // Only the operations are cleared; discards are appended to whatever the caller's list already
    // holds.
    operations.clear();
    for (Framebuffer* framebuffer : framebuffers) {
        const std::uint32_t rows = rowsInsideRAM(*framebuffer, framebuffer->height, rdramSize);
        if (rows == 0) {
            continue;
        }
        // 1-2
        PooledTexture& pooled = pool.use(worker->getDevice(), framebuffer->fmt == formatDepth, framebuffer->width, rows, library->usesHDR);
        // The length passed is what remains of RDRAM after the start address, not the image size,
        // so the bytes of a last partial word can be reached.
        const std::uint32_t changed = copyRAMToNative(*framebuffer, worker, pooled, rdram + framebuffer->addressStart,
            rdramSize - framebuffer->addressStart, rows, framebuffer->fmt, library);
        // 3
        const std::uint64_t changedBytes = (std::uint64_t {changed} << framebuffer->siz) >> 1;
        // The total adds up over calls and stops at the 32-bit maximum, so it cannot wrap back
        // below the discard threshold.
        framebuffer->ramChangedBytes =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(framebuffer->ramChangedBytes + changedBytes, UINT32_MAX));
        // 4: the CPU replaced at least a quarter of the image.
        if (allowDiscard && framebuffer->ramChangedBytes >= framebuffer->ramSize / 4) {
            discards.push_back(framebuffer->addressStart);
            continue;
        }
        // 5
        FramebufferOperation operation;
        operation.type = FramebufferOperationType::WriteChanges;
        operation.writeChanges.address = framebuffer->addressStart;
        // The operation refers to the texture by its pool id, so the pool must not release the
        // texture before the operation has been carried out.
        operation.writeChanges.pooledTextureId = pooled.id;
        operations.push_back(operation);
    }
}

std::function<void(RenderWorker* worker, const PresentEntry& entry, Framebuffer& framebuffer, GPURenderTarget& target)> rdramImageUploader(
    ShaderLibrary* library) {
    // A std::function has to be copyable, so the pool is held by a shared pointer and copies of
    // the function use the same pool. The library is captured as a plain pointer and must outlive
    // the function.
    auto pool = std::make_shared<TexturePool>(pooledTextureSetFactory());
    return [pool, library](RenderWorker* worker, const PresentEntry& entry, Framebuffer& framebuffer, GPURenderTarget& target) {
        const std::uint32_t rowBytes = framebuffer.imageRowBytes(framebuffer.width);
        // Images below 16 bits per pixel are not uploaded, and the target keeps its contents.
        if (rowBytes == 0 || framebuffer.siz < pixelSize16) {
            return;
        }
        // The copy held by the entry can be shorter than the image, so the height is cut to the
        // whole rows it contains.
        const std::uint32_t rows =
            std::min<std::uint32_t>(framebuffer.height, static_cast<std::uint32_t>(entry.rdramCopy.size() / rowBytes));
        // Textures and transfer buffers of the last call are given back here and not right after
        // the copy, because the commands recorded then still needed them. That work must have
        // finished before the next call.
        pool->releaseAll();
        framebuffer.ramTransfer.recycleBuffers();
        // Reads the bytes saved in the entry, not live RDRAM, and decodes them as RGBA whatever
        // format the framebuffer currently has.
        PooledTexture* texture = copyRAMToStorage(framebuffer, worker, *pool, RenderTargetType::Color, formatRGBA, entry.rdramCopy.data(),
            entry.rdramCopy.size(), 0, rows, library);
        if (texture != nullptr) {
            target.copyFromStorage(worker, texture, framebuffer.width, rows, 0, library);
        }
    };
}

// Fills the service slots with lambdas that capture nothing, so the table depends on no object
// from here. They forward to the framebuffer manager or to the functions above.
void addFramebufferTransferServices(StateServices& services) {
    services.storeRAMHashes = [](FramebufferManager& manager, const std::uint8_t* rdram, std::uint64_t rdramSize, bool depthBuffers) {
        manager.storeRAMHashes(rdram, rdramSize, depthBuffers);
    };
    services.findChangedInRAM = [](FramebufferManager& manager, const std::uint8_t* rdram, std::uint64_t rdramSize,
                                    std::vector<Framebuffer*>& changed,
                                    bool storeHash) { manager.findChangedInRAM(rdram, rdramSize, changed, storeHash); };
    services.recordRAMSnapshots = [](FramebufferManager& manager, RDRAMChangeStore& snapshots, const std::uint8_t* rdram,
                                      std::uint64_t rdramSize,
                                      std::uint32_t id) { manager.recordRAMSnapshots(snapshots, rdram, rdramSize, id); };
    services.uploadRAM = [](FramebufferManager&, RenderWorker* worker, const std::vector<Framebuffer*>& framebuffers, std::uint64_t,
                             TexturePool& pool, const std::uint8_t* rdram, std::uint64_t rdramSize, bool discardAllowed,
                             std::vector<FramebufferOperation>& operations, std::vector<std::uint32_t>& discards, ShaderLibrary* library) {
        uploadRAM(worker, framebuffers, pool, rdram, rdramSize, discardAllowed, operations, discards, library);
    };
    services.recycleTransferBuffers = [](Framebuffer& framebuffer) { framebuffer.ramTransfer.recycleBuffers(); };
    services.copyChangesToStorage = [](Framebuffer& framebuffer, RenderWorker* worker, const RDRAMChangeStore& snapshots,
                                        RenderTargetType targetType, std::uint32_t snapshotId, TexturePool& pool,
                                        ShaderLibrary* library) -> PooledTexture* {
        // Rows before rowsLoaded are already in place, so only the rest is fetched: with 100 of
        // 240 rows loaded, the call asks for 140 rows from row 100. This check also keeps the
        // unsigned subtraction below from wrapping.
        if (framebuffer.rowsLoaded >= framebuffer.height) {
            return nullptr;
        }
        // The kind of target decides here: a depth target needs the depth decoding even when the
        // framebuffer was last used with a colour format.
        const std::uint8_t fmt = targetType == RenderTargetType::Depth ? formatDepth : framebuffer.fmt;
        return copyChangesToStorage(framebuffer, worker, snapshots, pool, targetType, fmt, snapshotId, framebuffer.rowsLoaded,
            framebuffer.height - framebuffer.rowsLoaded, library);
    };
    services.copyTargetToRAM = [](Framebuffer& framebuffer, RenderWorker* worker, RenderTarget* target, std::uint32_t readbackIndex,
                                   ShaderLibrary* library) {
        // The State's targets are the render layer's.
        auto* gpuTarget = static_cast<GPURenderTarget*>(target);
        // The target may be null; the type is then not read, and readBack returns without
        // recording anything.
        const std::uint8_t fmt = gpuTarget != nullptr && gpuTarget->targetType == RenderTargetType::Depth ? formatDepth : framebuffer.fmt;
        copyTargetToRAM(framebuffer, worker, gpuTarget, framebuffer.width, 0, framebuffer.height, fmt, readbackIndex, library);
    };
    services.copyReadbackToRAM = [](Framebuffer& framebuffer, std::uint8_t* rdram, std::uint64_t rdramSize, std::uint32_t width,
                                     std::uint32_t firstRow,
                                     std::uint32_t endRow) { copyReadbackToRAM(framebuffer, rdram, rdramSize, width, firstRow, endRow); };
}

} // namespace Ostrel
