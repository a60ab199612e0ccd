// The debugger's call tree: every framebuffer pair with its framebuffer
// operations, projections and draw calls, each call's recorded RDP and RSP
// state in the console graphics library's constant names. Hovering a header
// tints the calls under it; the selection (popup or warning) opens the tree
// at its call for one frame and scrolls there.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "debugger_text.h"
#include "ostrel/app/debugger_window.h"
#include "ostrel/app/file_dialog.h"
#include "ostrel/app/presets.h"
#include "ostrel/interpreter/draw_attributes.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/memory/framebuffer_manager.h"
#include "ostrel/render/color_conversions.h"
#include "ostrel/render/raster_shader.h"

namespace Ostrel {

namespace {

using namespace debugger_text;

// Keeps an unnamed value visible instead of indexing past a name table. The cast to signed makes
// 0xFFFFFFFF read "Unknown (-1)".
std::string unknown(std::uint32_t value) {
    return "Unknown (" + std::to_string(static_cast<std::int32_t>(value)) + ")";
}

// The size code counts up in powers of two from 4 bits, so it serves directly as the table index.
// The test against 4 has to come first, because the value is recorded data and may lie outside the
// table.
std::string pixelSizeName(std::uint32_t siz) {
    static constexpr const char* names[] = {"G_IM_SIZ_4b", "G_IM_SIZ_8b", "G_IM_SIZ_16b", "G_IM_SIZ_32b"};
    return siz < 4 ? names[siz] : unknown(siz);
}

std::string formatName(std::uint32_t fmt) {
    switch (fmt) {
    case 0:
        return "G_IM_FMT_RGBA";
    case 2:
        return "G_IM_FMT_CI";
    case 3:
        return "G_IM_FMT_IA";
    case 4:
        return "G_IM_FMT_I";
    default:
        return unknown(fmt);
    }
}

// The two low bits are independent flags, bit 0 for mirror and bit 1 for clamp, which is why 3
// names both and 0 is plain wrap.
std::string addressingName(std::uint32_t cm) {
    static constexpr const char* names[] = {"G_TX_WRAP", "G_TX_MIRROR", "G_TX_CLAMP", "G_TX_MIRROR | G_TX_CLAMP"};
    return cm < 4 ? names[cm] : unknown(cm);
}

// Both strings go through "%s" rather than serving as the format themselves, so a percent sign in
// either is printed and not interpreted.
void labelled(const char* label, const std::string& name) {
    text("%s", label);
    sameLineText("%s", name.c_str());
}

// Shows a fixed-point coordinate with two fraction bits, first raw and then divided by 4. A raw
// 124 prints as "124 (31.00)" and a raw 6 as "6 (1.50)".
void coordinate(const char* label, std::uint16_t value) {
    text("%s %u (%0.2f)", label, value, static_cast<double>(value) / 4.0);
}

void matrixBlock(const char* label, const float4x4& m) {
    text("%s", label);
    indent();
    for (int r = 0; r < 4; r++) {
        text("%f %f %f %f", static_cast<double>(m[r].x), static_cast<double>(m[r].y), static_cast<double>(m[r].z),
            static_cast<double>(m[r].w));
    }
    unindent();
}

void groupLine(const MatrixGroup& g) {
    text("0x%08X (POS %u ROT %u SCA %u SKEW %u PERSP %u VERT %u TC %u TILE %u LOOKAT %u ORDER %u ASPECT %u EDIT %u)", g.id, g.POS, g.ROT,
        g.SCA, g.SKEW, g.PERSP, g.VERT, g.TC, g.TILE, g.LOOKAT, g.ORDER, g.ASPECT, g.EDIT);
}

// Bounds-checked lookup for indices that come from recorded data. It returns null past the end, so
// callers must test the result before reading it. The pointer refers into the list itself and
// stays valid only while that list is not resized.
template <typename T>
const T* at(const std::vector<T>& list, std::size_t index) {
    return index < list.size() ? &list[index] : nullptr;
}

// The group line of the transform group a group index names.
void groupLineOf(const DrawData& data, const std::vector<std::uint32_t>& groupIndices, std::size_t index) {
    // Two lookups follow each other: the index picks an entry of groupIndices, and that entry
    // picks the transform group. Each is checked against its own list, and if either is out of
    // range no line is printed.
    const std::uint32_t* group = at(groupIndices, index);
    if (group != nullptr && *group < data.transformGroups.size()) {
        groupLine(data.transformGroups[*group]);
    }
}

// The type decides which member of the operation is read, so a new type needs its own case here;
// until it has one it prints "Unknown". The first output of each case is sameLineText, which
// continues the "Operation #" line that framebufferOperations has just opened.
void framebufferOperation(const FramebufferOperation& operation) {
    switch (operation.type) {
    case FramebufferOperationType::WriteChanges:
        sameLineText("WriteChanges");
        text("Address: 0x%08X", operation.writeChanges.address);
        text("Tile ID: %llu", static_cast<unsigned long long>(operation.writeChanges.pooledTextureId));
        break;
    case FramebufferOperationType::CreateTileCopy: {
        const FramebufferOperation::CreateTileCopy& copy = operation.createTileCopy;
        sameLineText("CreateTileCopy");
        text("Address (Operation): 0x%08X", copy.address);
        text("Tile ID: %llu", static_cast<unsigned long long>(copy.tileId));
        text("Address (Tile): 0x%08X", copy.tile.address);
        text("Left: %u", copy.tile.left);
        text("Top: %u", copy.tile.top);
        text("Right: %u", copy.tile.right);
        text("Bottom: %u", copy.tile.bottom);
        labelled("Pixel Size:", pixelSizeName(copy.tile.siz));
        labelled("Pixel Format:", formatName(copy.tile.fmt));
        break;
    }
    case FramebufferOperationType::ReinterpretTile: {
        const FramebufferOperation::ReinterpretTile& r = operation.reinterpretTile;
        sameLineText("ReinterpretTile");
        text("Source Tile ID: %llu", static_cast<unsigned long long>(r.srcTileId));
        labelled("Source Pixel Size:", pixelSizeName(r.srcSiz));
        labelled("Source Pixel Format:", formatName(r.srcFmt));
        text("Destination Tile ID: %llu", static_cast<unsigned long long>(r.dstTileId));
        labelled("Destination Pixel Size:", pixelSizeName(r.dstSiz));
        labelled("Destination Pixel Format:", formatName(r.dstFmt));
        // The flags are turned into 1 or 0 by hand because the format expects an int.
        text("UL Scale S: %d", r.ulScaleS ? 1 : 0);
        text("UL Scale T: %d", r.ulScaleT ? 1 : 0);
        text("Texel Shift: %u %u", r.texelShiftS, r.texelShiftT);
        text("Texel Mask: 0x%X 0x%X", r.texelMaskS, r.texelMaskT);
        text("TLUT Hash: 0x%016llx", static_cast<unsigned long long>(r.tlutHash));
        break;
    }
    default:
        sameLineText("Unknown");
        break;
    }
}

// Shared by loadOperation and textureTile, so a change here shows both under a load and under a
// texture tile. It sets no indentation of its own; the caller decides the level.
void tileFields(const TileDescriptor& tile) {
    labelled("Addressing S", addressingName(tile.cms));
    labelled("Addressing T", addressingName(tile.cmt));
    text("Mask S %u", tile.masks);
    text("Mask T %u", tile.maskt);
    text("Shift S %u", tile.shifts);
    text("Shift T %u", tile.shiftt);
    coordinate("Upper left S", tile.uls);
    coordinate("Upper left T", tile.ult);
    coordinate("Lower right S", tile.lrs);
    coordinate("Lower right T", tile.lrt);
    labelled("Color format:", formatName(tile.fmt));
    labelled("Pixel size:", pixelSizeName(tile.siz));
    text("Line %u", tile.line);
    text("TMEM %u", tile.tmem);
    text("Palette %u", tile.palette);
}

void loadOperation(const LoadOperation& load) {
    text("Texture");
    indent();
    text("Address: 0x%08X", load.texImage.address);
    labelled("Color format:", formatName(load.texImage.fmt));
    labelled("Pixel size:", pixelSizeName(load.texImage.siz));
    text("Width: %u", load.texImage.width);
    unindent();
    text("Tile");
    indent();
    tileFields(load.tile);
    unindent();
    text("Operation");
    indent();
    text("Type:");
    // Tile and TLUT loads carry the same four corner coordinates and share one case. There is no
    // default, so a type not listed here would leave only the "Type:" label.
    switch (load.type) {
    case LoadOperation::Type::Tile:
    case LoadOperation::Type::TLUT:
        sameLineText("%s", load.type == LoadOperation::Type::Tile ? "Tile" : "TLUT");
        text("Tile #%u", load.tileIndex);
        coordinate("Upper left S", load.uls);
        coordinate("Upper left T", load.ult);
        coordinate("Lower right S", load.lrs);
        coordinate("Lower right T", load.lrt);
        break;
    case LoadOperation::Type::Block:
        sameLineText("Block");
        text("Tile #%u", load.tileIndex);
        coordinate("Upper left S", load.uls);
        coordinate("Upper left T", load.ult);
        coordinate("Lower right S", load.lrs);
        // A block load has no lower right T. The same field carries the DXT step there, so it is
        // printed as a plain integer and not run through coordinate, which would divide it by 4.
        text("DXT %u", load.lrt);
        break;
    }
    unindent();
}

void otherModeLow(const DrawCall& call) {
    // Each field is shifted down and masked to its width. A two-bit field can only give 0 to 3,
    // which keeps it inside its four-entry table without a range check. For example, 0xC00 shifted
    // right by 10 and masked with 3 gives 3, ZMODE_DEC.
    const std::uint32_t l = call.otherModeL;
    static constexpr const char* alphaCompare[] = {
        "Alpha compare: G_AC_NONE", "Alpha compare: G_AC_THRESHOLD", "Alpha compare: UNKNOWN", "Alpha compare: G_AC_DITHER"};
    static constexpr const char* coverage[] = {"Coverage destination: CVG_DST_CLAMP", "Coverage destination: CVG_DST_WRAP",
        "Coverage destination: CVG_DST_FULL", "Coverage destination: CVG_DST_SAVE"};
    static constexpr const char* zModes[] = {"Z mode: ZMODE_OPA", "Z mode: ZMODE_INTER", "Z mode: ZMODE_XLU", "Z mode: ZMODE_DEC"};
    text("%s", alphaCompare[l & 3]);
    text("%s", coverage[(l >> 8) & 3]);
    text("Coverage multiply alpha: %d", static_cast<int>((l >> 12) & 1));
    text("Alpha coverage select: %d", static_cast<int>((l >> 13) & 1));
    text("Color on coverage: %d", static_cast<int>((l >> 7) & 1));
    text("Anti-aliasing enabled: %d", static_cast<int>((l >> 3) & 1));
    text("%s", (l & 4) != 0 ? "Z source: G_ZS_PRIM" : "Z source: G_ZS_PIXEL");
    text("Z compare: %d", static_cast<int>((l >> 4) & 1));
    text("Z update: %d", static_cast<int>((l >> 5) & 1));
    text("%s", zModes[(l >> 10) & 3]);
    text("Force blender: %d", static_cast<int>((l >> 14) & 1));

    // The blender inputs depend on both mode words, which is why this function takes the whole
    // call while otherModeHigh needs just one word.
    const BlenderAnalysis blender = analyzeBlender(l, call.otherModeH);
    text("Blender cycles used: %d", blender.cyclesUsed);
    text("Blender cycles computed: %d", blender.cyclesComputed);
    text("Blender simple emulation: %d", blender.simpleEmulation ? 1 : 0);
    if (!blender.simpleEmulation) {
        text("Blender approximation: %d", blender.approximation);
    }
    static constexpr const char* pmNames[] = {"CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR", "FOG_COLOR"};
    static constexpr const char* aNames[] = {"CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"};
    static constexpr const char* bNames[] = {"ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"};
    // Both cycles are listed whatever cyclesUsed and cyclesComputed say, so compare the cycle
    // number with those two lines before reading meaning into cycle #1.
    for (int i = 0; i < 2; i++) {
        const BlenderAnalysis::Cycle& cycle = blender.cycles[static_cast<std::size_t>(i)];
        text("Cycle #%d:", i);
        indent();
        // The four selectors index the name tables without a mask here, so analyzeBlender has to
        // deliver values from 0 to 3. P and M choose from the same colour inputs and share a
        // table, while A and B have different meanings per value and need one each.
        text("P: %s", pmNames[cycle.p]);
        text("M: %s", pmNames[cycle.m]);
        text("A: %s", aNames[cycle.a]);
        text("B: %s", bNames[cycle.b]);
        text("Color = (%s * %s + %s * %s)", pmNames[cycle.p], aNames[cycle.a], pmNames[cycle.m], bNames[cycle.b]);
        // Only the last computed cycle shows the division by A + B. With cyclesComputed at 2,
        // cycle #0 prints just the numerator and cycle #1 gets the divisor; with 1, the divisor is
        // on cycle #0.
        if (i == blender.cyclesComputed - 1) {
            sameLineText(" / (%s + %s)", aNames[cycle.a], bNames[cycle.b]);
        }
        if (!blender.simpleEmulation) {
            text("Passthrough: %d", cycle.passthrough ? 1 : 0);
            text("Numerator can overflow: %d", cycle.numeratorCanOverflow ? 1 : 0);
            text("Uses framebuffer color: %d", cycle.usesFramebufferColor ? 1 : 0);
        }
        unindent();
    }
}

void otherModeHigh(std::uint32_t h) {
    static constexpr const char* cycles[] = {"G_CYC_1CYCLE", "G_CYC_2CYCLE", "G_CYC_COPY", "G_CYC_FILL"};
    // "Unknown" fills the slot of a value that has no name. Removing it would shift the later
    // names, so that 2 would no longer read G_TF_BILERP. The LUT table keeps its second slot for
    // the same reason.
    static constexpr const char* filters[] = {"G_TF_POINT", "Unknown", "G_TF_BILERP", "G_TF_AVERAGE"};
    static constexpr const char* details[] = {"G_TD_CLAMP", "G_TD_SHARPEN", "G_TD_DETAIL", "G_TD_SHARPEN | G_TD_DETAIL"};
    static constexpr const char* luts[] = {"G_TT_NONE", "Unknown", "G_TT_RGBA16", "G_TT_IA16"};
    static constexpr const char* alphaDither[] = {"G_AD_PATTERN", "G_AD_NOTPATTERN", "G_AD_NOISE", "G_AD_DISABLE"};
    static constexpr const char* rgbDither[] = {"G_CD_MAGICSQ", "G_CD_BAYER", "G_CD_NOISE", "G_CD_DISABLE"};
    // All lines below decode the one word h by fixed bit positions. With h = 0x00102000, bits 20
    // and 21 give 1, G_CYC_2CYCLE, and bits 12 and 13 give 2, G_TF_BILERP.
    labelled("Cycle type:", cycles[(h >> 20) & 3]);
    labelled("Texture filtering:", filters[(h >> 12) & 3]);
    labelled("Texture detail:", details[(h >> 17) & 3]);
    labelled("Texture LUT:", luts[(h >> 14) & 3]);
    labelled("Alpha Dither:", alphaDither[(h >> 4) & 3]);
    labelled("RGB Dither:", rgbDither[(h >> 6) & 3]);
    text("Combiner key: %s", (h & (1u << 8)) != 0 ? "G_CK_KEY" : "G_CK_NONE");
    text("Texture LOD: %s", (h & (1u << 16)) != 0 ? "G_TL_LOD" : "G_TL_TILE");
    text("Texture perspective: %s", (h & (1u << 19)) != 0 ? "G_TP_PERSP" : "G_TP_NONE");
}

// The format must hold exactly four floating-point conversions, taken in the order x, y, z, w. It
// arrives as a variable, so a mismatch is easy to miss when compiling.
void colorLine(const char* format, const float4& c) {
    text(format, static_cast<double>(c.x), static_cast<double>(c.y), static_cast<double>(c.z), static_cast<double>(c.w));
}

// The fill colour as the pair's colour image holds it.
float4 fillColor(const FramebufferPair& pair, std::uint32_t fill) {
    // Size code 3 is a 32-bit colour image, where the whole register is one pixel. For other sizes
    // only the low 16 bits are read, as a 5551 colour.
    if (pair.colorSiz == 3) {
        return rgba32ToFloat4(fill);
    }
    float4 color = rgba5551ToFloat4Coverage(static_cast<std::uint16_t>(fill & 0xFFFF), false);
    // The conversion's fourth component is replaced by the pixel's own alpha bit, bit 0. A fill of
    // 0xFFFCFFFC therefore shows alpha 0, while 0xFFFDFFFD shows alpha 1.
    color.w = (fill & 1) != 0 ? 1.0f : 0.0f;
    return color;
}

void shaderDumpButton(const char* label, const DrawCall& call, bool pixel) {
    // The button is drawn every frame, but the shader text is generated only in the frame where it
    // is pressed.
    if (!button(label)) {
        return;
    }
    const RasterShader::ShaderText generated = RasterShader::generateShaderText(call.renderParams);
    // Generation yields both shaders, and the flag picks which one to keep. The text sits in a
    // shared pointer that the callback copies, so it stays alive for the callback after this
    // function has returned.
    auto shaderText = std::make_shared<std::string>(pixel ? generated.pixel : generated.vertex);
    FileDialog::saveFile({FileFilter("HLSL", "hlsl")}, [shaderText](const std::filesystem::path& path) {
        if (path.empty()) {
            return;
        }
        // Binary mode writes the line endings exactly as generated, and trunc replaces the
        // contents of an existing file. An empty path has already returned above, so nothing is
        // created for it.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        if (file) {
            file << *shaderText;
        }
    });
}

// Bundles what the nested drawing functions need, so they don't each take six parameters. It holds
// references only and is built on the stack for one pass over the tree, so it must not be kept
// beyond that. The last two members are results for the caller, written when the mod button is
// pressed.
struct TreeContext {
    DebuggerInspector& debugger;
    Workload& workload;
    FramebufferManager& framebufferManager;
    TextureCache& textureCache;
    DrawCallKey& drawCallKey;
    bool& createDrawCallMod;
};

void vertexContents(const DrawData& data, const DrawCall& call) {
    // Each triangle takes three entries of the face index list. A start of 30 with 4 triangles
    // covers entries 30 to 41. The loop also stops at the end of the list, in case the recorded
    // range runs past it.
    const std::uint32_t end = call.faceIndicesStart + 3 * call.triangleCount;
    for (std::uint32_t f = call.faceIndicesStart; f < end && f < data.faceIndices.size(); f++) {
        const std::uint32_t v = data.faceIndices[f];
        // One vertex is spread over parallel lists with different strides: three floats of
        // position, two of texture coordinate, four bytes of normal or colour, and one entry in
        // each of the others. Vertex 10 thus needs at least 33 position floats. Widening to size_t
        // before the multiplication keeps a large index from wrapping and passing the test.
        if (3 * std::size_t {v} + 2 >= data.pos.size() || 2 * std::size_t {v} + 1 >= data.tc.size() ||
            4 * std::size_t {v} + 3 >= data.normColor.size() || v >= data.viewProjIndices.size() || v >= data.worldIndices.size() ||
            v >= data.fogIndices.size() || v >= data.lightIndices.size() || v >= data.lightCounts.size() ||
            v >= data.lookAtIndices.size() || v >= data.posTransformed.size() || v >= data.posScreen.size()) {
            // Face indices are in no particular order, so one out of range says nothing about the
            // next, and the loop goes on. The skipped entry shows as a gap in the printed #
            // numbers.
            continue;
        }
        const float* p = &data.pos[3 * std::size_t {v}];
        const float* t = &data.tc[2 * std::size_t {v}];
        const std::uint8_t* n = &data.normColor[4 * std::size_t {v}];
        const float4& tf = data.posTransformed[v];
        const float4& scr = data.posScreen[v];
        text("#%u: INDEX %u POS %0.2f %0.2f %0.2f TC %0.2f %0.2f NORM/COL %u %u %u %u VIEWPROJ %u WORLD %u FOG %u LIGHT %u/%u LOOKAT %u "
             "POS_TF %0.2f "
             "%0.2f %0.2f %0.2f POS_SCR %0.2f %0.2f %0.4f",
            f, v, static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2]), static_cast<double>(t[0]),
            static_cast<double>(t[1]), n[0], n[1], n[2], n[3], data.viewProjIndices[v], data.worldIndices[v], data.fogIndices[v],
            data.lightIndices[v], data.lightCounts[v], data.lookAtIndices[v], static_cast<double>(tf.x), static_cast<double>(tf.y),
            static_cast<double>(tf.z), static_cast<double>(tf.w), static_cast<double>(scr.x), static_cast<double>(scr.y),
            static_cast<double>(scr.z));
    }
}

