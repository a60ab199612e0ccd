/*
 * Finds the preset materials that match a frame's draw calls and writes them, with the lights they
 * attach, into the workload. A call is reduced to a digest, which looks up an earlier answer in
 * the draw call library; only on a miss is the full key made and compared with presets, through an
 * index that files them by texture hash. Answers are kept in the library as runs of indices into
 * its material list, so they outlast the frame, while applyPresets makes the index and the
 * prepared materials anew each time.
 */
#include "ostrel/app/presets.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <tuple>

#include "ostrel/interpreter/framebuffer_pair.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/workload.h"

namespace Ostrel {

namespace {

float3 multiply(const float3& a, const float3& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

// 1 + (colour - 1) × tint, per channel.
float3 tintFactor(const float4& color, float tint) {
    // Tint 0 gives 1 and changes nothing, tint 1 gives the colour itself: a channel of 0.5 at tint
    // 0.5 gives 0.75. Alpha takes no part.
    return {1.0f + (color.x - 1.0f) * tint, 1.0f + (color.y - 1.0f) * tint, 1.0f + (color.z - 1.0f) * tint};
}

} // namespace

namespace {

// The key's texture hash slots for a call (zero where a tile gives none).
void callHashes(const DrawCall& call, std::span<const CallTile> callTiles, std::uint64_t* hashes, std::size_t slots) {
    for (std::size_t i = 0; i < slots && i < call.tileCount; i++) {
        // Widened before the addition, so that a large tileIndex cannot wrap round and pass the
        // bounds test below.
        const std::size_t index = std::size_t {call.tileIndex} + i;
        if (index >= callTiles.size()) {
            break;
        }
        const CallTile& tile = callTiles[index];
        // A skipped slot is left as it was rather than closed up, so slot i belongs to tile i and
        // the caller has to pass hashes that start at zero.
        if (tile.texture != 0 && !tile.fromTileCopy) {
            hashes[i] = tile.texture;
        }
    }
}

} // namespace

DrawCallKey keyOfDrawCall(const DrawCall& call, std::span<const CallTile> callTiles) {
    // The fields taken here have to stay the same as those digestOfDrawCall writes: applyPresets
    // looks a call up by that digest and stores the answer found with this key under it.
    DrawCallKey key;
    key.combineL = call.combineL;
    key.combineH = call.combineH;
    key.otherModeL = call.otherModeL;
    key.otherModeH = call.otherModeH;
    key.geometryMode = call.geometryMode;
    callHashes(call, callTiles, key.tmemHashes.data(), key.tmemHashes.size());
    return key;
}

std::uint64_t digestOfDrawCall(const DrawCall& call, std::span<const CallTile> callTiles) {
    // The key's 88-byte form written directly: eight hashes, five words,
    // four zero bytes.
    constexpr std::size_t slots = std::tuple_size_v<decltype(DrawCallKey::tmemHashes)>;
    // Zeroed first, so that unfilled hash slots and the last four bytes have one fixed value and
    // equal calls give equal digests. The sizes add up as 8 × 8 + 5 × 4 + 4 = 88 bytes.
    DrawCallKey::Form form = {};
    callHashes(call, callTiles, form.data(), slots);
    const std::array<std::uint32_t, 5> words = {call.combineL, call.combineH, call.otherModeL, call.otherModeH, call.geometryMode};
    // The 20 bytes go in right after the hashes and fill two and a half 64-bit elements of the
    // form.
    std::memcpy(&form[slots], words.data(), sizeof(words));
    return DrawCallKey::digestOf(form);
}

// The index keeps pointers to the presets in the library's map, so the library must outlive it and
// the map's presets must stay in place while it is used.
DrawCallPresetIndex::DrawCallPresetIndex(const PresetDrawCallLibrary& library) {
    for (const auto& [name, preset] : library.presetMap) {
        if (!preset.enabled) {
            continue;
        }
        // A position counts enabled presets only, in the order of the map; sorting positions later
        // is what brings candidates back into that order.
        const auto position = static_cast<std::uint32_t>(ordered.size());
        ordered.push_back(&preset);
        std::uint64_t firstHash = 0;
        // A preset whose mask leaves textures out can match a key with other hashes, so it is not
        // filed under a hash and becomes a candidate for every key.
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
    // Pairs sort by hash and then by position, which puts the presets of one hash side by side and
    // already in position order.
    std::sort(filed.begin(), filed.end());
    filedPositions.reserve(filed.size());
    for (std::size_t i = 0; i < filed.size(); i++) {
        filedPositions.push_back(filed[i].second);
        // A new run starts where the hash changes. Filed pairs (A, 2), (A, 5), (B, 1) give
        // positions 2, 5, 1, hashes A, B and run starts 0, 2.
        if (i == 0 || filed[i].first != filed[i - 1].first) {
            filedHashes.push_back(filed[i].first);
            filedRunStarts.push_back(static_cast<std::uint32_t>(i));
        }
    }
    // The closing entry lets the last run end at the next start like the others: the starts above
    // become 0, 2, 3.
    filedRunStarts.push_back(static_cast<std::uint32_t>(filed.size()));
}

// The span returned points either into the sorted index or into the shared buffer `positions`,
// which a later call can overwrite. Use it up before asking again, and do not share one index
// between threads without a lock.
std::span<const std::uint32_t> DrawCallPresetIndex::candidatePositions(const DrawCallKey& key) const {
    // Without unfiled presets, a key whose hashes reach the presets of one
    // hash only is answered by that run of the sorted index as it stands.
    if (unfiled.empty()) {
        std::span<const std::uint32_t> run;
        std::size_t runs = 0;
        for (const std::uint64_t hash : key.tmemHashes) {
            if (hash == 0) {
                break;
            }
            const auto entry = std::lower_bound(filedHashes.begin(), filedHashes.end(), hash);
            if (entry == filedHashes.end() || *entry != hash) {
                continue;
            }
            const std::size_t hashIndex = static_cast<std::size_t>(entry - filedHashes.begin());
            const std::uint32_t first = filedRunStarts[hashIndex];
            const std::span<const std::uint32_t> found {filedPositions.data() + first, std::size_t {filedRunStarts[hashIndex + 1] - first}};
            // Runs of different hashes never overlap and none is empty, so the same data pointer
            // means the same hash in a second slot, which must not count as a second run.
            if (runs == 0 || found.data() != run.data()) {
                run = found;
                runs++;
            }
        }
        // With no run found this returns the empty span. Two or more runs need merging, which the
        // general path below does from the start.
        if (runs <= 1) {
            return run;
        }
    }
    positions.assign(unfiled.begin(), unfiled.end());
    const std::size_t unfiledCount = positions.size();
    std::size_t hashesFiled = 0;
    for (const std::uint64_t hash : key.tmemHashes) {
        if (hash == 0) {
            break;
        }
        // Zero is the lowest position, so the search lands on the first pair of this hash.
        auto entry = std::lower_bound(filed.begin(), filed.end(), std::pair<std::uint64_t, std::uint32_t> {hash, 0});
        if (entry != filed.end() && entry->first == hash) {
            // Counts key slots, not distinct hashes: a hash held twice counts twice, which forces
            // the sort below that removes its doubled positions.
            hashesFiled++;
        }
        for (; entry != filed.end() && entry->first == hash; ++entry) {
            positions.push_back(entry->second);
        }
    }
    // Filed presets of one hash come in position order already; those of
    // several hashes, or beside unfiled ones, go back into name order, each
    // once (a hash can fill two slots of a key).
    if (hashesFiled > 1 || (hashesFiled == 1 && unfiledCount != 0)) {
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    }
    return positions;
}

// Gives the same candidates as pointers, in a buffer of the index that the next call clears, so
// the span lasts only until then.
std::span<const PresetDrawCall* const> DrawCallPresetIndex::candidates(const DrawCallKey& key) const {
    found.clear();
    for (const std::uint32_t position : candidatePositions(key)) {
        found.push_back(ordered[position]);
    }
    return found;
}

std::span<const std::uint32_t> findMaterials(
    PresetDrawCallLibrary& library, const DrawCallKey& key, const PresetMaterialLibrary& materials) {
    const ResolvedDigestTable::Entry* entry = library.resolvedDigests.find(key.digest());
    if (entry != nullptr) {
        return {library.materialIndexRuns.data() + entry->first, entry->count};
    }
    // A miss here builds an index of the whole library for one key. A caller with many keys should
    // make the index once and pass it in.
    return findMaterials(library, key, materials, DrawCallPresetIndex(library));
}

std::span<const std::uint32_t> findMaterials(
    PresetDrawCallLibrary& library, const DrawCallKey& key, const PresetMaterialLibrary& materials, const DrawCallPresetIndex& index) {
    return findMaterials(library, key, key.digest(), materials, index);
}

// `digest` must be the digest of `key`, and `index` must be made from `library`. The span returned
// points into materialIndexRuns and can be left dangling when a later miss appends to it.
std::span<const std::uint32_t> findMaterials(PresetDrawCallLibrary& library, const DrawCallKey& key, std::uint64_t digest,
    const PresetMaterialLibrary& materials, const DrawCallPresetIndex& index) {
    std::vector<std::uint32_t>& materialIndexRuns = library.materialIndexRuns;
    bool added = false;
    // The loop below writes through this reference, so nothing in it may add to the digest table.
    ResolvedDigestTable::Entry& entry = library.resolvedDigests.findOrAdd(digest, added);
    if (!added) {
        return {materialIndexRuns.data() + entry.first, entry.count};
    }
    // The run starts at the present end, and nothing else appends until it is complete. With 7
    // indices stored and two matches, first is 7 and count 2. With no match the entry stays with
    // count 0, so the miss is remembered too.
    entry.first = static_cast<std::uint32_t>(materialIndexRuns.size());
    for (const std::uint32_t position : index.candidatePositions(key)) {
        const PresetDrawCall* preset = index.presetAt(position);
        // Being a candidate is only a first sieve; the whole key decides here.
        if (!preset->matches(key)) {
            continue;
        }
        const std::uint32_t material = index.materialIndexAt(position, library, materials);
        if (material == DrawCallPresetIndex::noMaterial) {
            continue;
        }
        materialIndexRuns.push_back(material);
        entry.count++;
    }
    return {materialIndexRuns.data() + entry.first, entry.count};
}

std::uint32_t DrawCallPresetIndex::materialIndexAt(
    std::uint32_t position, PresetDrawCallLibrary& library, const PresetMaterialLibrary& materials) const {
    // Remembered indices hold for one material library, told apart by its address; another one
    // starts them afresh. The draw call library is not checked, so it has to be the one the index
    // was made from.
    if (resolvedFor != &materials) {
        materialIndices.assign(ordered.size(), unresolved);
        resolvedFor = &materials;
    }
    std::uint32_t& index = materialIndices[position];
    if (index != unresolved) {
        return index;
    }
    const std::string& name = ordered[position]->materialPresetName;
    const auto material = materials.presetMap.find(name);
    if (material == materials.presetMap.end()) {
        // The failed lookup is stored as well, under a value distinct from `unresolved`, so the
        // name is not searched for again.
        index = noMaterial;
        return index;
    }
    // The list's size before the append is the index of the new material: with 4 in the list it
    // gets 4. A name already in the map keeps its index, so presets naming one material share one
    // place in the list.
    auto [slot, fresh] = library.materialIndexMap.try_emplace(name, static_cast<std::uint32_t>(library.materialList.size()));
    if (fresh) {
        library.materialList.push_back(material->second);
    }
    index = slot->second;
    return index;
}

// Only fills the inspector's template and raises its two request flags; no library is changed
// here. The mask words start with all bits set, the texture bit included.
void newPresetFromDrawCall(DrawCallPresetInspector& inspector, const DrawCallKey& key) {
    PresetDrawCall& templatePreset = inspector.templatePreset;
    templatePreset.key = key;
    templatePreset.mask.otherModeL = 0xFFFFFFFFu;
    templatePreset.mask.otherModeH = 0xFFFFFFFFu;
    templatePreset.mask.geometryMode = 0xFFFFFFFFu;
    templatePreset.mask.attribute = 0xFFFFFFFFFFFFFFFFull;
    inspector.newPresetRequested = true;
    inspector.focusRequested = true;
}

namespace {

// The enabled lights of the lights preset a material attaches, in name order,
// appended to `out`; nothing when it names none or one the library lacks.
void collectAttachedLights(const PresetMaterial& material, const PresetLightsLibrary& lightsLibrary, std::vector<LightDescription>& out) {
    if (material.lightPresetName.empty()) {
        return;
    }
    const auto preset = lightsLibrary.presetMap.find(material.lightPresetName);
    if (preset == lightsLibrary.presetMap.end()) {
        return;
    }
    // Only the entries' own flags count here. The preset's flag is not read, so a disabled preset
    // still lights the calls whose material attaches it, although applyPresets leaves it out of
    // the frame's general lights.
    for (const auto& [name, entry] : preset->second.entries) {
        if (entry.enabled) {
            out.push_back(entry.description);
        }
    }
}

// The fields a material's enabledAttributes select, copied over `to`.
void overrideFields(const MaterialDescription& from, MaterialDescription& to) {
    // The bits come from `from` alone, and the enabledAttributes of `to` stay as they were. Fields
    // without a set bit keep their value, so applying several materials in turn layers them, the
    // last one to select a field winning.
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
}

// The attached lights placed at lightScale × position + `translation` and
// tinted by the call's primitive and environment colours, appended to
// `lights`.
void appendLights(const PresetMaterial& material, std::span<const LightDescription> attached, const float3& translation,
    const DrawCall& call, std::vector<LightDescription>& lights) {
    if (attached.empty()) {
        return;
    }
    const float4& prim = call.rdpParams.primColor;
    const float4& env = call.rdpParams.envColor;
    const float scale = material.lightScale;
    const bool primTint = material.lightPrimColorTint > 0.0f;
    const bool envTint = material.lightEnvColorTint > 0.0f;
    // The zero factor used without a tint would turn the light black; it is never multiplied in,
    // because the loop tests the same flags.
    const float3 primFactor = primTint ? tintFactor(prim, material.lightPrimColorTint) : float3 {};
    const float3 envFactor = envTint ? tintFactor(env, material.lightEnvColorTint) : float3 {};
    // Copied to the end of the list and placed there.
    const std::size_t first = lights.size();
    // `attached` must not be a part of `lights`, since growing the vector could move the elements
    // being copied. For the same reason the new lights are reached by index.
    lights.insert(lights.end(), attached.begin(), attached.end());
    for (std::size_t i = 0; i < attached.size(); i++) {
        LightDescription& light = lights[first + i];
        // With scale 2 and translation (10, 0, 0), a light at (1, 0, 3) goes to (12, 0, 6). The
        // radius is scaled alike, so its reach keeps its proportion to the layout.
        light.position = {
            scale * light.position.x + translation.x, scale * light.position.y + translation.y, scale * light.position.z + translation.z};
        light.attenuationRadius *= scale;
        if (primTint) {
            light.diffuseColor = multiply(light.diffuseColor, primFactor);
            light.specularColor = multiply(light.specularColor, primFactor);
        }
        if (envTint) {
            light.diffuseColor = multiply(light.diffuseColor, envFactor);
            light.specularColor = multiply(light.specularColor, envFactor);
        }
        if (material.lightPrimAlphaAttenuation > 0.0f) {
            // At strength 1 an alpha of 0.5 halves the radius; at strength 0.5 it leaves 0.75 of
            // it. The environment's alpha then multiplies what remains.
            light.attenuationRadius *= 1.0f + (prim.w - 1.0f) * material.lightPrimAlphaAttenuation;
        }
        if (material.lightEnvAlphaAttenuation > 0.0f) {
            light.attenuationRadius *= 1.0f + (env.w - 1.0f) * material.lightEnvAlphaAttenuation;
        }
    }
}

// What a frame needs of one material of the library, prepared at its first
// use in the frame: its overrides applied to the default block, and its
// attached lights (a run of `lights`).
struct PreparedMaterial {
    bool known = false;
    MaterialDescription onDefaults;
    // An offset rather than a pointer, because the array of lights grows while further materials
    // are prepared.
    std::uint32_t firstLight = 0;
    std::uint32_t lightCount = 0;
};

} // namespace

// Layers the material over whatever call.material already holds, whereas applyPresets starts a
// matched call from the defaults.
void applyMaterialPreset(const PresetMaterial& material, const PresetLightsLibrary& lightsLibrary, const float3& translation,
    DrawCall& call, std::vector<LightDescription>& lights) {
    overrideFields(material.description, call.material);
    call.interpolationEnabled = material.interpolationEnabled ? 1 : 0;
    std::vector<LightDescription> attached;
    collectAttachedLights(material, lightsLibrary, attached);
    appendLights(material, attached, translation, call, lights);
}

void applyPresets(
    Workload& workload, PresetDrawCallLibrary& drawCalls, const PresetMaterialLibrary& materials, const PresetLightsLibrary& lights) {
    DrawData& data = workload.drawData;
    // These lights belong to the frame as a whole and go in once, ahead of the lights that calls
    // bring.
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
    // Both ways through the loop below push one block per call, so callMaterials follows the calls
    // in order of pair, projection and call.
    data.callMaterials.reserve(data.callMaterials.size() + callCount);
    // New keys are compared only with the presets that can match them; each
    // material is prepared once a frame (its lights preset looked up by name
    // once), so a call with one material takes a block copy and its lights.
    const DrawCallPresetIndex index(drawCalls);
    std::vector<PreparedMaterial> prepared;
    std::vector<LightDescription> attachedLights;
    const auto prepare = [&](std::uint32_t materialIndex) -> const PreparedMaterial& {
        if (prepared.size() <= materialIndex) {
            // Sized to the whole list, which may have grown since the last use through newly
            // resolved keys. This can move the entries, so a returned reference holds only until
            // the next call of `prepare`.
            prepared.resize(drawCalls.materialList.size());
        }
        PreparedMaterial& entry = prepared[materialIndex];
        if (!entry.known) {
            const PresetMaterial& material = drawCalls.materialList[materialIndex];
            overrideFields(material.description, entry.onDefaults);
            entry.firstLight = static_cast<std::uint32_t>(attachedLights.size());
            collectAttachedLights(material, lights, attachedLights);
            entry.lightCount = static_cast<std::uint32_t>(attachedLights.size()) - entry.firstLight;
            entry.known = true;
        }
        return entry;
    };
    for (std::uint32_t p = 0; p < workload.fbPairCount; p++) {
        FramebufferPair& pair = workload.fbPairs[p];
        for (std::uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection& projection = pair.projections[j];
            // Once the digest cache has outgrown the processor's caches, the
            // digests come first, each slot fetched as it is known, so that
            // the probes below overlap their waits for memory instead of
            // taking them one after another.
            std::unique_ptr<std::uint64_t[]> digests;
            if (drawCalls.resolvedDigests.outgrowsCaches()) {
                // Plain new leaves the array unset, which saves a pass over it; the loop below
                // writes each element before any is read.
                digests.reset(new std::uint64_t[projection.drawCallCount]);
                for (std::uint32_t c = 0; c < projection.drawCallCount; c++) {
                    digests[c] = digestOfDrawCall(projection.drawCalls[c], data.callTiles);
                    drawCalls.resolvedDigests.prefetch(digests[c]);
                }
            }
            for (std::uint32_t c = 0; c < projection.drawCallCount; c++) {
                DrawCall& call = projection.drawCalls[c];
                // The key itself is made only for a digest not yet resolved.
                const std::uint64_t digest = digests != nullptr ? digests[c] : digestOfDrawCall(call, data.callTiles);
                std::span<const std::uint32_t> indices;
                if (const ResolvedDigestTable::Entry* known = drawCalls.resolvedDigests.find(digest)) {
                    indices = {drawCalls.materialIndexRuns.data() + known->first, known->count};
                } else {
                    // This also stores the answer, so a later call with the same digest takes the
                    // branch above.
                    indices = findMaterials(drawCalls, keyOfDrawCall(call, data.callTiles), digest, materials, index);
                }
                if (indices.empty()) {
                    // The block is reset, not left alone, so no earlier material stays on an
                    // unmatched call. Its interpolationEnabled is not touched.
                    call.material = MaterialDescription {};
                    data.callMaterials.push_back(call.material);
                    continue;
                }
                float3 translation;
                // The translation is the fourth row of the call's world transform. An index past
                // the end leaves it at its initial value.
                if (call.maxWorldIndex < data.worldTransforms.size()) {
                    const float4& row = data.worldTransforms[call.maxWorldIndex][3];
                    translation = {row.x, row.y, row.z};
                }
                for (std::size_t i = 0; i < indices.size(); i++) {
                    const PreparedMaterial& entry = prepare(indices[i]);
                    const PresetMaterial& material = drawCalls.materialList[indices[i]];
                    // The first material overrides the defaults the call starts from.
                    if (i == 0) {
                        call.material = entry.onDefaults;
                    } else {
                        // Only the selected fields are laid over the earlier materials; copying
                        // onDefaults here would wipe those out.
                        overrideFields(material.description, call.material);
                    }
                    // No attribute bit guards this flag, so the last matching material decides it,
                    // while the lights of all of them add up.
                    call.interpolationEnabled = material.interpolationEnabled ? 1 : 0;
                    appendLights(
                        material, {attachedLights.data() + entry.firstLight, entry.lightCount}, translation, call, workload.presetLights);
                }
                data.callMaterials.push_back(call.material);
            }
        }
    }
}

// Hands the function over through the services, so that code holding them can call it without
// naming it.
void addPresetServices(StateServices& services) {
    services.applyPresets = applyPresets;
}

} // namespace Ostrel
