/*
 * Keeps an ImGui context for on-screen developer windows and records its finished frames into a
 * vantil command list. newFrame takes the mutex and endFrame releases it; the windows are built
 * between the two, and draw takes the same mutex, so it waits for a frame in progress to end. draw
 * passes ImGui's draw data to InspectorRenderer, which copies the vertices and indices into two
 * mapped buffers and then issues clipped draws from them. SDL events are shown to ImGui first, and
 * the returned flag tells the caller whether the overlay claims them.
 */
#include "ostrel/app/developer_overlay.h"

#include <SDL2/SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app_state_internal.h"
#include "ostrel/image/image_texture.h"
#include "vantil/render_builders.h"

// The embedded SPIR-V of the overlay's two shaders, compiled at build time.
#include "ostrel_app_shaders/overlay_pixel_spirv.h"
#include "ostrel_app_shaders/overlay_vertex_spirv.h"

namespace Ostrel {

namespace {

using namespace vantil;

// The pipeline is built for this one colour format, so the list given to draw() must be rendering
// to a target of the same format.
constexpr RenderFormat targetFormat = RenderFormat::B8G8R8A8_UNORM;

// The saved-layout path: the GUI library stores the pointer, not a copy, so
// the string lives in the application's record, which outlives every
// context.
std::string& iniFilename() {
    return detail::appState().overlayLayoutPath;
}

// Four floats, 16 bytes, sent whole with each recorded frame. The constructor sizes the
// push-constant range from this struct, and the vertex shader's block has to keep the same order
// of fields.
struct PushConstants {
    float scale[2];
    float translation[2];
};

} // namespace

// Turns the GUI library's draw lists into vantil commands: position, UV and
// colour vertices through one alpha-blended pipeline, the font atlas as the
// texture, and each draw command clipped by its own scissor.
class InspectorRenderer {
public:
    // Builds everything that lasts longer than a frame, in order of dependence: shaders and
    // sampler, then the bindings that supply the pipeline layout, then the pipeline, and last the
    // font atlas, whose descriptor set comes from the bindings. An ImGui context must already be
    // current, because the atlas is read from its IO. A failure does not throw here; it leaves
    // members null or invalid, which usable() detects.
    InspectorRenderer(RenderDevice* device) : device(device) {
        vertexSlot = RenderInputSlot {0, sizeof(ImDrawVert), RenderInputSlotClassification::PER_VERTEX_DATA};
        vertices.flags = RenderBufferFlags::VERTEX;
        indices.flags = RenderBufferFlags::INDEX;
        vertexShader = device->createShader(overlay_vertex_spirv, sizeof(overlay_vertex_spirv), "VSMain", RenderShaderFormat::SPIRV);
        pixelShader = device->createShader(overlay_pixel_spirv, sizeof(overlay_pixel_spirv), "PSMain", RenderShaderFormat::SPIRV);
        sampler = device->createSampler(clampedLinearSamplerDesc());
        if (!vertexShader->isValid() || !pixelShader->isValid() || !sampler->isValid()) {
            std::fprintf(stderr, "The inspector overlay's shaders could not be created; it is not drawn.\n");
            return;
        }
        bindings.create(device, sampler.get(), sizeof(PushConstants));

        // The offsets come from ImDrawVert itself, so they follow its layout. The packed 32-bit
        // colour is read as four normalized bytes, so a byte of 255 reaches the shader as 1.0. The
        // count of 3 passed to the pipeline description below must grow with this array.
        const RenderInputElement elements[] = {
            {"POSITION", 0, 0, RenderFormat::R32G32_FLOAT, 0, offsetof(ImDrawVert, pos)},
            {"TEXCOORD", 0, 1, RenderFormat::R32G32_FLOAT, 0, offsetof(ImDrawVert, uv)},
            {"COLOR", 0, 2, RenderFormat::R8G8B8A8_UNORM, 0, offsetof(ImDrawVert, col)},
        };
        const RenderGraphicsPipelineDesc desc = alphaBlended2DPipelineDesc(
            bindings.pipelineLayout.get(), vertexShader.get(), pixelShader.get(), targetFormat, &vertexSlot, elements, 3);
        pipeline = device->createGraphicsPipeline(desc);

        uploadFontAtlas();
    }

