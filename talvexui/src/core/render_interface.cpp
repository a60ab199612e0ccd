// The UI render interface: construction, the frame bracket, geometry,
// scissoring, transforms and generated textures. Image requests and loading
// by source name are in image_requests.cpp.

#include "talvexui/render_interface.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "hlsl_compiler.h"
#include "image_queue.h"
#include "state/image_state.h"
#include "talvexui/image_upload.h"

// The embedded SPIR-V of the two shaders, compiled at build time, and the
// HLSL source of their Direct3D 12 form (ui_hlsl), compiled at run time.
#include "talvexui_shaders/ui_hlsl.h"
#include "talvexui_shaders/ui_pixel_spirv.h"
#include "talvexui_shaders/ui_vertex_spirv.h"
#include <cstdint>

namespace talvexui {

namespace {

using namespace vantil;

// Draws the UI engine's geometry through a render device. A frame begins with start, which sets
// the projection and maps the vertex and index buffers; each render_geometry call then appends its
// data to them and records one draw, and end unmaps them. With multisampling the draws go into a
// separate layer, which end resolves and blends onto the framebuffer. The flag frame_drawable,
// worked out in start, gates all recording, so missing pipelines or buffers leave the UI undrawn.
// The owner class at the bottom forwards its calls to the implementation while there is one.
std::atomic<std::uint32_t>& layer_sample_count() {
    return detail::image_state().ui_layer_sample_count;
}

// One format serves the pipelines, the layer and its resolve texture, and the sample count support
// is queried for it too, so these have to change together.
constexpr RenderFormat target_format = RenderFormat::B8G8R8A8_UNORM;

// The full-screen triangle of the composite step, in clip space, opaque
// white; texture coordinates run 0 to 2 so that the window's corner lands on
// 1.
const uiengine::Vertex screen_triangle[3] = {
    {{-1.0f, 1.0f}, {255, 255, 255, 255}, {0.0f, 0.0f}},
    {{-1.0f, -3.0f}, {255, 255, 255, 255}, {0.0f, 2.0f}},
    {{3.0f, 1.0f}, {255, 255, 255, 255}, {2.0f, 0.0f}},
};

// Copied to the shaders byte for byte: sixteen floats of matrix and two of translation, 72 bytes
// without padding. The assertion below keeps the size the pipeline layout is created with in step.
struct PushConstants {
    float transform[16];
    float translation[2];
};
static_assert(sizeof(PushConstants) == RmlRenderInterface_Ostrel_impl::push_constant_size);

PushConstants push_constants(const uiengine::Matrix4f& matrix, uiengine::Vector2f translation) {
    PushConstants constants;
    std::memcpy(constants.transform, matrix.m, sizeof(constants.transform));
    constants.translation[0] = translation.x;
    constants.translation[1] = translation.y;
    return constants;
}

// The 64-bit FNV-1a hash: xor each byte, then multiply. The multiplication is meant to wrap, which
// unsigned arithmetic defines. Empty input returns the starting value.
std::uint64_t fnv1a(const unsigned char* bytes, std::size_t count) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace

std::size_t TextureHandleHash::operator()(std::uint64_t handle) const {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) {
        // Takes the lowest byte first, so the result does not depend on the machine's byte order:
        // 0x0102 becomes 02, 01 and six zeros.
        bytes[i] = static_cast<unsigned char>(handle >> (8 * i));
    }
    return static_cast<std::size_t>(fnv1a(bytes, sizeof(bytes)));
}

std::size_t SourceNameHash::operator()(const std::string& name) const {
    return static_cast<std::size_t>(fnv1a(reinterpret_cast<const unsigned char*>(name.data()), name.size()));
}

// Matrices are stored by column, element (row, column) at column * 4 + row, and the result applies
// b first and then a. For example, with a window 1000 wide, a holds 0.002 in m[0] and -1 in m[12];
// a b that moves by 100 pixels gives m[12] = 100 * 0.002 + 1 * -1 = -0.8.
uiengine::Matrix4f mat4_multiply(const uiengine::Matrix4f& a, const uiengine::Matrix4f& b) {
    uiengine::Matrix4f result;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += b.m[column * 4 + k] * a.m[k * 4 + row];
            }
            result.m[column * 4 + row] = sum;
        }
    }
    return result;
}

