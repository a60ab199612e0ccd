#pragma once
// Uploads of CPU arrays into GPU buffers, copied by a background thread while
// the caller goes on recording. One submission: `submit`; record other work;
// the three record steps; `waitForUploads`; end and execute the list.
//
// Declared here as the operations the interpreter uses, with the records they
// take; GPUBufferUploader (ostrel_render, ostrel/render/gpu_buffer_uploader.h)
// implements it with its "Ostrel Buffer" thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "vantil/render_enums.h"
#include "vantil/render_interface.h"

namespace Ostrel {

class RenderWorker;

class BufferUploader {
public:
    // Where one array goes: a CPU-writable upload buffer and the GPU buffer
    // (default heap) it is copied into, with one formatted view per view
    // format. Owned by the caller (a Workload's draw buffers); grows, never
    // shrinks.
    struct UploadTarget {
        std::unique_ptr<vantil::RenderBuffer> uploadBuffer;
        std::unique_ptr<vantil::RenderBuffer> buffer;
        std::vector<std::unique_ptr<vantil::RenderBufferFormattedView>> views;
        std::uint64_t capacity = 0; // bytes
    };

    // Elements [begin, end) of `data` (stride bytes each) into `target`. A
    // request without data or with begin >= end is ignored.
    struct Upload {
        const void* data = nullptr; // not owned; untouched until the caller's next reset
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        std::uint64_t stride = 0;
        vantil::RenderBufferFlags bufferFlags = vantil::RenderBufferFlags::NONE;
        std::vector<vantil::RenderFormat> viewFormats;
        UploadTarget* target = nullptr;
    };

    virtual ~BufferUploader() = default;
    // Makes sure every target is large enough and hands the list to the
    // uploader's thread; returns at once.
    virtual void submit(RenderWorker* worker, const std::vector<Upload>& uploads) = 0;
    // Record into the worker's list: barriers to copy-destination, the
    // copies, barriers back to reading.
    virtual void recordBarriersBefore(RenderWorker* worker) = 0;
    virtual void recordCopies(RenderWorker* worker) = 0;
    virtual void recordBarriersAfter(RenderWorker* worker) = 0;
    // Returns once the thread has copied the last submission.
    virtual void waitForUploads() = 0;
};

} // namespace Ostrel
