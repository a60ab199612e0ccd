/*
 * Defines the embedded shader programs by pairing each generated word array with its size in bytes
 * and its entry point. Most are separate constants that callers name directly. Programs that exist
 * once per sample count are grouped into three tables, and multisamplePrograms picks the table for
 * a count. Nothing here touches a device: createProgramShader turns an entry into a shader object
 * when a pipeline is built.
 */
#include "shader_programs.h"

#include <cstdint>

#include "ostrel_shaders/box_filter_cs.h"
#include "ostrel_shaders/fb_changes_clear_cs.h"
#include "ostrel_shaders/fb_changes_diff_cs.h"
#include "ostrel_shaders/fb_changes_draw_color_ps.h"
#include "ostrel_shaders/fb_changes_draw_depth_ps.h"
#include "ostrel_shaders/fb_changes_full_cs.h"
#include "ostrel_shaders/fb_reinterpret_cs.h"
#include "ostrel_shaders/fb_write_color_cs.h"
#include "ostrel_shaders/fb_write_depth_cs.h"
#include "ostrel_shaders/fb_write_depth_ms_cs.h"
#include "ostrel_shaders/fullscreen_vs.h"
#include "ostrel_shaders/idle_cs.h"
#include "ostrel_shaders/raster_vs.h"
#include "ostrel_shaders/raster_no_flat_vs.h"
#include "ostrel_shaders/raster_uber_bounded_ps.h"
#include "ostrel_shaders/raster_uber_bounded_ms_ps.h"
#include "ostrel_shaders/raster_uber_ps.h"
#include "ostrel_shaders/raster_uber_ms_ps.h"
#include "ostrel_shaders/raster_noise_add_ps.h"
#include "ostrel_shaders/raster_noise_subtract_ps.h"
#include "ostrel_shaders/raster_noise_negative_ps.h"
#include "ostrel_shaders/rsp_modify_cs.h"
#include "ostrel_shaders/rsp_process_cs.h"
#include "ostrel_shaders/rsp_vertex_test_z_cs.h"
#include "ostrel_shaders/rsp_vertex_test_z_ms_cs.h"
#include "ostrel_shaders/rsp_world_cs.h"
#include "ostrel_shaders/rt_copy_color_to_depth_ms2_ps.h"
#include "ostrel_shaders/rt_copy_color_to_depth_ms4_ps.h"
#include "ostrel_shaders/rt_copy_color_to_depth_ms8_ps.h"
#include "ostrel_shaders/rt_copy_color_to_depth_ps.h"
#include "ostrel_shaders/rt_copy_depth_to_color_ms2_ps.h"
#include "ostrel_shaders/rt_copy_depth_to_color_ms4_ps.h"
#include "ostrel_shaders/rt_copy_depth_to_color_ms8_ps.h"
#include "ostrel_shaders/rt_copy_depth_to_color_ps.h"
#include "ostrel_shaders/texture_copy_ps.h"
#include "ostrel_shaders/texture_decode_cs.h"
#include "ostrel_shaders/texture_resolve_ms2_ps.h"
#include "ostrel_shaders/texture_resolve_ms4_ps.h"
#include "ostrel_shaders/texture_resolve_ms8_ps.h"
#include "ostrel_shaders/video_interface_pixel_scaling_ps.h"
#include "ostrel_shaders/video_interface_ps.h"