RmlRenderInterface_Ostrel_impl::RmlRenderInterface_Ostrel_impl(vantil::RenderInterface* interface_, RenderDevice* device_)
    : render_interface(interface_), device(device_) {
    // Kept as a member because the pipeline description and each vertex buffer binding take its
    // address.
    vertex_slot = RenderInputSlot {0, vertex_stride, RenderInputSlotClassification::PER_VERTEX_DATA};
    image_queue = std::make_unique<ImageQueue>();

    // The UI layer is multisampled only with exactly the layer's sample count;
    // there is no fall-back to fewer samples.
    const std::uint32_t samples = layer_sample_count().load();
    if (hasAny(device->getSampleCountsSupported(target_format), RenderSampleCounts(samples))) {
        multisampling.sampleCount = samples;
    }

    vertex_buffer.flags = RenderBufferFlags::VERTEX;
    index_buffer.flags = RenderBufferFlags::INDEX;
    // Both buffers are created unmapped; start maps them when a frame begins.
    resize_dynamic_buffer(vertex_buffer, initial_vertex_capacity, false);
    resize_dynamic_buffer(index_buffer, initial_index_capacity, false);

    RenderSamplerDesc samplerDesc = clampedLinearSamplerDesc();
    samplerDesc.mipLODBias = -0.5f;
    linear_sampler = device->createSampler(samplerDesc);

    // Has to come after the sampler and the sample count, since it puts the sampler into the
    // bindings and builds the layer's pipelines according to the count.
    create_shaders_and_pipelines();

    // Uploads have their own queue, list and fence, so create_texture can submit and wait in the
    // middle of a frame without disturbing the list being recorded.
    copy_command_queue = device->createCommandQueue(RenderCommandListType::COPY);
    copy_command_list = copy_command_queue->createCommandList();
    copy_command_fence = device->createCommandFence();
}

RmlRenderInterface_Ostrel_impl::~RmlRenderInterface_Ostrel_impl() = default;

