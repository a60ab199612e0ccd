/*
 * Moves preset records to and from JSON and tests whether a draw call fits a preset's key. A
 * record's readJson and writeJson run the PresetBase version first, then go through helpers that
 * pair one JSON member name with one field. The base read throws on a value that is not an object,
 * so the find() calls after it can rely on having one. A wrong type is reported by an exception
 * and a missing required member by returning false. Fields are filled in place, so a read that
 * stops halfway leaves the earlier fields already changed.
 */
#include "ostrel/settings/preset_records.h"

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>
// The digest of every draw call's key is taken each frame: the hash is
// compiled in here so the 88-byte case is inlined.
#ifndef XXH_INLINE_ALL // the Windows build's xxHash target defines it for every user
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>

namespace Ostrel {

namespace {

using nlohmann::json;

// Members are read with the library's value(): a missing member gives the
// default, a present one of the wrong type throws, and a non-object throws
// "cannot use value() with ...". f32 and u32 fields take JSON booleans as 0
// or 1 (the library's conversion does).
template <typename T>
void readValue(const json& object, const char* name, T& field, T missing) {
    // The field is assigned whether or not the member is there, so reading into a used record
    // replaces its old value with the default instead of keeping it.
    field = object.value(name, missing);
}

// u64 fields take numbers only.
std::uint64_t toU64(const json& value) {
    if (!value.is_number()) {
        throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(), &value);
    }
    // The library converts with a plain cast, so a negative number wraps: -1 becomes
    // 0xFFFFFFFFFFFFFFFF.
    return value.get<std::uint64_t>();
}

// The member `name` of an object (null when missing); a non-object throws
// as the library's value() does.
const json* findMember(const json& object, const char* name) {
    // Checked by hand because find() on a non-object just returns end(), which would make a
    // malformed value look like a missing member.
    if (!object.is_object()) {
        throw json::type_error::create(306, std::string("cannot use value() with ") + object.type_name(), &object);
    }
    const auto found = object.find(name);
    // The pointer refers into `object`, so it is valid as long as that value lives and is not
    // modified. A member that is present but null gives a non-null pointer, and its reader then
    // throws instead of using the default.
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
    // Elements past the third are ignored, and a member that is not an array makes at() throw.
    field = found == nullptr ? missing : float3 {found->at(0).get<float>(), found->at(1).get<float>(), found->at(2).get<float>()};
}

void readVector(const json& object, const char* name, float4& field, const float4& missing) {
    const json* found = findMember(object, name);
    field = found == nullptr
        ? missing
        : float4 {found->at(0).get<float>(), found->at(1).get<float>(), found->at(2).get<float>(), found->at(3).get<float>()};
}

// Widening a float to double is exact, so 0.1f is stored as 0.10000000149011612 and narrows back
// to the same float when it is read.
json vectorJson(const float3& v) {
    return json::array({double {v.x}, double {v.y}, double {v.z}});
}

json vectorJson(const float4& v) {
    return json::array({double {v.x}, double {v.y}, double {v.z}, double {v.w}});
}

// Fills each field of the key, taking the combiner either as one 64-bit number or as two halves. A
// non-object skips the first branch and throws in the first readValue, so the contains() and
// find() calls further down work on an object.
void readKey(const json& object, DrawCallKey& key) {
    if (object.is_object() && object.contains("combine")) {
        std::uint64_t combine = 0;
        readU64(object, "combine", combine, 0);
        // The low 32 bits go to combineL and the high ones to combineH: 0x0000000200000001 gives
        // combineL 1 and combineH 2. When "combine" is present, separate halves in the same object
        // are not looked at.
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
        // The contents of "textureHashes" are not converted. Each slot gets an all-ones value,
        // which is not the empty-slot value 0, so a texture comparison still has something to look
        // for and fails against a call whose slots hold other hashes.
        key.tmemHashes.fill(0xFFFFFFFFFFFFFFFFull);
    } else {
        // Clearing first gives the slots beyond a short array the value 0, which hashesFoundIn
        // treats as empty.
        key.tmemHashes.fill(0);
        const auto found = object.find("tmemHashes");
        if (found != object.end()) {
            if (!found->is_array()) {
                throw json::type_error::create(302, std::string("type must be array, but is ") + found->type_name(), &*found);
            }
            // Bounded by both sizes: a longer array is cut at the last slot, a shorter one leaves
            // the rest at 0.
            for (std::size_t i = 0; i < key.tmemHashes.size() && i < found->size(); i++) {
                key.tmemHashes[i] = toU64((*found)[i]);
            }
        }
    }
}

// Zero slots are written too, so the position of each hash survives a write and a read.
json keyJson(const DrawCallKey& key) {
    json hashes = json::array();
    for (const std::uint64_t hash : key.tmemHashes) {
        hashes.push_back(hash);
    }
    // The library turns a braced list into an object when each element is a pair starting with a
    // string. An element of another shape would turn the whole result into an array.
    return {{"combineH", key.combineH}, {"combineL", key.combineL}, {"geometryMode", key.geometryMode}, {"otherModeH", key.otherModeH},
        {"otherModeL", key.otherModeL}, {"tmemHashes", std::move(hashes)}};
}

// A missing member gives 0, which switches its comparison off in PresetDrawCall::matches. The
// attribute bits are 64 bits wide and so go through readU64.
void readMask(const json& object, DrawCallMask& mask) {
    readU64(object, "attribute", mask.attribute, 0);
    readValue(object, "geometryMode", mask.geometryMode, 0u);
    readValue(object, "otherModeH", mask.otherModeH, 0u);
    readValue(object, "otherModeL", mask.otherModeL, 0u);
}

// Most members fall back to 0, but the two alpha multipliers, the specular colour and the specular
// exponent fall back to 1. Names and fields have to agree with descriptionJson: one added on a
// single side would be lost or reset when a preset is saved and loaded again.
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

// The library's default object type sorts its keys, so the order of the pairs here does not affect
// the written text.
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

// A light that leaves members out still gets usable values: a white diffuse colour, half-grey
// specular, radius 500 and group bit 0 set (groupBits 1). Changing a default here changes how
// existing files that omit the member are read.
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
    // The two arguments are treated differently. With `in` holding A, 0, B the scan stops at the
    // zero and B is not found, while the same slots passed as `from` skip the zero and still ask
    // for B. A `from` with nothing but zeros gives true.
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

} // namespace