void modelMatrices(const DrawData& data, const DrawCall& call) {
    char label[64];
    std::snprintf(label, sizeof(label), "Min/Max model matrix: %u/%u", call.minWorldIndex, call.maxWorldIndex);
    // The first string stays the same while the label carries the changing indices. The node may
    // only be popped when it was opened, so the closed case returns before treePop.
    if (!treeNode("Min/Max model matrix", label)) {
        return;
    }
    // The segmented and physical addresses live in separate lists under the same index. A missing
    // entry is printed as address 0, so the line stays in place.
    const auto addresses = [&](const char* kind, std::uint16_t index) {
        const std::uint32_t* segmented = at(data.worldSegmentedAddresses, index);
        const std::uint32_t* physical = at(data.worldPhysicalAddresses, index);
        text("%s matrix segmented address: 0x%08X", kind, segmented != nullptr ? *segmented : 0u);
        text("%s matrix physical address: 0x%08X", kind, physical != nullptr ? *physical : 0u);
    };
    const float4x4 none;
    addresses("Min", call.minWorldIndex);
    text("Min matrix group:");
    indent();
    groupLineOf(data, data.worldGroupIndices, call.minWorldIndex);
    unindent();
    const float4x4* minMatrix = at(data.worldTransforms, call.minWorldIndex);
    matrixBlock("Min matrix:", minMatrix != nullptr ? *minMatrix : none);
    addresses("Max", call.maxWorldIndex);
    indent();
    groupLineOf(data, data.worldGroupIndices, call.maxWorldIndex);
    unindent();
    const float4x4* maxMatrix = at(data.worldTransforms, call.maxWorldIndex);
    matrixBlock("Max matrix:", maxMatrix != nullptr ? *maxMatrix : none);
    treePop();
}

