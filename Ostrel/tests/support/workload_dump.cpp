/*
 * Builds the golden text of a Workload and compares it with a stored file. dumpWorkload walks the
 * pairs, their projections and draw calls in stored order, then the workload-wide lists, while the
 * helpers in the unnamed namespace append to the one Writer it owns and share its indent. Labels,
 * field order and number formats are all part of the golden format, so changing one makes stored
 * goldens differ. expectGolden takes only strings and a path, and compares the whole text before
 * it looks for the line that differs.
 */
#include "workload_dump.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "ostrel/interpreter/rdp.h"

namespace Ostrel::test {

namespace {

// Collects the dump in memory. Callers change indent directly, so each increment needs its
// decrement on every way out of a function; the count is unsigned and would wrap below zero.
class Writer {
public:
    // The attribute counts the implicit this as argument 1, so the format is 2 and the values
    // start at 3; the compiler can then check each call's values against its format. Text past
    // 1023 characters is cut.
    [[gnu::format(printf, 2, 3)]] void line(const char* format, ...) {
        char buffer[1024];
        std::va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(buffer, sizeof(buffer), format, arguments);
        va_end(arguments);
        // The newline is added here, so formats carry none. An indent of 2 puts four spaces before
        // the text.
        text += std::string(indent * 2, ' ') + buffer + "\n";
    }

    std::string text;
    std::size_t indent = 0;
};

// Coordinates print as the raw stored integers, with no conversion to pixels. A null rectangle
// prints as a word, so its corner values stay out of the dump.
std::string rect(const FixedRect& r) {
    if (r.isNull()) {
        return "null";
    }
    char buffer[96];
    std::snprintf(buffer, sizeof(buffer), "(%d,%d)-(%d,%d)", r.ulx, r.uly, r.lrx, r.lry);
    return buffer;
}

// Nine significant digits are enough to tell any two different floats apart: 0.1f prints as
// 0.100000001, while {0.5f, 1.0f} gives "0.5,1". The comma goes before every value but the first,
// judged by whether out is still empty.
std::string floats(std::initializer_list<float> values) {
    std::string out;
    for (float value : values) {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%s%.9g", out.empty() ? "" : ",", static_cast<double>(value));
        out += buffer;
    }
    return out;
}

const char* projectionType(Projection::Type type) {
    switch (type) {
    case Projection::Type::None:
        return "None";
    case Projection::Type::Perspective:
        return "Perspective";
    case Projection::Type::Orthographic:
        return "Orthographic";
    case Projection::Type::Rectangle:
        return "Rectangle";
    case Projection::Type::Triangle:
        return "Triangle";
    }
    // Reached only by a value outside the enumerators above. With no default in the switch,
    // compilers can warn when a new enumerator has no case.
    return "?";
}

const char* loadType(LoadOperation::Type type) {
    switch (type) {
    case LoadOperation::Type::Tile:
        return "Tile";
    case LoadOperation::Type::Block:
        return "Block";
    case LoadOperation::Type::TLUT:
        return "TLUT";
    }
    return "?";
}

// Shared by the tile lines and the load lines, so a change of format here shows in both.
std::string descriptor(const TileDescriptor& t) {
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer),
        "fmt=%u siz=%u line=%u tmem=%u palette=%u cms=%u cmt=%u masks=%u maskt=%u shifts=%u shiftt=%u coords=(%u,%u,%u,%u)", t.fmt, t.siz,
        t.line, t.tmem, t.palette, t.cms, t.cmt, t.masks, t.maskt, t.shifts, t.shiftt, t.uls, t.ult, t.lrs, t.lrt);
    return buffer;
}

