#pragma once
// The embedded SPIR-V of the shader library's programs (compiled at build
// time from Ostrel/render/shaders), one word array per program or variant.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vantil/render_enums.h"
#include "vantil/render_interface.h"

namespace Ostrel {

// One compiled program: its words, their size in bytes and its entry point.
struct EmbeddedProgram {
    const std::uint32_t* words = nullptr;
    std::size_t size = 0;
    const char* entryPoint = nullptr;
};

// The device's shader object of one compiled program.
inline std::unique_ptr<vantil::RenderShader> createProgramShader(vantil::RenderDevice* device, const EmbeddedProgram& program) {
    return device->createShader(program.words, program.size, program.entryPoint, vantil::RenderShaderFormat::SPIRV);
}

namespace programs {

extern const EmbeddedProgram fullscreenVS;
extern const EmbeddedProgram boxFilter;
extern const EmbeddedProgram idle;
extern const EmbeddedProgram fbChangesClear;
extern const EmbeddedProgram fbChangesDiff;
extern const EmbeddedProgram fbChangesFull;
extern const EmbeddedProgram fbReinterpret;
extern const EmbeddedProgram fbWriteColor;
extern const EmbeddedProgram fbWriteDepth;
extern const EmbeddedProgram fbWriteDepthMS;
extern const EmbeddedProgram rspModify;
extern const EmbeddedProgram rspProcess;
extern const EmbeddedProgram rspWorld;
extern const EmbeddedProgram rspVertexTestZ;
extern const EmbeddedProgram rspVertexTestZMS;
extern const EmbeddedProgram textureDecode;
extern const EmbeddedProgram fbChangesDrawColorPS;
extern const EmbeddedProgram fbChangesDrawDepthPS;
extern const EmbeddedProgram rtCopyDepthToColorPS;
extern const EmbeddedProgram rtCopyColorToDepthPS;
extern const EmbeddedProgram textureCopyPS;
extern const EmbeddedProgram videoInterfacePS;
extern const EmbeddedProgram videoInterfacePixelScalingPS;

// The raster programs: the vertex stage with and without the flat colour,
// the uber pixel stage in the bounded texture window (devices without
// descriptor indexing) or unbounded, single- or multisampled, and the three
// post-blend noise passes.
extern const EmbeddedProgram rasterVS;
extern const EmbeddedProgram rasterNoFlatVS;
extern const EmbeddedProgram rasterUberBoundedPS;
extern const EmbeddedProgram rasterUberBoundedMSPS;
extern const EmbeddedProgram rasterUberPS;
extern const EmbeddedProgram rasterUberMSPS;
extern const EmbeddedProgram rasterNoiseAddPS;
extern const EmbeddedProgram rasterNoiseSubtractPS;
extern const EmbeddedProgram rasterNoiseNegativePS;

// The programs made for one sample count (2, 4 or 8).
struct MultisamplePrograms {
    EmbeddedProgram rtCopyDepthToColorPS;
    EmbeddedProgram rtCopyColorToDepthPS;
    EmbeddedProgram textureResolvePS;
};

// The programs for `sampleCount` in the given shader format, or null when
// there are none (any count but 2, 4 and 8, any format but SPIR-V).
const MultisamplePrograms* multisamplePrograms(vantil::RenderShaderFormat format, std::uint32_t sampleCount);

} // namespace programs

} // namespace Ostrel
