#include "ostrel/interpreter/presets.h"

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>
// The digest of every draw call's key is taken each frame: the hash is
// compiled in here so the 88-byte case is inlined.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "ostrel/interpreter/framebuffer_pair.h"
#include "ostrel/interpreter/workload.h"

namespace Ostrel {

namespace {

using nlohmann::json;

// Members are read with the library's value(): a missing member gives the
// default, a present one of the wrong type throws, and a non-object throws
// "cannot use value() with ...". f32 and u32 fields take JSON booleans as 0
// or 1 (the library's conversion does).
template <typename T>
void readValue(const json& object, const char* name, T& field, T missing) {
    field = object.value(name, missing);
}

// u64 fields take numbers only.
std::uint64_t toU64(const json& value) {
    if (!value.is_number()) {
        throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(), &value);
    }
    return value.get<std::uint64_t>();
}

// The member `name` of an object (null when missing); a non-object throws
// as the library's value() does.
const json* findMember(const json& object, const char* name) {
    if (!object.is_object()) {
        throw json::type_error::create(306, std::string("cannot use value() with ") + object.type_name(), &object);
    }
    const auto found = object.find(name);
    return found != object.end() ? &*found : nullptr;
}

void readU64(const json& object, const char* name, std::uint64_t& field, std::uint64_t missing) {
    const json* found = findMember(object, name);
    field = found == nullptr ? missing : toU64(*found);
}

// Vectors are read by index, so a short array throws "array index N is out
// of range".
void readVector(const json& object, const char* name, float3& field, const float3& missing) {
    const json* found = findMember(object, name);
    field = found == nullptr ? missing : float3 {found->at(0).get<float>(), found->at(1).get<float>(), found->at(2).get<float>()};
}

void readVector(const json& object, const char* name, float4& field, const float4& missing) {
    const json* found = findMember(object, name);
    field = found == nullptr
        ? missing
        : float4 {found->at(0).get<float>(), found->at(1).get<float>(), found->at(2).get<float>(), found->at(3).get<float>()};
}

json vectorJson(const float3& v) {
    return json::array({double {v.x}, double {v.y}, double {v.z}});
}

json vectorJson(const float4& v) {
    return json::array({double {v.x}, double {v.y}, double {v.z}, double {v.w}});
}

void readKey(const json& object, DrawCallKey& key) {
    if (object.is_object() && object.contains("combine")) {
        std::uint64_t combine = 0;
        readU64(object, "combine", combine, 0);
        key.combineL = static_cast<std::uint32_t>(combine);
        key.combineH = static_cast<std::uint32_t>(combine >> 32);
    } else {
        readValue(object, "combineH", key.combineH, 0u);
        readValue(object, "combineL", key.combineL, 0u);
    }
    readValue(object, "geometryMode", key.geometryMode, 0u);
    readValue(object, "otherModeH", key.otherModeH, 0u);
    readValue(object, "otherModeL", key.otherModeL, 0u);
    if (object.contains("textureHashes")) {
        key.tmemHashes.fill(0xFFFFFFFFFFFFFFFFull);
    } else {
        key.tmemHashes.fill(0);
        const auto found = object.find("tmemHashes");
        if (found != object.end()) {
            if (!found->is_array()) {
                throw json::type_error::create(302, std::string("type must be array, but is ") + found->type_name(), &*found);
            }
            for (std::size_t i = 0; i < key.tmemHashes.size() && i < found->size(); i++) {
                key.tmemHashes[i] = toU64((*found)[i]);
            }
        }
    }
}

json keyJson(const DrawCallKey& key) {
    json hashes = json::array();
    for (const std::uint64_t hash : key.tmemHashes) {
        hashes.push_back(hash);
    }
    return {{"combineH", key.combineH}, {"combineL", key.combineL}, {"geometryMode", key.geometryMode}, {"otherModeH", key.otherModeH},
        {"otherModeL", key.otherModeL}, {"tmemHashes", std::move(hashes)}};
}

void readMask(const json& object, DrawCallMask& mask) {
    readU64(object, "attribute", mask.attribute, 0);
    readValue(object, "geometryMode", mask.geometryMode, 0u);
    readValue(object, "otherModeH", mask.otherModeH, 0u);
    readValue(object, "otherModeL", mask.otherModeL, 0u);
}

void readDescription(const json& object, MaterialDescription& d) {
    readValue(object, "depthDecalBias", d.depthDecalBias, 0.0f);
    readValue(object, "depthOrderBias", d.depthOrderBias, 0.0f);
    readVector(object, "diffuseColorMix", d.diffuseColorMix, float4 {});
    readValue(object, "enabledAttributes", d.enabledAttributes, 0u);
    readValue(object, "ignoreNormalFactor", d.ignoreNormalFactor, 0.0f);
    readValue(object, "lightGroupMaskBits", d.lightGroupMaskBits, 0u);
    readValue(object, "reflectionFactor", d.reflectionFactor, 0.0f);
    readValue(object, "reflectionFresnelFactor", d.reflectionFresnelFactor, 0.0f);
    readValue(object, "refractionFactor", d.refractionFactor, 0.0f);
    readValue(object, "roughnessFactor", d.roughnessFactor, 0.0f);
    readValue(object, "rspLightDiffuseMix", d.rspLightDiffuseMix, 0.0f);
    readVector(object, "selfLight", d.selfLight, float3 {});
    readValue(object, "shadowAlphaMultiplier", d.shadowAlphaMultiplier, 1.0f);
    readValue(object, "shadowCatcherFactor", d.shadowCatcherFactor, 0.0f);
    readValue(object, "shadowRayBias", d.shadowRayBias, 0.0f);
    readValue(object, "solidAlphaMultiplier", d.solidAlphaMultiplier, 1.0f);
    readVector(object, "specularColor", d.specularColor, float3 {1.0f, 1.0f, 1.0f});
    readValue(object, "specularExponent", d.specularExponent, 1.0f);
    readValue(object, "uvDetailScale", d.uvDetailScale, 0.0f);
}

json descriptionJson(const MaterialDescription& d) {
    return {{"depthDecalBias", double {d.depthDecalBias}}, {"depthOrderBias", double {d.depthOrderBias}},
        {"diffuseColorMix", vectorJson(d.diffuseColorMix)}, {"enabledAttributes", d.enabledAttributes},
        {"ignoreNormalFactor", double {d.ignoreNormalFactor}}, {"lightGroupMaskBits", d.lightGroupMaskBits},
        {"reflectionFactor", double {d.reflectionFactor}}, {"reflectionFresnelFactor", double {d.reflectionFresnelFactor}},
        {"refractionFactor", double {d.refractionFactor}}, {"roughnessFactor", double {d.roughnessFactor}},
        {"rspLightDiffuseMix", double {d.rspLightDiffuseMix}}, {"selfLight", vectorJson(d.selfLight)},
        {"shadowAlphaMultiplier", double {d.shadowAlphaMultiplier}}, {"shadowCatcherFactor", double {d.shadowCatcherFactor}},
        {"shadowRayBias", double {d.shadowRayBias}}, {"solidAlphaMultiplier", double {d.solidAlphaMultiplier}},
        {"specularColor", vectorJson(d.specularColor)}, {"specularExponent", double {d.specularExponent}},
        {"uvDetailScale", double {d.uvDetailScale}}};
}

void readLight(const json& object, LightDescription& l) {
    readValue(object, "attenuationExponent", l.attenuationExponent, 1.0f);
    readValue(object, "attenuationRadius", l.attenuationRadius, 500.0f);
    readVector(object, "diffuseColor", l.diffuseColor, float3 {1.0f, 1.0f, 1.0f});
    readVector(object, "direction", l.direction, float3 {0.0f, -10.0f, 0.0f});
    readValue(object, "flickerIntensity", l.flickerIntensity, 0.0f);
    readValue(object, "groupBits", l.groupBits, 1u);
    readValue(object, "pointRadius", l.pointRadius, 5.0f);
    readVector(object, "position", l.position, float3 {});
    readValue(object, "shadowOffset", l.shadowOffset, 5.0f);
    readVector(object, "specularColor", l.specularColor, float3 {0.5f, 0.5f, 0.5f});
    readValue(object, "spotFalloffCosine", l.spotFalloffCosine, 1.0f);
    readValue(object, "spotMaxCosine", l.spotMaxCosine, 1.0f);
}

json lightJson(const LightDescription& l) {
    return {{"attenuationExponent", double {l.attenuationExponent}}, {"attenuationRadius", double {l.attenuationRadius}},
        {"diffuseColor", vectorJson(l.diffuseColor)}, {"direction", vectorJson(l.direction)},
        {"flickerIntensity", double {l.flickerIntensity}}, {"groupBits", l.groupBits}, {"pointRadius", double {l.pointRadius}},
        {"position", vectorJson(l.position)}, {"shadowOffset", double {l.shadowOffset}}, {"specularColor", vectorJson(l.specularColor)},
        {"spotFalloffCosine", double {l.spotFalloffCosine}}, {"spotMaxCosine", double {l.spotMaxCosine}}};
}

// Whether every non-zero hash of `from`, in slot order, is met in `in`'s
// slots before `in`'s first zero slot.
bool hashesFoundIn(const DrawCallKey& from, const DrawCallKey& in) {
    for (const std::uint64_t hash : from.tmemHashes) {
        if (hash == 0) {
            continue;
        }
        bool found = false;
        for (const std::uint64_t candidate : in.tmemHashes) {
            if (candidate == 0) {
                break;
            }
            if (candidate == hash) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

float3 multiply(const float3& a, const float3& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

// 1 + (colour - 1) × tint, per channel.
float3 tintFactor(const float4& color, float tint) {
    return {1.0f + (color.x - 1.0f) * tint, 1.0f + (color.y - 1.0f) * tint, 1.0f + (color.z - 1.0f) * tint};
}

} // namespace

bool PresetBase::readJson(const nlohmann::json& json) {
    readValue(json, "enabled", enabled, false);
    return true;
}

bool PresetBase::writeJson(nlohmann::json& json) const {
    json["enabled"] = enabled;
    return true;
}

DrawCallKey DrawCallKey::fromDrawCall(const DrawCall& call, std::span<const CallTile> callTiles) {
    DrawCallKey key;
    key.combineL = call.combineL;
    key.combineH = call.combineH;
    key.otherModeL = call.otherModeL;
    key.otherModeH = call.otherModeH;
    key.geometryMode = call.geometryMode;
    for (std::size_t i = 0; i < key.tmemHashes.size() && i < call.tileCount; i++) {
        const std::size_t index = std::size_t {call.tileIndex} + i;
        if (index >= callTiles.size()) {
            break;
        }
        const CallTile& tile = callTiles[index];
        if (tile.texture != 0 && !tile.fromTileCopy) {
            key.tmemHashes[i] = tile.texture;
        }
    }
    return key;
}

std::uint64_t DrawCallKey::digest() const {
    std::array<std::uint8_t, 88> bytes = {};
    std::memcpy(bytes.data(), tmemHashes.data(), 64);
    const std::array<std::uint32_t, 5> words = {combineL, combineH, otherModeL, otherModeH, geometryMode};
    std::memcpy(bytes.data() + 64, words.data(), 20);
    return XXH3_64bits(bytes.data(), bytes.size());
}

bool PresetDrawCall::readJson(const nlohmann::json& json) {
    if (!PresetBase::readJson(json)) {
        return false;
    }
    if (json.contains("filter")) {
        // The older form: the key under "filter", every mask bit set and
        // the attribute bits from its signed 32-bit "enabledAttributes".
        const nlohmann::json& filter = json["filter"];
        readKey(filter, key);
        mask.otherModeL = 0xFFFFFFFFu;
        mask.otherModeH = 0xFFFFFFFFu;
        mask.geometryMode = 0xFFFFFFFFu;
        std::uint32_t attributes = 0;
        readValue(filter, "enabledAttributes", attributes, 0u);
        mask.attribute = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(attributes)));
    } else {
        const auto keyFound = json.find("key");
        if (keyFound != json.end()) {
            readKey(*keyFound, key);
        } else {
            key = DrawCallKey {};
        }
        const auto maskFound = json.find("mask");
        if (maskFound != json.end()) {
            readMask(*maskFound, mask);
        } else {
            mask = DrawCallMask {};
        }
    }
    readValue(json, "materialPresetName", materialPresetName, std::string {});
    return true;
}

bool PresetDrawCall::writeJson(nlohmann::json& json) const {
    if (!PresetBase::writeJson(json)) {
        return false;
    }
    json["key"] = keyJson(key);
    json["mask"] = {{"attribute", mask.attribute}, {"geometryMode", mask.geometryMode}, {"otherModeH", mask.otherModeH},
        {"otherModeL", mask.otherModeL}};
    json["materialPresetName"] = materialPresetName;
    return true;
}

bool PresetDrawCall::matches(const DrawCallKey& callKey) const {
    const std::uint64_t a = mask.attribute;
    if ((a & DrawCallMaskBit::Texture) != 0 && !(hashesFoundIn(key, callKey) && hashesFoundIn(callKey, key))) {
        return false;
    }
    if ((a & DrawCallMaskBit::Combine) != 0 && key.combineL != callKey.combineL && key.combineH != callKey.combineH) {
        return false;
    }
    if ((a & DrawCallMaskBit::OtherMode) != 0 &&
        (((callKey.otherModeL ^ key.otherModeL) & mask.otherModeL) != 0 ||
            ((callKey.otherModeH ^ key.otherModeH) & mask.otherModeH) != 0)) {
        return false;
    }
    if ((a & DrawCallMaskBit::GeometryMode) != 0 && ((callKey.geometryMode ^ key.geometryMode) & mask.geometryMode) != 0) {
        return false;
    }
    return true;
}

bool PresetMaterial::readJson(const nlohmann::json& json) {
    if (!PresetBase::readJson(json)) {
        return false;
    }
    const auto found = json.find("description");
    if (found == json.end()) {
        return false;
    }
    readDescription(*found, description);
    readValue(json, "interpolationEnabled", interpolationEnabled, true);
    readValue(json, "lightEnvAlphaAttenuation", lightEnvAlphaAttenuation, 0.0f);
    readValue(json, "lightEnvColorTint", lightEnvColorTint, 0.0f);
    readValue(json, "lightPresetName", lightPresetName, std::string {});
    readValue(json, "lightPrimAlphaAttenuation", lightPrimAlphaAttenuation, 0.0f);
    readValue(json, "lightPrimColorTint", lightPrimColorTint, 0.0f);
    readValue(json, "lightScale", lightScale, 1.0f);
    return true;
}

bool PresetMaterial::writeJson(nlohmann::json& json) const {
    if (!PresetBase::writeJson(json)) {
        return false;
    }
    json["description"] = descriptionJson(description);
    json["interpolationEnabled"] = interpolationEnabled;
    json["lightEnvAlphaAttenuation"] = double {lightEnvAlphaAttenuation};
    json["lightEnvColorTint"] = double {lightEnvColorTint};
    json["lightPresetName"] = lightPresetName;
    json["lightPrimAlphaAttenuation"] = double {lightPrimAlphaAttenuation};
    json["lightPrimColorTint"] = double {lightPrimColorTint};
    json["lightScale"] = double {lightScale};
    return true;
}

bool PresetLights::readJson(const nlohmann::json& json) {
    if (!PresetBase::readJson(json)) {
        return false;
    }
    const auto found = json.find("lights");
    if (found == json.end()) {
        return false;
    }
    if (!found->is_array()) {
        throw nlohmann::json::type_error::create(302, std::string("type must be array, but is ") + found->type_name(), &*found);
    }
    for (const nlohmann::json& element : *found) {
        const std::string name = element.at("name").get<std::string>();
        if (name.empty()) {
            continue;
        }
        PresetLightEntry entry;
        readLight(element.at("description"), entry.description);
        entry.enabled = element.at("enabled").get<bool>();
        entries[name] = entry;
    }
    return true;
}

bool PresetLights::writeJson(nlohmann::json& json) const {
    if (!PresetBase::writeJson(json)) {
        return false;
    }
    if (!entries.empty()) {
        nlohmann::json lights = nlohmann::json::array();
        for (const auto& [name, entry] : entries) {
            lights.push_back({{"description", lightJson(entry.description)}, {"enabled", entry.enabled}, {"name", name}});
        }
        json["lights"] = std::move(lights);
    }
    return true;
}

bool PresetScene::readJson(const nlohmann::json& json) {
    if (!PresetBase::readJson(json)) {
        return false;
    }
    readValue(json, "estimateAmbientLight", estimateAmbientLight, true);
    readValue(json, "ambientLightIntensity", ambientLightIntensity, 0.03f);
    readVector(json, "ambientBaseColor", ambientBaseColor, float3 {});
    readVector(json, "ambientNoGIColor", ambientNoGIColor, float3 {});
    readVector(json, "eyeLightDiffuseColor", eyeLightDiffuseColor, float3 {});
    readVector(json, "eyeLightSpecularColor", eyeLightSpecularColor, float3 {});
    readValue(json, "giDiffuseStrength", giDiffuseStrength, 0.0f);
    readValue(json, "giBackgroundStrength", giBackgroundStrength, 0.0f);
    readValue(json, "tonemapExposure", tonemapExposure, 0.0f);
    readValue(json, "tonemapWhite", tonemapWhite, 0.0f);
    readValue(json, "tonemapBlack", tonemapBlack, 0.0f);
    readValue(json, "minLuminance", minLuminance, 0.0f);
    readValue(json, "luminanceRange", luminanceRange, 0.0f);
    readValue(json, "lumaUpdateTime", lumaUpdateTime, 0.0f);
    return true;
}

bool PresetScene::writeJson(nlohmann::json& json) const {
    if (!PresetBase::writeJson(json)) {
        return false;
    }
    json["estimateAmbientLight"] = estimateAmbientLight;
    json["ambientLightIntensity"] = double {ambientLightIntensity};
    json["ambientBaseColor"] = vectorJson(ambientBaseColor);
    json["ambientNoGIColor"] = vectorJson(ambientNoGIColor);
    json["eyeLightDiffuseColor"] = vectorJson(eyeLightDiffuseColor);
    json["eyeLightSpecularColor"] = vectorJson(eyeLightSpecularColor);
    json["giDiffuseStrength"] = double {giDiffuseStrength};
    json["giBackgroundStrength"] = double {giBackgroundStrength};
    json["tonemapExposure"] = double {tonemapExposure};
    json["tonemapWhite"] = double {tonemapWhite};
    json["tonemapBlack"] = double {tonemapBlack};
    json["minLuminance"] = double {minLuminance};
    json["luminanceRange"] = double {luminanceRange};
    json["lumaUpdateTime"] = double {lumaUpdateTime};
    return true;
}

const ResolvedDigestTable::Entry* ResolvedDigestTable::find(std::uint64_t digest) const {
    if (slots.empty()) {
        return nullptr;
    }
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = digest & mask;; i = (i + 1) & mask) {
        const Entry& entry = slots[i];
        if (entry.count == emptyCount) {
            return nullptr;
        }
        if (entry.digest == digest) {
            return &entry;
        }
    }
}

ResolvedDigestTable::Entry& ResolvedDigestTable::slotFor(std::uint64_t digest) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = digest & mask;
    while (slots[i].count != emptyCount && slots[i].digest != digest) {
        i = (i + 1) & mask;
    }
    return slots[i];
}