void triangleContents(const DrawData& data, const DrawCall& call) {
    if (!treeNode("Triangle contents", "Triangle contents")) {
        return;
    }
    // These vertices are stored in drawing order without an index list, three per triangle, so the
    // range counts vertices directly. A rectangle of 2 triangles at rectVertexIndex 12 covers 12
    // to 17.
    const std::uint32_t end = call.rectVertexIndex + 3 * call.triangleCount;
    for (std::uint32_t r = call.rectVertexIndex; r < end; r++) {
        const std::size_t i = r;
        if (4 * i + 3 >= data.triPos.size() || 2 * i + 1 >= data.triTc.size() || 4 * i + 3 >= data.triCol.size()) {
            // The index only grows, so once one vertex is beyond a list all later ones are too.
            // That is why this loop ends here, where vertexContents skips and continues.
            break;
        }
        const float* p = &data.triPos[4 * i];
        const float* t = &data.triTc[2 * i];
        const float* c = &data.triCol[4 * i];
        text("#%u: POS %0.3f %0.3f %0.3f %0.3f TC %0.3f %0.3f COL %0.3f %0.3f %0.3f %0.3f", r, static_cast<double>(p[0]),
            static_cast<double>(p[1]), static_cast<double>(p[2]), static_cast<double>(p[3]), static_cast<double>(t[0]),
            static_cast<double>(t[1]), static_cast<double>(c[0]), static_cast<double>(c[1]), static_cast<double>(c[2]),
            static_cast<double>(c[3]));
    }
    treePop();
}

