/*
 * Builds two synthetic frames in emulated memory, as scene data plus display-list commands, and
 * computes on the CPU the pixels the first frame must give. FirstPicture::write stores viewport,
 * matrices, vertices and texels at fixed offsets, then encodes a list that reaches them through
 * segments 1 and 2. The corner table and the texel function feed both that encoder and
 * firstPictureReference, so changing either moves both sides together. FrameSkeleton::write builds
 * its list from a main part that calls two sublists. In both lists, state comes before the
 * primitives that use it, and syncs separate loads from draws.
 */
#include "first_picture.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "dlfields/dlfields.h"

namespace Ostrel::test {

namespace {

// Byte offsets in segment 1, packed so that blocks touch without overlapping: a matrix takes 64
// bytes (0x40 to 0x80), and four 16-byte vertices take 0x40, so the second square starts at 0x100
// + 0x40 = 0x140. texelOffset counts from segment 2, which is why it may equal gouraudOffset.
constexpr std::uint32_t viewportOffset = 0x0;
constexpr std::uint32_t projectionOffset = 0x40;
constexpr std::uint32_t modelViewOffset = 0x80;
constexpr std::uint32_t gouraudOffset = 0x100;
constexpr std::uint32_t texturedOffset = 0x140;
constexpr std::uint32_t texelOffset = 0x100;

constexpr std::uint32_t shadeHigh = 0xFFFFFF, shadeLow = 0xFFFE793C;       // shade
constexpr std::uint32_t modulateHigh = 0x121824, modulateLow = 0xFF33FFFF; // texel 0 × shade

struct Corner {
    float x, y;
    std::array<float, 4> color;
};

// The Gouraud square's corners in screen pixels: red, green, blue, white;
// triangles (0, 1, 2) and (0, 2, 3).
constexpr std::array<Corner, 4> gouraudCorners = {
    {{128, 152, {1, 0, 0, 1}}, {192, 152, {0, 1, 0, 1}}, {192, 88, {0, 0, 1, 1}}, {128, 88, {1, 1, 1, 1}}}};

// Refills the low bits emptied by the shift with the top three bits, so 0 stays 0, 20 gives 160 |
// 5 = 165 and 31 gives 255. v must fit in five bits; callers shift and mask the field first.
std::uint8_t widen5(std::uint32_t v) {
    return std::uint8_t((v << 3) | (v >> 2));
}

// Barycentric weights of p in (a, b, c); false outside.
bool weights(const Corner& a, const Corner& b, const Corner& c, float px, float py, std::array<float, 3>& w) {
    // Twice the signed area. Dividing by it cancels the sign, so either winding works, but the
    // corners must not lie on one line. For corners 0, 1, 2 it is -4096, and p = (176, 136) gets
    // weights 0.25, 0.5, 0.25. w is written even when the result is false.
    const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    w[0] = ((b.x - px) * (c.y - py) - (c.x - px) * (b.y - py)) / area;
    w[1] = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) / area;
    w[2] = 1.0f - w[0] - w[1];
    return w[0] >= 0.0f && w[1] >= 0.0f && w[2] >= 0.0f;
}

// Distance from p to the segment (a, b).
float distance(const Corner& a, const Corner& b, float px, float py) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    // The clamp makes points past an end measure to that end: from (200, 158) to the side (128,
    // 152)-(192, 152), t = 1.125 becomes 1 and the distance is hypot(8, 6) = 10. The two ends must
    // differ, or this divides by zero.
    const float t = std::clamp(((px - a.x) * dx + (py - a.y) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

} // namespace

// Red grows with s, green falls with t and blue mixes both, so a shifted, flipped or transposed
// texture shows up in the colours. Texel (3, 2) has fields 6, 27, 9 and alpha 1, which is 0x36D3.
// Both coordinates must stay below 16, as 31 - t * 2 wraps from t = 16 on.
std::uint16_t FirstPicture::texel(std::uint32_t s, std::uint32_t t) {
    return std::uint16_t((s * 2 << 11) | ((31 - t * 2) << 6) | (((s + t * 3) % 32) << 1) | 1);
}

void FirstPicture::write(RDRAMFixture& memory, DisplayListWriter& list, Dialect dialect) {
    // Viewport: half size 128 pixels, centre (160, 120), so that the
    // projection's 1/128 maps one model unit to one pixel.
    memory.writeViewport(scene + viewportOffset, {512, 512, 511}, {640, 480, 511});
    float4x4 projection;
    projection[0][0] = projection[1][1] = projection[2][2] = 1.0f / 128.0f;
    projection[3][3] = 1.0f;
    memory.writeFixedMatrix(scene + projectionOffset, projection);
    float4x4 identity;
    identity[0][0] = identity[1][1] = identity[2][2] = identity[3][3] = 1.0f;
    memory.writeFixedMatrix(scene + modelViewOffset, identity);
    for (std::uint32_t i = 0; i < 4; i++) {
        const Corner& c = gouraudCorners[i];
        RDRAMFixture::Vertex v;
        // Screen to model space: x is taken from the centre 160, and y is flipped because model y
        // points up. Corner (128, 152) becomes (-32, -32).
        v.x = std::int16_t(c.x - 160);
        v.y = std::int16_t(120 - c.y);
        v.color = {std::uint8_t(c.color[0] * 255), std::uint8_t(c.color[1] * 255), std::uint8_t(c.color[2] * 255), 255};
        memory.writeVertex(scene + gouraudOffset + 16 * i, v);
    }
    // The textured square: 16 pixels a side, texel (s, t) at pixel
    // (texturedLeft + s, texturedTop + t).
    const std::int16_t left = texturedLeft - 160, top = std::int16_t(120 - texturedTop);
    // Same corner order as the Gouraud square: bottom left, bottom right, top right, top left.
    // left is 60 and top is 20; t is 16 at the bottom because texture rows run downwards. Texture
    // coordinates carry five fraction bits, so 16 << 5 is 16 texels across 16 pixels, one texel
    // per pixel.
    const RDRAMFixture::Vertex textured[] = {{.x = left, .y = std::int16_t(top - 16), .s = 0, .t = 16 << 5, .color = {255, 255, 255, 255}},
        {.x = std::int16_t(left + 16), .y = std::int16_t(top - 16), .s = 16 << 5, .t = 16 << 5, .color = {255, 255, 255, 255}},
        {.x = std::int16_t(left + 16), .y = top, .s = 16 << 5, .t = 0, .color = {255, 255, 255, 255}},
        {.x = left, .y = top, .s = 0, .t = 0, .color = {255, 255, 255, 255}}};
    for (std::uint32_t i = 0; i < 4; i++) {
        memory.writeVertex(scene + texturedOffset + 16 * i, textured[i]);
    }
    for (std::uint32_t t = 0; t < 16; t++) {
        for (std::uint32_t s = 0; s < 16; s++) {
            memory.writeU16(textures + texelOffset + 2 * (t * 16 + s), texel(s, t));
        }
    }

    using namespace encode;
    constexpr std::uint32_t fillMode = 0x300000, oneCycle = 0x000000;
    const bool ex2 = dialect == Dialect::F3DEX2;
    // Commands that differ between F3DEX2 and the other two dialects are picked by ex2, so the
    // shared stretches of the list are written once.
    const auto otherModeH = [ex2](std::uint32_t shift, std::uint32_t length, std::uint32_t data) {
        return ex2 ? f3dex2::setOtherModeH(shift, length, data) : setOtherModeH(shift, length, data);
    };
    // The segment bases come first, since the addresses made by segmented() below resolve through
    // them. Rectangle corners have two fraction bits and fill mode includes the last pixel, hence
    // (width - 1) << 2. The fill colour word holds two 16-bit pixels, so the colour is repeated in
    // both halves.
    list.add({ex2 ? f3dex2::segment(1, scene) : segment(1, scene), ex2 ? f3dex2::segment(2, textures) : segment(2, textures),
        setColorImage(0, 2, width, colorImage), otherModeH(20, 2, fillMode),
        color(dlfields::G_SETFILLCOLOR, std::uint32_t {fillColor} << 16 | fillColor), fillRect(0, 0, (width - 1) << 2, (height - 1) << 2),
        sync(dlfields::G_RDPPIPESYNC)});
    list.add({otherModeH(20, 2, oneCycle), setCombine(shadeHigh, shadeLow)});
    const std::uint32_t viewportAt = segmented(1, viewportOffset);
    const std::uint32_t projectionAt = segmented(1, projectionOffset);
    const std::uint32_t modelViewAt = segmented(1, modelViewOffset);
    const std::uint32_t gouraudAt = segmented(1, gouraudOffset);
    const std::uint32_t texturedAt = segmented(1, texturedOffset);
    switch (dialect) {
    case Dialect::F3DEX:
        list.add({viewport(viewportAt), matrix(projectionAt, dlfields::mtx::G_MTX_PROJECTION | dlfields::mtx::G_MTX_LOAD),
            matrix(modelViewAt, dlfields::mtx::G_MTX_LOAD | dlfields::mtx::G_MTX_PUSH),
            setGeometryMode(dlfields::G_SHADE | dlfields::G_SHADING_SMOOTH), vertex(gouraudAt, 4, 0), tri2(0, 1, 2, 0, 2, 3)});
        break;
    case Dialect::F3D:
        // The reference interpolates triangles (0, 1, 2) and (0, 2, 3), so the quadrangle has to
        // be split along the same 0-2 diagonal.
        list.add({viewport(viewportAt), matrix(projectionAt, dlfields::mtx::G_MTX_PROJECTION | dlfields::mtx::G_MTX_LOAD),
            matrix(modelViewAt, dlfields::mtx::G_MTX_LOAD | dlfields::mtx::G_MTX_PUSH),
            setGeometryMode(dlfields::G_SHADE | dlfields::G_SHADING_SMOOTH), f3d::vertex(gouraudAt, 4, 0), f3d::quad(0, 1, 2, 3)});
        break;
    case Dialect::F3DEX2:
        list.add(
            {f3dex2::viewport(viewportAt), f3dex2::matrix(projectionAt, dlfields::f3dex2::G_MTX_PROJECTION | dlfields::f3dex2::G_MTX_LOAD),
                f3dex2::matrix(modelViewAt, dlfields::f3dex2::G_MTX_LOAD | dlfields::f3dex2::G_MTX_PUSH),
                f3dex2::setGeometryMode(dlfields::f3dex2::G_SHADE | dlfields::f3dex2::G_SHADING_SMOOTH), f3dex2::vertex(gouraudAt, 4, 0),
                f3dex2::tri2(0, 1, 2, 0, 2, 3)});
        break;
    }
    // Tile 7 loads and tile 0 draws. The block load moves 256 16-bit texels (last index 255); a
    // row of 16 is 32 bytes, or 4 TMEM words, which gives line = 4 and a row step of 2048 / 4 =
    // 512. The load sync must precede the load and the pipe sync must follow it, before tile 0 is
    // set up.
    list.add(
        {setTextureImage(0, 2, 1, segmented(2, texelOffset)), setTile(TileSettings {.fmt = 0, .siz = 2, .line = 0, .tmem = 0, .tile = 7}),
            sync(dlfields::G_RDPLOADSYNC), tileCoordinates(dlfields::G_LOADBLOCK, 7, 0, 0, 255, 512), sync(dlfields::G_RDPPIPESYNC),
            setTile(TileSettings {.fmt = 0, .siz = 2, .line = 4, .tmem = 0, .tile = 0}),
            tileCoordinates(dlfields::G_SETTILESIZE, 0, 0, 0, 15 << 2, 15 << 2),
            ex2 ? f3dex2::texture(0xFFFF, 0xFFFF, 0, 0, 1) : texture(0xFFFF, 0xFFFF, 0, 0, 1), otherModeH(12, 2, 0),
            setCombine(modulateHigh, modulateLow)});
    // The second square goes into vertex slots 4 to 7, so its indices start at 4.
    switch (dialect) {
    case Dialect::F3DEX:
        list.add({vertex(texturedAt, 4, 4), tri2(4, 5, 6, 4, 6, 7)});
        break;
    case Dialect::F3D:
        list.add({f3d::vertex(texturedAt, 4, 4), f3d::tri1(4, 5, 6), f3d::tri1(4, 6, 7)});
        break;
    case Dialect::F3DEX2:
        list.add({f3dex2::vertex(texturedAt, 4, 4), f3dex2::tri2(4, 5, 6, 4, 6, 7)});
        break;
    }
    list.add({fullSync(), ex2 ? f3dex2::endList() : endList()});
}

void FrameSkeleton::write(RDRAMFixture& memory, DisplayListWriter& list) {
    constexpr std::uint32_t viewportOffset = 0x0, projectionOffset = 0x40, modelViewOffset = 0x80, lightsOffset = 0xC0,
                            verticesOffset = 0x100;
    constexpr std::uint32_t paletteOffset = 0x0, ci4Offset = 0x400;
    constexpr std::uint32_t matrixProjection = dlfields::mtx::G_MTX_PROJECTION, matrixLoad = dlfields::mtx::G_MTX_LOAD,
                            matrixPush = dlfields::mtx::G_MTX_PUSH;
    namespace mode = Ostrel::OtherMode;
    constexpr std::uint32_t zCompareUpdate = mode::Z_CMP | mode::Z_UPD;
    constexpr auto zCompareShift = static_cast<std::uint32_t>(std::countr_zero(mode::Z_CMP)); // Z_CMP and Z_UPD, two bits
    memory.writeViewport(scene + viewportOffset, {640, 480, 511}, {640, 480, 511});
    // A perspective projection: w = -z, the square 200 units away.
    float4x4 perspective;
    // With row vectors, [2][3] = -1 puts -z into w. At z = -200, x = 32 gives 128 / 200 = 0.64,
    // which the 160-pixel half width turns into 102.4 pixels from the centre. Depth is (200 - 2) /
    // 200 = 0.99, just inside the far limit.
    perspective[0][0] = 4.0f;
    perspective[1][1] = 4.0f;
    perspective[2][2] = -1.0f;
    perspective[2][3] = -1.0f;
    perspective[3][2] = -2.0f;
    memory.writeFixedMatrix(scene + projectionOffset, perspective);
    float4x4 away;
    away[0][0] = away[1][1] = away[2][2] = away[3][3] = 1.0f;
    away[3][2] = -200.0f;
    memory.writeFixedMatrix(scene + modelViewOffset, away);
    memory.writeDirectionalLight(scene + lightsOffset, {200, 180, 160}, {0, 0, 127});
    memory.writeDirectionalLight(scene + lightsOffset + 0x20, {40, 40, 40}, {0, 0, 0});
    // With lighting on, the colour bytes are read as a normal; this one points along +z, like the
    // directional light.
    const std::array<std::uint8_t, 4> toViewer = {0, 0, 127, 255};
    // The corners run counter-clockwise with y up, so the square faces the viewer; reversing them
    // would let G_CULL_BACK drop it.
    const RDRAMFixture::Vertex square[] = {{.x = -32, .y = -32, .s = 0, .t = 0, .color = toViewer},
        {.x = 32, .y = -32, .s = 16 << 5, .t = 0, .color = toViewer}, {.x = 32, .y = 32, .s = 16 << 5, .t = 16 << 5, .color = toViewer},
        {.x = -32, .y = 32, .s = 0, .t = 16 << 5, .color = toViewer}};
    for (std::uint32_t i = 0; i < 4; i++) {
        memory.writeVertex(scene + verticesOffset + 16 * i, square[i]);
    }
    // A 16 × 16 CI4 checker and a 16-entry palette.
    for (std::uint32_t i = 0; i < 16 * 8; i++) {
        // One byte holds two 4-bit texels, so the checker alternates the index pairs 1, 2 and 3,
        // 15; adding the row i / 8 shifts the pattern by one byte per row.
        memory.writeU8(textures + ci4Offset + i, static_cast<std::uint8_t>(((i % 8 + i / 8) % 2 == 0) ? 0x12 : 0x3F));
    }
    for (std::uint32_t i = 0; i < 16; i++) {
        // The low bit is forced on so that even entries are opaque too: entry 2 is 0x2222 | 1 =
        // 0x2223.
        memory.writeU16(textures + paletteOffset + 2 * i, static_cast<std::uint16_t>(i * 0x1111 | 1));
    }

    using namespace encode;
    const auto fillClear = [](std::uint32_t address, std::uint32_t value) {
        return std::vector<DisplayList> {setColorImage(0, 2, 320, address), setOtherModeH(mode::G_MDSFT_CYCLETYPE, 2, mode::G_CYC_FILL),
            color(dlfields::G_SETFILLCOLOR, value), fillRect(0, 0, 319 << 2, 239 << 2), sync(dlfields::G_RDPPIPESYNC)};
    };
    const auto tile = [](std::uint32_t number, std::uint32_t fmt, std::uint32_t siz, std::uint32_t line, std::uint32_t tmem) {
        return encode::setTile(TileSettings {.fmt = fmt, .siz = siz, .line = line, .tmem = tmem, .tile = number});
    };
    // Labels let the main list call sublists whose addresses are not known yet; both must be bound
    // below. The calls, not the order of binding, set the drawing order: clears, palette, mesh.
    const auto clears = list.label();
    const auto mesh = list.label();
    list.setSegmentBase(1, scene);
    list.add({segment(1, scene), segment(2, textures)});
    list.callList(clears);
    // The palette: 16 entries at TMEM word 256.
    list.add({setTextureImage(0, 2, 1, segmented(2, paletteOffset)), tile(7, 0, 0, 0, 256), sync(dlfields::G_RDPLOADSYNC),
        tileCoordinates(dlfields::G_LOADTLUT, 7, 0, 0, 15 << 2, 0), sync(dlfields::G_RDPPIPESYNC), setColorImage(0, 2, 320, colorImage),
        setDepthImage(depthImage)});
    list.callList(mesh);
    list.add({fullSync(), endList()});

    // The depth image is cleared by drawing to it as a colour image, so the main list has to
    // select colorImage again before it calls the mesh.
    list.bind(clears);
    list.add(fillClear(colorImage, 0x00010001));
    list.add(fillClear(depthImage, 0xFFFCFFFC));
    list.add(endList());

    list.bind(mesh);
    // The light count word is 0x80000000 plus 32 bytes for the one directional light and 32 for
    // the ambient one in the next slot. The 4-bit texture is loaded as 16-bit texels: 128 bytes
    // are 64 of them (last index 63), and a row is one TMEM word, hence 2048 and line = 1. A
    // texture scale of 0x8000 halves the coordinates, so the square spans 8 texels. The final pop
    // balances the matrix push.
    list.add({setOtherModeH(mode::G_MDSFT_CYCLETYPE, 2, mode::G_CYC_1CYCLE), setOtherModeL(zCompareShift, 2, zCompareUpdate),
        setOtherModeH(mode::G_MDSFT_TEXTLUT, 2, mode::G_TT_RGBA16), setCombine(modulateHigh, modulateLow),
        viewport(segmented(1, viewportOffset)), matrix(segmented(1, projectionOffset), matrixProjection | matrixLoad),
        matrix(segmented(1, modelViewOffset), matrixLoad | matrixPush), light(0, segmented(1, lightsOffset)),
        light(1, segmented(1, lightsOffset + 0x20)), moveWord(dlfields::moveword::G_MW_NUMLIGHT, 0, 0x80000000u + 2 * 32),
        setGeometryMode(
            dlfields::G_SHADE | dlfields::G_SHADING_SMOOTH | dlfields::G_ZBUFFER | dlfields::G_LIGHTING | dlfields::G_CULL_BACK),
        setTextureImage(2, 2, 1, segmented(2, ci4Offset)), tile(7, 2, 2, 0, 0), sync(dlfields::G_RDPLOADSYNC),
        tileCoordinates(dlfields::G_LOADBLOCK, 7, 0, 0, 63, 2048), sync(dlfields::G_RDPPIPESYNC),
        encode::setTile(TileSettings {.fmt = 2, .siz = 0, .line = 1, .tmem = 0, .tile = 0, .palette = 0}),
        tileCoordinates(dlfields::G_SETTILESIZE, 0, 0, 0, 15 << 2, 15 << 2), texture(0x8000, 0x8000, 0, 0, 1),
        vertex(segmented(1, verticesOffset), 4, 0), tri2(0, 1, 2, 0, 2, 3), popMatrix(), endList()});
}

ReferencePicture firstPictureReference() {
    ReferencePicture picture;
    picture.width = FirstPicture::width;
    picture.height = FirstPicture::height;
    picture.rgba.resize(std::size_t {picture.width} * picture.height * 4);
    picture.checks.assign(std::size_t {picture.width} * picture.height, PixelCheck::Exact);
    const std::uint16_t fill = FirstPicture::fillColor;
    // The fill fields 5, 10 and 20 widen to 41, 82 and 165.
    const std::array<std::uint8_t, 4> background = {widen5(fill >> 11), widen5((fill >> 6) & 31), widen5((fill >> 1) & 31), 7};
    const auto& c = gouraudCorners;
    for (std::uint32_t y = 0; y < picture.height; y++) {
        for (std::uint32_t x = 0; x < picture.width; x++) {
            const std::size_t i = std::size_t {y} * picture.width + x;
            std::uint8_t* out = &picture.rgba[i * 4];
            std::copy(background.begin(), background.end(), out);
            const float px = float(x) + 0.5f;
            const float py = float(y) + 0.5f;
            std::array<float, 3> w {};
            // A failed first test leaves unusable weights in w, but the second call then
            // overwrites them. When the first succeeds, the || skips the second and w keeps its
            // values.
            const bool first = weights(c[0], c[1], c[2], px, py, w);
            if (first || weights(c[0], c[2], c[3], px, py, w)) {
                const Corner& b = first ? c[1] : c[2];
                const Corner& d = first ? c[2] : c[3];
                for (int k = 0; k < 4; k++) {
                    // The clamp comes before the scaling because rounding in the weights can push
                    // a sum just past 1, which would wrap in eight bits.
                    out[k] = std::uint8_t(
                        std::lround(std::clamp(w[0] * c[0].color[k] + w[1] * b.color[k] + w[2] * d.color[k], 0.0f, 1.0f) * 255));
                }
                picture.checks[i] = PixelCheck::Gouraud;
            }
            // The shared diagonal counts as an edge too. Pixel centres lie 0.5 from the straight
            // sides, so one row on either side is ignored, outside the square as well; across the
            // diagonal, distances 0 and 0.707 are ignored and 1.414 is compared.
            const float edge = std::min({distance(c[0], c[1], px, py), distance(c[1], c[2], px, py), distance(c[2], c[3], px, py),
                distance(c[3], c[0], px, py), distance(c[0], c[2], px, py)});
            if (edge < 1.0f) {
                picture.checks[i] = PixelCheck::Ignored;
            }
            // Columns 220 to 235 lie clear of the Gouraud square, which ends at 192, so resetting
            // the check to Exact here hides no edge pixel.
            const std::int32_t s = std::int32_t(x) - FirstPicture::texturedLeft;
            const std::int32_t t = std::int32_t(y) - FirstPicture::texturedTop;
            if (s >= 0 && s < 16 && t >= 0 && t < 16) {
                const std::uint16_t v = FirstPicture::texel(std::uint32_t(s), std::uint32_t(t));
                out[0] = widen5(v >> 11);
                out[1] = widen5((v >> 6) & 31);
                out[2] = widen5((v >> 1) & 31);
                out[3] = (v & 1) != 0 ? 255 : 0;
                picture.checks[i] = PixelCheck::Exact;
            }
        }
    }
    return picture;
}

} // namespace Ostrel::test
