#pragma once
// CPU-side tracking of the framebuffers the game draws into, keyed by their
// RDRAM address, and of what TMEM holds from them.
//
// The game reads its framebuffers back as textures (loads from a
// framebuffer's address range), as the next frame's background, or writes
// pixels into them with the CPU. FramebufferManager answers the questions the
// display-list interpreter asks while it records a Workload: which
// framebuffer a texture load reads and which rectangle of it, which TMEM words
// now hold framebuffer pixels, which GPU tile copy a draw must sample and
// whether that copy needs its pixels reinterpreted. It hands out tile-copy ids
// and builds the FramebufferOperation records that travel with each
// framebuffer pair.
//
// The renderer keeps two managers of this class: the interpreter's (graphics
// thread) and the GPU side's, shared by the workload and present threads,
// which owns the tile-copy textures and records the operations. The GPU-side
// members below (RAM transfers, tile-copy textures, reinterpretation sets and
// the placeholder palette) are filled by the renderer's GPU side
// (ostrel/render/framebuffer_transfers.h, ostrel/render/framebuffer_operations.h); nothing
// here creates GPU objects.
//
// No locks: each manager is used by one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ostrel/memory/fixed_rect.h"
#include "ostrel/memory/texture_pool.h"
#include "vantil/render_builders.h"
#include "vantil/render_interface.h"

namespace Ostrel {

// RDP pixel sizes (G_IM_SIZ) and the formats this file tests (G_IM_FMT);
// format 5 marks an image last written as a depth buffer.
inline constexpr std::uint8_t pixelSize16 = 2;
inline constexpr std::uint8_t pixelSize32 = 3;
inline constexpr std::uint8_t formatRGBA = 0;
inline constexpr std::uint8_t formatDepth = 5;

// A rectangle of a framebuffer that a texture load read (32 bytes, hashed as
// raw bytes: the spare bytes stay zero).
struct FramebufferTile {
    std::uint32_t address = 0; // the framebuffer's address
    std::uint8_t siz = 0;
    std::uint8_t fmt = 0;
    std::uint8_t spare[2] = {0, 0};
    // Console pixels of the framebuffer.
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t right = 0;
    std::uint32_t bottom = 0;
    std::uint32_t lineWidth = 0;     // pixels per row of the tile
    std::uint32_t ditherPattern = 0; // the framebuffer's

    bool isValid() const { return left < right && top < bottom; }
    // XXH3-64 (seed 0) of the 32 bytes.
    std::uint64_t hash() const;

    friend bool operator==(const FramebufferTile&, const FramebufferTile&) = default;
};
static_assert(sizeof(FramebufferTile) == 32);

class RDRAMChangeStore;

// Row bytes of `width` pixels of size `siz`: (width << siz) / 2.
inline std::uint32_t pixelRowBytes(std::uint32_t width, std::uint8_t siz) {
    return static_cast<std::uint32_t>((std::uint64_t {width} << siz) >> 1);
}

// The GPU buffers of one framebuffer for both directions between RDRAM and
// its render targets. Only the records live here (abstract render-interface
// objects); the renderer's GPU side fills them and records the transfers
// (ostrel/render/framebuffer_transfers.h, which dispatches the shader library's
// programs). Objects are made on first use and only grow until the
// framebuffer goes.
struct FramebufferRAMTransfer {
    // GPU copies of the framebuffer's bytes (console byte order), in order
    // of use within a workload.
    struct TransferBuffer {
        std::unique_ptr<vantil::RenderBuffer> buffer;        // device-local, formatted views
        std::unique_ptr<vantil::RenderBuffer> stagingBuffer; // CPU-writable, same size
        // Input views: view 1 binds the bytes as the new image, view 2 as the
        // previous one when a later upload has another pixel size.
        std::unique_ptr<vantil::RenderBufferFormattedView> inputView1;
        std::uint8_t inputView1Siz = 0;
        std::unique_ptr<vantil::RenderBufferFormattedView> inputView2;
        std::uint8_t inputView2Siz = 0;
        std::unique_ptr<vantil::RenderBufferFormattedView> outputView;
        std::uint8_t outputViewSiz = 0;
        std::unique_ptr<vantil::RenderDescriptorSetBuilder> descriptorSet; // the changes programs' buffer set
        std::uint32_t size = 0;                                            // bytes
    };
    // Destination of one read-back, in order of recording within a workload.
    struct ReadbackBuffer {
        std::unique_ptr<vantil::RenderDescriptorSetBuilder> descriptorSet; // the write programs' buffer set
        std::unique_ptr<vantil::RenderBuffer> buffer;                      // CPU-readable
        std::uint64_t size = 0;
    };

