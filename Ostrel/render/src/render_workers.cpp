/*
 * Records and submits one command list at a time on a queue the worker creates, blocking until its
 * fence signals. A RenderWorkerExecution begins the list when constructed; its destructor ends,
 * submits and waits, so commands recorded in its scope have completed once it closes.
 */
#include "ostrel/render/render_workers.h"

#include "nucleon/time_source.h"
#include "platform/platform.h"

namespace Ostrel {

GPURenderWorker::GPURenderWorker(vantil::RenderDevice* device, const std::string& name, vantil::RenderCommandListType commandListType)
    : device(device), name(name) {
    commandQueue = device->createCommandQueue(commandListType);
    if (commandQueue == nullptr || !commandQueue->isValid()) {
        // Leaves the list and fence null, so isValid returns false. Check it before execute or
        // wait, which dereference the members unchecked.
        return;
    }
    commandList = commandQueue->createCommandList();
    commandFence = device->createCommandFence();
}

GPURenderWorker::~GPURenderWorker() {
    // Releases in reverse order of creation, with the queue last.
    commandFence.reset();
    commandList.reset();
    commandQueue.reset();
}

bool GPURenderWorker::isValid() const {
    return commandQueue != nullptr && commandQueue->isValid() && commandList != nullptr && commandList->isValid() &&
        commandFence != nullptr && commandFence->isValid();
}

void GPURenderWorker::execute() {
    const vantil::RenderCommandList* lists[] = {commandList.get()};
    commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, commandFence.get());
}

void GPURenderWorker::wait() {
    commandQueue->waitForCommandFence(commandFence.get());
}

RenderWorkerExecution::RenderWorkerExecution(RenderWorker* worker) : worker(worker) {
    worker->getCommandList()->begin();
}

RenderWorkerExecution::~RenderWorkerExecution() noexcept {
    worker->getCommandList()->end();
    worker->execute();
    worker->wait();
}

namespace Thread {

void setCurrentName(const std::string& name) {
    platform::set_current_thread_name(name);
}

void sleepMilliseconds(std::uint32_t milliseconds) {
    nucleon::TimeSource& clock = nucleon::time_source();
    // Widening before the multiplication keeps delays above 4294 ms from wrapping in 32 bits.
    clock.sleep_until_ns(clock.now_ns() + std::uint64_t {milliseconds} * 1'000'000);
}

} // namespace Thread

} // namespace Ostrel