    // The null tests cover a constructor that returned early and an atlas that was not uploaded:
    // in the first case both members are null, in the second only the font set is.
    bool usable() const { return pipeline != nullptr && pipeline->isValid() && fontSet != nullptr && fontSet->isValid(); }

    // Works in two passes over the same lists in the same order: the first packs their vertices
    // and indices end to end, the second issues the draws and recomputes where each list began.
    // The list must already be inside a pass with its target set, since no framebuffer is bound
    // here.
    void render(RenderCommandList* list, const ImDrawData& data) {
        if (!usable() || data.TotalVtxCount <= 0 || data.DisplaySize.x <= 0.0f || data.DisplaySize.y <= 0.0f) {
            return;
        }
        // Widened before multiplying, so the byte counts cannot overflow an int.
        const std::uint64_t vertexBytes = std::uint64_t {sizeof(ImDrawVert)} * static_cast<std::uint64_t>(data.TotalVtxCount);
        const std::uint64_t indexBytes = std::uint64_t {sizeof(ImDrawIdx)} * static_cast<std::uint64_t>(data.TotalIdxCount);
        auto* vertexOut = static_cast<std::uint8_t*>(vertices.reserve(device, vertexBytes));
        auto* indexOut = static_cast<std::uint8_t*>(indices.reserve(device, indexBytes));
        // Either reservation can fail alone, so the buffer that was mapped has to be unmapped
        // before the frame is dropped.
        if (vertexOut == nullptr || indexOut == nullptr) {
            if (vertexOut != nullptr) {
                vertices.buffer->unmap();
            }
            if (indexOut != nullptr) {
                indices.buffer->unmap();
            }
            return;
        }
        for (int n = 0; n < data.CmdListsCount; n++) {
            const ImDrawList* drawList = data.CmdLists[n];
            const std::size_t vertexSize = sizeof(ImDrawVert) * static_cast<std::size_t>(drawList->VtxBuffer.Size);
            const std::size_t indexSize = sizeof(ImDrawIdx) * static_cast<std::size_t>(drawList->IdxBuffer.Size);
            std::memcpy(vertexOut, drawList->VtxBuffer.Data, vertexSize);
            std::memcpy(indexOut, drawList->IdxBuffer.Data, indexSize);
            vertexOut += vertexSize;
            indexOut += indexSize;
        }
        vertices.buffer->unmap();
        indices.buffer->unmap();

        // Done in the first list that draws, before anything samples the atlas. The flag is set
        // when the barrier is recorded, not when it runs, so that list has to be executed.
        if (!fontTransitioned) {
            const RenderTextureBarrier toShaderRead {fontTexture.texture.get(), RenderTextureLayout::SHADER_READ};
            list->barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &toShaderRead, 1);
            fontTransitioned = true;
        }
        list->setPipeline(pipeline.get());
        list->setGraphicsPipelineLayout(bindings.pipelineLayout.get());
        list->setGraphicsDescriptorSet(bindings.samplerSet.get(), 0);
        // Bound once for the whole frame: every draw samples the font atlas, and a command's own
        // texture id is not read. A window showing another image would need a set bound per
        // command.
        list->setGraphicsDescriptorSet(fontSet.get(), 1);
        // DisplaySize is in ImGui's units and the viewport in pixels: 1280 x 720 at a framebuffer
        // scale of 2 gives 2560 x 1440.
        const float width = data.DisplaySize.x * data.FramebufferScale.x;
        const float height = data.DisplaySize.y * data.FramebufferScale.y;
        const RenderViewport viewport {0.0f, 0.0f, width, height, 0.0f, 1.0f};
        list->setViewports(&viewport, 1);
        PushConstants constants;
        // Maps the display rectangle to -1..1 as position * scale + translation. With DisplayPos.x
        // 100 and DisplaySize.x 200, scale is 0.01 and translation -2, so x = 100 gives -1 and x =
        // 300 gives 1. The framebuffer scale stays out of this because the viewport already
        // carries it.
        constants.scale[0] = 2.0f / data.DisplaySize.x;
        constants.scale[1] = 2.0f / data.DisplaySize.y;
        constants.translation[0] = -1.0f - data.DisplayPos.x * constants.scale[0];
        constants.translation[1] = -1.0f - data.DisplayPos.y * constants.scale[1];
        list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
        const RenderIndexBufferView indexView {{indices.buffer.get(), 0}, static_cast<std::uint32_t>(indexBytes),
            sizeof(ImDrawIdx) == 2 ? RenderFormat::R16_UINT : RenderFormat::R32_UINT};
        list->setIndexBuffer(&indexView);
        const RenderVertexBufferView vertexView {{vertices.buffer.get(), 0}, static_cast<std::uint32_t>(vertexBytes)};
        list->setVertexBuffers(0, &vertexView, 1, &vertexSlot);