void textureTile(TreeContext& tree, const DrawCall& call, std::uint32_t t) {
    // t counts within the call, while tileIndex is where the call's tiles begin in the workload's
    // shared list. The sum is formed in size_t so that it can't wrap before the bounds check.
    const CallTile* callTile = at(tree.workload.drawData.callTiles, std::size_t {call.tileIndex} + t);
    if (callTile == nullptr) {
        return;
    }
    const TileDescriptor& tile = callTile->tile;
    tileFields(tile);
    text("Sample Width %u", callTile->sampleWidth);
    text("Sample Height %u", callTile->sampleHeight);
    // The range is printed only when it is ordered on both axes; a minimum above its maximum
    // describes no texels.
    if (callTile->maxS >= callTile->minS && callTile->maxT >= callTile->minT) {
        text("Min Texcoord: %d %d", callTile->minS, callTile->minT);
        text("Max Texcoord: %d %d", callTile->maxS, callTile->maxT);
    }
    if (callTile->fromTileCopy) {
        // In this branch the texture field is the id of a tile copy and is looked up among the
        // framebuffer manager's copies. An id that is no longer there is simply left out.
        const auto found = tree.framebufferManager.tileCopies.find(callTile->texture);
        if (found != tree.framebufferManager.tileCopies.end()) {
            char label[64];
            std::snprintf(label, sizeof(label), "Tile Copy ID %llu", static_cast<unsigned long long>(callTile->texture));
            if (treeNode("Tile Copy", label)) {
                const TileCopy& copy = found->second;
                text("Address %u / 0x%X", copy.address, copy.address);
                text("Left %u", copy.left);
                text("Top %u", copy.top);
                text("Width %u", copy.width);
                text("Height %u", copy.height);
                treePop();
            }
        }
    } else if (debuggerPieces().textureRow) {
        // Bits 12 and 13 at 0 mean G_TF_POINT, and bits 20 and 21 at 2 mean G_CYC_COPY. Only a
        // call that is neither gets the automatic shift: 0x00102000 (bilinear, two cycles) passes
        // Auto, while 0x00202000 (copy) passes None.
        const bool point = ((call.otherModeH >> 12) & 3) == 0;
        const bool copy = ((call.otherModeH >> 20) & 3) == 2;
        debuggerPieces().textureRow(
            tree.debugger, tree.textureCache, callTile->texture, !point && !copy ? ReplacementShift::Auto : ReplacementShift::None);
    }
    // The pieces are hooks that may be unset, so each is tested before it is called. Without it
    // the tile just lacks these buttons.
    if (debuggerPieces().dumpButtons) {
        debuggerPieces().dumpButtons(tree.debugger, tree.textureCache, tree.workload, *callTile, call);
    }
    if (callTile->exceedsTMEM) {
        text("Tile parameters are misconfigured. A replacement texture can't be dumped accurately to PNG.");
    }
}