// Failure here is reported on stderr and not thrown. The pipelines then stay unset,
// pipelines_usable returns false, and each start marks its frame as not drawable.
void RmlRenderInterface_Ostrel_impl::create_shaders_and_pipelines() {
    const RenderShaderFormat format = render_interface->getCapabilities().shaderFormat;
    std::string compiler_messages;
    if (format == RenderShaderFormat::SPIRV) {
        vertex_shader = device->createShader(ui_vertex_spirv, sizeof(ui_vertex_spirv), "VSMain", RenderShaderFormat::SPIRV);
        pixel_shader = device->createShader(ui_pixel_spirv, sizeof(ui_pixel_spirv), "PSMain", RenderShaderFormat::SPIRV);
    } else if (format == RenderShaderFormat::DXIL) {
        // Direct3D 12 takes shader model 5.0 byte code (DXBC) where it takes
        // DXIL; the device only copies the bytes.
        const HlslBytecode vertex = compile_hlsl(ui_hlsl, "ui.hlsl", "VSMain", "vs_5_0");
        const HlslBytecode pixel = compile_hlsl(ui_hlsl, "ui.hlsl", "PSMain", "ps_5_0");
        if (!vertex.bytecode.empty() && !pixel.bytecode.empty()) {
            vertex_shader = device->createShader(vertex.bytecode.data(), vertex.bytecode.size(), "VSMain", RenderShaderFormat::DXIL);
            pixel_shader = device->createShader(pixel.bytecode.data(), pixel.bytecode.size(), "PSMain", RenderShaderFormat::DXIL);
        } else {
            compiler_messages = vertex.bytecode.empty() ? vertex.messages : pixel.messages;
        }
    }
    // Also covers a shader format that is neither of the two above: no shader is created and the
    // pointers stay null.
    const bool ready = vertex_shader && vertex_shader->isValid() && pixel_shader && pixel_shader->isValid() && linear_sampler->isValid();
    if (!ready) {
        fprintf(stderr, "The UI's shaders could not be created; the UI is not drawn.%s%s\n", compiler_messages.empty() ? "" : "\n",
            compiler_messages.c_str());
        return;
    }

    // The two formats get different descriptor layouts. Later code asks bindings for the texture
    // set's index and whether there is a sampler set, and must not assume fixed set numbers.
    if (format == RenderShaderFormat::SPIRV) {
        bindings.create(device, linear_sampler.get(), push_constant_size);
    } else {
        bindings.createSingleSet(device, linear_sampler.get(), push_constant_size);
    }

    // The offsets describe uiengine::Vertex, whose arrays are copied into the buffer unchanged:
    // two floats at 0, four colour bytes at 8, two floats at 12, 20 bytes in all. A change to that
    // struct has to be followed here.
    const RenderInputElement elements[] = {
        {"POSITION", 0, 0, RenderFormat::R32G32_FLOAT, 0, 0},
        {"COLOR", 0, 1, RenderFormat::R8G8B8A8_UNORM, 0, 8},
        {"TEXCOORD", 0, 2, RenderFormat::R32G32_FLOAT, 0, 12},
    };
    RenderGraphicsPipelineDesc desc = alphaBlended2DPipelineDesc(
        bindings.pipelineLayout.get(), vertex_shader.get(), pixel_shader.get(), target_format, &vertex_slot, elements, 3);
    pipeline = device->createGraphicsPipeline(desc);

    if (multisampled()) {
        // The layer starts transparent and takes the UI with the blend above,
        // so it holds colour already multiplied by its alpha. It is composited
        // as such, source x 1 + destination x (1 - source alpha), which gives
        // the framebuffer exactly what drawing straight into it gives; the
        // blend above would multiply translucent colour by its alpha twice.
        RenderGraphicsPipelineDesc compositeDesc = desc;
        // White at alpha 0.5 drawn on the cleared layer is stored as 0.5. A source factor of one
        // passes that on, where multiplying by alpha again would leave 0.25.
        compositeDesc.renderTargetBlend[0].srcBlend = RenderBlend::ONE;
        composite_pipeline = device->createGraphicsPipeline(compositeDesc);
        // Set after the composite description was copied, so the composite pipeline keeps the
        // single-sample setting and just the layer's pipeline is multisampled.
        desc.multisampling = multisampling;
        pipeline_ms = device->createGraphicsPipeline(desc);
        screen_descriptor_set = device->createDescriptorSet(bindings.textureSetLayout.getDesc());
        RenderBufferDesc bufferDesc;
        bufferDesc.size = screen_vertex_buffer_size;
        bufferDesc.heapType = RenderHeapType::UPLOAD;
        bufferDesc.flags = RenderBufferFlags::VERTEX;
        screen_vertex_buffer = device->createBuffer(bufferDesc);
        if (void* mapped = screen_vertex_buffer->isValid() ? screen_vertex_buffer->map() : nullptr) {
            std::memcpy(mapped, screen_triangle, sizeof(screen_triangle));
            screen_vertex_buffer->unmap();
        }
    }
    if (!pipelines_usable()) {
        fprintf(stderr, "The UI's pipelines could not be created; the UI is not drawn.\n");
    }
}

// Objects can be present and still invalid, so both are checked. The layer's own objects count
// only when multisampling is on, since they are not created otherwise.
bool RmlRenderInterface_Ostrel_impl::pipelines_usable() const {
    const auto valid = [](const auto& object) { return object != nullptr && object->isValid(); };
    if (!valid(pipeline) || !valid(bindings.pipelineLayout) || (bindings.hasSamplerSet() && !valid(bindings.samplerSet.descriptorSet))) {
        return false;
    }
    return !multisampled() ||
        (valid(pipeline_ms) && valid(composite_pipeline) && valid(screen_descriptor_set) && valid(screen_vertex_buffer));
}