ResolvedDigestTable::Entry& ResolvedDigestTable::findOrAdd(std::uint64_t digest, bool& added) {
    if ((used + 1) * 2 > slots.size()) {
        std::vector<Entry> old(std::max<std::size_t>(slots.size() * 2, 1024));
        old.swap(slots);
        for (const Entry& entry : old) {
            if (entry.count != emptyCount) {
                slotFor(entry.digest) = entry;
            }
        }
    }
    Entry& entry = slotFor(digest);
    added = entry.count == emptyCount;
    if (added) {
        used++;
        entry.digest = digest;
        entry.count = 0;
    }
    return entry;
}

DrawCallPresetIndex::DrawCallPresetIndex(const PresetDrawCallLibrary& library) {
    for (const auto& [name, preset] : library.presetMap) {
        if (!preset.enabled) {
            continue;
        }
        const auto position = static_cast<std::uint32_t>(ordered.size());
        ordered.push_back(&preset);
        std::uint64_t firstHash = 0;
        if ((preset.mask.attribute & DrawCallMaskBit::Texture) != 0) {
            for (const std::uint64_t hash : preset.key.tmemHashes) {
                if (hash != 0) {
                    firstHash = hash;
                    break;
                }
            }
        }
        if (firstHash != 0) {
            filed.emplace_back(firstHash, position);
        } else {
            unfiled.push_back(position);
        }
    }
    std::sort(filed.begin(), filed.end());
}

