#pragma once
// The records of the enhancement presets that a frame carries, and the
// State's preset libraries.
//
// The libraries and their inspectors are empty stand-ins: they hold no
// presets, so no frame gets preset lights or material overrides. The two description records are final: a Workload
// carries one MaterialDescription per draw call and a list of
// LightDescriptions, in this layout.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "ostrel/vector_types.h"

namespace Ostrel {

// Material attributes of a draw call (104 bytes); `enabledAttributes` says
// which fields a preset overrides.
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

// What the inspector's file dialogs hand back to the thread that draws the
// inspector: chosen paths and whether each is waiting to be used.
struct FileDialogResults {
    std::recursive_mutex mutex;
    std::filesystem::path openPath;
    std::filesystem::path savePath;
    std::filesystem::path folderPath;
    bool openPending = false;
    bool savePending = false;
    bool folderPending = false;
};

// Stand-ins of the four preset libraries (empty) and their inspectors.
struct PresetDrawCallLibrary {};
struct PresetLightsLibrary {};
struct PresetMaterialLibrary {};
struct PresetSceneLibrary {};

struct PresetLibraryInspector {
    std::shared_ptr<FileDialogResults> fileDialogResults = std::make_shared<FileDialogResults>();
};

} // namespace Ostrel