// Recreates the layer and its resolve texture when the window's size changes, and otherwise
// reports on the existing pair.
bool RmlRenderInterface_Ostrel_impl::rebuild_screen_targets(std::uint32_t width, std::uint32_t height) {
    if (width != screen_width || height != screen_height) {
        // The framebuffer refers to the old layer, so it goes before the textures are replaced. If
        // a new texture is invalid it stays null, and the function returns false.
        screen_framebuffer.reset();
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = width;
        desc.height = height;
        desc.mipLevels = 1;
        desc.format = target_format;
        desc.flags = RenderTextureFlags::RENDER_TARGET;
        screen_texture = device->createTexture(desc);
        desc.multisampling = multisampling;
        screen_texture_ms = device->createTexture(desc);
        const RenderTexture* attachments[] = {screen_texture_ms.get()};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        framebufferDesc.depthAttachment = nullptr;
        if (screen_texture->isValid() && screen_texture_ms->isValid()) {
            screen_framebuffer = device->createFramebuffer(framebufferDesc);
            // The descriptor set still named the previous resolve texture, so it is pointed at the
            // new one for the composite step.
            screen_descriptor_set->setTexture(bindings.textureIndex, screen_texture.get(), RenderTextureLayout::SHADER_READ);
        }
        // Stored even after a failure, so a size that could not be created is not tried again each
        // frame; the next attempt comes with a different size.
        screen_width = width;
        screen_height = height;
    }
    return screen_framebuffer != nullptr && screen_framebuffer->isValid();
}

// Binds what stays the same across the draws of a pass. The texture set is left to the callers,
// because it changes with each draw.
void RmlRenderInterface_Ostrel_impl::bind_common_state(RenderCommandList* commands, const RenderPipeline* bound_pipeline) {
    commands->setPipeline(bound_pipeline);
    commands->setGraphicsPipelineLayout(bindings.pipelineLayout.get());
    if (bindings.hasSamplerSet()) {
        commands->setGraphicsDescriptorSet(bindings.samplerSet.get(), 0);
    }
}

void RmlRenderInterface_Ostrel_impl::start(RenderCommandList* list_, std::uint32_t width, std::uint32_t height) {
    list = list_;
    frame_drawable = list != nullptr && width != 0 && height != 0 && pipelines_usable();
    if (frame_drawable && multisampled()) {
        frame_drawable = rebuild_screen_targets(width, height);
    }
    if (frame_drawable) {
        bind_common_state(list, multisampled() ? pipeline_ms.get() : pipeline.get());
    }

    window_width = static_cast<std::int32_t>(width);
    window_height = static_cast<std::int32_t>(height);
    projection_mtx = uiengine::Matrix4f {};
    // A window without area is already marked as not drawable; the 1 just keeps the divisions
    // below from dividing by zero.
    const float w = width != 0 ? static_cast<float>(width) : 1.0f;
    const float h = height != 0 ? static_cast<float>(height) : 1.0f;
    // Maps pixels, with the origin at the top left, to clip space. In an 800 by 600 window x = 400
    // gives 400 * 2 / 800 - 1 = 0, and y = 150 gives 150 * -2 / 600 + 1 = 0.5; the negative factor
    // turns the y axis over.
    projection_mtx.m[0] = 2.0f / w;
    projection_mtx.m[5] = -2.0f / h;
    projection_mtx.m[10] = 0.0001f;
    projection_mtx.m[12] = -1.0f;
    projection_mtx.m[13] = 1.0f;
    projection_mtx.m[14] = -0.0f;
    // The engine's transform carries over from the previous frame, so the product has to be
    // rebuilt against the new projection.
    mvp = mat4_multiply(projection_mtx, transform);

    // The previous frame has finished on the GPU: what it may have used can
    // go now.
    stale_buffers.clear();
    released_textures.clear();

    for (DynamicBuffer* buffer : {&vertex_buffer, &index_buffer}) {
        buffer->used = 0;
        if (buffer->mapped == nullptr && buffer->buffer->isValid()) {
            buffer->mapped = buffer->buffer->map();
        }
        // One buffer that cannot be mapped switches off drawing for the whole frame.
        frame_drawable = frame_drawable && buffer->mapped != nullptr;
    }

    // Waits for the mapping check above, so a frame that cannot draw leaves the layer alone. The
    // clear to zero matters to the composite: where nothing is drawn, source 0 and alpha 0 keep
    // the framebuffer's pixel as it was.
    if (frame_drawable && multisampled()) {
        const RenderTextureBarrier toTarget {screen_texture_ms.get(), RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &toTarget, 1);
        list->setFramebuffer(screen_framebuffer.get());
        list->clearColor(0, RenderColor {0.0f, 0.0f, 0.0f, 0.0f});
    }
}

