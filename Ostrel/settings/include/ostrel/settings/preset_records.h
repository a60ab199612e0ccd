#pragma once
// The preset records: what recognises particular draw calls of the game and
// gives them enhanced material values and lights, with their JSON forms.
//
// A draw-call preset recognises calls by a DrawCallKey compared under a mask
// and names a material preset; a material preset overrides chosen fields of
// the call's MaterialDescription and may name a lights preset whose lights
// are attached to the call's model; an enabled lights preset also adds its
// lights to every frame; a scene preset carries a frame's ambient, eye-light,
// tonemapping and luminance parameters. Every preset is written to and read
// from a JSON object. Plain records: the interpreter's State owns the
// libraries, resolves keys to material presets and applies them at the end of
// every frame (ostrel/app/presets.h).

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ostrel/settings/vector_types.h"

namespace Ostrel {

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

// The identity of a draw call for matching (the interpreter makes one from a
// call: keyOfDrawCall); digested in its 88-byte form (eight hashes, five
// words, four zero bytes).
struct DrawCallKey {
    std::array<std::uint64_t, 8> tmemHashes = {}; // 0 = no usable hash in that slot
    std::uint32_t combineL = 0;
    std::uint32_t combineH = 0;
    std::uint32_t otherModeL = 0;
    std::uint32_t otherModeH = 0;
    std::uint32_t geometryMode = 0;

    // The 88-byte form in words: the eight hashes, then the five words and
    // four zero bytes.
    using Form = std::array<std::uint64_t, 11>;

    // XXH3-64 (seed 0) of the 88-byte form.
    std::uint64_t digest() const;
    // The same of a form written by the caller.
    static std::uint64_t digestOf(const Form& form);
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

} // namespace Ostrel