std::span<const PresetDrawCall* const> DrawCallPresetIndex::candidates(const DrawCallKey& key) const {
    found.clear();
    positions.assign(unfiled.begin(), unfiled.end());
    const std::size_t unfiledCount = positions.size();
    for (const std::uint64_t hash : key.tmemHashes) {
        if (hash == 0) {
            break;
        }
        auto entry = std::lower_bound(filed.begin(), filed.end(), std::pair<std::uint64_t, std::uint32_t> {hash, 0});
        for (; entry != filed.end() && entry->first == hash; ++entry) {
            positions.push_back(entry->second);
        }
    }
    if (positions.size() > unfiledCount) {
        // Filed presets were added: back into name order, each once (a hash
        // can fill two slots of a key).
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    }
    for (const std::uint32_t position : positions) {
        found.push_back(ordered[position]);
    }
    return found;
}

std::span<const std::uint32_t> PresetDrawCallLibrary::findMaterials(const DrawCallKey& key, const PresetMaterialLibrary& materials) {
    const ResolvedDigestTable::Entry* entry = resolvedDigests.find(key.digest());
    if (entry != nullptr) {
        return {materialIndexRuns.data() + entry->first, entry->count};
    }
    return findMaterials(key, materials, DrawCallPresetIndex(*this));
}