void drawCallContents(TreeContext& tree, const FramebufferPair& pair, const Projection& projection, const DrawCall& call) {
    DebuggerInspector& debugger = tree.debugger;
    const DrawData& data = tree.workload.drawData;
    if (button("Create draw call mod")) {
        // The key presets match calls by: a tile copy's id is no texture hash.
        tree.drawCallKey = keyOfDrawCall(call, data.callTiles);
        tree.createDrawCallMod = true;
    }
    if (call.changedAttributes != 0) {
        text("Draw Attributes Changed");
        indent();
        // drawAttributeName takes the bit's number, not its mask. The bound of 28 must grow with
        // the attribute set, or changes in higher bits would go unlisted.
        for (std::uint32_t bit = 0; bit < 28; bit++) {
            if ((call.changedAttributes & (1u << bit)) != 0) {
                text("%s", drawAttributeName(bit));
            }
        }
        unindent();
    }
    if (projection.type == Projection::Type::Rectangle) {
        separator();
        const FixedRect& r = call.rect;
        // Rectangle corners carry two fraction bits: a raw 40 is 10.00 pixels.
        text("Rect: %d %d %d %d (%0.2f %0.2f %0.2f %0.2f)", r.ulx, r.uly, r.lrx, r.lry, r.ulx / 4.0, r.uly / 4.0, r.lrx / 4.0, r.lry / 4.0);
        // The steps carry ten fraction bits, so a raw 1024 is 1.0 per pixel. The raw number is
        // widened with its sign and then printed unsigned, so -1024 shows as 4294966272
        // (-1.000000).
        text("Dsdx: %u (%0.6f)", static_cast<std::uint32_t>(static_cast<std::int32_t>(call.dsdx)), call.dsdx / 1024.0);
        text("Dtdy: %u (%0.6f)", static_cast<std::uint32_t>(static_cast<std::int32_t>(call.dtdy)), call.dtdy / 1024.0);
    }
    separator();
    text("Triangle count: %u", call.triangleCount);
    // Indexed geometry goes through the face index list and has model matrices. Other projections
    // read ready-made vertices from the tri lists, so the two branches use different start fields
    // of the call.
    if (projection.usesTriangleIndices()) {
        text("Face Indices Start: %u", call.faceIndicesStart);
        if (treeNode("Vertex contents", "Vertex contents")) {
            vertexContents(data, call);
            treePop();
        }
        modelMatrices(data, call);
        separator();
    } else {
        triangleContents(data, call);
    }
    for (std::uint32_t l = 0; l < call.loadCount; l++) {
        // Every load node uses the same first string, so the pushed number is what gives each its
        // own open state. The pop below must run whether or not the node was open.
        ImGui::PushID(static_cast<int>(l));
        // The selection holds a position in the workload's whole load list, not the number shown
        // in the label. With loadIndex at 12, "Load operation #2" matches a selected index of 14.
        // The sum is made in 64 bits so it can't wrap.
        const bool forced = debugger.openSelection && static_cast<std::int64_t>(call.loadIndex) + l == debugger.selectedLoadIndex;
        // While a selection is being opened, every load is forced: the matching one open, the rest
        // closed. In other frames nothing is set and the user's own open and closed nodes are
        // kept.
        if (debugger.openSelection) {
            ImGui::SetNextItemOpen(forced);
        }
        if (treeNode("Load operation", "Load operation #" + std::to_string(l) + ":")) {
            if (forced) {
                // Called right after the header and before the contents, so it is the header that
                // lands at the top of the view.
                ImGui::SetScrollHereY(0.0f);
            }
            if (const LoadOperation* load = at(data.loadOperations, std::size_t {call.loadIndex} + l)) {
                loadOperation(*load);
            }
            treePop();
        }
        ImGui::PopID();
    }
    for (std::uint32_t t = 0; t < call.tileCount; t++) {
        ImGui::PushID(static_cast<int>(t));
        // Same scheme as for the loads, with the position in the workload's callTiles list.
        const bool forced = debugger.openSelection && static_cast<std::int64_t>(call.tileIndex) + t == debugger.selectedTileIndex;
        if (debugger.openSelection) {
            ImGui::SetNextItemOpen(forced);
        }
        if (treeNode("Texture tile", "Texture tile #" + std::to_string(t) + ":")) {
            if (forced) {
                ImGui::SetScrollHereY(0.0f);
            }
            textureTile(tree, call, t);
            treePop();
        }
        ImGui::PopID();
    }
    char label[64];
    // The one buffer is refilled for each of the nodes below, so every snprintf has to stay
    // directly ahead of the treeNode that shows its text.
    std::snprintf(label, sizeof(label), "Combine: %u %u", call.combineL, call.combineH);
    if (treeNode("Combine", label)) {
        for (std::uint32_t cycle = 0; cycle < 2; cycle++) {
            text("Cycle #%u:", cycle);
            indent();
            const DebuggerPieces& pieces = debuggerPieces();
            // The returned string is a temporary that lives until the end of the full statement,
            // so its c_str is valid during the call to text. Storing that pointer in a variable
            // first would leave it dangling.
            text("Color: %s", pieces.colorCombinerText ? pieces.colorCombinerText(call.combineL, call.combineH, cycle).c_str() : "");
            text("Alpha: %s", pieces.alphaCombinerText ? pieces.alphaCombinerText(call.combineL, call.combineH, cycle).c_str() : "");
            unindent();
        }
        treePop();
    }
    std::snprintf(label, sizeof(label), "Other mode low: %u", call.otherModeL);
    if (treeNode("Other mode low", label)) {
        otherModeLow(call);
        treePop();
    }
    std::snprintf(label, sizeof(label), "Other mode high: %u", call.otherModeH);
    if (treeNode("Other mode high", label)) {
        otherModeHigh(call.otherModeH);
        treePop();
    }
    std::snprintf(label, sizeof(label), "Geometry mode: %u", call.geometryMode);
    if (treeNode("Geometry mode", label)) {
        const std::uint32_t g = call.geometryMode;
        text("Lighting: %d", static_cast<int>((g >> 17) & 1));
        text("Point lighting: %d", static_cast<int>((g >> 22) & 1));
        text("Texture gen: %d", static_cast<int>((g >> 18) & 1));
        text("Texture gen linear: %d", static_cast<int>((g >> 19) & 1));
        text("Fog: %d", static_cast<int>((g >> 16) & 1));
        // Printed as the masked value and not as 0 or 1, so front and back culling can be told
        // apart. The cull and smooth masks come from the call itself, unlike the fixed bit
        // positions used around them.
        text("Cull flags: %u", g & call.cullBothBits);
        text("Shading: %u", (g >> 2) & 1);
        text("Shading smooth: %u", (g & call.shadingSmoothBit) != 0 ? 1u : 0u);
        treePop();
    }
    const RDPParams& rdp = call.rdpParams;
    colorLine("Prim color: %f %f %f %f", rdp.primColor);
    text("Prim LOD (Frac/Min): %f %f", static_cast<double>(rdp.primLOD.x), static_cast<double>(rdp.primLOD.y));
    text("Prim depth (Z/DZ): %f %f", static_cast<double>(rdp.primDepth.x), static_cast<double>(rdp.primDepth.y));
    colorLine("Env color: %f %f %f %f", rdp.envColor);
    colorLine("Fog color: %f %f %f %f", rdp.fogColor);
    // The register alone doesn't tell how to read the fill colour. It depends on the pixel size of
    // the pair's colour image, which is why the pair is passed down this far.
    colorLine("Fill color: %f %f %f %f", fillColor(pair, call.fillColor));
    colorLine("Blend color: %f %f %f %f", rdp.blendColor);
    text("Convert K: %d %d %d %d %d %d", rdp.convertK[0], rdp.convertK[1], rdp.convertK[2], rdp.convertK[3], rdp.convertK[4],
        rdp.convertK[5]);
    text("Key center: %f %f %f", static_cast<double>(rdp.keyCenter.x), static_cast<double>(rdp.keyCenter.y),
        static_cast<double>(rdp.keyCenter.z));
    text("Key scale: %f %f %f", static_cast<double>(rdp.keyScale.x), static_cast<double>(rdp.keyScale.y),
        static_cast<double>(rdp.keyScale.z));
    text("Scissor: %d %d %d %d", call.scissor.ulx, call.scissor.uly, call.scissor.lrx, call.scissor.lry);
    text("Scissor Mode: %u", call.scissorMode);
    shaderDumpButton("Dump Pixel Shader", call, true);
    shaderDumpButton("Dump Vertex Shader", call, false);
}