// The old contents are not copied, and writing starts again at offset 0. That works because draws
// already recorded refer to the old buffer, which moves to stale_buffers and is not freed here.
void RmlRenderInterface_Ostrel_impl::resize_dynamic_buffer(DynamicBuffer& buffer, std::uint32_t new_capacity, bool map) {
    unmap(buffer);
    if (buffer.buffer) {
        stale_buffers.push_back(std::move(buffer.buffer));
    }
    RenderBufferDesc desc;
    desc.size = new_capacity;
    desc.heapType = RenderHeapType::UPLOAD;
    desc.flags = buffer.flags;
    buffer.buffer = device->createBuffer(desc);
    buffer.capacity = new_capacity;
    buffer.used = 0;
    if (map && buffer.buffer->isValid()) {
        buffer.mapped = buffer.buffer->map();
    }
}

void RmlRenderInterface_Ostrel_impl::unmap(DynamicBuffer& buffer) {
    if (buffer.mapped != nullptr) {
        buffer.buffer->unmap();
        buffer.mapped = nullptr;
    }
}

// Copies the data behind what the frame has written so far and returns its byte offset. With 900
// of 1000 bytes used, another 300 need 1200, so a buffer of 1800 is made and the data lands at
// offset 0 of it. On false, offset is not set.
bool RmlRenderInterface_Ostrel_impl::append(DynamicBuffer& buffer, const void* data, std::uint32_t bytes, std::uint32_t& offset) {
    // Added in 64 bits, so the sum cannot wrap and pass the capacity check.
    const std::uint64_t needed = std::uint64_t(buffer.used) + bytes;
    if (needed > buffer.capacity) {
        // One and a half times the need; the draws recorded so far keep
        // reading the old buffer, which lives until the next start.
        const std::uint64_t grown = needed + needed / 2;
        if (grown > UINT32_MAX) {
            return false;
        }
        resize_dynamic_buffer(buffer, static_cast<std::uint32_t>(grown), true);
    }
    // Also reached after growing, when the new buffer could not be created or mapped.
    if (buffer.mapped == nullptr) {
        return false;
    }
    offset = buffer.used;
    std::memcpy(static_cast<std::uint8_t*>(buffer.mapped) + offset, data, bytes);
    buffer.used += bytes;
    return true;
}

