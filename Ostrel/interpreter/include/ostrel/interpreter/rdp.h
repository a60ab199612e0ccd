#pragma once
// The RDP emulation of a State: the rasteriser's state as the display lists
// leave it (TMEM, the texture image, eight tiles, the colour and depth images,
// the other modes, the combiner, the colour registers, primitive depth, the
// scissor, the convert and key coefficients), the stacks and alignment
// records of the extended commands, and the two kinds of primitive the RDP
// draws itself: rectangles and raw triangles.
//
// Every setter that changes something a draw call depends on marks its draw
// attribute in the State, so the next primitive starts a new draw call only
// when something relevant changed. Colour and depth image changes are only
// noted; the next primitive acts on them (checkFramebufferPair).
//
// Graphics thread only; no locks. The render workers never read the RDP:
// what they need is copied into the Workload.

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include "ostrel/gbi/fields.h"
#include "ostrel/interpreter/draw_attributes.h"
#include "ostrel/memory/fixed_rect.h"
#include "ostrel/memory/rdp_records.h"
#include "ostrel/settings/vector_types.h"

namespace Ostrel {

class State;
struct GBI;
struct TMEMRegion;

// Where rectangles and scissors go relative to the colour image's width. An
// origin is a fraction of that width in units of 1/1024 (1024 is the right
// edge); 2048 or more means none. `leftOrigin` moves the upper-left x,
// `rightOrigin` the lower-right x. Offsets and bounds are quarter pixels.
struct AlignRecord {
    static constexpr std::uint16_t noOrigin = 2048;

    std::uint16_t leftOrigin = noOrigin;
    std::uint16_t rightOrigin = noOrigin;
    std::int32_t offsetUlx = 0;
    std::int32_t offsetUly = 0;
    std::int32_t offsetLrx = 0;
    std::int32_t offsetLry = 0;
    std::int32_t minX = INT_MIN;
    std::int32_t minY = INT_MIN;
    std::int32_t maxX = INT_MAX;
    std::int32_t maxY = INT_MAX;

    friend bool operator==(const AlignRecord&, const AlignRecord&) = default;
};

// The RDP's colour image: where rectangles and triangles draw.
struct ColorImage {
    std::uint32_t address = 0;
    std::uint8_t fmt = 0;
    std::uint8_t siz = 0;
    std::uint16_t width = 0; // pixels
};

// Cycle types of the other-mode high word (G_MDSFT_CYCLETYPE, two bits): the
// field's value, G_CYC_1CYCLE to G_CYC_FILL shifted down.
enum class CycleType : std::uint32_t {
    OneCycle = OtherMode::G_CYC_1CYCLE >> OtherMode::G_MDSFT_CYCLETYPE,
    TwoCycle = OtherMode::G_CYC_2CYCLE >> OtherMode::G_MDSFT_CYCLETYPE,
    Copy = OtherMode::G_CYC_COPY >> OtherMode::G_MDSFT_CYCLETYPE,
    Fill = OtherMode::G_CYC_FILL >> OtherMode::G_MDSFT_CYCLETYPE,
};

inline CycleType cycleTypeOf(std::uint32_t otherModeH) {
    return static_cast<CycleType>((otherModeH & OtherMode::mask(OtherMode::G_MDSFT_CYCLETYPE, 2)) >> OtherMode::G_MDSFT_CYCLETYPE);
}

// Other-mode tests the RDP and the draw calls make on one bit of a field
// rather than on its value.
namespace OtherMode {
inline constexpr std::uint32_t copyOrFill = G_CYC_COPY;             // the cycle type's high bit: copy or fill
inline constexpr std::uint32_t tlutEnabled = G_TT_RGBA16;           // the table type's high bit: either table
inline constexpr std::uint32_t tlutMask = mask(G_MDSFT_TEXTLUT, 2); // the table type's two bits
} // namespace OtherMode

class RDP {
public:
    static constexpr std::int32_t stackSize = 16;

    // Zeroes its state and builds the raw-command length table; the State
    // calls reset() right after.
    explicit RDP(State& state);
    RDP(const RDP&) = delete;
    RDP& operator=(const RDP&) = delete;

    // Stacks at level 1 holding zeros, other modes and combine 0, the
    // scissor (0, 0)-(2048, 2048) pixels in mode 0, then resetExtended().
    // TMEM, the tiles and the images keep their values.
    void reset();
    // The extended commands' per-frame state: scissor origins of level 1,
    // extended flags, both alignment records and both render modes.
    void resetExtended();
    // The GBI record raw RDP lists use, from the State's interpreter.
    void setGBI();