void projectionTransforms(const Workload& workload, const Projection& projection) {
    const DrawData& data = workload.drawData;
    const std::uint32_t i = projection.transformIndex;
    const RSPViewport* viewport = at(data.rspViewports, i);
    const std::array<std::int16_t, 4>* clip = at(data.viewportClipRatios, i);
    // The viewport and its clip ratios share an index with the matrices below. If either is
    // missing, the whole block is left out, matrices included.
    if (viewport == nullptr || clip == nullptr) {
        return;
    }
    // Gives one clip edge in quarter pixels, rounded to the nearest. With translate 160 and scale
    // 160, a ratio of 1 gives (160 - 160) * 4 = 0, and a ratio of -1 gives (160 + 160) * 4 = 1280,
    // which is 320 pixels.
    const auto corner = [](float t, std::int16_t c, float s) { return static_cast<std::int32_t>(std::lround((t - c * s) * 4.0f)); };
    const std::int32_t x1 = corner(viewport->translate.x, (*clip)[0], viewport->scale.x);
    const std::int32_t y1 = corner(viewport->translate.y, (*clip)[1], viewport->scale.y);
    const std::int32_t x2 = corner(viewport->translate.x, (*clip)[2], viewport->scale.x);
    const std::int32_t y2 = corner(viewport->translate.y, (*clip)[3], viewport->scale.y);
    separator();
    text("Viewport Scale: %f %f %f", static_cast<double>(viewport->scale.x), static_cast<double>(viewport->scale.y),
        static_cast<double>(viewport->scale.z));
    text("Viewport Translate: %f %f %f", static_cast<double>(viewport->translate.x), static_cast<double>(viewport->translate.y),
        static_cast<double>(viewport->translate.z));
    text("Viewport Clip Ratios: %d %d %d %d", (*clip)[0], (*clip)[1], (*clip)[2], (*clip)[3]);
    // The signs of the ratios and scales decide which edge is the smaller one, so the corners are
    // sorted here to print left, top, right, bottom.
    text("Viewport Rect: %d %d %d %d", std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    separator();
    text("Matrix group:");
    indent();
    groupLineOf(data, data.viewProjGroupIndices, i);
    unindent();
    const float4x4 none;
    const float4x4* view = at(data.viewTransforms, i);
    const float4x4* proj = at(data.projTransforms, i);
    const float4x4* merged = at(data.viewProjTransforms, i);
    // Each matrix is looked up on its own, so one that is missing falls back to the
    // default-constructed matrix and the other two still show their values.
    matrixBlock("View (estimate):", view != nullptr ? *view : none);
    separator();
    matrixBlock("Projection (estimate):", proj != nullptr ? *proj : none);
    separator();
    matrixBlock("Merged projection (RSP):", merged != nullptr ? *merged : none);
    separator();
    separator();
}

void pairDetails(const FramebufferPair& pair) {
    text("Display List Address: 0x%08X", pair.displayListAddress);
    text("Display List Counter: %llu", static_cast<unsigned long long>(pair.displayListCounter));
    text("Flush Reason:");
    sameLineText("%s", flushReasonText(pair.flushReason));
    separator();
    text("Color:");
    indent();
    text("Address: %u / 0x%X", pair.colorAddress, pair.colorAddress);
    labelled("Color format:", formatName(pair.colorFmt));
    labelled("Pixel size:", pixelSizeName(pair.colorSiz));
    text("Width: %u", pair.colorWidth);
    unindent();
    text("Depth:");
    indent();
    text("Address: %u / 0x%X", pair.depthAddress, pair.depthAddress);
    text("Read: %d", pair.depthRead ? 1 : 0);
    text("Write: %d", pair.depthWrite ? 1 : 0);
    unindent();
    // Both areas are printed as raw FixedRect numbers, in quarter pixels: 1280 here means 320.
    const FixedRect& c = pair.drawColorArea;
    const FixedRect& d = pair.drawDepthArea;
    text("Draw Color Area: %d %d %d %d", c.ulx, c.uly, c.lrx, c.lry);
    text("Draw Depth Area: %d %d %d %d", d.ulx, d.uly, d.lrx, d.lry);
}

void framebufferOperations(const FramebufferPair& pair) {
    for (int k = 0; k < 2; k++) {
        const std::vector<FramebufferOperation>& operations = k == 0 ? pair.startOperations : pair.endOperations;
        if (operations.empty()) {
            continue;
        }
        // The start and end lists use the same node string, so k keeps their open states apart,
        // just as j does for the operations inside.
        ImGui::PushID(k);
        if (treeNode("Framebuffer Operations", k == 0 ? "Framebuffer Operations(Start)" : "Framebuffer Operations(End)")) {
            for (std::size_t j = 0; j < operations.size(); j++) {
                ImGui::PushID(static_cast<int>(j));
                if (treeNode("Operation", "Operation #" + std::to_string(j))) {
                    framebufferOperation(operations[j]);
                    treePop();
                }
                ImGui::PopID();
            }
            treePop();
        }
        ImGui::PopID();
    }
}

} // namespace