namespace Ostrel::programs {

// The argument has to be the array itself, because sizeof of a pointer would give the pointer's
// size. The result is in bytes, not words: an array of 100 32-bit words gives 400.
#define OSTREL_PROGRAM(array, entry)                                                                                                       \
    EmbeddedProgram {                                                                                                                      \
        array, sizeof(array), entry                                                                                                        \
    }

// A const object at namespace scope has internal linkage by default. The extern declarations in
// shader_programs.h are what make these visible elsewhere, so a new program needs a declaration
// there as well as a definition here. The string must be the entry-point name inside the SPIR-V,
// since it is passed on when the shader is created.
const EmbeddedProgram fullscreenVS = OSTREL_PROGRAM(fullscreen_vs, "VSMain");
const EmbeddedProgram boxFilter = OSTREL_PROGRAM(box_filter_cs, "CSMain");
const EmbeddedProgram idle = OSTREL_PROGRAM(idle_cs, "CSMain");
const EmbeddedProgram fbChangesClear = OSTREL_PROGRAM(fb_changes_clear_cs, "CSMain");
const EmbeddedProgram fbChangesDiff = OSTREL_PROGRAM(fb_changes_diff_cs, "CSMain");
const EmbeddedProgram fbChangesFull = OSTREL_PROGRAM(fb_changes_full_cs, "CSMain");
const EmbeddedProgram fbReinterpret = OSTREL_PROGRAM(fb_reinterpret_cs, "CSMain");
const EmbeddedProgram fbWriteColor = OSTREL_PROGRAM(fb_write_color_cs, "CSMain");
const EmbeddedProgram fbWriteDepth = OSTREL_PROGRAM(fb_write_depth_cs, "CSMain");
// One multisampled program serves every sample count: setupCommonShaders builds it without knowing
// the count. The same holds for rspVertexTestZMS, which is built outside the per-count tables.
const EmbeddedProgram fbWriteDepthMS = OSTREL_PROGRAM(fb_write_depth_ms_cs, "CSMain");
const EmbeddedProgram rspModify = OSTREL_PROGRAM(rsp_modify_cs, "CSMain");
const EmbeddedProgram rspProcess = OSTREL_PROGRAM(rsp_process_cs, "CSMain");
const EmbeddedProgram rspWorld = OSTREL_PROGRAM(rsp_world_cs, "CSMain");
const EmbeddedProgram rspVertexTestZ = OSTREL_PROGRAM(rsp_vertex_test_z_cs, "CSMain");
const EmbeddedProgram rspVertexTestZMS = OSTREL_PROGRAM(rsp_vertex_test_z_ms_cs, "CSMain");
const EmbeddedProgram textureDecode = OSTREL_PROGRAM(texture_decode_cs, "CSMain");
// The raster programs from here to rasterNoiseNegativePS are not among those ShaderLibrary's two
// setup methods build.
const EmbeddedProgram rasterVS = OSTREL_PROGRAM(raster_vs, "VSMain");
const EmbeddedProgram rasterNoFlatVS = OSTREL_PROGRAM(raster_no_flat_vs, "VSMain");
const EmbeddedProgram rasterUberBoundedPS = OSTREL_PROGRAM(raster_uber_bounded_ps, "PSMain");
const EmbeddedProgram rasterUberBoundedMSPS = OSTREL_PROGRAM(raster_uber_bounded_ms_ps, "PSMain");
const EmbeddedProgram rasterUberPS = OSTREL_PROGRAM(raster_uber_ps, "PSMain");
const EmbeddedProgram rasterUberMSPS = OSTREL_PROGRAM(raster_uber_ms_ps, "PSMain");
const EmbeddedProgram rasterNoiseAddPS = OSTREL_PROGRAM(raster_noise_add_ps, "PSMain");
const EmbeddedProgram rasterNoiseSubtractPS = OSTREL_PROGRAM(raster_noise_subtract_ps, "PSMain");
const EmbeddedProgram rasterNoiseNegativePS = OSTREL_PROGRAM(raster_noise_negative_ps, "PSMain");
// This and the pixel programs that follow are paired with fullscreenVS in ShaderLibrary, so their
// inputs must match what that vertex program outputs.
const EmbeddedProgram fbChangesDrawColorPS = OSTREL_PROGRAM(fb_changes_draw_color_ps, "PSMain");
const EmbeddedProgram fbChangesDrawDepthPS = OSTREL_PROGRAM(fb_changes_draw_depth_ps, "PSMain");
const EmbeddedProgram rtCopyDepthToColorPS = OSTREL_PROGRAM(rt_copy_depth_to_color_ps, "PSMain");
const EmbeddedProgram rtCopyColorToDepthPS = OSTREL_PROGRAM(rt_copy_color_to_depth_ps, "PSMain");
const EmbeddedProgram textureCopyPS = OSTREL_PROGRAM(texture_copy_ps, "PSMain");
const EmbeddedProgram videoInterfacePS = OSTREL_PROGRAM(video_interface_ps, "PSMain");
const EmbeddedProgram videoInterfacePixelScalingPS = OSTREL_PROGRAM(video_interface_pixel_scaling_ps, "PSMain");

namespace {

// The entries are positional: depth to colour, colour to depth, resolve. All three have the same
// type, so a swapped pair would still compile and run the wrong program. The tables hold pointers
// to the words, not copies of them.
const MultisamplePrograms twoSamples = {
    OSTREL_PROGRAM(rt_copy_depth_to_color_ms2_ps, "PSMain"),
    OSTREL_PROGRAM(rt_copy_color_to_depth_ms2_ps, "PSMain"),
    OSTREL_PROGRAM(texture_resolve_ms2_ps, "PSMain"),
};
const MultisamplePrograms fourSamples = {
    OSTREL_PROGRAM(rt_copy_depth_to_color_ms4_ps, "PSMain"),
    OSTREL_PROGRAM(rt_copy_color_to_depth_ms4_ps, "PSMain"),
    OSTREL_PROGRAM(texture_resolve_ms4_ps, "PSMain"),
};
const MultisamplePrograms eightSamples = {
    OSTREL_PROGRAM(rt_copy_depth_to_color_ms8_ps, "PSMain"),
    OSTREL_PROGRAM(rt_copy_color_to_depth_ms8_ps, "PSMain"),
    OSTREL_PROGRAM(texture_resolve_ms8_ps, "PSMain"),
};

} // namespace

#undef OSTREL_PROGRAM

// The result points to a constant with static storage, so the caller does not own it and may keep
// it. Callers have to handle null, which is an expected answer.
const MultisamplePrograms* multisamplePrograms(vantil::RenderShaderFormat format, std::uint32_t sampleCount) {
    if (format != vantil::RenderShaderFormat::SPIRV) {
        return nullptr;
    }
    switch (sampleCount) {
    case 2:
        return &twoSamples;
    case 4:
        return &fourSamples;
    case 8:
        return &eightSamples;
    // Covers single sampling as well as larger counts such as 16. A new count needs a table above
    // and a case here.
    default:
        return nullptr;
    }
}

} // namespace Ostrel::programs
