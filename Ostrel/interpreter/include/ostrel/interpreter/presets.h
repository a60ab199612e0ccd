#pragma once
// Presets in the frame: the draw-call library with the caches that resolve a
// call's key to the material presets that apply, the index that narrows the
// presets a key is compared with, the library inspectors' fields, and the
// application of material and lights presets to a frame's calls. The records
// themselves and their JSON forms are ostrel/settings/preset_records.h. The
// State owns one library of each kind (empty at start; the system itself
// fills none) and applies them at the end of every frame (applyPresets).
// Everything here runs on the thread that interprets display lists; nothing
// is locked.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ostrel/settings/preset_records.h"
#include "ostrel/settings/vector_types.h"

namespace Ostrel {

struct CallTile;
struct DrawCall;
struct Workload;

// The key of a call whose tiles, after full synchronisation, are
// `callTiles[call.tileIndex ...]`: slot i takes the i-th tile's texture hash
// unless it is 0 or the tile samples a framebuffer copy (slots are not
// compacted).
DrawCallKey keyOfDrawCall(const DrawCall& call, std::span<const CallTile> callTiles);
// keyOfDrawCall(call, callTiles).digest() without making the key.
std::uint64_t digestOfDrawCall(const DrawCall& call, std::span<const CallTile> callTiles);

// Key digests already resolved, each with its run of material indices:
// an open-addressing table with linear probing. Digests are already well
// mixed, so their low bits pick the slot; the table only grows (at half
// full it doubles), and entries are never removed.
class ResolvedDigestTable {
public:
    struct Entry {
        std::uint64_t digest = 0;
        std::uint32_t first = 0;          // into PresetDrawCallLibrary::materialIndexRuns
        std::uint32_t count = emptyCount; // emptyCount marks a free slot
    };
    static constexpr std::uint32_t emptyCount = 0xFFFFFFFFu;

    const Entry* find(std::uint64_t digest) const;
    // The digest's entry, added (with count 0) when missing: one probe
    // either way.
    Entry& findOrAdd(std::uint64_t digest, bool& added);
    std::size_t size() const { return used; }
    // Whether the table is larger than a processor's caches hold.
    bool outgrowsCaches() const { return slots.size() * sizeof(Entry) >= (std::size_t(4) << 20); }
    // Asks the processor to fetch the digest's slot, so that a later find
    // does not wait for memory.
    void prefetch(std::uint64_t digest) const {
        if (!slots.empty()) {
            __builtin_prefetch(&slots[home(digest)]);
        }
    }

private:
    // A digest's home slot is its top bits: in a table twice the size the
    // entries of a run keep their order, so growing writes the new table
    // front to back instead of at random.
    std::size_t home(std::uint64_t digest) const { return static_cast<std::size_t>(digest >> shift); }
    // The slot holding the digest or the free slot where it belongs.
    Entry& slotFor(std::uint64_t digest);

    std::vector<Entry> slots;
    std::size_t used = 0;
    unsigned shift = 64; // 64 - log2(slots.size())
};

class DrawCallPresetIndex;

// The draw-call presets and the caches that map a key's digest to the
// material presets that apply. The caches only grow: each distinct digest
// is resolved once, each material preset is copied at its first use and
// never refreshed.
struct PresetDrawCallLibrary {
    std::map<std::string, PresetDrawCall> presetMap;
    std::vector<PresetMaterial> materialList;
    std::unordered_map<std::string, std::uint32_t> materialIndexMap;
    // Per resolved key digest, its material indices in the order they were
    // added: a run of materialIndexRuns (the resolved flag and the
    // multi-map in one entry, so a lookup is one probe and resolving a key
    // allocates nothing of its own).
    ResolvedDigestTable resolvedDigests;
    std::vector<std::uint32_t> materialIndexRuns;

    // The indices into materialList of the material presets that apply to
    // the key: every enabled, matching draw-call preset in name order whose
    // material preset exists (one named twice is returned twice). The span
    // is valid until the next call.
    std::span<const std::uint32_t> findMaterials(const DrawCallKey& key, const PresetMaterialLibrary& materials);
    // The same, comparing a new key only with the presets `index` (made
    // from this library's presets, unchanged since) says can match it.
    std::span<const std::uint32_t> findMaterials(
        const DrawCallKey& key, const PresetMaterialLibrary& materials, const DrawCallPresetIndex& index);
    // The same with the key's digest already taken (`digest` is key.digest()).
    std::span<const std::uint32_t> findMaterials(
        const DrawCallKey& key, std::uint64_t digest, const PresetMaterialLibrary& materials, const DrawCallPresetIndex& index);
};

// The enabled presets of a draw-call library in name order, those that
// compare texture hashes filed under their first non-zero hash: such a
// preset can only match a key that holds that hash before its first zero
// slot. Made once per frame; valid while the library's presets are
// unchanged.
class DrawCallPresetIndex {
public:
    static constexpr std::uint32_t noMaterial = 0xFFFFFFFFu;