// Walks pairs, projections and calls through the workload's own counts, and goes into a level only
// when its header is open. It writes highlightColor only for calls under the mouse and never
// resets it, and it reads openSelection without clearing it; both are left to the code around it.
void drawDebuggerCallTree(DebuggerInspector& debugger, Workload& workload, FramebufferManager& framebufferManager,
    TextureCache& textureCache, DrawCallKey& drawCallKey, bool& createDrawCallMod) {
    TreeContext tree {debugger, workload, framebufferManager, textureCache, drawCallKey, createDrawCallMod};
    const std::uint32_t hover = DebuggerColors::hovered();
    for (std::uint32_t p = 0; p < workload.fbPairCount; p++) {
        FramebufferPair& pair = workload.fbPairs[p];
        ImGui::PushID(static_cast<int>(p));
        // The match is narrowed level by level: a projection can be forced only inside the forced
        // pair, and a call only inside the forced projection. Otherwise a selection of pair 1,
        // projection 0, call 3 would also open call 3 of pair 0.
        const bool pairForced = debugger.openSelection && p == debugger.selectedCall.pairIndex;
        if (debugger.openSelection) {
            // This applies to the next item alone, so nothing may be drawn between it and the
            // header.
            ImGui::SetNextItemOpen(pairForced);
        }
        const bool pairOpen = collapsingHeader(framebufferPairLabel(p).c_str());
        // ImGui answers for the item drawn last, so the hover state is read before anything else
        // is drawn and kept for the projections further down.
        const bool pairHovered = ImGui::IsItemHovered();
        if (!pairOpen) {
            if (pairHovered) {
                // A closed pair never reaches the loops below that tint single calls, so its calls
                // are tinted here. The PopID before continue balances the PushID above.
                for (std::uint32_t q = 0; q < pair.projectionCount; q++) {
                    for (std::uint32_t c = 0; c < pair.projections[q].drawCallCount; c++) {
                        pair.projections[q].drawCalls[c].highlightColor = hover;
                    }
                }
            }
            ImGui::PopID();
            continue;
        }
        indent();
        pairDetails(pair);
        unindent();
        separator();
        framebufferOperations(pair);
        indent();
        for (std::uint32_t q = 0; q < pair.projectionCount; q++) {
            Projection& projection = pair.projections[q];
            ImGui::PushID(static_cast<int>(q));
            const bool projectionForced = pairForced && q == debugger.selectedCall.projectionIndex;
            if (debugger.openSelection) {
                ImGui::SetNextItemOpen(projectionForced);
            }
            const bool projectionOpen = collapsingHeader(projectionLabel(workload, p, q).c_str());
            // Hovering the pair header counts as hovering each projection under it. The value
            // reaches the calls of an open projection and the shortcut loop of a closed one.
            const bool highlightAll = pairHovered || ImGui::IsItemHovered();
            if (!projectionOpen) {
                if (highlightAll) {
                    for (std::uint32_t c = 0; c < projection.drawCallCount; c++) {
                        projection.drawCalls[c].highlightColor = hover;
                    }
                }
                ImGui::PopID();
                continue;
            }
            indent();
            const FixedRect& s = projection.scissor;
            text("Scissor: %d %d %d %d", s.ulx, s.uly, s.lrx, s.lry);
            separator();
            // Only indexed projections have their transforms listed; for the others transformIndex
            // is not read.
            if (projection.usesTriangleIndices()) {
                projectionTransforms(workload, projection);
            }
            for (std::uint32_t c = 0; c < projection.drawCallCount; c++) {
                DrawCall& call = projection.drawCalls[c];
                ImGui::PushID(static_cast<int>(c));
                const bool callForced = projectionForced && c == debugger.selectedCall.callIndex;
                if (debugger.openSelection) {
                    ImGui::SetNextItemOpen(callForced);
                }
                const bool callOpen = collapsingHeader(("Call #" + std::to_string(c)).c_str());
                // This sits between the header and its contents so that the call's header ends up
                // at the top. It draws no item, so the hover test after it still refers to the
                // header.
                if (callForced) {
                    ImGui::SetScrollHereY(0.0f);
                }
                if (highlightAll || ImGui::IsItemHovered()) {
                    call.highlightColor = hover;
                }
                if (callOpen) {
                    indent();
                    drawCallContents(tree, pair, projection, call);
                    unindent();
                }
                ImGui::PopID();
            }
            unindent();
            ImGui::PopID();
        }
        unindent();
        ImGui::PopID();
    }
}

} // namespace Ostrel