    // ---- Images and textures ----------------------------------------------------
    void setColorImage(std::uint8_t fmt, std::uint8_t siz, std::uint16_t width, std::uint32_t address);
    void setDepthImage(std::uint32_t address);
    void setTextureImage(std::uint8_t fmt, std::uint8_t siz, std::uint16_t width, std::uint32_t address);
    void setTile(std::uint8_t tile, std::uint8_t fmt, std::uint8_t siz, std::uint16_t line, std::uint16_t tmem, std::uint8_t palette,
        std::uint8_t cmt, std::uint8_t cms, std::uint8_t maskt, std::uint8_t masks, std::uint8_t shiftt, std::uint8_t shifts);
    void setTileSize(std::uint8_t tile, std::uint16_t uls, std::uint16_t ult, std::uint16_t lrs, std::uint16_t lrt);
    void setTileHash(std::uint8_t tile, std::uint64_t hash);
    // ---- TMEM loads (rdp_loads.cpp) ------------------------------------------------
    // The load commands' back ends: they store the coordinates into the
    // tile's descriptor (for a load block: first texel, first row, last texel
    // and dxt), track what the load reads (framebuffer data, tile copies) and
    // record a LoadOperation into the Workload; TMEM itself is written when
    // the State replays the operation. A load tile whose lower-right lies
    // left of or above its upper-left records nothing, nor does a load block
    // whose last texel lies before its first or at 2048 and beyond.
    void loadTile(std::uint8_t tile, std::uint16_t uls, std::uint16_t ult, std::uint16_t lrs, std::uint16_t lrt);
    void loadBlock(std::uint8_t tile, std::uint16_t sl, std::uint16_t tl, std::uint16_t sh, std::uint16_t dxt);
    void loadTLUT(std::uint8_t tile, std::uint16_t uls, std::uint16_t ult, std::uint16_t lrs, std::uint16_t lrt);
    // One load with the given tile descriptor (its coordinates already
    // stored) and texture image: with `track` set only its tracking, else
    // its copy into TMEM. RDRAM bytes outside the State's usable RDRAM read
    // as 0.
    void loadTileOperation(const TileDescriptor& tile, const TextureImage& image, bool track);
    void loadBlockOperation(const TileDescriptor& tile, const TextureImage& image, bool track);
    void loadTLUTOperation(const TileDescriptor& tile, const TextureImage& image, bool track);
    // Notes that TMEM words [tmemStart, + tmemWords) (wrapping at mask) now
    // hold RDRAM [rdramStart, rdramEnd) when that lies in a tracked
    // framebuffer and "Copy with GPU" is on; with `tileCopy` also the region
    // read (lineWidth texels per row, 0 = derive it; rows, 0 = derive them)
    // and the tile copy made of it, one per region per framebuffer state.
    void trackFramebufferLoad(std::uint32_t tmemStart, std::uint32_t tmemWords, std::uint32_t tmemMask, std::uint32_t rdramStart,
        std::uint32_t rdramEnd, std::uint32_t lineWidth, std::uint32_t rows, bool rgba32, bool tileCopy);
    // Whether the area a tile would load with these coordinates from the
    // current texture image is a region of a tracked framebuffer.
    bool checkFramebufferTile(std::uint8_t tile, std::uint16_t uls, std::uint16_t ult, std::uint16_t lrs, std::uint16_t lrt);
    // The XXH3-64 of the RDRAM bytes such a load would read (as they lie in
    // host memory) and of the four key values; true when the texture cache
    // knows a texture of that hash. False, hash untouched, for an empty area.
    bool hashRDRAMTile(std::uint8_t tile, std::uint16_t uls, std::uint16_t ult, std::uint16_t lrs, std::uint16_t lrt, std::uint8_t keyByte0,
        std::uint8_t keyByte1, std::uint16_t keyHalf0, std::uint16_t keyHalf1, std::uint64_t& hash);
    void clearTileHash(std::uint8_t tile);

    // ---- Combiner, other modes and colours ------------------------------------------
    // The combine mode: high word = bits 0-23 of the command's first word,
    // low word = its second word. Marks Combine only when it changes.
    void setCombine(std::uint64_t combine);
    void pushCombine();
    void popCombine();
    // Marks OtherMode only when either word changes.
    void setOtherMode(std::uint32_t high, std::uint32_t low);
    // Colours are RGBA words (red in the top byte), kept as floats of byte / 255.
    void setEnvColor(std::uint32_t rgba);
    void setPrimColor(std::uint8_t lodFraction, std::uint8_t minLevel, std::uint32_t rgba);
    void setBlendColor(std::uint32_t rgba);
    void setFogColor(std::uint32_t rgba);
    void setFillColor(std::uint32_t value);
    void pushEnvColor();
    void popEnvColor();
    // Pushes and pops the primitive LOD with the colour.
    void pushPrimColor();
    void popPrimColor();
    void pushBlendColor();
    void popBlendColor();
    void pushFogColor();
    void popFogColor();
    void pushFillColor();
    void popFillColor();
    void setPrimDepth(std::uint16_t z, std::uint16_t dz);
    void setConvert(std::int32_t k0, std::int32_t k1, std::int32_t k2, std::int32_t k3, std::int32_t k4, std::int32_t k5);
    void setKeyR(std::uint8_t center, std::uint8_t scale, std::uint16_t width);
    void setKeyGB(std::uint8_t centerG, std::uint8_t scaleG, std::uint16_t widthG, std::uint8_t centerB, std::uint8_t scaleB);

