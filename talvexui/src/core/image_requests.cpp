// Image requests: named images handed over from any thread as encoded files
// or RGBA32 pixels, and their loading when the engine asks for a source.

#include <cinttypes>
#include <cstdio>

#include "image_queue.h"
#include "talvexui/image_upload.h"
#include "talvexui/render_interface.h"

namespace talvexui {

// Accepts named images and turns them into textures when the engine asks for them. The queue
// methods copy the caller's bytes into a request; flush_image_queue moves waiting requests into
// image_sources, and both load_texture and forget_image flush first so that they see everything
// queued so far. load_texture then records an upload, waits for it and stores the texture under a
// new handle. The maps and the handle counter are used without a lock here, unlike the queue.
void RmlRenderInterface_Ostrel_impl::queue_image_from_bytes_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    ImageFromBytes request;
    request.type = ImageFromBytes::file;
    request.name = name;
    request.bytes = bytes;
    image_queue->requests.enqueue(std::move(request));
}

void RmlRenderInterface_Ostrel_impl::queue_image_from_bytes_rgba32(
    const std::string& name, const std::vector<std::uint8_t>& bytes, std::int32_t width, std::int32_t height) {
    // The upload takes exactly width x height x 4 bytes of a non-empty
    // picture; anything else would read past the caller's pixels or make a
    // texture the device refuses.
    if (width <= 0 || height <= 0) {
        fprintf(stderr, "RGBA32 image \"%s\" refused: its size is %" PRId32 " x %" PRId32 ".\n", name.c_str(), width, height);
        return;
    }
    // Widened before multiplying: 65536 x 65536 x 4 is 17179869184, too large for 32 bits. Even
    // two sides of 2147483647 stay just below the 64-bit limit.
    const std::uint64_t needed = std::uint64_t(width) * std::uint64_t(height) * 4;
    if (bytes.size() < needed) {
        fprintf(stderr, "RGBA32 image \"%s\" refused: %" PRId32 " x %" PRId32 " pixels need %" PRIu64 " bytes, %zu were given.\n",
            name.c_str(), width, height, needed, bytes.size());
        return;
    }
    ImageFromBytes request;
    request.type = ImageFromBytes::rgba32;
    request.width = width;
    request.height = height;
    request.name = name;
    request.bytes = bytes;
    image_queue->requests.enqueue(std::move(request));
}

void RmlRenderInterface_Ostrel_impl::flush_image_queue() {
    ImageFromBytes request;
    while (image_queue->requests.try_dequeue(request)) {
        std::string name = request.name;
        // The first image stored under a name wins, and a later request with that name is dropped
        // until forget_image removes the entry. The name is copied beforehand because the request
        // is moved in the same call.
        image_sources.try_emplace(std::move(name), std::move(request));
    }
}

void RmlRenderInterface_Ostrel_impl::forget_image(const std::string& name) {
    // Without this, a request still waiting in the queue would bring the image back at the next
    // flush.
    flush_image_queue();
    image_sources.erase(name);
}

bool RmlRenderInterface_Ostrel_impl::load_texture(
    uiengine::TextureHandle& handle, uiengine::Vector2i& dimensions, const std::string& source) {
    flush_image_queue();
    const auto found = image_sources.find(source);
    if (found == image_sources.end()) {
        // Drawn with the transparent 1x1 texture until the engine releases
        // the source and asks again.
        handle = handle_missing;
        dimensions = {1, 1};
        return true;
    }
    // The request stays in image_sources after the upload, so the same name can be loaded again
    // once the engine has released its texture.
    const ImageFromBytes& request = found->second;

    ImageUploader& uploader = image_uploader();
    // Declared out here so that the buffer outlives submit_copy_and_wait; the recorded copy reads
    // from it while the list executes.
    std::unique_ptr<vantil::RenderBuffer> staging;
    std::optional<UploadedTexture> uploaded;
    copy_command_list->begin();
    if (request.type == ImageFromBytes::file) {
        uploaded = uploader.loadTextureFromBytes(device, copy_command_list.get(), request.bytes, staging);
    } else if (request.type == ImageFromBytes::rgba32) {
        const std::uint32_t width = static_cast<std::uint32_t>(request.width);
        const std::uint32_t height = static_cast<std::uint32_t>(request.height);
        uploaded = uploader.setRGBA32(
            device, copy_command_list.get(), request.bytes.data(), std::size_t(width) * height * 4, width, height, width * 4, staging);
    }
    // Reached even when the uploader returned nothing, so that each begin has its end; the result
    // is examined only after the wait.
    copy_command_list->end();
    submit_copy_and_wait();

    if (!uploaded || uploaded->texture == nullptr || !uploaded->texture->isValid() || bindings.textureSetLayout.descriptorRanges.empty()) {
        return false;
    }
    std::unique_ptr<vantil::RenderDescriptorSet> set = make_texture_set(uploaded->texture.get());
    if (!set->isValid()) {
        return false;
    }
    // A number is taken only once the texture and its descriptor set are valid, so a failed load
    // uses up no handle and leaves both output arguments unchanged.
    handle = texture_count++;
    dimensions = {static_cast<int>(uploaded->width), static_cast<int>(uploaded->height)};
    textures.try_emplace(handle, TextureEntry {std::move(uploaded->texture), std::move(set), false});
    return true;
}

} // namespace talvexui