// Reads only the member that belongs to o.type. The list argument is the word that opens the line,
// "start" or "end", and tells which of the pair's two lists the operation came from.
void operation(Writer& out, const char* list, const FramebufferOperation& o) {
    switch (o.type) {
    case FramebufferOperationType::None:
        out.line("%s None", list);
        break;
    case FramebufferOperationType::WriteChanges:
        out.line("%s WriteChanges address=0x%X texture=%llu", list, o.writeChanges.address,
            static_cast<unsigned long long>(o.writeChanges.pooledTextureId));
        break;
    case FramebufferOperationType::CreateTileCopy: {
        const FramebufferTile& t = o.createTileCopy.tile;
        out.line("%s CreateTileCopy id=%llu address=0x%X siz=%u fmt=%u area=(%u,%u)-(%u,%u) line=%u dither=%u", list,
            static_cast<unsigned long long>(o.createTileCopy.tileId), t.address, t.siz, t.fmt, t.left, t.top, t.right, t.bottom, t.lineWidth,
            t.ditherPattern);
        break;
    }
    case FramebufferOperationType::ReinterpretTile: {
        const FramebufferOperation::ReinterpretTile& r = o.reinterpretTile;
        out.line("%s ReinterpretTile src=%llu siz=%u fmt=%u dst=%llu siz=%u fmt=%u ulScale=%u,%u shift=%u,%u mask=%u,%u tlut=0x%016llX/%u",
            list, static_cast<unsigned long long>(r.srcTileId), r.srcSiz, r.srcFmt, static_cast<unsigned long long>(r.dstTileId), r.dstSiz,
            r.dstFmt, r.ulScaleS, r.ulScaleT, r.texelShiftS, r.texelShiftT, r.texelMaskS, r.texelMaskT,
            static_cast<unsigned long long>(r.tlutHash), r.tlutFormat);
        break;
    }
    }
}

// One index addresses both callTiles and rdpTiles, so the two must run in parallel. Both lookups
// come before the validity test, so even an invalid tile needs an entry in each; at() throws when
// one is missing.
void tile(Writer& out, const DrawData& data, std::uint32_t index) {
    const CallTile& c = data.callTiles.at(index);
    const RDPTile& r = data.rdpTiles.at(index);
    // Returns before the indent is raised, and keeps the remaining fields of an invalid tile out
    // of the golden.
    if (!c.valid) {
        out.line("tile %u invalid", index);
        return;
    }
    out.line("tile %u %s", index, descriptor(c.tile).c_str());
    out.indent++;
    out.line("texture=0x%016llX sample=%ux%u lineTexels=%u tlut=0x%X extent=(%d,%d)-(%d,%d) copy=%u reinterpret=%u exceeds=%u "
             "partial=%u",
        static_cast<unsigned long long>(c.texture), c.sampleWidth, c.sampleHeight, c.lineTexels, c.tlutMode, c.minS, c.minT, c.maxS, c.maxT,
        c.fromTileCopy, c.reinterpret, c.exceedsTMEM, c.partialFramebufferData);
    if (c.fromTileCopy) {
        out.line("tileCopy=%ux%u siz=%u fmt=%u", c.tileCopyWidth, c.tileCopyHeight, c.tileCopySiz, c.tileCopyFmt);
    }
    out.line("shader stride=%u address=%u masks=%u,%u shifts=%s bounds=%s cm=%u,%u sampler=%u", r.stride, r.address, r.masks, r.maskt,
        floats({r.shifts, r.shiftt}).c_str(), floats({r.uls, r.ult, r.lrs, r.lrt}).c_str(), r.cms, r.cmt, r.nativeSampler);
    out.indent--;
}

// The index argument is the call's position within its projection, while callIndex is the number
// stored in the call itself; both are printed.
void call(Writer& out, const DrawData& data, std::uint32_t index, const DrawCall& c) {
    const RenderParams& k = c.renderParams;
    out.line("call %u index=%u triangles=%u key=%08X,%08X,%08X,%08X,%08X", index, c.callIndex, c.triangleCount, k.ccL, k.ccH, k.omL, k.omH,
        k.flags);
    out.indent++;
    // The strings made by rect() are temporaries that live until the end of the full expression,
    // so their c_str() pointers stay valid while line() formats them.
    out.line("rect=%s steps=%d,%d scissor=%s mode=%u fill=0x%08X geometry=0x%08X cull=0x%X smooth=0x%X noN=%u world=%u-%u",
        rect(c.rect).c_str(), c.dsdx, c.dtdy, rect(c.scissor).c_str(), c.scissorMode, c.fillColor, c.geometryMode, c.cullBothBits,
        c.shadingSmoothBit, c.noN, c.minWorldIndex, c.maxWorldIndex);
    // Tiles and loads print as first index plus count: "tiles=12+2" means tiles 12 and 13.
    out.line("texture on=%u tile=%u levels=%u tiles=%u+%u loads=%u+%u faceStart=%u rectVertex=%u", c.textureOn, c.textureTile,
        c.textureLevels, c.tileIndex, c.tileCount, c.loadIndex, c.loadCount, c.faceIndicesStart, c.rectVertexIndex);
    const RDPParams& p = c.rdpParams;
    out.line("prim=%s env=%s fog=%s blend=%s", floats({p.primColor.x, p.primColor.y, p.primColor.z, p.primColor.w}).c_str(),
        floats({p.envColor.x, p.envColor.y, p.envColor.z, p.envColor.w}).c_str(),
        floats({p.fogColor.x, p.fogColor.y, p.fogColor.z, p.fogColor.w}).c_str(),
        floats({p.blendColor.x, p.blendColor.y, p.blendColor.z, p.blendColor.w}).c_str());
    // A rectangle's edge origins, when an extended command anchored one.
    if (c.rectLeftOrigin != AlignRecord::noOrigin || c.rectRightOrigin != AlignRecord::noOrigin) {
        // One anchored edge is enough to print both values; the other edge then shows the noOrigin
        // value.
        out.line("origins left=%u right=%u", c.rectLeftOrigin, c.rectRightOrigin);
    }
    for (std::uint32_t t = c.tileIndex; t < c.tileIndex + c.tileCount; t++) {
        tile(out, data, t);
    }
    out.indent--;
}

} // namespace

