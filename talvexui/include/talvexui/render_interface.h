#pragma once
// The UI engine's render interface on the render hardware interface: the UI
// is drawn over the game's picture inside the renderer's present pass, on the
// same command list and into the same swap-chain framebuffer.
//
// The implementation owns its shaders, pipelines, sampler, per-frame vertex
// and index buffers, a table of textures keyed by texture handle, a private
// copy queue on which textures are uploaded synchronously, and the queue of
// image requests that any thread may fill. On a device with 8-sample colour
// targets the UI is drawn into its own multisampled layer, resolved and
// composited onto the framebuffer at the end of the frame; otherwise it is
// drawn straight into the framebuffer. Both give the same picture: the layer
// holds colour multiplied by its alpha and is composited as such.
//
// Frame: start(list, width, height) -> the engine's update and render, which
// call the engine operations -> end(list, framebuffer). Texture creation,
// loading and release may also come outside that bracket; they do not use the
// frame's list.
//
// Threads: construction on the thread that sets the renderer up; start, end
// and the engine operations on the UI thread (the renderer's present thread);
// destruction after the present thread has stopped. Only the image queue is
// touched by other threads (queue_image_from_bytes_*). A texture release from
// another thread must be serialised with the UI thread by its caller (the UI
// lock).
//
// Lifetimes: the dynamic buffers are reused from offset 0 at every start and
// textures released during a frame are destroyed at the next start: both
// rely on the present pass waiting for the GPU to finish a frame's command
// list before the next frame begins.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "uiengine/interfaces.h"
#include "vantil/render_builders.h"
#include "vantil/render_interface.h"

namespace talvexui {

// A vertex or index buffer in the upload heap, mapped for the whole frame;
// data is appended at `used`.
struct DynamicBuffer {
    std::unique_ptr<vantil::RenderBuffer> buffer;
    std::uint32_t capacity = 0; // bytes
    std::uint32_t used = 0;     // bytes
    void* mapped = nullptr;     // CPU address while mapped
    vantil::RenderBufferFlags flags = vantil::RenderBufferFlags::NONE;
};

// A texture the engine can draw with, and the set-1 descriptor set that binds
// it in the shader-read layout.
struct TextureEntry {
    std::unique_ptr<vantil::RenderTexture> texture;
    std::unique_ptr<vantil::RenderDescriptorSet> set;
    // False until a frame's command list has moved the texture from the
    // copy-destination layout into the shader-read layout.
    bool transitioned = false;
};

// One image request: an encoded image file, or raw RGBA32 pixels.
struct ImageFromBytes {
    static constexpr std::uint32_t file = 0;   // DDS or PNG file bytes
    static constexpr std::uint32_t rgba32 = 1; // width x height x 4 bytes, R G B A, top row first

    std::uint32_t type = file;
    std::int32_t width = 0;  // RGBA32 only
    std::int32_t height = 0; // RGBA32 only
    std::string name;        // the source name the engine will ask for
    std::vector<std::uint8_t> bytes;
};

// FNV-1a (64-bit) over the eight bytes of a texture handle, lowest first, and
// over the bytes of a source name.
struct TextureHandleHash {
    std::size_t operator()(std::uint64_t handle) const;
};
struct SourceNameHash {
    std::size_t operator()(const std::string& name) const;
};

// a x b for the engine's column-major matrices: column i of the result is
// the sum over k of b[i][k] times column k of a.
uiengine::Matrix4f mat4_multiply(const uiengine::Matrix4f& a, const uiengine::Matrix4f& b);

class RmlRenderInterface_Ostrel_impl : public uiengine::RenderInterface {
public:
    // Texture handles with a fixed meaning: no texture (drawn with one opaque
    // white pixel) and a missing image (one transparent pixel). Both get
    // their 1x1 texture the first time a draw uses them.
    static constexpr std::uint64_t handle_none = 0;
    static constexpr std::uint64_t handle_missing = 1;
    static constexpr std::uint32_t initial_vertex_capacity = 10240;
    static constexpr std::uint32_t initial_index_capacity = 4096;
    static constexpr std::uint32_t vertex_stride = 20;
    static constexpr std::uint32_t push_constant_size = 72;

    // Builds every GPU object the UI needs. The shaders are the embedded
    // SPIR-V on a SPIR-V device, and on a Direct3D 12 device the HLSL form
    // compiled here by the system's compiler. Objects the device cannot make
    // are reported by the render hardware interface; without pipelines the
    // UI draws nothing (said once, here).
    RmlRenderInterface_Ostrel_impl(vantil::RenderInterface* interface, vantil::RenderDevice* device);
    ~RmlRenderInterface_Ostrel_impl() override;
    RmlRenderInterface_Ostrel_impl(const RmlRenderInterface_Ostrel_impl&) = delete;
    RmlRenderInterface_Ostrel_impl& operator=(const RmlRenderInterface_Ostrel_impl&) = delete;

