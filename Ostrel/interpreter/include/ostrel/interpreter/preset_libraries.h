#pragma once
// The preset libraries the State keeps: the draw-call library with the caches
// that resolve a call's key to the material presets that apply, and the
// library inspectors' fields. The records themselves and their JSON forms are
// ostrel/settings/preset_records.h; matching the presets against a frame's
// calls and applying them is the application layer's (ostrel/app/presets.h),
// which the State calls at the end of every frame through
// StateServices::applyPresets. The State owns one library of each kind
// (empty at start; the system itself fills none). Everything here runs on the
// thread that interprets display lists; nothing is locked.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ostrel/settings/preset_records.h"

namespace Ostrel {

// Key digests already resolved, each with its run of material indices:
// an open-addressing table with linear probing. Digests are already well
// mixed, so their top bits pick the slot; the table only grows (at half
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

// The draw-call presets and the caches that map a key's digest to the
// material presets that apply (filled by the matching, ostrel/app/presets.h).
// The caches only grow: each distinct digest is resolved once, each material
// preset is copied at its first use and never refreshed.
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

} // namespace Ostrel