        // Each list's indices count from its own first vertex, so its draws need the totals of the
        // lists before it. After a first list of 100 vertices and 150 indices, the second draws
        // with vertex base 100 and index base 150.
        std::uint32_t vertexBase = 0;
        std::uint32_t indexBase = 0;
        for (int n = 0; n < data.CmdListsCount; n++) {
            const ImDrawList* drawList = data.CmdLists[n];
            for (const ImDrawCmd& command : drawList->CmdBuffer) {
                if (command.UserCallback != nullptr) {
                    continue; // the overlay's windows install none
                }
                const float scaleX = data.FramebufferScale.x, scaleY = data.FramebufferScale.y;
                // Moves the clip rectangle from ImGui's coordinates to framebuffer pixels and cuts
                // it to the target. Using left and top as lower bounds for right and bottom keeps
                // the size from going negative. At width 1280, a span of -20..50 becomes 0..50,
                // while 1300..1400 collapses to 1280..1280 and is skipped below.
                const float left = std::clamp((command.ClipRect.x - data.DisplayPos.x) * scaleX, 0.0f, width);
                const float top = std::clamp((command.ClipRect.y - data.DisplayPos.y) * scaleY, 0.0f, height);
                const float right = std::clamp((command.ClipRect.z - data.DisplayPos.x) * scaleX, left, width);
                const float bottom = std::clamp((command.ClipRect.w - data.DisplayPos.y) * scaleY, top, height);
                if (right <= left || bottom <= top || command.ElemCount == 0) {
                    continue;
                }
                const RenderRect scissor {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right),
                    static_cast<std::int32_t>(bottom)};
                list->setScissors(&scissor, 1);
                list->drawIndexedInstanced(
                    command.ElemCount, 1, indexBase + command.IdxOffset, static_cast<std::int32_t>(vertexBase + command.VtxOffset), 0);
            }
            // Advances by the whole list, including commands that were skipped, because the copy
            // above packed all of its data.
            vertexBase += static_cast<std::uint32_t>(drawList->VtxBuffer.Size);
            indexBase += static_cast<std::uint32_t>(drawList->IdxBuffer.Size);
        }
    }

