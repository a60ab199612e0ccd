#pragma once
// Render workers and the thread utilities every renderer thread uses.
//
// GPURenderWorker is the renderer's RenderWorker over a device: one command
// queue, one command list on it and one fence, used strictly as record,
// submit, wait. The application makes five ("Framebuffer Graphics",
// "Texture Direct", "Texture Copy" on a copy queue, "Workload Graphics",
// "Present Graphics"); on a device with a single queue they all share it.
// A worker belongs to one thread at a time and never has two submissions in
// flight.
//
// RenderWorkerExecution brackets one recording: begin on construction; end,
// submit and wait on destruction.

#include <cstdint>
#include <memory>
#include <string>

#include "ostrel/interpreter/render_worker.h"
#include "vantil/render_enums.h"
#include "vantil/render_interface.h"

namespace Ostrel {

class GPURenderWorker final : public RenderWorker {
public:
    // Creates the queue, then the list on it, then the fence. When the queue
    // cannot be made (null or invalid) nothing further is created and the
    // worker is invalid; destruction then releases only what exists.
    GPURenderWorker(vantil::RenderDevice* device, const std::string& name, vantil::RenderCommandListType commandListType);
    GPURenderWorker(const GPURenderWorker&) = delete;
    GPURenderWorker& operator=(const GPURenderWorker&) = delete;
    // The fence, then the list, then the queue.
    ~GPURenderWorker() override;

    vantil::RenderDevice* getDevice() const override { return device; }
    vantil::RenderCommandList* getCommandList() const override { return commandList.get(); }
    // The list alone, no semaphores, signalling the worker's fence.
    void execute() override;
    void wait() override;
    // True when the queue, list and fence were all made.
    bool isValid() const;

    vantil::RenderDevice* device;
    std::string name; // for display only
    std::unique_ptr<vantil::RenderCommandQueue> commandQueue;
    std::unique_ptr<vantil::RenderCommandList> commandList;
    std::unique_ptr<vantil::RenderCommandFence> commandFence;
};

// One synchronous unit of GPU work on a worker. An empty scope still submits
// its empty list and waits for it.
class RenderWorkerExecution {
public:
    explicit RenderWorkerExecution(RenderWorker* worker);
    RenderWorkerExecution(const RenderWorkerExecution&) = delete;
    RenderWorkerExecution& operator=(const RenderWorkerExecution&) = delete;
    ~RenderWorkerExecution() noexcept;

    RenderWorker* worker;
};

namespace Thread {

// Six steps, lowest first; any index above Highest means normal.
enum Priority : std::uint32_t { Idle = 0, Lowest = 1, Low = 2, Normal = 3, High = 4, Highest = 5 };

// Names the calling thread; the full name is kept for the program, the
// operating system may see a prefix (15 bytes on Linux).
void setCurrentName(const std::string& name);
// Sets the calling thread's priority. On Linux: Idle is the idle scheduling
// class, the others nice 10, 5, 0, -5, -10; a raise the system refuses is
// ignored. On Windows the thread priorities idle, -2, -1, 0, 1, 2.
void setCurrentPriority(std::uint32_t priority);
// Sleeps on the program's clock (nucleon's time source).
void sleepMilliseconds(std::uint32_t milliseconds);

} // namespace Thread

} // namespace Ostrel
