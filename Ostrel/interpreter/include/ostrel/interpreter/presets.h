#pragma once
// Presets: recognising particular draw calls of the game and giving them
// enhanced material values and lights.
//
// A draw-call preset recognises calls by a DrawCallKey compared under a mask
// and names a material preset; a material preset overrides chosen fields of
// the call's MaterialDescription and may name a lights preset whose lights
// are attached to the call's model; an enabled lights preset also adds its
// lights to every frame; a scene preset carries a frame's ambient, eye-light,
// tonemapping and luminance parameters. Every preset is written to and read
// from a JSON object. The State owns one library of each kind (empty at
// start; the system itself fills none) and applies them at the end of every
// frame (applyPresets). Everything here runs on the thread that interprets
// display lists; nothing is locked.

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

#include <nlohmann/json_fwd.hpp>

#include "ostrel/memory/vector_types.h"

namespace Ostrel {

struct CallTile;
struct DrawCall;
struct Workload;

// Material attributes of a draw call (104 bytes); `enabledAttributes` says
// which fields a preset overrides (MaterialAttribute bits).
struct MaterialDescription {
    float rspLightDiffuseMix = 0.0f;
    float ignoreNormalFactor = 0.0f;
    float uvDetailScale = 0.0f;
    float reflectionFactor = 0.0f;
    float reflectionFresnelFactor = 0.0f;
    float roughnessFactor = 0.0f;
    float refractionFactor = 0.0f;
    float shadowCatcherFactor = 0.0f;
    float3 specularColor;
    float specularExponent = 0.0f;
    float solidAlphaMultiplier = 0.0f;
    float shadowAlphaMultiplier = 0.0f;
    float depthOrderBias = 0.0f;
    float depthDecalBias = 0.0f;
    float shadowRayBias = 0.0f;
    float3 selfLight;
    std::uint32_t lightGroupMaskBits = 0;
    float4 diffuseColorMix;
    std::uint32_t enabledAttributes = 0;
};
static_assert(sizeof(MaterialDescription) == 104);

// The `enabledAttributes` bit that selects each overridable field. Bit
// 0x1000 selects nothing; the depth decal bias has its own high bit.
namespace MaterialAttribute {
inline constexpr std::uint32_t IgnoreNormalFactor = 0x1;
inline constexpr std::uint32_t UVDetailScale = 0x2;
inline constexpr std::uint32_t ReflectionFactor = 0x4;
inline constexpr std::uint32_t ReflectionFresnelFactor = 0x8;
inline constexpr std::uint32_t RoughnessFactor = 0x10;
inline constexpr std::uint32_t RefractionFactor = 0x20;
inline constexpr std::uint32_t ShadowCatcherFactor = 0x40;
inline constexpr std::uint32_t SpecularColor = 0x80;
inline constexpr std::uint32_t SpecularExponent = 0x100;
inline constexpr std::uint32_t SolidAlphaMultiplier = 0x200;
inline constexpr std::uint32_t ShadowAlphaMultiplier = 0x400;
inline constexpr std::uint32_t DepthOrderBias = 0x800;
inline constexpr std::uint32_t ShadowRayBias = 0x2000;
inline constexpr std::uint32_t SelfLight = 0x4000;
inline constexpr std::uint32_t LightGroupMaskBits = 0x8000;
inline constexpr std::uint32_t DiffuseColorMix = 0x10000;
inline constexpr std::uint32_t RSPLightDiffuseMix = 0x20000;
inline constexpr std::uint32_t DepthDecalBias = 0x40000;
} // namespace MaterialAttribute

// One light of a frame's light list (80 bytes).
struct LightDescription {
    float3 position;
    float3 direction;
    float3 diffuseColor;
    float attenuationRadius = 0.0f;
    float pointRadius = 0.0f;
    float spotFalloffCosine = 0.0f;
    float spotMaxCosine = 0.0f;
    float3 specularColor;
    float shadowOffset = 0.0f;
    float attenuationExponent = 0.0f;
    float flickerIntensity = 0.0f;
    std::uint32_t groupBits = 0;
};
static_assert(sizeof(LightDescription) == 80);

// The base of every preset kind. readJson reads "enabled" (missing: false);
// writeJson stores it. Both report true; a derived reader stops when the
// base reports false. Readers throw the JSON library's errors on a member of
// the wrong type, a non-object where an object belongs and a short vector;
// fields read before keep their new values.
struct PresetBase {
    bool enabled = false;

    virtual ~PresetBase() = default;
    virtual bool readJson(const nlohmann::json& json);
    virtual bool writeJson(nlohmann::json& json) const;
};

// The identity of a draw call for matching; digested in its 88-byte form
// (eight hashes, five words, four zero bytes).
struct DrawCallKey {
    std::array<std::uint64_t, 8> tmemHashes = {}; // 0 = no usable hash in that slot
    std::uint32_t combineL = 0;
    std::uint32_t combineH = 0;
    std::uint32_t otherModeL = 0;
    std::uint32_t otherModeH = 0;
    std::uint32_t geometryMode = 0;