private:
    // The font atlas as one RGBA texture, copied on a queue of its own
    // before the first frame.
    void uploadFontAtlas() {
        // The pixels belong to ImGui's atlas and are not freed here; the call also builds the
        // atlas if that has not happened yet.
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        std::unique_ptr<RenderCommandQueue> queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        std::unique_ptr<RenderCommandList> list = queue->createCommandList();
        std::unique_ptr<RenderCommandFence> fence = device->createCommandFence();
        std::unique_ptr<RenderBuffer> upload;
        list->begin();
        // Rows are tightly packed at four bytes a pixel, so a 512-pixel row is 2048 bytes. The
        // staging buffer comes back in upload and must outlive the copy.
        const bool recorded = fontTexture.setRGBA32(device, list.get(), pixels, static_cast<std::uint32_t>(width),
            static_cast<std::uint32_t>(height), static_cast<std::uint32_t>(width) * 4, upload);
        list->end();
        // The list is closed but never submitted, and fontSet stays null, so usable() reports
        // false from then on.
        if (!recorded) {
            std::fprintf(stderr, "The inspector overlay's font atlas could not be uploaded; it is not drawn.\n");
            return;
        }
        const RenderCommandList* lists[] = {list.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        // Blocks until the copy is done; the staging buffer, list and queue are locals that are
        // destroyed on return.
        queue->waitForCommandFence(fence.get());
        fontSet = bindings.textureSet(device, fontTexture.texture.get());
        ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(fontTexture.texture.get()));
    }

    // Not owned; it must outlive this object, which creates buffers from it while rendering.
    RenderDevice* device;
    RenderInputSlot vertexSlot;
    std::unique_ptr<RenderShader> vertexShader;
    std::unique_ptr<RenderShader> pixelShader;
    std::unique_ptr<RenderSampler> sampler;
    SampledTexture2DLayout bindings;
    std::unique_ptr<RenderPipeline> pipeline;
    ImageTexture fontTexture;
    std::unique_ptr<RenderDescriptorSet> fontSet;
    bool fontTransitioned = false;

    // An upload-heap buffer that only grows; rewritten each frame (the present
    // thread waits for each frame's list before it records the next). A
    // member type, not one of the file's anonymous namespace: the class is
    // declared in the public header, and its fields must not name a type of
    // this file alone (-Wsubobject-linkage).
    struct GrowingBuffer {
        std::unique_ptr<RenderBuffer> buffer;
        std::uint64_t capacity = 0;
        // Set by the owner before the first reserve(), since it takes effect only when a buffer is
        // created.
        RenderBufferFlags flags = RenderBufferFlags::NONE;

        // Returns a mapped pointer to at least the requested bytes, or null if the buffer could
        // not be made; after a non-null result the caller must unmap. A new buffer gets half as
        // much again, with a floor of 4096: a request for 10000 bytes allocates 15000, so a later
        // one for 12000 reuses it. Growing destroys the old buffer and its contents. A failed
        // creation sets capacity to 0, so the next nonzero request tries again.
        void* reserve(RenderDevice* device, std::uint64_t bytes) {
            if (bytes > capacity || buffer == nullptr) {
                RenderBufferDesc desc;
                desc.size = std::max<std::uint64_t>(bytes + bytes / 2, 4096);
                desc.heapType = RenderHeapType::UPLOAD;
                desc.flags = flags;
                buffer = device->createBuffer(desc);
                capacity = buffer->isValid() ? desc.size : 0;
            }
            return capacity >= bytes ? buffer->map() : nullptr;
        }
    };

    GrowingBuffer vertices;
    GrowingBuffer indices;
};

