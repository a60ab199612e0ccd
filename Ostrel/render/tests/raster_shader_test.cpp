// The shader key's text and hash, the pipeline state derived from a key,
// the raster pipeline description, the uber job lists and the
// multisampling table.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/render/raster_shader.h"
#include "rdp_pixel_reference.h"

namespace Ostrel {
namespace {

// The arguments put the combiner words before the other-mode words, while the printed text and the
// specialization constants put other mode first, so key(1, 2, 3, 4, 5) has omL = 3 and prints it
// first.
ShaderKey key(std::uint32_t ccL, std::uint32_t ccH, std::uint32_t omL, std::uint32_t omH, std::uint32_t flags) {
    ShaderKey k;
    k.ccL = ccL;
    k.ccH = ccH;
    k.omL = omL;
    k.omH = omH;
    k.flags = flags;
    return k;
}

TEST(ShaderKeyTest, SpecializationTextPrintsOtherModeThenCombinerThenFlags) {
    struct Case {
        ShaderKey key;
        const char* text;
    };
    // The first row gives each field its own value, so two swapped fields cannot pass. The last
    // row covers the top of the 32-bit range: flags with bit 31 set has to print as 2147483648,
    // unsigned and without the U suffix the other four fields carry.
    const Case cases[] = {
        {key(1, 2, 3, 4, 5), "RenderParams rp;rp.omL = 3U;rp.omH = 4U;rp.ccL = 1U;rp.ccH = 2U;rp.flags = 5;"},
        {key(0, 0, 0, 0, 0), "RenderParams rp;rp.omL = 0U;rp.omH = 0U;rp.ccL = 0U;rp.ccH = 0U;rp.flags = 0;"},
        {key(4294967295u, 10, 0, 100, 2147483648u),
            "RenderParams rp;rp.omL = 0U;rp.omH = 100U;rp.ccL = 4294967295U;rp.ccH = 10U;rp.flags = 2147483648;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.key.specializationText(), c.text);
    }
}

TEST(ShaderKeyTest, HashDigestsTheTwentyBytesInMemoryOrder) {
    // Five 32-bit fields of four bytes each, lowest byte first: ccL = 0x12345678 becomes 78 56 34
    // 12, and flags = 0x80000000 ends the block with 0x80. The order is ccL, ccH, omL, omH, flags,
    // so reordering or padding the fields would change the hash.
    const unsigned char bytes[20] = {0x78, 0x56, 0x34, 0x12, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0x80};
    const ShaderKey k = key(0x12345678, 2, 3, 4, 0x80000000u);
    EXPECT_EQ(k.hash(), XXH3_64bits(bytes, sizeof(bytes)));
    EXPECT_EQ(k.hash(), key(0x12345678, 2, 3, 4, 0x80000000u).hash());
    // Flag bits nothing in the pipeline state reads still make another key.
    EXPECT_NE(k.hash(), key(0x12345678, 2, 3, 4, 0x80000001u).hash());
    // The same two values with ccL and ccH exchanged: the hash has to depend on which field holds
    // a value, not just on the set of values.
    EXPECT_NE(k.hash(), key(2, 0x12345678, 3, 4, 0x80000000u).hash());
}

TEST(ShaderKeyTest, SpecConstantsFollowTheSpecIdOrder) {
    // Ids 0 to 4 stand for omL, omH, ccL, ccH and flags, the same order the specialization text
    // prints them in.
    const std::vector<SpirvSpecConstant> expected = {{0, {3}}, {1, {4}}, {2, {1}}, {3, {2}}, {4, {5}}};
    EXPECT_EQ(spirvSpecConstants(key(1, 2, 3, 4, 5)), expected);
    // A compile thread's list, reused from an earlier key, holds the new
    // key's five values and nothing of the old.
    std::vector<SpirvSpecConstant> reused = spirvSpecConstants(key(9, 9, 9, 9, 9));
    // Comparing the whole vectors also checks the length: appending to the five old entries
    // instead of overwriting them would leave ten and fail.
    writeSpirvSpecConstants(key(1, 2, 3, 4, 5), reused);
    EXPECT_EQ(reused, expected);
}

// Other-mode words built from fields.
constexpr std::uint32_t cycle(std::uint32_t type) {
    // The cycle type starts at bit 20 of omH. The rows below use 0 for one cycle, 1 for two
    // cycles, 2 for copy and 3 for fill, so cycle(2) is 0x200000.
    return type << 20;
}
using reference::blender1;
using reference::blender2;
// These constants are bits of omL and may be or-ed with each other and with the blender fields;
// cycle() belongs in omH.
constexpr std::uint32_t zCompare = 1u << 4;
constexpr std::uint32_t zUpdate = 1u << 5;
constexpr std::uint32_t coverageWrap = 1u << 8;
// Decal is the value with both bits of the two-bit field set, 0xC00.
constexpr std::uint32_t zModeDecal = 3u << 10;
constexpr std::uint32_t forceBlend = 1u << 14;

TEST(RasterPipelineDescTest, DerivedFromTheKey) {
    struct Case {
        const char* name;
        ShaderKey key;
        // The rows fill these by position, in the order in which the loop below compares them.
        bool dualSourceBlend, cullFront, depthClipDisabled, depthTest, depthWrite, coverageWrap, highPrecision;
    };
    // The copy row sets all three flags to show which survive: culling is dropped, while the depth
    // clip and high precision flags still come through.
    const std::uint32_t allFlags = shader_key::flagCullFront | shader_key::flagDepthClipOff | shader_key::flagHighPrecisionColor;
    // The blender arguments are P, A, M and B, and the value 1 in P or M selects the memory
    // colour. Without FORCE_BL a pixel takes P directly, so P1 = 1 needs blending whatever A1
    // says. With FORCE_BL a memory input counts only if its weight can be nonzero: A1 = 3 cancels
    // P1 = 1, and B2 = 3 cancels M2 = 1.
    const Case cases[] = {
        {"copy cycle drops blending, culling and depth but keeps coverage wrap",
            key(0, 0, zCompare | zUpdate | coverageWrap | forceBlend | blender1(1, 0, 1, 0), cycle(2), allFlags), false, false, true, false,
            false, true, true},
        {"decal depth turns the depth test off", key(0, 0, zCompare | zModeDecal, cycle(0), 0), false, false, false, false, false, false,
            false},
        {"depth compare and update", key(0, 0, zCompare | zUpdate, cycle(0), shader_key::flagCullFront), false, true, false, true, true,
            false, false},
        {"one cycle without FORCE_BL blends on P1 = 1 even with A1 = 3", key(0, 0, blender1(1, 3, 0, 0), cycle(0), 0), true, false, false,
            false, false, false, false},
        {"one cycle with FORCE_BL and a zero memory weight", key(0, 0, forceBlend | blender1(1, 3, 0, 0), cycle(0), 0), false, false, false,
            false, false, false, false},
        {"one cycle with FORCE_BL reading memory through M", key(0, 0, forceBlend | blender1(0, 0, 1, 0), cycle(0), 0), true, false, false,
            false, false, false, false},
        {"two cycles: the first cycle reads memory", key(0, 0, blender1(0, 0, 1, 0), cycle(1), 0), true, false, false, false, false, false,
            false},
        {"two cycles without FORCE_BL: P2 = 1", key(0, 0, blender2(1, 3, 0, 3), cycle(1), 0), true, false, false, false, false, false,
            false},
        {"two cycles with FORCE_BL: M2 = 1 with B2 = 3 reads nothing", key(0, 0, forceBlend | blender2(0, 0, 1, 3), cycle(1), 0), false,
            false, false, false, false, false, false},
        {"fill never blends", key(0, 0, forceBlend | blender1(1, 0, 1, 0), cycle(3), 0), false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The combiner words are zero in every row, so the expected states follow from omL, omH
        // and flags alone.
        const RasterPipelineDesc d = RasterPipelineDesc::fromKey(c.key);
        EXPECT_EQ(d.dualSourceBlend, c.dualSourceBlend);
        EXPECT_EQ(d.cullFront, c.cullFront);
        EXPECT_EQ(d.depthClipDisabled, c.depthClipDisabled);
        EXPECT_EQ(d.depthTest, c.depthTest);
        EXPECT_EQ(d.depthWrite, c.depthWrite);
        EXPECT_EQ(d.coverageWrap, c.coverageWrap);
        EXPECT_EQ(d.highPrecisionColor, c.highPrecision);
    }
}

// The description is filled in by hand rather than derived from a key, so a failure here points at
// the translation and not at fromKey.
TEST(RasterPipelineDescTest, TranslatesIntoThePipelineDescription) {
    RasterPipelineDesc desc;
    desc.dualSourceBlend = true;
    desc.coverageWrap = true;
    desc.cullFront = true;
    desc.depthTest = true;
    desc.highPrecisionColor = true;
    vantil::RenderGraphicsPipelineDesc p = RasterShader::pipelineDescription(desc);
    EXPECT_EQ(p.cullMode, vantil::RenderCullMode::FRONT);
    EXPECT_TRUE(p.depthClipEnabled);
    EXPECT_TRUE(p.depthEnabled);
    // depthWrite was left at its default, so this is a test without a write: the two depth
    // settings have to stay independent.
    EXPECT_FALSE(p.depthWriteEnabled);
    EXPECT_EQ(p.depthFunction, vantil::RenderComparisonFunction::LESS);
    EXPECT_EQ(p.renderTargetFormat[0], vantil::RenderFormat::R16G16B16A16_UNORM);
    EXPECT_EQ(p.depthTargetFormat, vantil::RenderFormat::D32_FLOAT);
    const vantil::RenderBlendDesc& blend = p.renderTargetBlend[0];
    EXPECT_TRUE(blend.blendEnabled);
    // The blend factor is the alpha of the pixel shader's second output, SV_TARGET1: colour =
    // source × a + destination × (1 − a). With a = 0.25, a quarter of the new colour goes over
    // three quarters of the old.
    EXPECT_EQ(blend.srcBlend, vantil::RenderBlend::SRC1_ALPHA);
    EXPECT_EQ(blend.dstBlend, vantil::RenderBlend::INV_SRC1_ALPHA);
    // Alpha does not use the second output's factor: source and destination alpha are added up in
    // full.
    EXPECT_EQ(blend.srcBlendAlpha, vantil::RenderBlend::ONE);
    EXPECT_EQ(blend.dstBlendAlpha, vantil::RenderBlend::ONE);
    EXPECT_EQ(p.inputSlotsCount, 3u);
    EXPECT_EQ(p.inputElementsCount, 3u);
    // The description is made without a shader key, so it has no key values to pass on as
    // specialization constants.
    EXPECT_EQ(p.specConstantsCount, 0u);

    // Only a depth write: writes go through with ALWAYS; no blending at all.
    desc = RasterPipelineDesc();
    desc.depthWrite = true;
    desc.depthClipDisabled = true;
    p = RasterShader::pipelineDescription(desc);
    // Graphics APIs skip depth writes while the depth stage is off, so it has to be on although
    // depthTest is false. ALWAYS then keeps the comparison from rejecting a pixel.
    EXPECT_TRUE(p.depthEnabled);
    EXPECT_EQ(p.depthFunction, vantil::RenderComparisonFunction::ALWAYS);
    EXPECT_FALSE(p.depthClipEnabled);
    EXPECT_EQ(p.cullMode, vantil::RenderCullMode::NONE);
    EXPECT_FALSE(p.renderTargetBlend[0].blendEnabled);
    EXPECT_EQ(p.renderTargetFormat[0], vantil::RenderFormat::R8G8B8A8_UNORM);
}

TEST(RasterInputTest, SlotsAndElements) {
    // Each stride is the size of one tightly packed element: four floats take 16 bytes and two
    // take 8. Position, texture coordinate and colour therefore come from three separate vertex
    // buffers.
    EXPECT_EQ(rasterInputSlots[0].stride, 16u);
    EXPECT_EQ(rasterInputSlots[1].stride, 8u);
    EXPECT_EQ(rasterInputSlots[2].stride, 16u);
    const char* semantics[] = {"POSITION", "TEXCOORD", "COLOR"};
    const vantil::RenderFormat formats[] = {
        vantil::RenderFormat::R32G32B32A32_FLOAT, vantil::RenderFormat::R32G32_FLOAT, vantil::RenderFormat::R32G32B32A32_FLOAT};
    for (std::uint32_t i = 0; i < 3; i++) {
        // This compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(rasterInputElements[i].semanticName, semantics[i]);
        EXPECT_EQ(rasterInputElements[i].location, i);
        EXPECT_EQ(rasterInputElements[i].slotIndex, i);
        EXPECT_EQ(rasterInputElements[i].format, formats[i]);
    }
}

TEST(UberJobListsTest, RoundRobinWithPipelineZeroFirst) {
    using Lists = std::vector<std::vector<std::uint32_t>>;
    // There are eight pipelines, one for each combination of the three booleans getPipeline takes,
    // and a single job gets them all in order.
    EXPECT_EQ(uberJobLists(1), (Lists {{0, 1, 2, 3, 4, 5, 6, 7}}));
    // Pipeline i goes to list i mod 3, so list 0 gets 0, 3 and 6, and the last list is one shorter
    // because 8 is not a multiple of 3.
    EXPECT_EQ(uberJobLists(3), (Lists {{0, 3, 6}, {1, 4, 7}, {2, 5}}));
    EXPECT_EQ(uberJobLists(8).size(), 8u);
    // More threads than pipelines still give eight lists, so no job is left without work.
    EXPECT_EQ(uberJobLists(32).size(), 8u);
}

TEST(MultisamplingTest, FixedPositionsInSixteenths) {
    struct Case {
        std::uint32_t count;
        bool supported;
        std::uint32_t expectedCount;
        bool enabled;
        std::vector<std::pair<int, int>> grid; // (x, y) on the 8×8 grid
    };
    // An unsupported count falls back to one sample, and one sample never turns custom locations
    // on. Sixteen samples do turn them on, but the empty grid makes the loop expect every position
    // to be zero.
    const Case cases[] = {
        {8, false, 1, false, {}},
        {1, true, 1, false, {}},
        {16, true, 16, true, {}},
        {2, true, 2, true, {{2, 2}, {6, 6}}},
        {4, true, 4, true, {{3, 1}, {7, 3}, {1, 5}, {5, 7}}},
        {8, true, 8, true, {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const vantil::RenderMultisampling m = makeRenderMultisampling(c.count, c.supported);
        EXPECT_EQ(m.sampleCount, c.expectedCount);
        EXPECT_EQ(m.sampleLocationsEnabled, c.enabled);
        // All sixteen entries are checked, not just the first sampleCount, so entries past the
        // pattern have to be zero.
        for (std::size_t i = 0; i < 16; i++) {
            // A grid step is two sixteenths and the pixel centre is the origin: grid 0 becomes −8,
            // 4 becomes 0 and 7 becomes 6.
            const int x = i < c.grid.size() ? 2 * c.grid[i].first - 8 : 0;
            const int y = i < c.grid.size() ? 2 * c.grid[i].second - 8 : 0;
            EXPECT_EQ(m.sampleLocations[i].x, x) << i;
            EXPECT_EQ(m.sampleLocations[i].y, y) << i;
        }
    }
    // Eight samples: one in every row and every column.
    const vantil::RenderMultisampling eight = makeRenderMultisampling(8, true);
    unsigned rows = 0, columns = 0;
    for (int i = 0; i < 8; i++) {
        // This undoes the conversion above, −8 back to column 0 and 6 back to column 7. Eight
        // samples can set all eight bits only if no two share a column, and the same holds for
        // rows.
        columns |= 1u << ((eight.sampleLocations[i].x + 8) / 2);
        rows |= 1u << ((eight.sampleLocations[i].y + 8) / 2);
    }
    EXPECT_EQ(rows, 0xFFu);
    EXPECT_EQ(columns, 0xFFu);
}

} // namespace
} // namespace Ostrel

namespace Ostrel {
namespace {

// The preamble both texts begin with, line by line.
const std::string shaderTextPreamble = std::string("uint select_uint(bool cond, uint val1, uint val2) {\r\n") +
    "    return select(cond, val1, val2);\r\n}\r\n" + "int select_int(bool cond, int val1, int val2) {\r\n" +
    "    return select(cond, val1, val2);\r\n}\r\n" + " typedef uint RenderFlags;\r\n" + "    struct RenderParams {\r\n" +
    "        uint ccL;\r\n" + "        uint ccH;\r\n" + "        uint omL;\r\n" + "        uint omH;\r\n" +
    "        RenderFlags flags;\r\n" + "    };\r\n\r\n";

TEST(RasterShaderTextTest, AllZeroKeyTextsByteForByte) {
    // ASSERT stops the test here if the preamble itself was mistyped, before two long text
    // comparisons fail for the same reason.
    ASSERT_EQ(shaderTextPreamble.size(), 353u);
    const RasterShader::ShaderText text = RasterShader::generateShaderText(ShaderKey {});
    // The doubled semicolon is expected: the specialization text already ends in one, and the
    // function around it adds another.
    const std::string params = "RenderParams getRenderParams() {RenderParams rp;rp.omL = 0U;rp.omH = 0U;rp.ccL = 0U;rp.ccH = "
                               "0U;rp.flags = 0;; return rp; }";
    // A zero key has bit 3 of flags clear, which selects the flat colour variant with its extra
    // COLOR1 output. RasterVS is only declared, so its body has to be linked in.
    EXPECT_EQ(text.vertex,
        shaderTextPreamble + params +
            "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, out "
            "float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : TEXCOORD,   in "
            "float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   out float2 oUV : TEXCOORD,   out float4 "
            "oSmoothColor : COLOR0, out float4 oFlatColor : COLOR1) {   RasterVS(getRenderParams(), iPosition, iUV, iColor, "
            "oPosition, oUV, oSmoothColor, oFlatColor);}");
    // A false result from RasterPS discards the pixel. Otherwise the second result goes to
    // SV_TARGET1, where dual-source blending reads its factor.
    EXPECT_EQ(text.pixel,
        shaderTextPreamble + params +
            "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out "
            "float4);[shader(\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : "
            "TEXCOORD, in float4 vertexSmoothColor : COLOR0, nointerpolation in float4 vertexFlatColor : COLOR1, out float4 "
            "pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {   float4 resultColor;   float4 resultAlpha;   "
            "if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, vertexSmoothColor, vertexFlatColor, false, "
            "resultColor, resultAlpha)) discard;   pixelColor = resultColor;   pixelAlpha = resultAlpha;}");
}

TEST(RasterShaderTextTest, KeyValuesAndTheFlatColourVariant) {
    struct Case {
        ShaderKey key;
        const char* params;
        bool flat;
    };
    // Bit 3 of flags alone decides the variant: 8 and 0x80000008 have it and drop the flat colour,
    // while 0x80000000 does not and keeps it.
    const Case cases[] = {
        {key(0, 0, 0, 0, 8), "rp.omL = 0U;rp.omH = 0U;rp.ccL = 0U;rp.ccH = 0U;rp.flags = 8;", false},
        {key(4294967295u, 1, 2, 4294967295u, 0x80000000u),
            "rp.omL = 2U;rp.omH = 4294967295U;rp.ccL = 4294967295U;rp.ccH = 1U;rp.flags = 2147483648;", true},
        {key(5, 6, 7, 8, 0x80000008u), "rp.omL = 7U;rp.omH = 8U;rp.ccL = 5U;rp.ccH = 6U;rp.flags = 2147483656;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const RasterShader::ShaderText text = RasterShader::generateShaderText(c.key);
        const std::string params = std::string("RenderParams getRenderParams() {RenderParams rp;") + c.params + "; return rp; }";
        for (const std::string* t : {&text.vertex, &text.pixel}) {
            EXPECT_EQ(t->compare(0, shaderTextPreamble.size(), shaderTextPreamble), 0);
            EXPECT_EQ(t->compare(shaderTextPreamble.size(), params.size(), params), 0);
        }
        const std::string smoothOut = "out float4 oSmoothColor : COLOR0";
        // Without flat colour, oFlatColor becomes a local variable of VSMain, so the call to
        // RasterVS keeps the same arguments in both variants.
        const std::string flatOut = c.flat ? ", out float4 oFlatColor : COLOR1) {" : ") { float4 oFlatColor;";
        EXPECT_NE(text.vertex.find(smoothOut + flatOut + "   RasterVS("), std::string::npos);
        EXPECT_EQ(text.pixel.find("nointerpolation in float4 vertexFlatColor : COLOR1") != std::string::npos, c.flat);
        // The pixel shader makes up for the missing input by copying the smooth colour under the
        // flat colour's name, which leaves the rest of its body unchanged.
        const std::string copy = "SV_TARGET1) {float4 vertexFlatColor = vertexSmoothColor;   float4 resultColor;";
        EXPECT_EQ(text.pixel.find(copy) != std::string::npos, !c.flat);
    }
}

// A gate that records each wait and holds it until let go.
class HeldGate final : public UberPipelineGate {
public:
    void start() override {}
    // The index is recorded before blocking, so the test can see that a caller has arrived while
    // it is still held. Once the gate is open, calls are still recorded but return at once.
    void waitUntilDrawn(std::uint32_t index) override {
        std::unique_lock lock(mutex);
        waits.push_back(index);
        // One condition variable serves both the test waiting for a count and the callers waiting
        // for the gate, so notify_all is needed to reach the right one.
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void waitForWaits(std::size_t count) {
        std::unique_lock lock(mutex);
        // The predicate is checked before sleeping, so a wait recorded earlier is not missed.
        changed.wait(lock, [&] { return waits.size() >= count; });
    }
    // Opening is permanent; nothing closes the gate again.
    void letGo() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint32_t> waits; // under mutex
    bool open = false;
};

// The first use of an uber pipeline waits for the gate, and only the first:
// the first draw with a pipeline is recorded once the gate let it through.
TEST(UberPipelineGateTest, TheFirstUseOfEachPipelineWaitsForTheGate) {
    // Without SPIR-V the object holds no pipelines; the gate works the same.
    GPURasterShaderUber uber(nullptr, vantil::RenderShaderFormat::UNKNOWN, {}, nullptr, 1);
    auto gate = std::make_shared<HeldGate>();
    // The gate is set before the thread starts, so its first getPipeline call already meets it.
    uber.setGate(gate);

    std::atomic<bool> returned = false;
    // getPipeline blocks inside the gate, so it needs its own thread: called here, it would never
    // reach letGo.
    std::thread first([&] {
        uber.getPipeline(true, true, false); // pipeline 3: depth test and write
        returned = true;
    });
    // Without this wait the check below could pass merely because the thread had not run yet.
    gate->waitForWaits(1);
    // EXPECT rather than ASSERT: leaving the test here would destroy a thread that is still
    // joinable, which ends the program.
    EXPECT_FALSE(returned) << "the pipeline was handed out before the gate let it through";
    gate->letGo();
    first.join();
    EXPECT_TRUE(returned);

    // The gate is open by now, so these calls cannot block, but one that asked the gate again
    // would add an entry to waits.
    uber.getPipeline(true, true, false);
    uber.getPipeline(false, false, true); // pipeline 4
    uber.getPipeline(false, false, true);
    std::lock_guard lock(gate->mutex);
    // Five calls leave two entries: one for pipeline 3, one for pipeline 4, and none for the
    // repeats.
    EXPECT_EQ(gate->waits, (std::vector<std::uint32_t> {3, 4}));
}

} // namespace
} // namespace Ostrel