void RmlRenderInterface_Ostrel_impl::render_geometry(const uiengine::Vertex* vertices, int vertex_count, const std::uint32_t* indices,
    int index_count, uiengine::TextureHandle handle, uiengine::Vector2f translation) {
    if (!frame_drawable || vertex_count <= 0 || index_count <= 0) {
        return;
    }
    // The two reserved handles get a one-pixel texture on first use, white for handle_none and
    // transparent for handle_missing. Untextured geometry can then use the same pipeline and
    // bindings as the rest.
    if ((handle == handle_none || handle == handle_missing) && textures.find(handle) == textures.end()) {
        const std::uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        const std::uint8_t clear[4] = {0x00, 0x00, 0x00, 0x00};
        create_texture(handle, handle == handle_none ? white : clear, {1, 1});
    }
    const auto entry = textures.find(handle);
    if (entry == textures.end()) {
        return;
    }

    const std::uint64_t vertexBytes = std::uint64_t(vertex_stride) * std::uint64_t(vertex_count);
    const std::uint64_t indexBytes = 4 * std::uint64_t(index_count);
    std::uint32_t vertexOffset = 0;
    std::uint32_t indexOffset = 0;
    // Sizes are checked in 64 bits before they are narrowed. If the indices do not fit after the
    // vertices were copied, the draw is dropped and the vertex space stays unused until the next
    // start.
    if (vertexBytes > UINT32_MAX || indexBytes > UINT32_MAX ||
        !append(vertex_buffer, vertices, static_cast<std::uint32_t>(vertexBytes), vertexOffset) ||
        !append(index_buffer, indices, static_cast<std::uint32_t>(indexBytes), indexOffset)) {
        return;
    }

    const RenderViewport viewport {0.0f, 0.0f, static_cast<float>(window_width), static_cast<float>(window_height), 0.0f, 1.0f};
    list->setViewports(&viewport, 1);
    RenderRect scissor {0, 0, window_width, window_height};
    if (scissor_enabled) {
        // Kept inside the target: a region reaching past the window's edges
        // is one Vulkan does not accept.
        const std::int64_t left = scissor_region.x;
        const std::int64_t top = scissor_region.y;
        const std::int64_t right = left + scissor_region.width;
        const std::int64_t bottom = top + scissor_region.height;
        scissor.left = static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 0, window_width));
        scissor.top = static_cast<std::int32_t>(std::clamp<std::int64_t>(top, 0, window_height));
        // The lower bound is the left edge already clamped, so right never falls below left. In a
        // window 800 wide, x = -20 with width 100 becomes 0 to 80, and x = 900 with width 50
        // becomes the empty range 800 to 800.
        scissor.right = static_cast<std::int32_t>(std::clamp<std::int64_t>(right, scissor.left, window_width));
        scissor.bottom = static_cast<std::int32_t>(std::clamp<std::int64_t>(bottom, scissor.top, window_height));
    }
    list->setScissors(&scissor, 1);

    // The views are built after both appends, because growing replaces the buffer object they have
    // to name.
    const RenderIndexBufferView indexView {
        {index_buffer.buffer.get(), indexOffset}, static_cast<std::uint32_t>(indexBytes), RenderFormat::R32_UINT};
    list->setIndexBuffer(&indexView);
    const RenderVertexBufferView vertexView {{vertex_buffer.buffer.get(), vertexOffset}, static_cast<std::uint32_t>(vertexBytes)};
    list->setVertexBuffers(0, &vertexView, 1, &vertex_slot);

    TextureEntry& texture = entry->second;
    // Textures are filled on the copy queue, so the first draw that uses one moves it to the
    // shader-read layout on this list. The flag keeps later draws from repeating the barrier.
    if (!texture.transitioned) {
        const RenderTextureBarrier toShaderRead {texture.texture.get(), RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &toShaderRead, 1);
        texture.transitioned = true;
    }
    list->setGraphicsDescriptorSet(texture.set.get(), bindings.textureSetIndex);
    const PushConstants constants = push_constants(mvp, translation);
    list->setGraphicsPushConstants(0, &constants, 0, push_constant_size);
    // First index and base vertex are 0 because the byte offsets in the two views already point at
    // this draw's data.
    list->drawIndexedInstanced(static_cast<std::uint32_t>(index_count), 1, 0, 0, 0);
}

