/*
 * Moves CPU data into GPU buffers in two steps: a worker thread copies it into mapped upload
 * buffers, and recorded commands copy those into the default-heap buffers. A batch starts with
 * submit, which creates or grows the buffers at once and wakes the thread; barriers and copies are
 * then recorded from the same stored batch. The commands may be recorded while the thread is still
 * copying, so waitForUploads has to return before the GPU runs them, and the source data must stay
 * unchanged until then.
 */
#include "ostrel/render/gpu_buffer_uploader.h"

#include <algorithm>
#include <cstring>

#include "ostrel/render/render_workers.h"

namespace Ostrel {
namespace {

bool hasWork(const BufferUploader::Upload& upload) {
    return upload.data != nullptr && upload.begin < upload.end && upload.target != nullptr && upload.target->buffer != nullptr;
}

} // namespace

GPUBufferUploader::GPUBufferUploader(vantil::RenderDevice* device) : device(device) {
    thread = std::thread(&GPUBufferUploader::threadLoop, this);
}

GPUBufferUploader::~GPUBufferUploader() {
    {
        // Set under the lock so the worker can't miss it between testing its condition and going
        // to sleep. The join then comes before the batch is cleared, because the thread reads it.
        std::lock_guard lock(taskMutex);
        running = false;
    }
    workCondition.notify_all();
    thread.join();
    uploads.clear();
}

std::uint64_t GPUBufferUploader::capacityFor(std::uint64_t bytes) {
    // Half again the size, at least 256, rounded up to a multiple of 256: 1000 bytes give 1500,
    // then 1536; 100 bytes give 256.
    const std::uint64_t wanted = std::max<std::uint64_t>(256, bytes * 3 / 2);
    return (wanted + 255) & ~std::uint64_t {255};
}

void GPUBufferUploader::prepareBuffers(vantil::RenderDevice* device, std::vector<Upload>& uploads) {
    for (Upload& upload : uploads) {
        if (upload.target == nullptr) {
            continue;
        }
        UploadTarget& target = *upload.target;
        const std::uint64_t bytes = upload.end * upload.stride;
        // A missing buffer is made even for an empty request, so that there is something to bind;
        // an existing one is replaced only when real data outgrows it.
        if (target.buffer != nullptr && (upload.data == nullptr || upload.begin >= upload.end || target.capacity >= bytes)) {
            continue;
        }
        target.views.clear();
        target.capacity = capacityFor(bytes);
        vantil::RenderBufferDesc desc;
        desc.size = target.capacity;
        desc.heapType = vantil::RenderHeapType::UPLOAD;
        target.uploadBuffer = device->createBuffer(desc);
        desc.heapType = vantil::RenderHeapType::DEFAULT;
        desc.flags = upload.bufferFlags;
        target.buffer = device->createBuffer(desc);
        for (vantil::RenderFormat format : upload.viewFormats) {
            target.views.push_back(target.buffer->createBufferFormattedView(format));
        }
        // A new buffer holds nothing of the old one, so the range is widened to start at element
        // 0, and data must be valid from there on.
        upload.begin = 0;
    }
}

void GPUBufferUploader::submit(RenderWorker* worker, const std::vector<Upload>& requests) {
    {
        std::lock_guard lock(taskMutex);
        uploads = requests;
        prepareBuffers(worker->getDevice(), uploads);
        workPending = true;
    }
    workCondition.notify_all();
}

void GPUBufferUploader::recordBarriers(RenderWorker* worker, vantil::RenderBarrierScope stages, vantil::RenderBufferAccess access) {
    std::vector<vantil::RenderBufferBarrier> barriers;
    for (const Upload& upload : uploads) {
        if (hasWork(upload)) {
            barriers.push_back({upload.target->buffer.get(), access});
        }
    }
    if (!barriers.empty()) {
        worker->getCommandList()->barriers(stages, barriers.data(), static_cast<std::uint32_t>(barriers.size()), nullptr, 0);
    }
}

void GPUBufferUploader::recordBarriersBefore(RenderWorker* worker) {
    recordBarriers(worker, vantil::RenderBarrierScope::COPY, vantil::RenderBufferAccess::WRITE);
}

void GPUBufferUploader::recordCopies(RenderWorker* worker) {
    for (const Upload& upload : uploads) {
        if (!hasWork(upload)) {
            continue;
        }
        const std::uint64_t offset = upload.begin * upload.stride;
        worker->getCommandList()->copyBufferRegion({upload.target->buffer.get(), offset}, {upload.target->uploadBuffer.get(), offset},
            (upload.end - upload.begin) * upload.stride);
    }
}

void GPUBufferUploader::recordBarriersAfter(RenderWorker* worker) {
    recordBarriers(worker, vantil::RenderBarrierScope::GRAPHICS | vantil::RenderBarrierScope::COMPUTE | vantil::RenderBarrierScope::COPY,
        vantil::RenderBufferAccess::READ);
}

void GPUBufferUploader::waitForUploads() {
    std::unique_lock lock(idleMutex);
    idleCondition.wait(lock, [this] { return !workPending; });
}

void GPUBufferUploader::threadLoop() {
    Thread::setCurrentName("Ostrel Buffer");
    std::unique_lock lock(taskMutex);
    while (true) {
        workCondition.wait(lock, [this] { return !running || workPending; });
        // taskMutex is held through the copies, so submit blocks until the batch in progress is
        // done. Shutdown wins over a batch not yet started.
        if (!running) {
            break;
        }
        for (const Upload& upload : uploads) {
            if (!hasWork(upload)) {
                continue;
            }
            const std::uint64_t begin = upload.begin * upload.stride;
            const std::uint64_t end = upload.end * upload.stride;
            auto* mapped = static_cast<std::uint8_t*>(upload.target->uploadBuffer->map());
            if (mapped == nullptr) {
                continue; // the buffer could not be made; the render interface said so
            }
            std::memcpy(mapped + begin, static_cast<const std::uint8_t*>(upload.data) + begin, end - begin);
            const vantil::RenderRange written {begin, end};
            upload.target->uploadBuffer->unmap(0, &written);
        }
        {
            // Cleared under idleMutex, so a waiter either sees false or is already waiting when
            // the notification comes.
            std::lock_guard idle(idleMutex);
            workPending = false;
        }
        idleCondition.notify_all();
    }
}

} // namespace Ostrel