// Shared first step of the record readers below. It reports problems by throwing, and a missing
// "enabled" leaves the preset disabled.
bool PresetBase::readJson(const nlohmann::json& json) {
    readValue(json, "enabled", enabled, false);
    return true;
}

// Adds to the object it is handed rather than replacing it, so the derived writers can put their
// own members beside this one.
bool PresetBase::writeJson(nlohmann::json& json) const {
    json["enabled"] = enabled;
    return true;
}

std::uint64_t DrawCallKey::digest() const {
    // The hashes take 64 bytes and the five words 20, which leaves the last 4 of the 88 bytes to
    // this initialiser. They are hashed as well, so without the zeroes equal keys could give
    // different digests.
    Form form = {};
    std::memcpy(form.data(), tmemHashes.data(), 64);
    // The order of the words is part of the digest: swapping two of them changes the result for
    // the same key.
    const std::array<std::uint32_t, 5> words = {combineL, combineH, otherModeL, otherModeH, geometryMode};
    std::memcpy(form.data() + 8, words.data(), 20);
    return digestOf(form);
}

// Hashes an already assembled form. A caller that builds its own has to use the layout of
// digest(), zeroed tail included, to get the same value for the same key.
std::uint64_t DrawCallKey::digestOf(const Form& form) {
    return XXH3_64bits(form.data(), sizeof(Form));
}

// Accepts two layouts, told apart by the presence of "filter". In the newer one a missing "key" or
// "mask" resets that part to its default, so nothing remains from an earlier read.
bool PresetDrawCall::readJson(const nlohmann::json& json) {
    if (!PresetBase::readJson(json)) {
        return false;
    }
    if (json.contains("filter")) {
        // The older form: the key under "filter", every mask bit set and
        // the attribute bits from its signed 32-bit "enabledAttributes".
        const nlohmann::json& filter = json["filter"];
        readKey(filter, key);
        // With all bits set, a comparison that is switched on looks at the whole word instead of
        // selected bits.
        mask.otherModeL = 0xFFFFFFFFu;
        mask.otherModeH = 0xFFFFFFFFu;
        mask.geometryMode = 0xFFFFFFFFu;
        std::uint32_t attributes = 0;
        readValue(filter, "enabledAttributes", attributes, 0u);
        // The chain of casts copies bit 31 into the upper half: a stored -1 becomes
        // 0xFFFFFFFFFFFFFFFF, while 3 stays 3. Widening the unsigned value directly would leave
        // bits 32 to 63 clear for negative numbers.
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

// Writes the "key" and "mask" layout whichever one was read, so a preset loaded from a "filter" is
// converted when it is saved.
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

// Each attribute bit switches on one comparison, and the first that fails rejects the call. A mask
// with none of these bits set matches any call. The `enabled` flag is not consulted here.
bool PresetDrawCall::matches(const DrawCallKey& callKey) const {
    const std::uint64_t a = mask.attribute;
    // Searching in both directions makes the two keys hold the same set of hashes, whatever their
    // order or repeats. A, B matches B, A, A; but A against A, B passes the first search and fails
    // the second, because B is missing from the preset.
    if ((a & DrawCallMaskBit::Texture) != 0 && !(hashesFoundIn(key, callKey) && hashesFoundIn(callKey, key))) {
        return false;
    }
    if ((a & DrawCallMaskBit::Combine) != 0 && key.combineL != callKey.combineL && key.combineH != callKey.combineH) {
        return false;
    }
    // XOR leaves the bits that differ and the mask keeps those that matter. With 0x12 against 0x10
    // the difference is 0x02: mask 0xF0 lets it pass, mask 0x0F rejects the call.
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

// "description" is required: without it the result is false and, of the whole record, just
// `enabled` has been read. The other members are optional, with interpolation on and a light scale
// of 1 as defaults.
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

// Adds the array's lights to `entries` by name, and a missing "lights" member returns false.
// Within an element the name, description and enabled flag are all read with at(), so leaving one
// out throws.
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
        // An unnamed light is skipped before its other members are looked at, so it may lack them.
        if (name.empty()) {
            continue;
        }
        PresetLightEntry entry;
        readLight(element.at("description"), entry.description);
        entry.enabled = element.at("enabled").get<bool>();
        // The name is the key, so when two elements share one, the later replaces the earlier.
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
            // The three pairs form one object per light, and the name, which is the map key in
            // memory, becomes an ordinary member again.
            lights.push_back({{"description", lightJson(entry.description)}, {"enabled", entry.enabled}, {"name", name}});
        }
        json["lights"] = std::move(lights);
    }
    return true;
}

// Nothing beyond the object itself is required. An omitted member turns ambient estimation on,
// sets the ambient intensity to 0.03 and gives 0 for the remaining values.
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

// Member names must stay equal to those in readJson, since a name that differs would silently read
// back as its default.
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

} // namespace Ostrel
