/*
 * Draws a small 2D scene twice: once as guest memory plus a display list, and once as the picture
 * that list should produce. The write method stores three images and their records first, then
 * queues a fill, a copied background, a scaled background and a textured rectangle.
 * twoDSceneReference paints the same four layers in the same order on the CPU. Both sides take
 * their colours from the same texel functions and their places from the same scene constants, so a
 * change there moves both together.
 */
#include "two_d_scene.h"

namespace Ostrel::test {

namespace {

// The records lie 0x40 bytes apart and the images 0x10000 apart; an image that outgrows its gap
// would overwrite the next one.
constexpr std::uint32_t twoDRecords = 0x130000;
constexpr std::uint32_t copyRecord = twoDRecords, scaledRecord = twoDRecords + 0x40, spriteRecord = twoDRecords + 0x80;
constexpr std::uint32_t copyImage = 0x140000, scaledImage = 0x150000, spriteImage = 0x160000;

constexpr std::uint32_t fillCycle = 0x300000, copyCycle = 0x200000, oneCycle = 0x000000;
constexpr std::uint32_t decalHigh = 0xFFFFFF, decalLow = 0xFFFCF279; // texel 0

// The family's numbering of what the scene uses.
struct TwoDOpcodes {
    std::uint8_t backgroundCopy, backgroundScaled, objectLoad, rdpHalf1, rdpHalf2, endList;
};
// Both tables are filled by position, so their entries must keep the member order of the struct.
constexpr TwoDOpcodes s2dexOpcodes = {
    S2dex::G_BG_COPY, S2dex::G_BG_1CYC, S2dex::G_OBJ_LOADTXTR, S2dex::G_RDPHALF_1, S2dex::G_RDPHALF_2, S2dex::G_ENDDL};
constexpr TwoDOpcodes s2dex2Opcodes = {
    S2dex2::G_BG_COPY, S2dex2::G_BG_1CYC, S2dex2::G_OBJ_LOADTXTR, S2dex2::G_RDPHALF_1, S2dex2::G_RDPHALF_2, S2dex2::G_ENDDL};

std::uint8_t widenTwoD(std::uint32_t v) {
    // Repeating the top bits in the low ones spreads 0 to 31 over the full byte range: 31 gives
    // 248 | 7 = 255 and 16 gives 128 | 4 = 132. The input must not exceed 31.
    return static_cast<std::uint8_t>((v << 3) | (v >> 2));
}

void writeTwoDImage(
    RDRAMFixture& memory, std::uint32_t address, std::uint32_t w, std::uint32_t h, std::uint16_t (*texel)(std::uint32_t, std::uint32_t)) {
    for (std::uint32_t t = 0; t < h; t++) {
        for (std::uint32_t s = 0; s < w; s++) {
            // Rows follow each other without padding, two bytes per texel.
            memory.writeU16(address + 2 * (t * w + s), texel(s, t));
        }
    }
}

} // namespace

std::uint16_t TwoDScene::copyTexel(std::uint32_t s, std::uint32_t t) {
    // Red, green and blue take five bits each, with the lowest bit set. Texel (10, 3) has red 5,
    // green 28 and blue 25, giving 0x2F33. Neighbours differ in at least one channel, so an image
    // shifted by one texel shows. Red needs s below 64 and green t below 32 to stay in their
    // fields.
    return static_cast<std::uint16_t>(((s / 2) << 11) | ((31 - t) << 6) | (((s + 5 * t) % 32) << 1) | 1);
}
std::uint16_t TwoDScene::scaledTexel(std::uint32_t s, std::uint32_t t) {
    // Doubling t limits this image to 16 rows before green spills into red; s has to stay below
    // 32.
    return static_cast<std::uint16_t>((s << 11) | ((t * 2) << 6) | (((s + t) % 32) << 1) | 1);
}
std::uint16_t TwoDScene::spriteTexel(std::uint32_t s, std::uint32_t t) {
    // Red falls as s grows and green rises with t, so a mirrored or transposed sprite does not
    // match.
    return static_cast<std::uint16_t>(((31 - s) << 11) | (t << 6) | (((3 * s + t) % 32) << 1) | 1);
}

void TwoDScene::write(RDRAMFixture& memory, DisplayListWriter& list, Family family) {
    // Any family other than S2DEX gets the S2DEX2 numbers. Only the opcodes differ; memory
    // contents and drawing order are the same for both.
    const TwoDOpcodes& op = family == Family::S2DEX ? s2dexOpcodes : s2dex2Opcodes;
    writeTwoDImage(memory, copyImage, copyWidth, copyHeight, copyTexel);
    writeTwoDImage(memory, scaledImage, scaledWidth, scaledHeight, scaledTexel);
    writeTwoDImage(memory, spriteImage, spriteSize, spriteSize, spriteTexel);
    // Sizes and positions are in quarter units, hence the factors of 4. Image and frame have equal
    // sizes here, so the copy is one to one.
    encode::writeBackground(memory, copyRecord,
        {.imageW = copyWidth * 4,
            .frameX = copyLeft * 4,
            .frameW = copyWidth * 4,
            .imageH = copyHeight * 4,
            .frameY = copyTop * 4,
            .frameH = copyHeight * 4,
            .imageAddress = copyImage,
            .scaleH = copyRows * 4});
    // The frame is twice the image each way, and a scale of 512 is half of the 1024 that stands
    // for one texel per pixel, so each texel covers 2 x 2 pixels.
    encode::writeBackground(memory, scaledRecord,
        {.imageW = scaledWidth * 4,
            .frameX = scaledLeft * 4,
            .frameW = scaledWidth * 2 * 4,
            .imageH = scaledHeight * 4,
            .frameY = scaledTop * 4,
            .frameH = scaledHeight * 2 * 4,
            .imageAddress = scaledImage,
            .scaleW = 512,
            .scaleH = 512});
    // A block load of the 1024 texels: load lrs = (size << 2) | line >> 12 =
    // 1023, one line of 8 words (dxt 2048 / 8); the tile 16-bit (type bits
    // 11-12). The flag lies outside the mask, so the load is never taken
    // for one already made.
    encode::writeObjectTexture(memory, spriteRecord,
        {.type = 0x33 | (2u << 11),
            .image = spriteImage,
            .tmem = 0,
            .size = 255,
            .line = 0x3000 | 256,
            .statusId = 0,
            .flag = 2,
            .mask = 1});

    using namespace encode;
    // The target and fill mode must be set before the rectangle. The 16-bit colour is repeated in
    // both halves of the word because the fill writes pixels in pairs. The rectangle's far corner
    // is inclusive, hence width - 1 and height - 1.
    list.add({setColorImage(0, 2, width, colorImage), setOtherMode(fillCycle, 0),
        color(Rdp::G_SETFILLCOLOR, std::uint32_t {fillColor} << 16 | fillColor), fillRect(0, 0, (width - 1) << 2, (height - 1) << 2),
        sync(Rdp::G_RDPPIPESYNC)});
    list.add({setOtherMode(copyCycle, 0), background(op.backgroundCopy, copyRecord), sync(Rdp::G_RDPPIPESYNC)});
    // The list sets no other cycle type or combiner after this, so the sprite's rectangle further
    // down depends on these too.
    list.add({setOtherMode(oneCycle, 0), setCombine(decalHigh, decalLow), background(op.backgroundScaled, scaledRecord)});
    // The load only fills texture memory; tile 0 is then described for sampling it. A row of 32
    // texels at 16 bits is 8 words of 64 bits, which is spriteSize / 4.
    list.add({objectTextureLoad(op.objectLoad, spriteRecord), sync(Rdp::G_RDPTILESYNC),
        setTile(TileSettings {.fmt = 0, .siz = 2, .line = spriteSize / 4, .tmem = 0, .tile = 0}),
        tileCoordinates(Rdp::G_SETTILESIZE, 0, 0, 0, (spriteSize - 1) << 2, (spriteSize - 1) << 2)});
    // The texture rectangle, then s and t in RDP half 1, the steps in half 2.
    list.add({command(Rdp::G_TEXRECT, put((spriteLeft + spriteSize) << 2, 23, 12) | put((spriteTop + spriteSize) << 2, 11, 0),
                  put(0, 26, 24) | put(spriteLeft << 2, 23, 12) | put(spriteTop << 2, 11, 0)),
        command(op.rdpHalf1, 0, 0), command(op.rdpHalf2, 0, (1024u << 16) | 1024u)});
    // The full sync closes the drawing work and has to precede the end command, after which the
    // list is no longer read.
    list.add({fullSync(), command(op.endList, 0, 0)});
}

// Later layers overwrite earlier ones, so the order of the loops must follow the order of the
// list.
ReferencePicture twoDSceneReference() {
    using S = TwoDScene;
    ReferencePicture picture;
    picture.width = S::width;
    picture.height = S::height;
    picture.rgba.resize(std::size_t {picture.width} * picture.height * 4);
    picture.checks.assign(std::size_t {picture.width} * picture.height, PixelCheck::Exact);
    // Expands a texel to four bytes and sets alpha to 255 whatever its lowest bit says.
    // Coordinates are not checked against the picture.
    const auto set = [&picture](std::uint32_t x, std::uint32_t y, std::uint16_t c) {
        std::uint8_t* out = &picture.rgba[(std::size_t {y} * picture.width + x) * 4];
        out[0] = widenTwoD(c >> 11);
        out[1] = widenTwoD((c >> 6) & 31);
        out[2] = widenTwoD((c >> 1) & 31);
        out[3] = 255;
    };
    for (std::uint32_t y = 0; y < S::height; y++) {
        for (std::uint32_t x = 0; x < S::width; x++) {
            set(x, y, S::fillColor);
        }
    }
    for (std::uint32_t t = 0; t < S::copyHeight; t++) {
        for (std::uint32_t s = 0; s < S::copyWidth; s++) {
            set(S::copyLeft + s, S::copyTop + t, S::copyTexel(s, t));
        }
    }
    // Magnified 2×: pixel (x, y) samples (x + 0.5) / 2, (y + 0.5) / 2.
    for (std::uint32_t y = 0; y < S::scaledDrawnHeight; y++) {
        // Halving the integer gives the sampled texel: x = 5 samples 5.5 / 2 = 2.75, inside texel
        // 2, and 5 / 2 is 2.
        for (std::uint32_t x = 0; x < S::scaledDrawnWidth; x++) {
            set(S::scaledLeft + x, S::scaledTop + y, S::scaledTexel(x / 2, y / 2));
        }
    }
    for (std::uint32_t t = 0; t < S::spriteSize; t++) {
        for (std::uint32_t s = 0; s < S::spriteSize; s++) {
            set(S::spriteLeft + s, S::spriteTop + t, S::spriteTexel(s, t));
        }
    }
    return picture;
}

} // namespace Ostrel::test