std::span<const std::uint32_t> PresetDrawCallLibrary::findMaterials(
    const DrawCallKey& key, const PresetMaterialLibrary& materials, const DrawCallPresetIndex& index) {
    bool added = false;
    ResolvedDigestTable::Entry& entry = resolvedDigests.findOrAdd(key.digest(), added);
    if (!added) {
        return {materialIndexRuns.data() + entry.first, entry.count};
    }
    entry.first = static_cast<std::uint32_t>(materialIndexRuns.size());
    for (const PresetDrawCall* preset : index.candidates(key)) {
        if (!preset->matches(key)) {
            continue;
        }
        const auto material = materials.presetMap.find(preset->materialPresetName);
        if (material == materials.presetMap.end()) {
            continue;
        }
        auto [slot, fresh] = materialIndexMap.try_emplace(preset->materialPresetName, static_cast<std::uint32_t>(materialList.size()));
        if (fresh) {
            materialList.push_back(material->second);
        }
        materialIndexRuns.push_back(slot->second);
        entry.count++;
    }
    return {materialIndexRuns.data() + entry.first, entry.count};
}

void PresetLibraryInspector<PresetDrawCall, PresetDrawCallLibrary>::newPresetFromDrawCall(const DrawCallKey& key) {
    templatePreset.key = key;
    templatePreset.mask.otherModeL = 0xFFFFFFFFu;
    templatePreset.mask.otherModeH = 0xFFFFFFFFu;
    templatePreset.mask.geometryMode = 0xFFFFFFFFu;
    templatePreset.mask.attribute = 0xFFFFFFFFFFFFFFFFull;
    newPresetRequested = true;
    focusRequested = true;
}