    // ---- Scissor and alignment -----------------------------------------------------------
    // Quarter pixels, placed with `scissorAlign` (or the given record): its
    // offsets and origins added, then each edge clamped to its bounds.
    void setScissor(std::uint8_t mode, std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry);
    void setScissorAligned(
        std::uint8_t mode, std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, const AlignRecord& align);
    void pushScissor();
    void popScissor();
    void setRectAlign(const AlignRecord& align) { rectAlign = align; }
    void setScissorAlign(const AlignRecord& align) { scissorAlign = align; }
    void setRectRenderMode(std::uint8_t mode) { rectRenderMode = mode; }
    void setVertexRenderMode(std::uint8_t mode) { vertexRenderMode = mode; }
    void setExtendedFlagBit0(std::uint32_t value);
    void setExtendedFlagBits1To2(std::uint32_t value);
    void setExtendedFlagBit3(std::uint32_t value);
    // The image address rule: with the State's extended addressing on, an
    // address with bit 31 set keeps 31 bits; otherwise 24 bits.
    std::uint32_t maskImageAddress(std::uint32_t address) const;
    // x + (colour width × origin) >> 8 when origin < 2048, else x.
    std::int32_t applyOrigin(std::int32_t x, std::uint16_t origin) const;

    // ---- Framebuffer pairs ---------------------------------------------------------------------
    // Before anything is drawn: when the colour or depth image changed,
    // commits the pending call, closes the current pair (reason 3 for a
    // colour change, else 4) and opens a pair on the current images.
    void checkFramebufferPair();
    // Before a texture load reads RDRAM [start, end): closes the current
    // pair when the range overlaps what it drew into its colour image
    // (reason 1) or its depth image (reason 2), leaving the image's changed
    // flag set so the next primitive opens a new pair.
    void checkImageOverlap(std::uint32_t start, std::uint32_t end);

