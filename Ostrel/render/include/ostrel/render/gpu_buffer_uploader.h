#pragma once
// The renderer's BufferUploader: each submission makes sure every target has
// a GPU buffer and a CPU-writable upload buffer large enough, then the
// uploader's own thread ("Ostrel Buffer") copies the new elements into the
// upload buffers while the caller goes on recording. The caller records the
// GPU copies (the three record steps) and calls waitForUploads before the
// list executes.
//
// submit, the record steps and waitForUploads belong to one caller thread;
// the record steps read the list of the last submit until the next one.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "ostrel/interpreter/buffer_uploader.h"

namespace Ostrel {

class GPUBufferUploader final : public BufferUploader {
public:
    // Starts the thread (std::system_error when it cannot be started).
    explicit GPUBufferUploader(vantil::RenderDevice* device);
    GPUBufferUploader(const GPUBufferUploader&) = delete;
    GPUBufferUploader& operator=(const GPUBufferUploader&) = delete;
    // Stops and joins the thread.
    ~GPUBufferUploader() override;

    // Copies the list, grows the targets on the worker's device (a grown
    // target gets its whole array: the copy's begin becomes 0), hands the list
    // to the thread and returns.
    void submit(RenderWorker* worker, const std::vector<Upload>& uploads) override;
    // For every request with data and a non-empty range: copy-stage barriers
    // to copy writes; one copy of its bytes [begin × stride, end × stride)
    // from the upload buffer into the GPU buffer; barriers back to reads by
    // every stage. Nothing is recorded when no request qualifies.
    void recordBarriersBefore(RenderWorker* worker) override;
    void recordCopies(RenderWorker* worker) override;
    void recordBarriersAfter(RenderWorker* worker) override;
    void waitForUploads() override;

    // The capacity a target gets for `bytes`: max(256, bytes × 3 / 2) rounded
    // up to a multiple of 256.
    static std::uint64_t capacityFor(std::uint64_t bytes);
    // Grows each request's target where needed (see submit).
    static void prepareBuffers(vantil::RenderDevice* device, std::vector<Upload>& uploads);

    // A submitted list has not been copied yet.
    bool isWorkPending() const { return workPending; }
    // The list of the last submit, as prepared.
    const std::vector<Upload>& requests() const { return uploads; }

private:
    void threadLoop();
    void recordBarriers(RenderWorker* worker, vantil::RenderBarrierScope stages, vantil::RenderBufferAccess access);

    [[maybe_unused]] vantil::RenderDevice* device;
    std::vector<Upload> uploads;
    std::atomic<bool> running {true};
    std::atomic<bool> workPending {false};
    std::mutex taskMutex;
    std::condition_variable workCondition;
    std::mutex idleMutex;
    std::condition_variable idleCondition;
    std::thread thread;
};

} // namespace Ostrel