std::string dumpWorkload(const Workload& w) {
    Writer out;
    const DrawData& data = w.drawData;
    // The frame, workload and present numbers are part of the text, so a test must build its
    // workload with the same ones each time to match its golden.
    out.line("workload frame=%llu id=%llu present=%llu pairs=%u calls=%u rate=%u resolution=%ux%u", static_cast<unsigned long long>(w.frameNumber),
        static_cast<unsigned long long>(w.workloadId), static_cast<unsigned long long>(w.presentId), w.fbPairCount, w.gameCallCount,
        w.gameRate, w.viResolution.width, w.viResolution.height);
    // This loop and the projection and call loops inside it run to the stored counts, not to
    // container sizes, and index with [], so no count may exceed the entries present.
    for (std::uint32_t p = 0; p < w.fbPairCount; p++) {
        const FramebufferPair& pair = w.fbPairs[p];
        // The flush reason prints as its number, so renumbering that enum changes goldens.
        out.line("pair %u color=0x%X fmt=%u siz=%u width=%u depth=0x%X flags=0x%X reason=%u sync=%u colorSync=%u depthSync=%u", p,
            pair.colorAddress, pair.colorFmt, pair.colorSiz, pair.colorWidth, pair.depthAddress, pair.flags,
            static_cast<std::uint32_t>(pair.flushReason), pair.syncRequired, pair.colorNeedsSync, pair.depthNeedsSync);
        out.indent++;
        out.line("fillOnly=%u depthRead=%u depthWrite=%u calls=%u drawColor=%s drawDepth=%s scissor=%s", pair.fillOnly, pair.depthRead,
            pair.depthWrite, pair.drawCallCount, rect(pair.drawColorArea).c_str(), rect(pair.drawDepthArea).c_str(), rect(pair.rect).c_str());
        for (const FramebufferOperation& o : pair.startOperations) {
            operation(out, "start", o);
        }
        for (const FramebufferOperation& o : pair.endOperations) {
            operation(out, "end", o);
        }
        for (std::uint32_t address : pair.discardAddresses) {
            out.line("discard 0x%X", address);
        }
        for (std::uint32_t j = 0; j < pair.projectionCount; j++) {
            const Projection& projection = pair.projections[j];
            out.line("projection %u type=%s transform=%u calls=%u", j, projectionType(projection.type), projection.transformIndex,
                projection.drawCallCount);
            out.indent++;
            // An index outside the list drops only the matrix line; the projection line above
            // still shows the index.
            if (projection.transformIndex < data.viewProjTransforms.size()) {
                const float4x4& m = data.viewProjTransforms[projection.transformIndex];
                out.line("viewProj=%s | %s | %s | %s", floats({m[0][0], m[0][1], m[0][2], m[0][3]}).c_str(),
                    floats({m[1][0], m[1][1], m[1][2], m[1][3]}).c_str(), floats({m[2][0], m[2][1], m[2][2], m[2][3]}).c_str(),
                    floats({m[3][0], m[3][1], m[3][2], m[3][3]}).c_str());
            }
            // Numbering starts again at 0 in each projection.
            for (std::uint32_t c = 0; c < projection.drawCallCount; c++) {
                call(out, data, c, projection.drawCalls[c]);
            }
            out.indent--;
        }
        out.indent--;
    }
    for (std::size_t i = 0; i < data.loadOperations.size(); i++) {
        const LoadOperation& load = data.loadOperations[i];
        out.line("load %llu type=%s tile=%u args=(%u,%u,%u,%u) image=0x%X fmt=%u siz=%u width=%u", static_cast<unsigned long long>(i),
            loadType(load.type), load.tileIndex,
            load.uls, load.ult, load.lrs, load.lrt, load.texImage.address, load.texImage.fmt, load.texImage.siz, load.texImage.width);
        out.indent++;
        // The descriptor is passed as a value through "%s" so that its text is never read as a
        // format.
        out.line("%s", descriptor(load.tile).c_str());
        out.indent--;
    }
    // Matrix groups an extended command set (the default group is left out).
    for (std::size_t i = 0; i < data.transformGroups.size(); i++) {
        const MatrixGroup& g = data.transformGroups[i];
        // Skipped groups keep their place in the numbering: if only the second group differs from
        // the default, it prints as "group 1".
        if (g == MatrixGroup {}) {
            continue;
        }
        out.line("group %llu id=0x%X key=%u pos=%u rot=%u sca=%u skew=%u persp=%u vert=%u tc=%u tile=%u lookat=%u order=%u aspect=%u "
                 "edit=%u",
            static_cast<unsigned long long>(i), g.id, g.key, g.POS, g.ROT, g.SCA, g.SKEW, g.PERSP, g.VERT, g.TC, g.TILE, g.LOOKAT, g.ORDER,
            g.ASPECT, g.EDIT);
    }
    const auto count = [](std::size_t value) { return static_cast<unsigned long long>(value); };
    // Positions hold three values per vertex in pos and four in triPos, hence the divisions: 12
    // values in pos count as 4 vertices, 12 in triPos as 3.
    out.line("streams vertices=%llu faceIndices=%llu triVertices=%llu viewProj=%llu world=%llu lights=%llu rdpParams=%llu keys=%llu "
             "materials=%llu tiles=%llu gpuTiles=%llu",
        count(data.pos.size() / 3), count(data.faceIndices.size()), count(data.triPos.size() / 4), count(data.viewProjTransforms.size()),
        count(data.worldTransforms.size()), count(data.rspLights.size()), count(data.rdpParams.size()),
        count(data.dynamicRenderParams.size()), count(data.callMaterials.size()), count(data.callTiles.size()), count(data.gpuTiles.size()));
    for (const Warning& warning : w.warnings) {
        out.line("warning kind=%u index=%u call=%u/%u/%u \"%s\"", warning.kind, warning.index, warning.pairIndex, warning.projectionIndex,
            warning.callIndex, warning.message.c_str());
    }
    return out.text;
}