    // ---- One UI frame --------------------------------------------------------
    // Begins the UI drawing of a frame for a target of width x height on
    // `list`, whose framebuffer the present pass has set.
    void start(vantil::RenderCommandList* list, std::uint32_t width, std::uint32_t height);
    // Finishes it: in multisampled mode resolves the layer and composites it
    // onto `framebuffer`. Unmaps the dynamic buffers.
    void end(vantil::RenderCommandList* list, vantil::RenderFramebuffer* framebuffer);

    // ---- Engine operations -------------------------------------------------------
    void render_geometry(const uiengine::Vertex* vertices, int vertex_count, const std::uint32_t* indices, int index_count,
        uiengine::TextureHandle texture, uiengine::Vector2f translation) override;
    void enable_scissor_region(bool enable) override;
    void set_scissor_region(int x, int y, int width, int height) override;
    // Loads an image request by its source name (see queue_image_*).
    bool load_texture(uiengine::TextureHandle& handle, uiengine::Vector2i& dimensions, const std::string& source) override;
    // A zero width or height gives handle 0 and success, and no texture.
    bool generate_texture(uiengine::TextureHandle& handle, const std::uint8_t* rgba, uiengine::Vector2i dimensions) override;
    // Handles 0 and 1 stay; another handle leaves the table at once and its
    // GPU objects are destroyed at the next start (the frame being recorded
    // may still draw with them).
    void release_texture(uiengine::TextureHandle handle) override;
    void set_transform(const uiengine::Matrix4f* transform) override;

    // ---- Image requests (any thread) ------------------------------------------------
    // The bytes are copied at once; the request waits for the next load on
    // the UI thread. A name keeps the data of its first request for the
    // interface's lifetime; later requests with that name are dropped.
    void queue_image_from_bytes_file(const std::string& name, const std::vector<std::uint8_t>& bytes);
    // An RGBA32 request whose width or height is not positive, or whose bytes
    // hold fewer than width x height x 4, is refused here with one line on
    // standard error.
    void queue_image_from_bytes_rgba32(
        const std::string& name, const std::vector<std::uint8_t>& bytes, std::int32_t width, std::int32_t height);
    // UI thread: moves every waiting request into the table of named images.
    void flush_image_queue();
    // UI thread: drops the image data kept under the name (waiting requests
    // included); a later request of the name is taken again.
    void forget_image(const std::string& name);

    // ---- Internals named for the renderer's developer tools and tests ---------------
    // Replaces the buffer with an unmapped (or, with `map`, mapped) empty one
    // of `new_capacity` bytes; the old one lives until the next start.
    void resize_dynamic_buffer(DynamicBuffer& buffer, std::uint32_t new_capacity, bool map);
    // Creates and uploads an R8G8B8A8 texture under `handle` (kept when the
    // handle is already present). False when the texture cannot be made.
    bool create_texture(uiengine::TextureHandle handle, const std::uint8_t* rgba, uiengine::Vector2i size);

    // State queries.
    std::uint32_t sample_count() const { return multisampling.sampleCount; }
    bool has_texture(uiengine::TextureHandle handle) const { return textures.count(handle) != 0; }
    std::size_t texture_table_size() const { return textures.size(); }
    std::uint64_t next_texture_handle() const { return texture_count; }
    const DynamicBuffer& vertices() const { return vertex_buffer; }
    const DynamicBuffer& indices() const { return index_buffer; }
    // Buffers and textures waiting for the next start.
    std::size_t stale_object_count() const { return stale_buffers.size() + released_textures.size(); }

private:
    struct ImageQueue;
    struct ScissorRegion {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    bool multisampled() const { return multisampling.sampleCount > 1; }
    bool pipelines_usable() const;
    void create_shaders_and_pipelines();
    bool rebuild_screen_targets(std::uint32_t width, std::uint32_t height);
    bool append(DynamicBuffer& buffer, const void* data, std::uint32_t bytes, std::uint32_t& offset);
    void unmap(DynamicBuffer& buffer);
    // Executes `copy_command_list` on the copy queue and waits for it.
    void submit_copy_and_wait();
    // A set-1 descriptor set binding `texture` in the shader-read layout.
    std::unique_ptr<vantil::RenderDescriptorSet> make_texture_set(const vantil::RenderTexture* texture);
    void bind_common_state(vantil::RenderCommandList* list, const vantil::RenderPipeline* bound_pipeline);

