/*
 * Fills in the callbacks through which other code reaches the shader library's HDR flag,
 * descriptor sets and multisampling helper.
 */
#include "ostrel/render/shader_services.h"

#include "ostrel/render/descriptor_sets.h"
#include "ostrel/render/raster_shader.h"
#include "ostrel/render/shader_library.h"

namespace Ostrel {

// The read set is the type setupMultisamplingShaders uses to draw changes; the write set is set 1
// of the changes compute layout.
PooledTextureSetFactory pooledTextureSetFactory() {
    PooledTextureSetFactory factory;
    factory.makeReadSet = [](vantil::RenderDevice* device) -> std::unique_ptr<vantil::RenderDescriptorSetBuilder> {
        return std::make_unique<FramebufferDrawChangesDescriptorSet>(device);
    };
    factory.makeWriteSet = [](vantil::RenderDevice* device) -> std::unique_ptr<vantil::RenderDescriptorSetBuilder> {
        return std::make_unique<FramebufferChangesTextureDescriptorSet>(device);
    };
    return factory;
}

void addShaderLibraryServices(StateServices& services) {
    // A null library counts as not using HDR.
    services.shaderLibraryUsesHDR = [](const ShaderLibrary* shaderLibrary) { return shaderLibrary != nullptr && shaderLibrary->usesHDR; };
    services.pooledTextureSets = pooledTextureSetFactory();
    services.makeRenderMultisampling = makeRenderMultisampling;
}

} // namespace Ostrel