// Closes the frame. With multisampling it resolves the layer into the single-sample texture and
// draws that over the framebuffer; without it the draws are already recorded, and just the
// clean-up at the bottom remains.
void RmlRenderInterface_Ostrel_impl::end(RenderCommandList* list_, RenderFramebuffer* framebuffer) {
    if (frame_drawable && multisampled() && list_ != nullptr && framebuffer != nullptr) {
        const RenderTextureBarrier toResolve[] = {
            {screen_texture_ms.get(), RenderTextureLayout::RESOLVE_SOURCE},
            {screen_texture.get(), RenderTextureLayout::RESOLVE_DEST},
        };
        list_->barriers(RenderBarrierScope::COPY, nullptr, 0, toResolve, 2);
        list_->resolveTexture(screen_texture.get(), screen_texture_ms.get());
        const RenderTextureBarrier toShaderRead {screen_texture.get(), RenderTextureLayout::SHADER_READ};
        list_->barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &toShaderRead, 1);

        // The layer's colour is already multiplied by its alpha: composited
        // as such it leaves the framebuffer as single-sample drawing does.
        list_->setFramebuffer(framebuffer);
        // Setting another pipeline means binding the layout and sampler again, and the texture set
        // follows because the last draw left its own bound.
        bind_common_state(list_, composite_pipeline.get());
        list_->setGraphicsDescriptorSet(screen_descriptor_set.get(), bindings.textureSetIndex);
        const RenderViewport viewport {0.0f, 0.0f, static_cast<float>(window_width), static_cast<float>(window_height), 0.0f, 1.0f};
        list_->setViewports(&viewport, 1);
        // Covers the whole window again, since the last UI draw may have left a narrow scissor on
        // the list.
        const RenderRect scissor {0, 0, window_width, window_height};
        list_->setScissors(&scissor, 1);
        const RenderVertexBufferView view {{screen_vertex_buffer.get(), 0}, screen_vertex_buffer_size};
        list_->setVertexBuffers(0, &view, 1, &vertex_slot);
        // The triangle is already in clip space, so it passes through the vertex shader with the
        // identity and no translation.
        const PushConstants constants = push_constants(uiengine::Matrix4f::identity(), {0.0f, 0.0f});
        list_->setGraphicsPushConstants(0, &constants, 0, push_constant_size);
        list_->drawInstanced(3, 1, 0, 0);
    }
    // Runs for frames that drew nothing too, because start may have mapped the buffers before the
    // frame was given up.
    unmap(vertex_buffer);
    unmap(index_buffer);
    list = nullptr;
    // Geometry sent between end and the next start is ignored instead of being recorded on a null
    // list.
    frame_drawable = false;
}

void RmlRenderInterface_Ostrel_impl::enable_scissor_region(bool enable) {
    scissor_enabled = enable;
}

// Just stored; render_geometry reads the region for each draw and fits it to the window there.
void RmlRenderInterface_Ostrel_impl::set_scissor_region(int x, int y, int width, int height) {
    scissor_region = ScissorRegion {x, y, width, height};
}

// Null stands for the identity. Draws already recorded keep the matrix they were given, as each
// draw carries its own copy in the push constants.
void RmlRenderInterface_Ostrel_impl::set_transform(const uiengine::Matrix4f* matrix) {
    transform = matrix != nullptr ? *matrix : uiengine::Matrix4f::identity();
    mvp = mat4_multiply(projection_mtx, transform);
}

std::unique_ptr<RenderDescriptorSet> RmlRenderInterface_Ostrel_impl::make_texture_set(const RenderTexture* texture) {
    return bindings.textureSet(device, texture);
}

// Blocks until the GPU has finished the copy. That is what lets the next upload reuse the same
// command list and staging buffer at once.
void RmlRenderInterface_Ostrel_impl::submit_copy_and_wait() {
    const RenderCommandList* lists[] = {copy_command_list.get()};
    copy_command_queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, copy_command_fence.get());
    copy_command_queue->waitForCommandFence(copy_command_fence.get());
}

bool RmlRenderInterface_Ostrel_impl::create_texture(uiengine::TextureHandle handle, const std::uint8_t* rgba, uiengine::Vector2i size) {
    // Without the set-1 layout (no shaders) no texture can be bound.
    if (size.x <= 0 || size.y <= 0 || bindings.textureSetLayout.descriptorRanges.empty()) {
        return false;
    }
    const std::uint32_t width = static_cast<std::uint32_t>(size.x);
    const std::uint32_t height = static_cast<std::uint32_t>(size.y);
    std::unique_ptr<RenderTexture> texture = create_rgba8_texture(device, width, height);
    if (!texture->isValid()) {
        return false;
    }

    // The staging buffer is kept and grows to one and a half times the need.
    const std::uint64_t needed = align_row_pitch(4 * std::uint64_t(width)) * height;
    if (upload_buffer_size < needed) {
        RenderBufferDesc bufferDesc;
        // A need of 1000 bytes allocates 1500. The old staging buffer can be replaced directly,
        // because each upload waits for its copy to finish.
        bufferDesc.size = needed * 3 / 2;
        bufferDesc.heapType = RenderHeapType::UPLOAD;
        upload_buffer = device->createBuffer(bufferDesc);
        // A failed allocation records size 0, so this upload is refused and the next one tries to
        // allocate again.
        upload_buffer_size = upload_buffer->isValid() ? bufferDesc.size : 0;
    }
    if (upload_buffer_size == 0) {
        return false;
    }
    copy_command_list->begin();
    // The last argument is the source's row pitch: the pixels are expected tightly packed, four
    // bytes each.
    const bool recorded = record_rgba32_upload(copy_command_list.get(), texture.get(), upload_buffer.get(), rgba, width, height, 4 * width);
    // The list is closed and submitted even if recording failed, and the failure is reported
    // afterwards, so the next upload starts from a finished list.
    copy_command_list->end();
    submit_copy_and_wait();
    if (!recorded) {
        return false;
    }

    std::unique_ptr<RenderDescriptorSet> set = make_texture_set(texture.get());
    if (!set->isValid()) {
        return false;
    }
    // A handle that already has a texture keeps it, and the new one is discarded. The false marks
    // the texture as still needing its move to the shader-read layout.
    textures.try_emplace(handle, TextureEntry {std::move(texture), std::move(set), false});
    return true;
}