    std::unique_ptr<vantil::RenderBuffer> counterBuffer;   // changed-pixel count (4 bytes)
    std::unique_ptr<vantil::RenderBuffer> counterReadback; // its CPU-readable copy
    std::unique_ptr<vantil::RenderDescriptorSetBuilder> counterSet;
    std::vector<TransferBuffer> transferBuffers;
    std::vector<ReadbackBuffer> readbackBuffers;
    std::uint32_t usedBuffers = 0; // transfer buffers used in the current workload
    std::uint32_t recordedReadbacks = 0;
    std::uint32_t consumedReadbacks = 0;

    // Start of a workload: with two or more buffers used, the last one used
    // becomes the first (so the next upload compares with the bytes last
    // uploaded or read back) and counts as the only one used; the read-back
    // counters restart. Nothing is released.
    void recycleBuffers();
};

// Bytes of guest memory in console order <-> host-order words: each whole
// 32-bit word of `source` lands in `destination` with its bytes reversed;
// the last `size % 4` bytes are left as `destination` holds them.
void reverseWordBytes(std::uint8_t* destination, const std::uint8_t* source, std::size_t size);

// XXH3-64 (seed 0) of `size` RDRAM bytes: the hash a framebuffer's change
// checks compare. Where the build's xxHash library has its x86 dispatcher,
// the widest vector code the processor runs computes it (the same value in
// a third of the instructions with AVX2): framebuffers are the largest
// ranges the renderer hashes every frame.
std::uint64_t hashRAMBytes(const std::uint8_t* bytes, std::uint64_t size);

// Copies `size` bytes read back from the GPU (console byte order) into RDRAM
// at `rdramOffset` (a multiple of 4), reversing each word's bytes; a last
// partial word puts byte i at i ^ 3 and keeps the word's other bytes.
// Nothing is written at or past `rdramSize`.
void copyConsoleBytesToRDRAM(
    std::uint8_t* rdram, std::uint64_t rdramSize, std::uint64_t rdramOffset, const std::uint8_t* bytes, std::uint64_t size);

struct Framebuffer {
    std::uint32_t addressStart = 0; // RDRAM address of the image (the table key)
    std::uint32_t addressEnd = 0;   // addressStart + row bytes × height
    std::uint8_t siz = 0;
    std::uint32_t width = 0; // console pixels per row
    std::uint32_t height = 0;
    // Largest height requested since the last resetTracking while width and
    // siz stayed the same.
    std::uint32_t maxHeight = 0;
    // Rows of the GPU render target already initialised from RDRAM (kept by
    // the workload recorder; reset here when width or siz change).
    std::uint32_t rowsLoaded = 0;
    FramebufferRAMTransfer ramTransfer;
    std::vector<std::uint8_t> stagingBytes; // byte-swapped rows on their way to the GPU
    FixedRect modifiedRect;                 // drawn since the last colour/depth conversion; null when none
    std::uint8_t fmt = 0;                   // format of the last write, or formatDepth
    std::uint32_t lastTargetType = 0;       // 0 none, 1 colour, 2 depth
    std::uint64_t writeTimestamp = 0;       // the manager's write counter at the last GPU write
    std::uint32_t ramChangedBytes = 0;      // CPU changes found since the last GPU write
    std::uint32_t ramSize = 0;              // largest byte count a GPU write covered
    std::uint64_t ramHash = 0;              // XXH3-64 of [addressStart, addressStart + ramSize) at the last check
    std::array<std::uint32_t, 4> ditherPatternCounts = {};
    std::unordered_map<std::uint64_t, std::uint64_t> tileIds; // FramebufferTile hash → tile-copy id
    std::uint64_t tileIdsMarker = 0;                          // the workload marker tileIds belongs to
    std::uint64_t tileIdsTimestamp = 0;                       // the writeTimestamp tileIds belongs to
    bool widthChanged = false;                                // set by get: the last request changed the width
    bool sizChanged = false;                                  // … or the pixel size
    bool overlapped = false;                                  // another framebuffer was written over part of this one
    bool presented = false; // the present thread last showed this framebuffer (generated frames may follow it)
    bool usedAsDepth = false;