    vantil::RenderInterface* render_interface; // asked once for its shader format
    vantil::RenderDevice* device;
    ScissorRegion scissor_region;
    std::int32_t window_width = 0;
    std::int32_t window_height = 0;
    vantil::RenderMultisampling multisampling;
    uiengine::Matrix4f projection_mtx;
    uiengine::Matrix4f transform;
    uiengine::Matrix4f mvp;
    std::unordered_map<std::uint64_t, TextureEntry, TextureHandleHash> textures;
    std::uint64_t texture_count = 2;
    DynamicBuffer vertex_buffer;
    DynamicBuffer index_buffer;
    std::unique_ptr<vantil::RenderSampler> linear_sampler;
    std::unique_ptr<vantil::RenderShader> vertex_shader;
    std::unique_ptr<vantil::RenderShader> pixel_shader;
    // SPIR-V: set 0 the immutable sampler, set 1 one texture; Direct3D 12
    // (shader model 5.0): one set with both.
    vantil::SampledTexture2DLayout bindings;
    std::unique_ptr<vantil::RenderPipeline> pipeline;
    std::unique_ptr<vantil::RenderPipeline> pipeline_ms;
    // Multisampled mode: composites the resolved layer, whose colour is
    // already multiplied by its alpha, onto the framebuffer (source x 1 +
    // destination x (1 - source alpha)).
    std::unique_ptr<vantil::RenderPipeline> composite_pipeline;
    std::unique_ptr<vantil::RenderTexture> screen_texture_ms;
    std::unique_ptr<vantil::RenderTexture> screen_texture;
    std::unique_ptr<vantil::RenderFramebuffer> screen_framebuffer;
    std::unique_ptr<vantil::RenderDescriptorSet> screen_descriptor_set;
    std::unique_ptr<vantil::RenderBuffer> screen_vertex_buffer;
    std::unique_ptr<vantil::RenderCommandQueue> copy_command_queue;
    std::unique_ptr<vantil::RenderCommandList> copy_command_list;
    std::unique_ptr<vantil::RenderBuffer> upload_buffer;
    std::unique_ptr<vantil::RenderCommandFence> copy_command_fence;
    std::uint64_t upload_buffer_size = 0;
    std::uint32_t screen_vertex_buffer_size = 60;
    vantil::RenderInputSlot vertex_slot;
    vantil::RenderCommandList* list = nullptr;
    bool scissor_enabled = false;
    std::vector<std::unique_ptr<vantil::RenderBuffer>> stale_buffers;
    std::unique_ptr<ImageQueue> image_queue;
    std::unordered_map<std::string, ImageFromBytes, SourceNameHash> image_sources;
    // Textures released since the last start.
    std::vector<TextureEntry> released_textures;
    // Size of the multisampled layer, 0 x 0 until the first frame.
    std::uint32_t screen_width = 0;
    std::uint32_t screen_height = 0;
    // Whether this frame's geometry can be drawn (pipelines, target and
    // buffers all usable).
    bool frame_drawable = false;
};

// What the UI state holds: creates the implementation at UI start, hands the
// engine its interface, and forwards the present pass's frame calls.
class RmlRenderInterface_Ostrel {
public:
    // Constructs a new implementation, replacing and destroying any previous
    // one.
    void init(vantil::RenderInterface* interface, vantil::RenderDevice* device);
    // The interface to install in the engine; null before init.
    uiengine::RenderInterface* get_rml_interface();
    // Destroys the implementation (UI shut-down).
    void reset();
    void start(vantil::RenderCommandList* list, std::uint32_t width, std::uint32_t height);
    void end(vantil::RenderCommandList* list, vantil::RenderFramebuffer* framebuffer);
    void queue_image_from_bytes_file(const std::string& name, const std::vector<std::uint8_t>& bytes);
    void queue_image_from_bytes_rgba32(
        const std::string& name, const std::vector<std::uint8_t>& bytes, std::int32_t width, std::int32_t height);
    void forget_image(const std::string& name);
    RmlRenderInterface_Ostrel_impl* get_impl() { return impl.get(); }

private:
    std::unique_ptr<RmlRenderInterface_Ostrel_impl> impl;
};

namespace test_hooks {
// The sample count the UI layer asks the device for (8 in the product).
// Lavapipe offers at most 4 samples; tests set 4 there so the multisampled
// path runs for real. Takes effect for interfaces constructed afterwards.
void set_ui_layer_sample_count(std::uint32_t samples);
} // namespace test_hooks

} // namespace talvexui