    // The key of a call whose tiles, after full synchronisation, are
    // `callTiles[call.tileIndex ...]`: slot i takes the i-th tile's texture
    // hash unless it is 0 or the tile samples a framebuffer copy (slots are
    // not compacted).
    static DrawCallKey fromDrawCall(const DrawCall& call, std::span<const CallTile> callTiles);
    // XXH3-64 (seed 0) of the 88-byte form.
    std::uint64_t digest() const;
    friend bool operator==(const DrawCallKey&, const DrawCallKey&) = default;
};

// Which parts of a key a draw-call preset compares.
struct DrawCallMask {
    std::uint32_t otherModeL = 0;
    std::uint32_t otherModeH = 0;
    std::uint32_t geometryMode = 0;
    std::uint64_t attribute = 0; // draw-attribute bits: 0x80 combine, 0x100 texture, 0x200 other mode, 0x800 geometry mode
    friend bool operator==(const DrawCallMask&, const DrawCallMask&) = default;
};

namespace DrawCallMaskBit {
inline constexpr std::uint64_t Combine = 0x80;
inline constexpr std::uint64_t Texture = 0x100;
inline constexpr std::uint64_t OtherMode = 0x200;
inline constexpr std::uint64_t GeometryMode = 0x800;
} // namespace DrawCallMaskBit

struct PresetDrawCall : PresetBase {
    DrawCallKey key;
    DrawCallMask mask;
    std::string materialPresetName;

    bool readJson(const nlohmann::json& json) override;
    bool writeJson(nlohmann::json& json) const override;
    bool matches(const DrawCallKey& callKey) const;
};

struct PresetMaterial : PresetBase {
    MaterialDescription description;
    std::string lightPresetName;
    float lightPrimColorTint = 0.0f;
    float lightPrimAlphaAttenuation = 0.0f;
    float lightEnvColorTint = 0.0f;
    float lightEnvAlphaAttenuation = 0.0f;
    float lightScale = 0.0f;
    bool interpolationEnabled = false;

    // False, with only `enabled` read, when "description" is missing.
    bool readJson(const nlohmann::json& json) override;
    bool writeJson(nlohmann::json& json) const override;
};

struct PresetLightEntry {
    LightDescription description;
    bool enabled = false;
};

struct PresetLights : PresetBase {
    std::map<std::string, PresetLightEntry> entries; // ascending byte order of the names

    // False when "lights" is missing (a preset without lights is written
    // without it).
    bool readJson(const nlohmann::json& json) override;
    bool writeJson(nlohmann::json& json) const override;
};

struct PresetScene : PresetBase {
    bool estimateAmbientLight = true;
    float ambientLightIntensity = 0.03f;
    float3 ambientBaseColor {0.03f, 0.03f, 0.03f};
    float3 ambientNoGIColor {0.03f, 0.03f, 0.03f};
    float3 eyeLightDiffuseColor {0.008f, 0.008f, 0.008f};
    float3 eyeLightSpecularColor {0.004f, 0.004f, 0.004f};
    float giDiffuseStrength = 1.5f;
    float giBackgroundStrength = 0.5f;
    float tonemapExposure = 0.35f;
    float tonemapWhite = 1.05f;
    float tonemapBlack = 0.0f;
    float minLuminance = 0.3f;
    float luminanceRange = 0.0f;
    float lumaUpdateTime = 1.1f;

    PresetScene() { enabled = true; }
    bool readJson(const nlohmann::json& json) override;
    bool writeJson(nlohmann::json& json) const override;
};

// The material, lights and scene libraries: presets by name, in ascending
// byte order.
template <typename Preset>
struct PresetLibrary {
    std::map<std::string, Preset> presetMap;
};

struct PresetMaterialLibrary : PresetLibrary<PresetMaterial> {};
struct PresetLightsLibrary : PresetLibrary<PresetLights> {};
struct PresetSceneLibrary : PresetLibrary<PresetScene> {};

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

private:
    // The slot holding the digest or the free slot where it belongs.
    Entry& slotFor(std::uint64_t digest);

    std::vector<Entry> slots;
    std::size_t used = 0;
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
};

// The enabled presets of a draw-call library in name order, those that
// compare texture hashes filed under their first non-zero hash: such a
// preset can only match a key that holds that hash before its first zero
// slot. Made once per frame; valid while the library's presets are
// unchanged.
class DrawCallPresetIndex {
public:
    explicit DrawCallPresetIndex(const PresetDrawCallLibrary& library);
    // The presets that can match `key`, in name order; valid until the
    // next call.
    std::span<const PresetDrawCall* const> candidates(const DrawCallKey& key) const;

private:
    std::vector<const PresetDrawCall*> ordered;
    std::vector<std::uint32_t> unfiled;                         // positions in `ordered` of presets any key may match
    std::vector<std::pair<std::uint64_t, std::uint32_t>> filed; // (first hash, position), sorted
    mutable std::vector<std::uint32_t> positions;               // scratch of candidates()
    mutable std::vector<const PresetDrawCall*> found;           // what candidates() returns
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