    // (width << siz) >> 1.
    std::uint32_t imageRowBytes(std::uint32_t pixels) const { return (pixels << siz) >> 1; }
    // start < addressEnd and addressStart < end.
    bool overlaps(std::uint32_t start, std::uint32_t end) const { return start < addressEnd && addressStart < end; }
    void resetLastTarget() {
        lastTargetType = 0;
        modifiedRect.reset();
    }
    bool lastTargetDiffers(std::uint32_t type) const { return lastTargetType != 0 && lastTargetType != type; }
    void clearChangeFlags() { widthChanged = sizChanged = overlapped = false; }
    void addDitherPatternCounts(const std::array<std::uint32_t, 4>& counts) {
        for (std::size_t i = 0; i < counts.size(); i++) {
            ditherPatternCounts[i] += counts[i];
        }
    }
    // The index of the largest count, the lowest index on ties.
    std::uint32_t ditherPattern() const;
};

// TMEM words [start, end) hold data loaded from a framebuffer (64-bit words;
// the upper half of TMEM starts at 256).
struct TMEMRegion {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    FramebufferTile tile; // zeroed once part of the region was overwritten
    std::uint64_t tileId = 0;
    bool fromDrawnArea = false; // the bytes came from what the current workload drew
};

// A tile copy: a region of a framebuffer copied on the GPU into a texture of
// its own that draws sample. The interpreter side uses the requested size and
// the marker of the workload that last asked for it; the other fields belong
// to the GPU side.
struct TileCopy {
    std::uint64_t id = 0;
    std::unique_ptr<vantil::RenderTexture> texture;
    std::uint32_t textureWidth = 0; // allocated size, multiples of 32
    std::uint32_t textureHeight = 0;
    std::uint32_t address = 0;
    std::uint32_t left = 0; // region origin in output pixels of the source target
    std::uint32_t top = 0;
    // Region size: console pixels on the interpreter side, output pixels on
    // the GPU side.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t workloadMarker = 0; // the workload that last requested this copy
    bool ulScaleS = true;
    bool ulScaleT = true;
    std::uint32_t texelShiftS = 0;
    std::uint32_t texelShiftT = 0;
    std::uint32_t texelMaskS = 0;
    std::uint32_t texelMaskT = 0;
    std::uint32_t originX = 0;
    std::uint32_t originY = 0;
    std::uint32_t ditherPattern = 0;
    float sampleScale = 1.0f;
    // Output pixels per console pixel (x, y) the copy was made at; a
    // reinterpretation keeps its source's.
    std::array<float, 2> resolutionScale = {1.0f, 1.0f};
    bool colorResized = false;
    bool depthResized = false;
    bool textureCreated = false;
    bool failed = false;
    std::unique_ptr<vantil::RenderFramebuffer> framebuffer;
};

enum class FramebufferOperationType : std::uint32_t { None = 0, WriteChanges = 1, CreateTileCopy = 2, ReinterpretTile = 3 };

// Framebuffer work done before or after a pair's draws; `type` says which of
// the three field groups is meaningful.
struct FramebufferOperation {
    // Pixels the CPU wrote into RDRAM, uploaded into a pooled texture.
    struct WriteChanges {
        std::uint32_t address = 0;
        std::uint64_t pooledTextureId = 0;
    };
    // Copy a region of a framebuffer into the tile copy `tileId`.
    struct CreateTileCopy {
        std::uint32_t address = 0;
        std::uint64_t tileId = 0;
        FramebufferTile tile;
    };
    // Read a tile copy with another pixel size or format (optionally through
    // a palette) into another tile copy.
    struct ReinterpretTile {
        std::uint64_t srcTileId = 0;
        std::uint8_t srcSiz = 0;
        std::uint8_t srcFmt = 0;
        std::uint64_t dstTileId = 0;
        std::uint8_t dstSiz = 0;
        std::uint8_t dstFmt = 0;
        bool ulScaleS = false;
        bool ulScaleT = false;
        std::uint32_t texelShiftS = 0;
        std::uint32_t texelShiftT = 0;
        std::uint32_t texelMaskS = 0;
        std::uint32_t texelMaskT = 0;
        std::uint64_t tlutHash = 0; // 0 = no palette
        std::uint32_t tlutFormat = 0;
    };