// Must return void, because ASSERT_TRUE leaves the function with a plain return. That return ends
// only this function, so the calling test goes on after a failure.
void expectGolden(const std::string& text, const std::filesystem::path& golden) {
    const char* update = std::getenv("OSTREL_UPDATE_GOLDENS");
    // Only the exact value "1" rewrites. The null test comes first because a std::string cannot be
    // built from a null pointer.
    if (update != nullptr && std::string(update) == "1") {
        // Binary mode here and in the read below keeps line endings as they are, so the comparison
        // is byte for byte on any platform.
        std::ofstream file(golden, std::ios::binary | std::ios::trunc);
        file << text;
        ADD_FAILURE() << "rewrote " << golden.string() << (file ? "" : " (failed)");
        return;
    }
    std::ifstream file(golden, std::ios::binary);
    ASSERT_TRUE(file) << "missing golden " << golden.string() << " (OSTREL_UPDATE_GOLDENS=1 writes it)";
    std::stringstream expected;
    // An empty golden inserts nothing and sets the fail bit of expected, but str() still gives an
    // empty string to compare.
    expected << file.rdbuf();
    if (expected.str() == text) {
        return;
    }
    std::istringstream a(expected.str());
    std::istringstream b(text);
    std::string lineA;
    std::string lineB;
    // Reads one line from each text per pass and ends only through the break or the return.
    // Numbers start at 1, as editors count lines.
    for (std::size_t number = 1;; number++) {
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreB = static_cast<bool>(std::getline(b, lineB));
        if (!moreA && !moreB) {
            break;
        }
        // A text that has ended differs even from an empty line in the other, which is why the
        // more flags are tested beside the contents.
        if (!moreA || !moreB || lineA != lineB) {
            ADD_FAILURE() << golden.string() << ":" << number << " differs\n  golden: " << (moreA ? lineA : "<end>")
                          << "\n  actual: " << (moreB ? lineB : "<end>");
            return;
        }
    }
    // Reached when the bytes differ but getline sees equal lines, as with "a" against "a" plus a
    // final newline.
    ADD_FAILURE() << golden.string() << " differs";
}

} // namespace Ostrel::test