    explicit DrawCallPresetIndex(const PresetDrawCallLibrary& library);
    // The presets that can match `key`, in name order; valid until the
    // next call (of either form).
    std::span<const PresetDrawCall* const> candidates(const DrawCallKey& key) const;
    // The same as positions (presetAt gives each preset).
    std::span<const std::uint32_t> candidatePositions(const DrawCallKey& key) const;
    const PresetDrawCall* presetAt(std::uint32_t position) const { return ordered[position]; }
    // The index into library.materialList of the material the preset at
    // `position` names, copied there at its first use; noMaterial when
    // `materials` lacks it. Looked up by name once per index and materials
    // library.
    std::uint32_t materialIndexAt(std::uint32_t position, PresetDrawCallLibrary& library, const PresetMaterialLibrary& materials) const;

private:
    static constexpr std::uint32_t unresolved = 0xFFFFFFFEu;

    std::vector<const PresetDrawCall*> ordered;
    std::vector<std::uint32_t> unfiled;                         // positions in `ordered` of presets any key may match
    std::vector<std::pair<std::uint64_t, std::uint32_t>> filed; // (first hash, position), sorted
    std::vector<std::uint32_t> filedPositions;                  // the positions of `filed`, in its order
    std::vector<std::uint64_t> filedHashes;                     // the distinct hashes of `filed`, ascending
    std::vector<std::uint32_t> filedRunStarts;                  // per filed hash, its first index in `filed`; one more at the end
    mutable std::vector<std::uint32_t> positions;               // what candidatePositions() returns
    mutable std::vector<const PresetDrawCall*> found;           // what candidates() returns
    mutable std::vector<std::uint32_t> materialIndices;         // per position: materialIndexAt's answer or unresolved
    mutable const PresetMaterialLibrary* resolvedFor = nullptr; // the library materialIndices hold answers for
};

// Text buffers of the library windows, filled with their first text.
template <std::size_t N>
std::array<char, N> presetTextBuffer(const char* text) {
    std::array<char, N> buffer = {};
    for (std::size_t i = 0; i + 1 < N && text[i] != '\0'; i++) {
        buffer[i] = text[i];
    }
    return buffer;
}

// What every library inspector holds: the text buffers a library window
// would start from and the record its file dialogs fill.
struct PresetLibraryInspectorFields {
    // What a library's file dialogs hand back (shared with their callbacks).
    struct FileDialogResults {
        std::recursive_mutex mutex;
        std::filesystem::path openPath;
        std::filesystem::path savePath;
    };

    std::array<char, 32> newPresetName = presetTextBuffer<32>("New preset name");
    std::array<char, 32> deletePresetName = presetTextBuffer<32>("Delete preset");
    std::string loadError;
    std::string saveError;
    std::array<char, 257> pathBuffer = {};
    std::shared_ptr<FileDialogResults> fileDialogResults = std::make_shared<FileDialogResults>();
};

// The editing front of one library. The system builds no editor around it;
// the draw-call library's adds the template preset the debugger's "Create
// draw call mod" request fills.
template <typename Preset, typename Library>
struct PresetLibraryInspector : PresetLibraryInspectorFields {};

template <>
struct PresetLibraryInspector<PresetDrawCall, PresetDrawCallLibrary> : PresetLibraryInspectorFields {
    std::array<char, 32> windowTitle = presetTextBuffer<32>("Draw call library");
    PresetDrawCall templatePreset = enabledPreset();
    bool newPresetRequested = false;
    // Set with the request: the overlay un-collapses and focuses the window
    // titled windowTitle the next time it draws (nothing when no such
    // window exists).
    bool focusRequested = false;

    // The template preset takes the key and compares every part of it:
    // every mask bit and every attribute bit set.
    void newPresetFromDrawCall(const DrawCallKey& key);

private:
    static PresetDrawCall enabledPreset() {
        PresetDrawCall preset;
        preset.enabled = true;
        return preset;
    }
};

using DrawCallPresetInspector = PresetLibraryInspector<PresetDrawCall, PresetDrawCallLibrary>;
using LightsPresetInspector = PresetLibraryInspector<PresetLights, PresetLightsLibrary>;
using MaterialPresetInspector = PresetLibraryInspector<PresetMaterial, PresetMaterialLibrary>;
using ScenePresetInspector = PresetLibraryInspector<PresetScene, PresetSceneLibrary>;

// Applies one material preset to a call whose own material values are set:
// the overrides its enabledAttributes select, its interpolation flag, and
// the enabled lights of the lights preset it names appended to `lights`,
// placed at lightScale × position + `translation` and tinted by the call's
// primitive and environment colours.
void applyMaterialPreset(const PresetMaterial& material, const PresetLightsLibrary& lightsLibrary, const float3& translation,
    DrawCall& call, std::vector<LightDescription>& lights);

// The end of a frame: every enabled light of every enabled lights preset
// appended to the Workload's presetLights; every call of every pair and
// projection given the default material values, then the material presets
// its key finds, and its block appended to callMaterials.
void applyPresets(
    Workload& workload, PresetDrawCallLibrary& drawCalls, const PresetMaterialLibrary& materials, const PresetLightsLibrary& lights);

} // namespace Ostrel
