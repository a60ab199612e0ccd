#pragma once
// What the render layer gives the State (whose layer cannot see the shader
// library): the library's precision flag and the descriptor sets of pooled
// textures, in the layouts of the library's framebuffer-change programs.

#include "ostrel/interpreter/state.h"
#include "ostrel/memory/texture_pool.h"

namespace Ostrel {

// makeReadSet: a FramebufferDrawChangesDescriptorSet (gColor, gDepth,
// gBoolean); makeWriteSet: a FramebufferChangesTextureDescriptorSet
// (gOutputChangeColor, gOutputChangeDepth, gOutputChangeBoolean); both made
// on the device given.
PooledTextureSetFactory pooledTextureSetFactory();

// Sets `shaderLibraryUsesHDR` and `pooledTextureSets`; other members stay.
void addShaderLibraryServices(StateServices& services);

} // namespace Ostrel