Inspector::Inspector(vantil::RenderDevice* device, vantil::RenderSwapChain* swapChain, std::uint32_t graphicsAPI, SDL_Window* sdlWindow)
    : device(device), swapChain(swapChain), graphicsAPI(graphicsAPI), sdlWindow(sdlWindow) {
    IMGUI_CHECKVERSION();
    // The context comes first: the style, the IO, the SDL backend and the renderer's font upload
    // all work on the current one. The layout path is set before any frame, and a null name turns
    // ImGui's saving and loading of layouts off.
    ImGui::CreateContext();
    ImGui::StyleColorsDark();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = iniFilename().empty() ? nullptr : iniFilename().c_str();
    if (sdlWindow != nullptr) {
        ImGui_ImplSDL2_InitForVulkan(sdlWindow);
    }
    if (graphicsAPI == 1 && device != nullptr) {
        renderer = std::make_unique<InspectorRenderer>(device);
    } else {
        // No programs for this API: the overlay builds its frames and draws
        // nothing. The font atlas is still built for the frames.
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
}

// Taking the mutex waits for an open frame or a running draw. The SDL backend is shut down while
// its context still exists, and the context goes last; destroying it can write the layout file, so
// the path string must still be alive.
Inspector::~Inspector() {
    std::scoped_lock lock(mutex);
    renderer.reset();
    if (sdlWindow != nullptr) {
        ImGui_ImplSDL2_Shutdown();
    }
    ImGui::DestroyContext();
}

// Works before or after the context exists: the constructor picks up a path stored earlier, and a
// live context is pointed at the string again because assigning to it may move its characters. The
// cast accepts both char and C++20's char8_t from u8string().
void Inspector::setIniFilename(const std::filesystem::path& path) {
    iniFilename() = path.u8string().empty() ? std::string {} : std::string(reinterpret_cast<const char*>(path.u8string().c_str()));
    if (ImGui::GetCurrentContext() != nullptr) {
        ImGui::GetIO().IniFilename = iniFilename().empty() ? nullptr : iniFilename().c_str();
    }
}

// Returns with the mutex held. Each call must be paired with endFrame() on the same thread;
// otherwise draw() and the destructor would wait forever.
void Inspector::newFrame() {
    mutex.lock();
    ImGuiIO& io = ImGui::GetIO();
    if (sdlWindow != nullptr) {
        ImGui_ImplSDL2_NewFrame();
    }
    // Comes after the SDL backend's call, which writes a display size of its own. The swap chain's
    // size replaces it with a scale of 1, so one ImGui unit is one swap chain pixel.
    if (swapChain != nullptr && swapChain->getWidth() > 0 && swapChain->getHeight() > 0) {
        io.DisplaySize = ImVec2(static_cast<float>(swapChain->getWidth()), static_cast<float>(swapChain->getHeight()));
        io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    } else if (io.DisplaySize.x < 0.0f || io.DisplaySize.y < 0.0f) {
        // Nothing has measured the display yet (no SDL window, no swap chain
        // or one of no size): an empty display, which draw() leaves alone,
        // instead of the library's unset size, which it refuses.
        io.DisplaySize = ImVec2(0.0f, 0.0f);
    }
    ImGui::NewFrame();
    frameFinished = false;
}

// Finishes the draw data and sets the flag before unlocking, so a waiting draw() finds both ready.
void Inspector::endFrame() {
    ImGui::Render();
    frameFinished = true;
    mutex.unlock();
}

// Holds the mutex for the whole recording, because the draw data belongs to the context and the
// next newFrame() would invalidate it. Called twice between frames, it records the same frame
// again.
void Inspector::draw(vantil::RenderCommandList* commandList) {
    std::scoped_lock lock(mutex);
    const ImDrawData* data = frameFinished ? ImGui::GetDrawData() : nullptr;
    if (data == nullptr || renderer == nullptr || commandList == nullptr) {
        return;
    }
    renderer->render(commandList, *data);
}

// ImGui sees the event whatever is returned; true means the caller should not act on it as well.
// The capture flags were worked out by the latest NewFrame, so they reflect the windows of that
// frame. Text input and other event types reach ImGui too but are never claimed.
bool Inspector::handleSdlEvent(const SDL_Event& event) {
    if (sdlWindow == nullptr || !ImGui_ImplSDL2_ProcessEvent(&event)) {
        return false;
    }
    const ImGuiIO& io = ImGui::GetIO();
    switch (event.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        return io.WantCaptureMouse;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return io.WantCaptureKeyboard;
    default:
        return false;
    }
}

bool Inspector::handleWindowMessage(std::uint32_t, std::uint64_t, std::int64_t) {
    return false;
}

} // namespace Ostrel
