/*
 * Builds the interpreter's central state, connects it to the externals and services, and holds
 * small operations that display list commands need, such as interrupts, the return stack and
 * matrix edits. The constructor makes the RSP and RDP; setup then creates the rendering helpers
 * from service callbacks, any of which may be absent. Matrices are kept as floats, and the edit
 * functions go through 16.16 fixed point so that half of an element can be replaced.
 */
#include "ostrel/interpreter/state.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "vantil/render_interface.h"

namespace Ostrel {

namespace {

// The 16.16 fixed-point value of a matrix element, as the console keeps it:
// truncated toward zero, wrapping like the 32-bit word it is stored in.
std::uint32_t toFixed(float element) {
    // For example, -1.5 scales to -98304, which is stored as the word 0xFFFE8000.
    const double scaled = std::trunc(static_cast<double>(element) * 65536.0);
    // The negated comparison also catches NaN, and the bound keeps the conversion to a 64-bit
    // integer within range.
    if (!(std::fabs(scaled) < 9.2e18)) {
        return 0; // NaN or far outside any 16.16 value
    }
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(scaled));
}

float fromFixed(std::uint32_t value) {
    return static_cast<float>(static_cast<std::int32_t>(value)) / 65536.0f;
}

// The halfword at console offset `offset` of a record that lies in guest
// memory as the host holds it.
std::uint16_t consoleHalfword(const std::uint8_t* source, std::uint32_t offset) {
    std::uint16_t value = 0;
    // Each guest word is held in host order, which swaps its two halfwords: console offset 0 is
    // read at 2, and 2 at 0.
    std::memcpy(&value, source + (offset ^ 2), sizeof(value));
    return value;
}

} // namespace

State::State(std::uint8_t* rdram, std::uint32_t* miInterrupt, CheckInterrupts checkInterrupts)
    : rdram(rdram), miInterrupt(miInterrupt), checkInterrupts(checkInterrupts) {
    // Both processors are created before either is reset.
    rsp = std::make_unique<RSP>(*this);
    rdp = std::make_unique<RDP>(*this);
    rsp->reset();
    rdp->reset();
}

State::~State() = default;

void State::setup(const StateExternals& externals) {
    ext = externals;
    const StateServices& services = ext.services;
    vertexProcessor = services.makeVertexProcessor ? services.makeVertexProcessor(ext.device) : nullptr;
    framebufferRenderer = services.makeFramebufferRenderer
        ? services.makeFramebufferRenderer(ext.worker, false, ext.graphicsAPI, ext.shaderLibrary)
        : nullptr;
    framebufferCache = services.makeFramebufferCache ? services.makeFramebufferCache(ext.device) : nullptr;
    // An existing manager is kept when setup runs again, unlike the three helpers above.
    if (renderTargetManager == nullptr && services.makeRenderTargetManager) {
        renderTargetManager = services.makeRenderTargetManager();
    }
    texturePool.setSetFactory(services.pooledTextureSets);
    framebufferManager.texturePool.setSetFactory(services.pooledTextureSets);

    const std::uint32_t sampleCount = ext.userConfig != nullptr ? ext.userConfig->msaaSampleCount() : 1;
    const bool sampleLocations = ext.device != nullptr && ext.device->getCapabilities().sampleLocations;
    const vantil::RenderMultisampling multisampling =
        services.makeRenderMultisampling ? services.makeRenderMultisampling(sampleCount, sampleLocations) : vantil::RenderMultisampling {};
    const bool usesHDR = services.shaderLibraryUsesHDR && services.shaderLibraryUsesHDR(ext.shaderLibrary);
    std::uint32_t targetSampleCount = multisampling.sampleCount;
    if (renderTargetManager != nullptr) {
        renderTargetManager->setMultisampling(multisampling);
        renderTargetManager->setUsesHDR(usesHDR);
        // The count is read back from the manager, whose setting decides over the requested one.
        targetSampleCount = renderTargetManager->getMultisampling().sampleCount;
    }
    // Stored as a power of two, so 4 samples give 2. Any other count leaves the previous value in
    // place.
    if (std::has_single_bit(targetSampleCount) && targetSampleCount <= 8) {
        sampleCountLog2 = static_cast<std::uint32_t>(std::countr_zero(targetSampleCount));
    }
}

void State::raiseSPInterrupt() {
    *miInterrupt |= spInterrupt;
    // The interrupt bit is set first so that the callback finds it.
    checkInterrupts();
}

void State::raiseDPInterrupt() {
    *miInterrupt |= dpInterrupt;
    checkInterrupts();
}

const DisplayList* State::popReturnAddress() {
    // An empty stack yields null instead of a cursor.
    if (returnStack.empty()) {
        return nullptr;
    }
    const DisplayList* cursor = returnStack.back();
    returnStack.pop_back();
    return cursor;
}

void State::setTexcoordWrapPeriod(std::uint16_t periodS, std::uint16_t periodT) {
    // The period is signed and in quarters: 6 becomes 1.5.
    texcoordWrap[0] = static_cast<float>(static_cast<std::int16_t>(periodS)) * 0.25f;
    texcoordWrap[1] = static_cast<float>(static_cast<std::int16_t>(periodT)) * 0.25f;
}

void State::setExtendedOpCode(std::uint8_t opCode) {
    if (ext.interpreter != nullptr) {
        ext.interpreter->extendedOpCode = opCode;
    }
}

void fixedToFloatMatrix(const std::uint8_t* source, float4x4& destination) {
    // The 16 integer halves fill the first 32 bytes and the fractions the next 32. Element 5, row
    // 1 column 1, joins the halfwords at 10 and 42; 0x0001 and 0x8000 make 1.5.
    for (std::uint32_t i = 0; i < 16; i++) {
        const std::uint32_t integer = consoleHalfword(source, 2 * i);
        const std::uint32_t fraction = consoleHalfword(source, 32 + 2 * i);
        destination[static_cast<int>(i / 4)][static_cast<int>(i % 4)] = fromFixed((integer << 16) | fraction);
    }
}

float setMatrixInteger(float4x4& matrix, std::uint32_t row, std::uint32_t column, std::uint16_t value) {
    float& element = matrix[static_cast<int>(row)][static_cast<int>(column)];
    // The fraction bits stay as stored, also for negative values: writing 0 into -1.5 (0xFFFE8000)
    // leaves 0x00008000, which is 0.5.
    element = fromFixed((std::uint32_t {value} << 16) | (toFixed(element) & 0xFFFF));
    return element;
}

float setMatrixFraction(float4x4& matrix, std::uint32_t row, std::uint32_t column, std::uint16_t value) {
    float& element = matrix[static_cast<int>(row)][static_cast<int>(column)];
    // The integer half stays: writing 0x4000 into 1.5 gives 1.25.
    element = fromFixed((toFixed(element) & 0xFFFF0000u) | value);
    return element;
}

void State::inspect() {
    if (ext.services.inspect) {
        ext.services.inspect(*this);
    }
}

} // namespace Ostrel
