#pragma once
// Presets in the frame: a call's key, the index that narrows the presets a
// key is compared with, the lookup of the material presets that apply (into
// the library's caches), and the application of material and lights presets
// to a frame's calls at its end. The libraries are the State's
// (ostrel/interpreter/preset_libraries.h); addPresetServices installs the
// end-of-frame step as the State's StateServices::applyPresets. Everything
// here runs on the thread that interprets display lists; nothing is locked.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "ostrel/interpreter/preset_libraries.h"
#include "ostrel/settings/vector_types.h"

namespace Ostrel {

struct CallTile;
struct DrawCall;
struct StateServices;
struct Workload;

// The key of a call whose tiles, after full synchronisation, are
// `callTiles[call.tileIndex ...]`: slot i takes the i-th tile's texture hash
// unless it is 0 or the tile samples a framebuffer copy (slots are not
// compacted).
DrawCallKey keyOfDrawCall(const DrawCall& call, std::span<const CallTile> callTiles);
// keyOfDrawCall(call, callTiles).digest() without making the key.
std::uint64_t digestOfDrawCall(const DrawCall& call, std::span<const CallTile> callTiles);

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

// The indices into materialList of the material presets that apply to
// the key in `library`: every enabled, matching draw-call preset in name order whose
// material preset exists (one named twice is returned twice). The span
// is valid until the next call.
std::span<const std::uint32_t> findMaterials(
    PresetDrawCallLibrary& library, const DrawCallKey& key, const PresetMaterialLibrary& materials);
// The same, comparing a new key only with the presets `index` (made
// from this library's presets, unchanged since) says can match it.
std::span<const std::uint32_t> findMaterials(
    PresetDrawCallLibrary& library, const DrawCallKey& key, const PresetMaterialLibrary& materials, const DrawCallPresetIndex& index);
// The same with the key's digest already taken (`digest` is key.digest()).
std::span<const std::uint32_t> findMaterials(PresetDrawCallLibrary& library, const DrawCallKey& key, std::uint64_t digest,
    const PresetMaterialLibrary& materials, const DrawCallPresetIndex& index);

// The template preset takes the key and compares every part of it: every
// mask bit and every attribute bit set; the request and the focus request
// are raised.
void newPresetFromDrawCall(DrawCallPresetInspector& inspector, const DrawCallKey& key);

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

// Sets services.applyPresets to applyPresets.
void addPresetServices(StateServices& services);

} // namespace Ostrel