    // ---- Rectangles and raw triangles ---------------------------------------------------------
    // Corners in quarter pixels; in copy and fill cycles the lower-right
    // edges take the whole pixel. A fill rectangle whose lower-right lies
    // left of or above its upper-left is dropped.
    void fillRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry);
    void fillRectAligned(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, const AlignRecord& align);
    // s, t in 10.5 texels, dsdx, dtdy in 5.10 texels per pixel; `flip` swaps
    // the axes. In copy cycle dsdx counts four pixels at a time and is
    // divided by 4.
    void texRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, std::uint8_t tile, std::int16_t s, std::int16_t t,
        std::int16_t dsdx, std::int16_t dtdy, bool flip);
    void texRectAligned(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, std::uint8_t tile, std::int16_t s,
        std::int16_t t, std::int16_t dsdx, std::int16_t dtdy, bool flip, const AlignRecord& align);
    // One rectangle as a draw call of its own in the pair's Rectangle
    // projection: a constant quad with its texture coordinates, placed by
    // the call's rectangle. Empty rectangles are dropped.
    void drawRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, std::int16_t s, std::int16_t t, std::int16_t dsdx,
        std::int16_t dtdy, bool flip, const AlignRecord& align);
    // `count` screen triangles: 4 position floats (pixels), 2 texture
    // coordinates and 4 colour floats per vertex, 3 vertices each. Batches
    // with nothing changed in between extend one draw call.
    void drawTriangles(std::uint32_t count, const float* positions, const float* texcoords, const float* colors, std::uint8_t tile,
        std::uint8_t levelCount);
    // Widens the texel bounds of every tile of the pending draw call by one
    // vertex's texture coordinates.
    void extendTileCoordinates(float s, float t);

    // ---- Values in force ----------------------------------------------------------------------------
    std::uint64_t combine() const { return combineStack[top(combineLevel)]; }
    const float4& envColor() const { return envColorStack[top(envColorLevel)]; }
    const float4& primColor() const { return primColorStack[top(primColorLevel)]; }
    const float4& primLOD() const { return primLODStack[top(primColorLevel)]; }
    const float4& primDepth() const { return primDepthStack[top(primDepthLevel)]; }
    const float4& blendColor() const { return blendColorStack[top(blendColorLevel)]; }
    const float4& fogColor() const { return fogColorStack[top(fogColorLevel)]; }
    std::uint32_t fillColor() const { return fillColorStack[top(fillColorLevel)]; }
    const FixedRect& scissor() const { return scissorStack[top(scissorLevel)]; }
    std::uint8_t scissorMode() const { return scissorModeStack[top(scissorLevel)]; }
    std::uint16_t scissorLeftOrigin() const { return scissorLeftOrigins[top(scissorLevel)]; }
    std::uint16_t scissorRightOrigin() const { return scissorRightOrigins[top(scissorLevel)]; }
    CycleType cycleType() const { return cycleTypeOf(otherModeH); }

    // ---- State -----------------------------------------------------------------------------------------
    std::array<std::uint8_t, 4096> tmem = {}; // 512 words of 64 bits; the high half from byte 2048
    TextureImage textureImage;
    std::array<TileDescriptor, 8> tiles = {};
    std::array<std::uint64_t, 8> tileHashes = {}; // texture taken whole from RDRAM; 0 = the tile samples TMEM
    ColorImage colorImage;
    bool colorImageChanged = false;
    std::uint32_t depthImageAddress = 0;
    bool depthImageChanged = false;
    AlignRecord rectAlign;
    AlignRecord scissorAlign;
    std::uint8_t rectRenderMode = 0; // 0-3, copied into rectangle calls
    std::uint8_t vertexRenderMode = 0;
    std::array<std::uint16_t, stackSize> scissorLeftOrigins = {}; // per scissor level, the origins it was set with
    std::array<std::uint16_t, stackSize> scissorRightOrigins = {};
    std::uint32_t extendedFlags = 0;
    std::array<LoadOperation, 512> tmemLoads = {};     // the load that last wrote each TMEM word
    GBI* rdpGBI = nullptr;                             // the command table of raw RDP lists
    std::array<std::uint8_t, 256> commandLengths = {}; // raw command length in 64-bit words, by opcode
    State* state;
    std::uint32_t otherModeL = 0;
    std::uint32_t otherModeH = 0; // bits 0-23 of the command's first word

    // The stacks; the value in force is entry level - 1.
    std::array<std::uint64_t, stackSize> combineStack = {};
    std::array<float4, stackSize> envColorStack = {};
    std::array<float4, stackSize> primColorStack = {};
    std::array<float4, stackSize> primLODStack = {};   // LOD fraction, minimum level
    std::array<float4, stackSize> primDepthStack = {}; // z, dz
    std::array<float4, stackSize> blendColorStack = {};
    std::array<float4, stackSize> fogColorStack = {};
    std::array<std::uint32_t, stackSize> fillColorStack = {};
    std::array<FixedRect, stackSize> scissorStack = {};
    std::array<std::uint8_t, stackSize> scissorModeStack = {};
    std::int32_t combineLevel = 1;
    std::int32_t envColorLevel = 1;
    std::int32_t primColorLevel = 1; // also the primitive LOD's
    std::int32_t primDepthLevel = 1; // never pushed
    std::int32_t blendColorLevel = 1;
    std::int32_t fogColorLevel = 1;
    std::int32_t fillColorLevel = 1;
    std::int32_t scissorLevel = 1;

    std::array<std::int32_t, 6> convertK = {}; // k0-k5 as received
    float4 keyCenter;                          // red, green, blue
    float4 keyScale;

    // A raw RDP command split across the end of a raw list (read as
    // display-list commands, hence the alignment).
    std::uint32_t commandBytesHeld = 0;
    std::uint32_t commandBytesNeeded = 0;
    alignas(8) std::array<std::uint8_t, 256> commandBuffer = {};

    // Scratch of the raw triangle decoder: one triangle's three vertices.
    std::vector<float> trianglePositions;
    std::vector<float> triangleColors;
    std::vector<float> triangleTexcoords;

    // TMEM-region entries of the framebuffer manager that the last load made.
    std::vector<TMEMRegion*> pendingRegions;

private:
    static std::size_t top(std::int32_t level) { return static_cast<std::size_t>(level - 1); }
    void storeScissor(std::uint8_t mode, std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, const AlignRecord& align);
    void mark(DrawAttribute attribute);
    // One level down (none at level 1), marking the stack's attribute.
    void popLevel(std::int32_t& level, DrawAttribute attribute);
    void setTextureState(std::uint8_t tile, std::uint8_t levels);
    // In developer mode, the warning of a load tile or block whose tile and
    // texture image differ in pixel size.
    void warnSizeMismatch(const char* command, std::uint8_t tile);
    // Appends the load with the tile's descriptor and the image in force to
    // the Workload and marks Texture.
    void recordLoad(LoadOperation::Type type, std::uint8_t tile, std::uint16_t uls, std::uint16_t ult, std::uint16_t lrs, std::uint16_t lrt);
    void storeTileCoordinates(std::uint8_t tile, std::uint16_t uls, std::uint16_t ult, std::uint16_t lrs, std::uint16_t lrt);
    void addTilePoint(float s, float t);
};

} // namespace Ostrel
