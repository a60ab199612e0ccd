#pragma once
// Raster pipelines: the fixed-function state a shader key asks for, the
// pipelines made from it, the vertex input every raster pipeline shares,
// the multisampling description with its fixed sample positions, and the
// uber object whose eight pipelines draw any key at run time while its
// specialised shader is built.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/interpreter/raster_shader_cache.h"
#include "ostrel/interpreter/shader_records.h"
#include "vantil/render_interface.h"

namespace Ostrel {

class ShaderLibrary;

// One specialisation value for the SPIR-V specialiser.
struct SpirvSpecConstant {
    std::uint32_t specId = 0;
    std::vector<std::uint32_t> values;
    friend bool operator==(const SpirvSpecConstant&, const SpirvSpecConstant&) = default;
};

// The five constants of a specialised raster module: SpecId 0 omL, 1 omH,
// 2 ccL, 3 ccH, 4 flags.
std::vector<SpirvSpecConstant> spirvSpecConstants(const ShaderKey& key);
// The same written into `constants`, whose entries are overwritten in place
// once it holds five (so a list reused build after build allocates nothing).
void writeSpirvSpecConstants(const ShaderKey& key, std::vector<SpirvSpecConstant>& constants);

// Bits of the key the pipeline state reads.
namespace shader_key {
inline std::uint32_t cycleType(const ShaderKey& key) { return (key.omH >> 20) & 3u; }
constexpr std::uint32_t cycleOne = 0;
constexpr std::uint32_t cycleTwo = 1;
constexpr std::uint32_t cycleCopy = 2;
constexpr std::uint32_t cycleFill = 3;
constexpr std::uint32_t flagDepthClipOff = 1u << 1;
constexpr std::uint32_t flagCullFront = 1u << 2;
constexpr std::uint32_t flagNoFlatColor = 1u << 3;
constexpr std::uint32_t flagHighPrecisionColor = 1u << 29;
} // namespace shader_key

struct RasterPipelineDesc {
    vantil::RenderDevice* device = nullptr;
    const vantil::RenderPipelineLayout* pipelineLayout = nullptr;
    const vantil::RenderShader* vertexShader = nullptr;
    const vantil::RenderShader* pixelShader = nullptr;
    bool dualSourceBlend = false;
    bool cullFront = false;
    bool depthClipDisabled = false;
    bool depthTest = false;
    bool depthWrite = false;
    bool coverageWrap = false;
    bool highPrecisionColor = false;
    std::vector<vantil::RenderSpecializationConstant> specConstants; // always empty for raster pipelines
    vantil::RenderMultisampling multisampling;

    // The fixed-function state `key` asks for (the objects stay unset).
    static RasterPipelineDesc fromKey(const ShaderKey& key);
    // Index among the uber pipelines of this depth and coverage state.
    std::uint32_t uberIndex() const { return std::uint32_t(depthTest) + 2 * std::uint32_t(depthWrite) + 4 * std::uint32_t(coverageWrap); }
};

// The vertex input of every raster pipeline: slot 0 position (float4),
// slot 1 texture coordinate (float2), slot 2 colour (float4).
extern const std::array<vantil::RenderInputSlot, 3> rasterInputSlots;
extern const std::array<vantil::RenderInputElement, 3> rasterInputElements;

namespace RasterShader {
// The vertex and pixel texts of a specialised shader pair: the key's values
// as a getRenderParams function in front of entry points that call the
// raster libraries' RasterVS and RasterPS. A pure function of the key; what
// the debugger's shader dumps show on any graphics API.
struct ShaderText {
    std::string vertex;
    std::string pixel;
};
ShaderText generateShaderText(const ShaderKey& key);

// The render interface's description of a raster pipeline.
vantil::RenderGraphicsPipelineDesc pipelineDescription(const RasterPipelineDesc& desc);
std::unique_ptr<vantil::RenderPipeline> createPipeline(const RasterPipelineDesc& desc);
} // namespace RasterShader

// The multisampling of render targets and raster pipelines for the
// configured sample count: without custom positions always single sampling;
// otherwise 2, 4 and 8 samples on fixed positions of an 8×8 grid (one sample
// per row and column for 8).
vantil::RenderMultisampling makeRenderMultisampling(std::uint32_t sampleCount, bool sampleLocationsSupported);

// Which uber descriptions (by index) each creation thread runs, for
// `threadCount` threads (at most 8 lists).
std::vector<std::vector<std::uint32_t>> uberJobLists(std::uint32_t threadCount);

// What the first use of an uber pipeline waits for: the driver's work at a
// first draw with that pipeline, done ahead (uber_warm_up.h). Any thread may
// call it.
class UberPipelineGate {
public:
    virtual ~UberPipelineGate() = default;
    // Begins the work ahead; later calls do nothing.
    virtual void start() = 0;
    // Returns once the first draw with uber pipeline `index` was made ahead,
    // or given up.
    virtual void waitUntilDrawn(std::uint32_t index) = 0;
};

// The eight uber pipelines (index depthTest + 2 × depthWrite + 4 ×
// coverageWrap), created on up to eight threads with pipeline 0 first and
// alone, and the three post-blend noise pipelines, over one pipeline layout
// every raster pipeline shares. The constructor returns before the uber
// pipelines exist; waitForPipelineCreation joins their threads. For a
// shader format other than SPIR-V the object is empty.
class GPURasterShaderUber : public RasterShaderUber {
public:
    static constexpr std::uint32_t pipelineCount = 8;

    GPURasterShaderUber(vantil::RenderDevice* device, vantil::RenderShaderFormat shaderFormat,
        const vantil::RenderMultisampling& multisampling, const ShaderLibrary* shaderLibrary, std::uint32_t threadCount);
    GPURasterShaderUber(const GPURasterShaderUber&) = delete;
    GPURasterShaderUber& operator=(const GPURasterShaderUber&) = delete;
    ~GPURasterShaderUber() override;

    void waitForPipelineCreation() override;
    // Only after waitForPipelineCreation. With a gate, the first call for
    // each pipeline waits on it first: the first draw with a pipeline is
    // recorded only once the gate let it through.
    vantil::RenderPipeline* getPipeline(bool depthTest, bool depthWrite, bool coverageWrap) const;
    // Before the first getPipeline; the object keeps the gate.
    void setGate(std::shared_ptr<UberPipelineGate> gate);

    std::unique_ptr<vantil::RenderPipeline> uberPipelines[pipelineCount];
    std::unique_ptr<vantil::RenderPipeline> postBlendNoisePipeline;
    std::unique_ptr<vantil::RenderPipeline> postBlendNoiseSubtractPipeline;
    std::unique_ptr<vantil::RenderPipeline> postBlendNoiseNegativePipeline;
    std::unique_ptr<vantil::RenderPipelineLayout> pipelineLayout;

private:
    void pipelineCreationThread(std::uint32_t k);

    std::unique_ptr<vantil::RenderShader> uberVertexShader;
    std::unique_ptr<vantil::RenderShader> uberPixelShader;
    std::vector<std::vector<RasterPipelineDesc>> jobLists;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable firstPipelineCreated;
    bool firstPipelineDone = false;
    bool creationDone = false;
    std::shared_ptr<UberPipelineGate> gate;
    mutable std::atomic<bool> passed[pipelineCount] = {}; // the gate let the pipeline through
};

} // namespace Ostrel