    FramebufferOperationType type = FramebufferOperationType::None;
    WriteChanges writeChanges;
    CreateTileCopy createTileCopy;
    ReinterpretTile reinterpretTile;
};

// What findTileForTMEM found for one tile of a draw.
struct TMEMTileMatch {
    bool found = false;
    std::uint64_t tileId = 0;
    std::uint32_t width = 0; // 0 when nothing was found
    std::uint32_t height = 0;
    std::uint32_t lineWidth = 0;
    std::uint8_t siz = 0; // the framebuffer's pixel size and format
    std::uint8_t fmt = 0;
    bool reinterpret = false;      // the tile reads the data with another pixel size or format
    bool drawnAreaOverlap = false; // data drawn in this workload overlaps the tile's TMEM (or palette)
};

class FramebufferManager {
public:
    // `texturePoolSets` makes the descriptor sets of the manager's pooled
    // textures (the owner may also set them later on `texturePool`).
    explicit FramebufferManager(PooledTextureSetFactory texturePoolSets = {});
    FramebufferManager(const FramebufferManager&) = delete;
    FramebufferManager& operator=(const FramebufferManager&) = delete;
    ~FramebufferManager();

    // The framebuffer at `address`, created when missing, with the request
    // applied: the width-changed and siz-changed flags say whether the request
    // differs from the stored values; while both stay the same the height is
    // the tallest requested since resetTracking, otherwise the request's (and
    // rowsLoaded restarts at 0).
    Framebuffer& get(std::uint32_t address, std::uint8_t siz, std::uint32_t width, std::uint32_t height);
    // The framebuffer at exactly this address, or null.
    Framebuffer* find(std::uint32_t address);
    // Of the framebuffers overlapping [start, end), the one with the largest
    // writeTimestamp; on equal stamps the one visited last (the table is
    // walked in address order). Null when none overlaps.
    Framebuffer* findMostRecentContaining(std::uint32_t start, std::uint32_t end);
    // Increments the write counter and returns it (1 first).
    std::uint64_t nextWriteTimestamp() { return ++writeCounter; }
    // Sets `overlapped` on every other framebuffer overlapping [start, end).
    void markOverlapping(const Framebuffer& framebuffer, std::uint32_t start, std::uint32_t end);
    // Every framebuffer's maxHeight and dither counts back to 0.
    void resetTracking();
    // Frees every pooled texture for reuse, forgets the reinterpretations
    // and moves the workload marker on.
    void beginWorkload();
    std::uint64_t currentWorkloadMarker() const { return workloadMarker; }
    // Erases the framebuffers at these addresses; addresses without one are
    // ignored.
    void discardFramebuffers(const std::vector<std::uint32_t>& addresses);

    // RDRAM change detection. Each reads only bytes of usable guest memory
    // (`rdramSize` bytes from `rdram`): a framebuffer whose image starts
    // outside it is skipped, one that runs past its end is cut there.
    //
    // For every framebuffer with maxHeight and ramSize both non-zero:
    // ramHash = XXH3-64 of its ramSize RDRAM bytes. With `depthBuffers`
    // false, those last written as depth buffers keep their hash: without
    // render to RAM their RDRAM holds nothing the GPU drew, and the screen
    // update, the one reader of the hash then, compares it only for the
    // picture the video interface shows.
    void storeRAMHashes(const std::uint8_t* rdram, std::uint64_t rdramSize, bool depthBuffers = true);
    // Empties `changed`, then lists every framebuffer whose bytes no longer
    // hash to ramHash (storing the new hash when storeHash is set).
    void findChangedInRAM(const std::uint8_t* rdram, std::uint64_t rdramSize, std::vector<Framebuffer*>& changed, bool storeHash);
    // Records every framebuffer's ramSize bytes, rounded up to whole words,
    // under (id, addressStart).
    void recordRAMSnapshots(RDRAMChangeStore& snapshots, const std::uint8_t* rdram, std::uint64_t rdramSize, std::uint32_t id);