namespace {

// The lights preset a material attaches; null when it names none or one
// the library lacks.
const PresetLights* attachedLights(const PresetMaterial& material, const PresetLightsLibrary& lightsLibrary) {
    if (material.lightPresetName.empty()) {
        return nullptr;
    }
    const auto preset = lightsLibrary.presetMap.find(material.lightPresetName);
    return preset != lightsLibrary.presetMap.end() ? &preset->second : nullptr;
}

void applyMaterial(const PresetMaterial& material, const PresetLights* attached, const float3& translation, DrawCall& call,
    std::vector<LightDescription>& lights) {
    const MaterialDescription& from = material.description;
    MaterialDescription& to = call.material;
    const std::uint32_t bits = from.enabledAttributes;
    const auto take = [bits](std::uint32_t bit, auto& field, const auto& value) {
        if ((bits & bit) != 0) {
            field = value;
        }
    };
    take(MaterialAttribute::RSPLightDiffuseMix, to.rspLightDiffuseMix, from.rspLightDiffuseMix);
    take(MaterialAttribute::IgnoreNormalFactor, to.ignoreNormalFactor, from.ignoreNormalFactor);
    take(MaterialAttribute::UVDetailScale, to.uvDetailScale, from.uvDetailScale);
    take(MaterialAttribute::ReflectionFactor, to.reflectionFactor, from.reflectionFactor);
    take(MaterialAttribute::ReflectionFresnelFactor, to.reflectionFresnelFactor, from.reflectionFresnelFactor);
    take(MaterialAttribute::RoughnessFactor, to.roughnessFactor, from.roughnessFactor);
    take(MaterialAttribute::RefractionFactor, to.refractionFactor, from.refractionFactor);
    take(MaterialAttribute::ShadowCatcherFactor, to.shadowCatcherFactor, from.shadowCatcherFactor);
    take(MaterialAttribute::SpecularColor, to.specularColor, from.specularColor);
    take(MaterialAttribute::SpecularExponent, to.specularExponent, from.specularExponent);
    take(MaterialAttribute::SolidAlphaMultiplier, to.solidAlphaMultiplier, from.solidAlphaMultiplier);
    take(MaterialAttribute::ShadowAlphaMultiplier, to.shadowAlphaMultiplier, from.shadowAlphaMultiplier);
    take(MaterialAttribute::DepthOrderBias, to.depthOrderBias, from.depthOrderBias);
    take(MaterialAttribute::DepthDecalBias, to.depthDecalBias, from.depthDecalBias);
    take(MaterialAttribute::ShadowRayBias, to.shadowRayBias, from.shadowRayBias);
    take(MaterialAttribute::SelfLight, to.selfLight, from.selfLight);
    take(MaterialAttribute::LightGroupMaskBits, to.lightGroupMaskBits, from.lightGroupMaskBits);
    take(MaterialAttribute::DiffuseColorMix, to.diffuseColorMix, from.diffuseColorMix);
    call.interpolationEnabled = material.interpolationEnabled ? 1 : 0;

    if (attached == nullptr) {
        return;
    }
    const float4& prim = call.rdpParams.primColor;
    const float4& env = call.rdpParams.envColor;
    for (const auto& [name, entry] : attached->entries) {
        if (!entry.enabled) {
            continue;
        }
        LightDescription light = entry.description;
        const float scale = material.lightScale;
        light.position = {
            scale * light.position.x + translation.x, scale * light.position.y + translation.y, scale * light.position.z + translation.z};
        light.attenuationRadius *= scale;
        if (material.lightPrimColorTint > 0.0f) {
            const float3 factor = tintFactor(prim, material.lightPrimColorTint);
            light.diffuseColor = multiply(light.diffuseColor, factor);
            light.specularColor = multiply(light.specularColor, factor);
        }
        if (material.lightEnvColorTint > 0.0f) {
            const float3 factor = tintFactor(env, material.lightEnvColorTint);
            light.diffuseColor = multiply(light.diffuseColor, factor);
            light.specularColor = multiply(light.specularColor, factor);
        }
        if (material.lightPrimAlphaAttenuation > 0.0f) {
            light.attenuationRadius *= 1.0f + (prim.w - 1.0f) * material.lightPrimAlphaAttenuation;
        }
        if (material.lightEnvAlphaAttenuation > 0.0f) {
            light.attenuationRadius *= 1.0f + (env.w - 1.0f) * material.lightEnvAlphaAttenuation;
        }
        lights.push_back(light);
    }
}

} // namespace

