#pragma once
// The driver's work at the first draw with each uber raster pipeline, done
// ahead of the frames that need it.
//
// A driver may compile a pipeline's shader code at the pipeline's first draw
// rather than at its creation: Mesa's software Vulkan device does, for
// seconds per uber pipeline, on its one queue thread, so the first frame
// that draws with an uber pipeline (the game's first frames, while the
// specialised pipelines are being built) would stand behind that compile.
// The warm-up makes those first draws on a device of its own, created on a
// thread of its own from the same physical device: one small triangle with
// each of the eight uber pipelines, made as the renderer makes them (its
// colour and depth formats, its multisampling, its pipeline layout), into a
// small target. Nothing goes to the renderer's device, so its frames (the
// launcher's) go on meanwhile; what the driver compiled lands in the
// driver's own shader cache, where the renderer's device finds it at its
// first draw with the same pipeline. The renderer keeps no pipeline cache of
// its own.
//
// Before those draws it runs the vertex pass (the shader library's
// rspProcess) once over one vertex on the same device: the first game frame
// with vertices dispatches it, and the driver compiles compute code at its
// first dispatch as it does a pipeline's at its first draw (lavapipe: more
// than a second under load, the largest of a cold start's first-frame
// compiles after the uber pipelines'). Then the framebuffer passes a game's
// first frames make, through the renderer's own code on targets of its
// formats and multisampling: the colour and depth copies into each other,
// RDRAM uploads through a pooled texture of each kind (the pool's formats)
// and their draws into the targets, the encodings back for RDRAM, the
// resolve of a multisampled target; and the texture cache's decode of a
// texture from TMEM. Without them a cold start's first game
// frame compiled those programs on the renderer's device (0.15 CPU-s idle,
// half of what the first frame cost).
//
// As the uber object's gate (raster_shader.h), it holds the renderer's first
// draw with a pipeline until the warm-up has drawn with it: a frame that
// comes before the warm-up is done waits for the rest of that one compile
// instead of starting it a second time on its own device.
//
// Its thread runs at normal priority: the sooner it is done, the sooner a
// game start finds the compiled code (at low priority a machine loaded by
// other programs starved it for minutes), and the launcher's own frames
// take little of the processor.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ostrel/render/raster_shader.h"
#include "vantil/render_interface.h"

namespace Ostrel {

// What a warm-up draws with: the renderer's configuration, and a maker of the
// device it draws on (called on the warm-up's thread; null makes none, and
// every pipeline counts as given up).
struct UberWarmUpDesc {
    std::function<std::unique_ptr<vantil::RenderDevice>()> makeDevice;
    // The interface the device comes from, for the shader library's
    // programs; null leaves the vertex pass out.
    vantil::RenderInterface* renderInterface = nullptr;
    vantil::RenderShaderFormat shaderFormat = vantil::RenderShaderFormat::UNKNOWN; // SPIR-V, or nothing is drawn
    vantil::RenderMultisampling multisampling;
    bool usesHDR = false;
    bool hardwareResolve = false;
    std::uint32_t creationThreads = 1; // the uber object's pipeline creation threads
};

// The order of the warm-up's draws: the pipelines a game's frames draw with
// most first (no depth, depth test and write, test only, write only, then
// the coverage-wrapping four).
inline constexpr std::array<std::uint32_t, GPURasterShaderUber::pipelineCount> uberWarmUpOrder = {0, 3, 1, 2, 4, 7, 5, 6};

class UberPipelineWarmUp final : public UberPipelineGate {
public:
    // Nothing runs until start().
    explicit UberPipelineWarmUp(UberWarmUpDesc desc);
    // Tells the thread to stop after the draw it is making, and joins it.
    ~UberPipelineWarmUp() override;
    UberPipelineWarmUp(const UberPipelineWarmUp&) = delete;
    UberPipelineWarmUp& operator=(const UberPipelineWarmUp&) = delete;

    // Starts the thread ("Ostrel Warm-Up"), once. When it prints the time it
    // took ("Uber pipelines warmed up ...") every pipeline has been drawn
    // with or given up.
    void start() override;
    // Blocks until pipeline `index` has been drawn with, or given up; at
    // once for an index out of range. Before start() it waits for the start.
    void waitUntilDrawn(std::uint32_t index) override;
    // Pipelines drawn with so far (given up ones not counted).
    std::uint32_t drawnCount() const { return drawn.load(); }
    // Whether the vertex pass ran (set before the first draw counts).
    bool vertexPassRun() const { return vertexPass.load(); }
    // Whether the first frames' other passes ran (set before the first draw
    // counts).
    bool firstFramePassesRun() const { return firstFramePasses.load(); }

private:
    void run();
    void finish(std::uint32_t index, bool wasDrawn);

    UberWarmUpDesc desc;
    std::thread thread;
    std::atomic<bool> stopping {false};
    std::atomic<std::uint32_t> drawn {0};
    std::atomic<bool> vertexPass {false};
    std::atomic<bool> firstFramePasses {false};
    std::mutex mutex;
    std::condition_variable finished;
    std::array<bool, GPURasterShaderUber::pipelineCount> done = {}; // under mutex
};

} // namespace Ostrel