bool RmlRenderInterface_Ostrel_impl::generate_texture(
    uiengine::TextureHandle& handle, const std::uint8_t* rgba, uiengine::Vector2i dimensions) {
    if (dimensions.x == 0 || dimensions.y == 0) {
        // An image without area becomes the untextured handle and counts as a success.
        handle = handle_none;
        return true;
    }
    // The number is used up even if creation fails. Geometry carrying such a handle finds no entry
    // in the map and is skipped.
    handle = texture_count++;
    return create_texture(handle, rgba, dimensions);
}

void RmlRenderInterface_Ostrel_impl::release_texture(uiengine::TextureHandle handle) {
    // The reserved handles are shared by all geometry that uses them, so a release does not remove
    // them.
    if (handle == handle_none || handle == handle_missing) {
        return;
    }
    const auto entry = textures.find(handle);
    if (entry == textures.end()) {
        return;
    }
    // Moved aside and not destroyed, since draws of the current frame may still use it; start
    // frees it once that frame is done.
    released_textures.push_back(std::move(entry->second));
    textures.erase(entry);
}

// ---- Owner ----------------------------------------------------------------------

void RmlRenderInterface_Ostrel::init(vantil::RenderInterface* interface, RenderDevice* device) {
    // Destroys the old implementation before the new one is built, so the two never hold device
    // objects side by side.
    impl.reset();
    impl = std::make_unique<RmlRenderInterface_Ostrel_impl>(interface, device);
}

// Returns null before init and after reset. The pointer stays owned here and becomes invalid with
// the next init or reset.
uiengine::RenderInterface* RmlRenderInterface_Ostrel::get_rml_interface() {
    return impl.get();
}

void RmlRenderInterface_Ostrel::reset() {
    impl.reset();
}

void RmlRenderInterface_Ostrel::start(RenderCommandList* list, std::uint32_t width, std::uint32_t height) {
    if (impl) {
        impl->start(list, width, height);
    }
}

void RmlRenderInterface_Ostrel::end(RenderCommandList* list, RenderFramebuffer* framebuffer) {
    if (impl) {
        impl->end(list, framebuffer);
    }
}

void RmlRenderInterface_Ostrel::queue_image_from_bytes_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    if (impl) {
        impl->queue_image_from_bytes_file(name, bytes);
    }
}

void RmlRenderInterface_Ostrel::queue_image_from_bytes_rgba32(
    const std::string& name, const std::vector<std::uint8_t>& bytes, std::int32_t width, std::int32_t height) {
    if (impl) {
        impl->queue_image_from_bytes_rgba32(name, bytes, width, height);
    }
}

void RmlRenderInterface_Ostrel::forget_image(const std::string& name) {
    if (impl) {
        impl->forget_image(name);
    }
}

namespace test_hooks {
// Takes effect with the next implementation that is constructed; an existing one read the count in
// its constructor and keeps it.
void set_ui_layer_sample_count(std::uint32_t samples) {
    layer_sample_count().store(samples);
}
} // namespace test_hooks

} // namespace talvexui