void applyMaterialPreset(const PresetMaterial& material, const PresetLightsLibrary& lightsLibrary, const float3& translation,
    DrawCall& call, std::vector<LightDescription>& lights) {
    applyMaterial(material, attachedLights(material, lightsLibrary), translation, call, lights);
}

void applyPresets(
    Workload& workload, PresetDrawCallLibrary& drawCalls, const PresetMaterialLibrary& materials, const PresetLightsLibrary& lights) {
    DrawData& data = workload.drawData;
    for (const auto& [name, preset] : lights.presetMap) {
        if (!preset.enabled) {
            continue;
        }
        for (const auto& [lightName, entry] : preset.entries) {
            if (entry.enabled) {
                workload.presetLights.push_back(entry.description);
            }
        }
    }
    std::size_t callCount = 0;
    for (std::uint32_t p = 0; p < workload.fbPairCount; p++) {
        for (std::uint32_t j = 0; j < workload.fbPairs[p].projectionCount; j++) {
            callCount += workload.fbPairs[p].projections[j].drawCallCount;
        }
    }
    data.callMaterials.reserve(data.callMaterials.size() + callCount);
    // New keys are compared only with the presets that can match them, and
    // each material's lights preset is looked up by name once a frame.
    const DrawCallPresetIndex index(drawCalls);
    std::vector<std::pair<bool, const PresetLights*>> attached;
    for (std::uint32_t p = 0; p < workload.fbPairCount; p++) {
        FramebufferPair& pair = workload.fbPairs[p];
        for (std::uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection& projection = pair.projections[j];
            for (std::uint32_t c = 0; c < projection.drawCallCount; c++) {
                DrawCall& call = projection.drawCalls[c];
                call.material = MaterialDescription {};
                const DrawCallKey key = DrawCallKey::fromDrawCall(call, data.callTiles);
                const std::span<const std::uint32_t> indices = drawCalls.findMaterials(key, materials, index);
                if (!indices.empty()) {
                    float3 translation;
                    if (call.maxWorldIndex < data.worldTransforms.size()) {
                        const float4& row = data.worldTransforms[call.maxWorldIndex][3];
                        translation = {row.x, row.y, row.z};
                    }
                    for (const std::uint32_t materialIndex : indices) {
                        const PresetMaterial& material = drawCalls.materialList[materialIndex];
                        if (attached.size() <= materialIndex) {
                            attached.resize(drawCalls.materialList.size());
                        }
                        auto& [known, lightsPreset] = attached[materialIndex];
                        if (!known) {
                            lightsPreset = attachedLights(material, lights);
                            known = true;
                        }
                        applyMaterial(material, lightsPreset, translation, call, workload.presetLights);
                    }
                }
                data.callMaterials.push_back(call.material);
            }
        }
    }
}

} // namespace Ostrel
