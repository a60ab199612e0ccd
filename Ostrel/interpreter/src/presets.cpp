/*
 * Matches draw calls against presets and writes the resulting materials and lights into a
 * workload. applyPresets walks the draw calls, turns each into a DrawCallKey and asks the draw
 * call library for its material indices. The library resolves a digest once, testing just the
 * candidates a DrawCallPresetIndex offers, and keeps the result as a run inside materialIndexRuns
 * that a table entry points to. Later lookups reuse that run without matching again, so a preset
 * edited afterwards has no effect on digests the table still holds.
 */
#include "ostrel/interpreter/presets.h"

#include <algorithm>

#include "ostrel/interpreter/framebuffer_pair.h"
#include "ostrel/interpreter/workload.h"

namespace Ostrel {

namespace {

float3 multiply(const float3& a, const float3& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

// 1 + (colour - 1) × tint, per channel.
float3 tintFactor(const float4& color, float tint) {
    return {1.0f + (color.x - 1.0f) * tint, 1.0f + (color.y - 1.0f) * tint, 1.0f + (color.z - 1.0f) * tint};
}

} // namespace

// Slot i of the key belongs to the call's tile i. The loop ends at the shortest of the key's
// slots, the call's tile count and the end of callTiles. A tile without a texture hash, or one
// filled from a tile copy, leaves its slot at the default instead of moving later tiles down.
DrawCallKey keyOfDrawCall(const DrawCall& call, std::span<const CallTile> callTiles) {
    DrawCallKey key;
    key.combineL = call.combineL;
    key.combineH = call.combineH;
    key.otherModeL = call.otherModeL;
    key.otherModeH = call.otherModeH;
    key.geometryMode = call.geometryMode;
    for (std::size_t i = 0; i < key.tmemHashes.size() && i < call.tileCount; i++) {
        // Widened before the addition, so a large tileIndex cannot wrap round and pass the bounds
        // check below.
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

// Probes from the digest's low bits until it meets the digest or an empty slot. The table is never
// full, so the loop has no other exit. Just the digest is compared: two keys with equal digests
// share one entry.
const ResolvedDigestTable::Entry* ResolvedDigestTable::find(std::uint64_t digest) const {
    // Without slots the mask would wrap to all ones and the first probe would read outside the
    // vector.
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

// Gives the slot holding the digest, or the empty slot where it belongs. It needs a table that
// already has slots and at least one empty one; findOrAdd sees to both.
ResolvedDigestTable::Entry& ResolvedDigestTable::slotFor(std::uint64_t digest) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = digest & mask;
    while (slots[i].count != emptyCount && slots[i].digest != digest) {
        i = (i + 1) & mask;
    }
    return slots[i];
}

// The returned reference points into slots, so it lasts only until a later call makes the table
// grow. A new entry comes back with count 0 and its first still to be filled in by the caller.
ResolvedDigestTable::Entry& ResolvedDigestTable::findOrAdd(std::uint64_t digest, bool& added) {
    // Grows before the table would be more than half full: with 1024 slots, 512 entries fit, and
    // the call after that doubles it to 2048 (513 × 2 > 1024). Starting at 1024 and doubling keeps
    // the size a power of two, as the masks require.
    if ((used + 1) * 2 > slots.size()) {
        std::vector<Entry> old(std::max<std::size_t>(slots.size() * 2, 1024));
        old.swap(slots);
        for (const Entry& entry : old) {
            if (entry.count != emptyCount) {
                // Each entry is probed for again because the wider mask can give its digest
                // another starting slot.
                slotFor(entry.digest) = entry;
            }
        }
    }
    Entry& entry = slotFor(digest);
    added = entry.count == emptyCount;
    if (added) {
        used++;
        entry.digest = digest;
        // A count of 0 claims the slot, since it differs from emptyCount. It also lets a digest
        // that matches nothing be remembered as resolved.
        entry.count = 0;
    }
    return entry;
}

// Files each enabled preset under its first non-zero texture hash, if its mask compares textures.
// Presets that cannot be filed this way go to unfiled and are offered for every key. The index
// stores pointers into the library's map, so the library must outlive it and keep those presets in
// place.
DrawCallPresetIndex::DrawCallPresetIndex(const PresetDrawCallLibrary& library) {
    for (const auto& [name, preset] : library.presetMap) {
        if (!preset.enabled) {
            continue;
        }
        // The position doubles as the preset's rank in map order, which lets candidates restore
        // that order by sorting plain integers.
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
    // Sorted by hash, then position, for the binary search in candidates.
    std::sort(filed.begin(), filed.end());
}

// Collects the unfiled presets and those filed under the key's hashes; the caller still has to run
// matches on each. The result lives in buffers that belong to the index, so the next call
// overwrites it and two calls on one index must not overlap.
std::span<const PresetDrawCall* const> DrawCallPresetIndex::candidates(const DrawCallKey& key) const {
    found.clear();
    positions.assign(unfiled.begin(), unfiled.end());
    const std::size_t unfiledCount = positions.size();
    for (const std::uint64_t hash : key.tmemHashes) {
        if (hash == 0) {
            break;
        }
        // Position 0 is the lowest possible, so this lands on the first entry with the hash, and
        // the loop then takes the whole group.
        auto entry = std::lower_bound(filed.begin(), filed.end(), std::pair<std::uint64_t, std::uint32_t> {hash, 0});
        for (; entry != filed.end() && entry->first == hash; ++entry) {
            positions.push_back(entry->second);
        }
    }
    if (positions.size() > unfiledCount) {
        // Filed presets were added: back into name order, each once (a hash
        // can fill two slots of a key).
        std::sort(positions.begin(), positions.end());
        // With unfiled 0 and 2, and a hash in two slots that files 1 and 3, the list 0, 2, 1, 3,
        // 1, 3 sorts to 0, 1, 1, 2, 3, 3 and ends as 0, 1, 2, 3. unique needs the sort, as it
        // drops only neighbouring duplicates.
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    }
    for (const std::uint32_t position : positions) {
        found.push_back(ordered[position]);
    }
    return found;
}

// Builds an index over the whole library just when the digest is new. A caller with many keys
// should build one index and use the overload that takes it, as applyPresets does.
std::span<const std::uint32_t> PresetDrawCallLibrary::findMaterials(const DrawCallKey& key, const PresetMaterialLibrary& materials) {
    const ResolvedDigestTable::Entry* entry = resolvedDigests.find(key.digest());
    if (entry != nullptr) {
        return {materialIndexRuns.data() + entry->first, entry->count};
    }
    return findMaterials(key, materials, DrawCallPresetIndex(*this));
}

// The returned span points into materialIndexRuns, so it is good only until a later call resolves
// a new digest and appends there. The indices refer to materialList and follow preset order, which
// decides which material is applied last.
std::span<const std::uint32_t> PresetDrawCallLibrary::findMaterials(
    const DrawCallKey& key, const PresetMaterialLibrary& materials, const DrawCallPresetIndex& index) {
    bool added = false;
    ResolvedDigestTable::Entry& entry = resolvedDigests.findOrAdd(key.digest(), added);
    if (!added) {
        return {materialIndexRuns.data() + entry.first, entry.count};
    }
    // The run starts at the current end and stays contiguous because nothing else appends to
    // materialIndexRuns before the loop is done.
    entry.first = static_cast<std::uint32_t>(materialIndexRuns.size());
    for (const PresetDrawCall* preset : index.candidates(key)) {
        if (!preset->matches(key)) {
            continue;
        }
        const auto material = materials.presetMap.find(preset->materialPresetName);
        if (material == materials.presetMap.end()) {
            // A preset naming a material the library lacks adds nothing. If no preset adds
            // anything, the empty run is still kept and the digest is not tried again.
            continue;
        }
        // Each material name gets one index into materialList, however many presets or digests use
        // it. try_emplace stores the current list size as that index only when the name is new, so
        // the push_back below must follow at once.
        auto [slot, fresh] = materialIndexMap.try_emplace(preset->materialPresetName, static_cast<std::uint32_t>(materialList.size()));
        if (fresh) {
            materialList.push_back(material->second);
        }
        materialIndexRuns.push_back(slot->second);
        entry.count++;
    }
    return {materialIndexRuns.data() + entry.first, entry.count};
}

// Fills the template from a key with all mask bits set for the other modes, geometry mode and
// attributes, leaving the user to loosen it. No preset is added here; the two flags only request
// the next steps.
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

// Copies just the attributes the material enables, so several materials can be layered on one call
// and the later one wins where both set a field. Lights add up instead: each enabled entry of the
// attached preset is appended to the list, moved to the call's position.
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
    // Not guarded by an attribute bit: each material applied overwrites it, so the last one
    // decides.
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
        // Scaled about the preset's own origin, then moved: x 10 with scale 2 and translation 100
        // becomes 120. The radius scales along with it.
        light.position = {
            scale * light.position.x + translation.x, scale * light.position.y + translation.y, scale * light.position.z + translation.z};
        light.attenuationRadius *= scale;
        // The tint blends from no change at 0 to the full colour at 1: a channel of 0.5 with tint
        // 0.5 gives the factor 0.75. Prim and env tints multiply when both are on.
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
        // Alpha shrinks the radius in the same way: a scaled radius of 200 with alpha 0.5 and
        // attenuation 1 becomes 100.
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

// Applies a single material and looks up its lights preset by name on each call. applyPresets goes
// to applyMaterial directly, with the lookup already done.
void applyMaterialPreset(const PresetMaterial& material, const PresetLightsLibrary& lightsLibrary, const float3& translation,
    DrawCall& call, std::vector<LightDescription>& lights) {
    applyMaterial(material, attachedLights(material, lightsLibrary), translation, call, lights);
}

// Appends to presetLights and callMaterials without clearing them, so running it twice on one
// workload would add everything twice. Lights of enabled presets go in first, untransformed. A
// lights preset attached to a material is used whatever its own enabled flag says, and only its
// entries' flags count there.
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
                // Starts from the defaults so that attributes no matching preset enables do not
                // keep an earlier value.
                call.material = MaterialDescription {};
                const DrawCallKey key = keyOfDrawCall(call, data.callTiles);
                const std::span<const std::uint32_t> indices = drawCalls.findMaterials(key, materials, index);
                if (!indices.empty()) {
                    float3 translation;
                    // An index past the transforms leaves the default-constructed translation in
                    // place. Otherwise the matrix's fourth row supplies it.
                    if (call.maxWorldIndex < data.worldTransforms.size()) {
                        const float4& row = data.worldTransforms[call.maxWorldIndex][3];
                        translation = {row.x, row.y, row.z};
                    }
                    for (const std::uint32_t materialIndex : indices) {
                        const PresetMaterial& material = drawCalls.materialList[materialIndex];
                        // attached runs parallel to materialList, which findMaterials may have
                        // lengthened for this call. New elements start as not known.
                        if (attached.size() <= materialIndex) {
                            attached.resize(drawCalls.materialList.size());
                        }
                        auto& [known, lightsPreset] = attached[materialIndex];
                        // The flag is separate from the pointer because null is a valid answer,
                        // meaning no lights, and should not be looked up again.
                        if (!known) {
                            lightsPreset = attachedLights(material, lights);
                            known = true;
                        }
                        applyMaterial(material, lightsPreset, translation, call, workload.presetLights);
                    }
                }
                // One entry per draw call, in walking order, including calls that no preset
                // matched.
                data.callMaterials.push_back(call.material);
            }
        }
    }
}

} // namespace Ostrel