    // Maps the RDRAM range [loadStart, loadEnd) of a texture load onto the
    // framebuffer: a start before the image moves forward by whole rows; the
    // start must then lie inside the image on a pixel boundary. lineWidth
    // (pixels) and tileHeight (rows) give the region's size; 0 derives it
    // from the framebuffer's width and the range's rows (a start part-way
    // through a row may then span one row only). The region is clamped to the
    // image and to the loaded rows. False, and `tile` untouched, when no
    // non-empty region results, or when the framebuffer has no row bytes or
    // is 4-bit (nothing can be mapped onto it).
    bool computeTileRegion(const Framebuffer& framebuffer, std::uint32_t loadStart, std::uint32_t loadEnd, std::uint32_t lineWidth,
        std::uint32_t tileHeight, FramebufferTile& tile) const;

    // Records that TMEM words [tmemStart & mask, + size) now hold data read
    // from the framebuffer at `address` (tile id 0 and a tile holding only the
    // address, for the caller to fill in); with upperHalfToo (32-bit RGBA
    // loads, which fill both halves) the same again 256 words higher. The
    // range is not wrapped at the end of TMEM. `inserted`, when given, is
    // emptied and receives the new entries (stable until they are cleared).
    void insertTMEMRegions(std::uint32_t address, std::uint32_t tmemStart, std::uint32_t size, std::uint32_t mask, bool upperHalfToo,
        bool fromDrawnArea, std::vector<TMEMRegion*>* inserted = nullptr);
    // Removes, trims or splits the regions overlapping TMEM words
    // [tmemStart & mask, + size), wrapping past the end of TMEM (mask + 1) to
    // word 0. A region that lost part of its words keeps its id and flag but
    // its tile is zeroed, so it never matches a draw again.
    void clearTMEMRegions(std::uint32_t tmemStart, std::uint32_t size, std::uint32_t mask);
    // Clears fromDrawnArea on every region.
    void resetTMEMRegionFlags();
    // The tile copy a draw's tile must sample: the first valid region holding
    // all of TMEM words [start, end), read with `lineWidth` texels per row at
    // `siz` / `fmt`. A read at another pixel size must describe the same rows
    // (the widths convert, and reinterpret is set); an RGBA32 read also needs
    // the region's twin in the upper half. Without a match, checkPalette also
    // tests the palette's TMEM words for drawn data.
    TMEMTileMatch findTileForTMEM(std::uint32_t start, std::uint32_t end, std::uint32_t lineWidth, std::uint8_t siz, std::uint8_t fmt,
        bool checkPalette, std::uint32_t paletteIndex) const;
    // An id for a tile copy of width × height console pixels: one not
    // requested in this workload whose size rounded up to multiples of 32 is
    // the same (lowest id first), else one above the largest in use (1 for the
    // first).
    std::uint64_t findTileCopyId(std::uint32_t width, std::uint32_t height);

    static FramebufferOperation makeCreateTileCopy(std::uint64_t tileId, const FramebufferTile& tile);
    static FramebufferOperation makeReinterpretTile(const FramebufferOperation::ReinterpretTile& fields);

    std::map<std::uint32_t, Framebuffer> framebuffers;
    std::map<std::uint64_t, TileCopy> tileCopies;
    // Reinterpretation key → destination tile id: identical reinterpretations
    // of one workload share one destination.
    std::unordered_map<std::uint64_t, std::uint64_t> reinterpretCache;
    // GPU side: descriptor sets of the reinterpretations recorded this
    // workload, reused in order, and the 4-texel palette used without a TLUT.
    std::vector<std::unique_ptr<vantil::RenderDescriptorSetBuilder>> reinterpretSets;
    std::uint32_t reinterpretSetIndex = 0;
    std::unique_ptr<vantil::RenderTexture> dummyTLUT;
    std::list<TMEMRegion> tmemRegions; // in insertion order
    TexturePool texturePool;           // RAM uploads
    std::uint64_t workloadMarker = 0;  // only grows
    std::uint64_t writeCounter = 0;    // only grows

private:
    void clearTMEMRange(std::uint32_t start, std::uint32_t end);
    bool drawnDataOverlaps(std::uint32_t start, std::uint32_t end) const;
};

} // namespace Ostrel
