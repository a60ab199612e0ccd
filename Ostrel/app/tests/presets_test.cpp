// Presets in the frame: draw-call keys, matching, the material lookup with
// its caches, the application to a call, and DL-A's published Workload with
// libraries read from JSON. The records' JSON forms are tested with the
// settings (preset_records_test.cpp).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "first_picture.h"
#include "interpreter_fixture.h"
#include "ostrel/app/presets.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/workload.h"
#include "preset_fixtures.h"

namespace Ostrel::test {
namespace {

using nlohmann::json;

// Stands for a 64-bit mask member with nothing left out in the inspector test below.
constexpr std::uint64_t allBits = 0xFFFFFFFFFFFFFFFFull;
// A default-constructed block, compared byte for byte with a call's block to show that no preset
// wrote to it.
const MaterialDescription defaults;

// --- Keys and matching ------------------------------------------------------

TEST(DrawCallKeyTest, SlotsFollowTheCallsTilesWithoutCompacting) {
    // The call below covers tiles 2 to 5. Tiles 0 and 1 lie outside its run and must not reach the
    // key.
    std::vector<CallTile> tiles(6);
    tiles[2].texture = 0xAAAA;
    tiles[2].fromTileCopy = true; // a framebuffer copy: no usable hash
    tiles[3].texture = 0xBBBB;
    tiles[4].texture = 0;
    tiles[5].texture = 0xCCCC;
    DrawCall call;
    call.tileIndex = 2;
    call.tileCount = 4;
    call.combineL = 1;
    call.combineH = 2;
    call.otherModeL = 3;
    call.otherModeH = 4;
    call.geometryMode = 5;
    const DrawCallKey key = keyOfDrawCall(call, tiles);
    // Tile 2 + n lands in slot n. Tile 2 is a framebuffer copy and gives 0 despite its 0xAAAA,
    // tile 3 gives 0xBBBB, tile 4 has no hash and tile 5 gives 0xCCCC in slot 3. A zero keeps its
    // place rather than pulling later hashes forward, and slots past the tile count stay 0.
    EXPECT_EQ(key.tmemHashes, (std::array<std::uint64_t, 8> {0, 0xBBBB, 0, 0xCCCC, 0, 0, 0, 0}));
    EXPECT_EQ(key.combineL, 1u);
    EXPECT_EQ(key.combineH, 2u);
    EXPECT_EQ(key.otherModeL, 3u);
    EXPECT_EQ(key.otherModeH, 4u);
    EXPECT_EQ(key.geometryMode, 5u);
    // The digest depends on the key's values and not on the object, so a copy has to give the same
    // number.
    EXPECT_EQ(key.digest(), DrawCallKey(key).digest());
    DrawCallKey other = key;
    other.geometryMode = 6;
    EXPECT_NE(other.digest(), key.digest());
}

// The digest taken straight from a call is the digest of its key, whatever
// its tiles: none, a run past the tile list's end, more tiles than slots,
// framebuffer copies and empty hashes among them.
TEST(DrawCallKeyTest, DigestOfACallIsItsKeysDigest) {
    // By the two rules below, tiles 1, 5 and 9 have an empty hash and tiles 2 and 7 are
    // framebuffer copies, so most runs in the table mix usable and unusable slots.
    std::vector<CallTile> tiles(12);
    for (std::size_t i = 0; i < tiles.size(); i++) {
        tiles[i].texture = i % 4 == 1 ? 0 : 0x1000 + i;
        tiles[i].fromTileCopy = i % 5 == 2;
    }
    struct Case {
        std::uint32_t tileIndex;
        std::uint32_t tileCount;
    };
    // {0, 8} fills the eight slots exactly and {1, 10} has two tiles too many. {9, 6} leaves the
    // 12-tile list after tile 11, {12, 2} starts right at its end and {40, 1} far beyond it.
    const Case cases[] = {{0, 0}, {0, 1}, {2, 4}, {0, 8}, {1, 10}, {9, 6}, {12, 2}, {40, 1}};
    std::set<std::uint64_t> digests;
    for (const Case& c : cases) {
        DrawCall call;
        call.tileIndex = c.tileIndex;
        call.tileCount = c.tileCount;
        // Index and count both feed the mode words, so cases whose hashes come out equal still
        // have different keys. {0, 0} and {40, 1}, for example, both have no tiles to hash. The
        // unsigned product may wrap without harm.
        call.combineL = 0x11111111u * (c.tileIndex + 1);
        call.combineH = 0x2345u;
        call.otherModeL = c.tileCount;
        call.otherModeH = 0xFFFFFFFFu;
        call.geometryMode = 0x80000001u;
        const std::uint64_t digest = digestOfDrawCall(call, tiles);
        EXPECT_EQ(digest, keyOfDrawCall(call, tiles).digest()) << c.tileIndex << " + " << c.tileCount;
        digests.insert(digest);
    }
    // Comparing the two digests alone would also pass if both functions returned one constant.
    // Counting distinct values rules that out.
    EXPECT_EQ(digests.size(), std::size(cases)) << "every case's key differs";
}

// Runs each row twice, once through matches() on the preset and once through findMaterials() on a
// library holding just that preset, so that the comparison and the lookup cannot drift apart.
TEST(PresetMatchTest, Table) {
    constexpr std::uint64_t h = 0x1234, g = 0x5678;
    DrawCallKey plain = keyWithHashes({h, g});
    plain.combineL = 10;
    plain.combineH = 20;
    plain.otherModeL = 0xF0;
    plain.geometryMode = 0x3;
    const DrawCallKey framebufferFirst = keyWithHashes({0, h});
    const DrawCallKey untextured;

    // Takes the key by value, so a row can alter one word of plain while plain itself stays the
    // key that the other rows are compared with.
    const auto with = [](DrawCallKey key, auto change) {
        change(key);
        return key;
    };
    struct Case {
        const char* name;
        PresetDrawCall preset;
        DrawCallKey key;
        bool matches;
    };
    // The preset asks for 0xF1 and the call has 0xF0. They differ in bit 0, which the mask 0xF0
    // leaves out, so both reduce to 0xF0 and match.
    PresetDrawCall maskedModes = presetFor(with(plain, [](DrawCallKey& k) { k.otherModeL = 0xF1; }), DrawCallMaskBit::OtherMode);
    maskedModes.mask.otherModeL = 0xF0;
    // Here 0x7 and 0x3 differ in bit 2, outside the mask 0x3, so the row built from this preset
    // has to match.
    PresetDrawCall maskedGeometry = presetFor(with(plain, [](DrawCallKey& k) { k.geometryMode = 0x7; }), DrawCallMaskBit::GeometryMode);
    maskedGeometry.mask.geometryMode = 0x3;
    // Texture hashes are compared as sets in both directions: order is free, but a hash missing on
    // either side fails. For the combiner one equal word is enough, while the mode words must
    // agree in the bits under the mask. The last row sets the attribute bits other than 0xB80, and
    // its hash 99 is then not compared.
    const Case cases[] = {
        {"attribute 0 matches anything", presetFor(keyWithHashes({99}), 0), plain, true},
        {"the same hashes in another order", presetFor(keyWithHashes({g, h}), DrawCallMaskBit::Texture), plain, true},
        {"a hash the call lacks", presetFor(keyWithHashes({h, 7}), DrawCallMaskBit::Texture), plain, false},
        {"the call has a hash the preset lacks", presetFor(keyWithHashes({h}), DrawCallMaskBit::Texture), plain, false},
        {"a zero slot 0 ends the call's list", presetFor(framebufferFirst, DrawCallMaskBit::Texture), framebufferFirst, false},
        {"all-zero hashes match an untextured call", presetFor(untextured, DrawCallMaskBit::Texture), untextured, true},
        {"all-zero hashes miss a textured call", presetFor(untextured, DrawCallMaskBit::Texture), plain, false},
        {"combineL alone suffices", presetFor(with(plain, [](DrawCallKey& k) { k.combineH = 99; }), DrawCallMaskBit::Combine), plain, true},
        {"combineH alone suffices", presetFor(with(plain, [](DrawCallKey& k) { k.combineL = 99; }), DrawCallMaskBit::Combine), plain, true},
        {"neither combine word", presetFor(with(plain, [](DrawCallKey& k) { k.combineL = k.combineH = 99; }), DrawCallMaskBit::Combine),
            plain, false},
        {"other mode outside the mask", maskedModes, plain, true},
        {"other mode inside the mask", presetFor(with(plain, [](DrawCallKey& k) { k.otherModeH = 1; }), DrawCallMaskBit::OtherMode), plain,
            false},
        {"geometry outside the mask", maskedGeometry, plain, true},
        {"geometry inside the mask", presetFor(with(plain, [](DrawCallKey& k) { k.geometryMode = 0x2; }), DrawCallMaskBit::GeometryMode),
            plain, false},
        {"other bits compare nothing", presetFor(keyWithHashes({99}), ~0xB80ull), plain, true},
    };
    // Holds the one material that the table's presets name. Without it a matching preset would
    // yield no index, and the lookup could not be told from a miss.
    const PresetMaterialLibrary materials = [] {
        PresetMaterialLibrary library;
        library.presetMap["m"] = PresetMaterial {};
        return library;
    }();
    for (const Case& c : cases) {
        EXPECT_EQ(c.preset.matches(c.key), c.matches) << c.name;
        // The library's lookup files texture presets by hash; it must find
        // exactly what the comparison accepts.
        PresetDrawCallLibrary library;
        // The library is new for each row because it remembers resolved digests. Most rows share
        // the key plain, and a shared library would answer them from the first row's result.
        library.presetMap["p"] = c.preset;
        EXPECT_EQ(findMaterials(library, c.key, materials).size(), c.matches ? 1u : 0u) << c.name << ", through the library";
    }

    // The record has textureHashes where the JSON in the frame test has tmemHashes. It still
    // loads, but it must match neither a textured nor an untextured call.
    PresetDrawCall legacy;
    ASSERT_TRUE(legacy.readJson(json::parse(R"({"enabled": true, "key": {"textureHashes": []}, "mask": {"attribute": 256}})")));
    EXPECT_FALSE(legacy.matches(plain));
    EXPECT_FALSE(legacy.matches(untextured));
}

// --- The material lookup and its caches ------------------------------------

std::vector<std::uint32_t> asVector(std::span<const std::uint32_t> indices) {
    // Copies the indices out of the span, so that a result kept for a later comparison does not
    // depend on what further lookups do to the library's storage.
    return {indices.begin(), indices.end()};
}

PresetMaterialLibrary materialsNamed(std::initializer_list<const char*> names) {
    PresetMaterialLibrary library;
    float roughness = 0.0f;
    for (const char* name : names) {
        PresetMaterial material;
        // The sum is updated before it is assigned, so the first material gets 0.25 and not 0.
        material.description.roughnessFactor = roughness += 0.25f;
        library.presetMap[name] = material;
    }
    return library;
}

TEST(FindMaterialsTest, EmptyLibrariesResolveEachDigestToNothing) {
    PresetDrawCallLibrary library;
    const PresetMaterialLibrary materials;
    EXPECT_TRUE(findMaterials(library, keyWithHashes({1}), materials).empty());
    EXPECT_TRUE(findMaterials(library, keyWithHashes({2}), materials).empty());
    EXPECT_TRUE(findMaterials(library, keyWithHashes({1}), materials).empty());
    // Keys 1 and 2 are recorded even though they resolved to nothing, and the second lookup of key
    // 1 adds no entry. A miss is therefore cached like a hit.
    EXPECT_EQ(library.resolvedDigests.size(), 2u);
    EXPECT_NE(library.resolvedDigests.find(keyWithHashes({1}).digest()), nullptr);
    EXPECT_TRUE(library.materialList.empty());
}

TEST(FindMaterialsTest, NameOrderSharedCopiesAndTheResolvedCache) {
    PresetDrawCallLibrary library;
    PresetMaterialLibrary materials = materialsNamed({"shiny", "rough"});
    // The presets are inserted out of order on purpose, and the order of the result has to come
    // from their names.
    library.presetMap["b"] = presetFor({}, 0, "shiny");
    library.presetMap["a"] = presetFor({}, 0, "rough");
    library.presetMap["c"] = presetFor({}, 0, "missing");
    library.presetMap["d"] = presetFor({}, 0, "shiny");
    library.presetMap["e"] = presetFor({}, 0, "rough");
    library.presetMap["e"].enabled = false;
    library.presetMap["f"] = presetFor(keyWithHashes({5}), DrawCallMaskBit::Texture, "rough");

    // The indices point into library.materialList. Preset a brings in rough as 0, b brings in
    // shiny as 1, c names a material that does not exist, d reuses 1, e is disabled and f wants
    // hash 5.
    const std::vector<std::uint32_t> first = asVector(findMaterials(library, keyWithHashes({1}), materials));
    EXPECT_EQ(first, (std::vector<std::uint32_t> {0, 1, 1})) << "a, b, d: a material named twice is returned twice";
    ASSERT_EQ(library.materialList.size(), 2u);
    EXPECT_EQ(library.materialList[0].description.roughnessFactor, materials.presetMap["rough"].description.roughnessFactor);

    // A new key runs the match again. This time f matches as well and comes last by name, reusing
    // index 0 of rough, so nothing is added to materialList.
    const std::vector<std::uint32_t> second = asVector(findMaterials(library, keyWithHashes({5}), materials));
    EXPECT_EQ(second, (std::vector<std::uint32_t> {0, 1, 1, 0}));
    EXPECT_EQ(library.materialList.size(), 2u) << "one copy per name";

    // A resolved digest is not looked at again: neither new presets nor
    // edited materials reach it.
    library.presetMap["0"] = presetFor({}, 0, "rough");
    materials.presetMap["rough"].description.roughnessFactor = 9.0f;
    // Had the digest been resolved afresh, the preset named 0 would sort before a and the result
    // would be 0, 0, 1, 1.
    const std::vector<std::uint32_t> again = asVector(findMaterials(library, keyWithHashes({1}), materials));
    EXPECT_EQ(again, first);
    // materialList holds a copy taken when rough was first resolved, so it keeps 0.5 after the
    // edit to the material library.
    EXPECT_NE(library.materialList[0].description.roughnessFactor, 9.0f);
}

// Presets filed by texture hash and presets any key may match come back
// in name order, once each, also when a key holds a hash twice; digests
// resolved before the table grew keep their materials.
TEST(FindMaterialsTest, FiledAndUnfiledPresetsKeepNameOrderAcrossManyKeys) {
    PresetDrawCallLibrary library;
    const PresetMaterialLibrary materials = materialsNamed({"m0", "m1", "m2", "m3"});
    library.presetMap["a"] = presetFor(keyWithHashes({7}), DrawCallMaskBit::Texture, "m0");
    library.presetMap["b"] = presetFor({}, 0, "m1");
    library.presetMap["c"] = presetFor(keyWithHashes({8, 7}), DrawCallMaskBit::Texture, "m2"); // filed under 8
    library.presetMap["d"] = presetFor({}, DrawCallMaskBit::Texture, "m3");                    // no hash: any key may match

    // The repeated 7 counts as one hash. Preset a matches since both sides hold just 7, and b
    // compares nothing. Their materials m0 and m1 are recognised by roughness 0.25 and 0.5.
    const std::vector<std::uint32_t> sevenTwice = asVector(findMaterials(library, keyWithHashes({7, 7}), materials));
    ASSERT_EQ(sevenTwice.size(), 2u) << "a and b, each once";
    EXPECT_EQ(library.materialList[sevenTwice[0]].description.roughnessFactor, 0.25f);
    EXPECT_EQ(library.materialList[sevenTwice[1]].description.roughnessFactor, 0.5f);
    // Preset a fails here because the call also has 8, which a lacks. That leaves b and then c, so
    // the second index leads to m2 with roughness 0.75.
    const std::vector<std::uint32_t> eightSeven = asVector(findMaterials(library, keyWithHashes({8, 7}), materials));
    ASSERT_EQ(eightSeven.size(), 2u) << "b and c";
    EXPECT_EQ(library.materialList[eightSeven[1]].description.roughnessFactor, 0.75f);
    // The zero in slot 0 ends the call's list before the 7, so a cannot match. Preset d, which has
    // no hashes, does not accept this key either.
    EXPECT_TRUE(asVector(findMaterials(library, keyWithHashes({0, 7}), materials)) == std::vector<std::uint32_t> {sevenTwice[1]})
        << "7 after a zero slot: only b";
    EXPECT_EQ(asVector(findMaterials(library, keyWithHashes({}), materials)).size(), 2u) << "b and d";

    // Thousands of keys: the digest table grows several times.
    for (std::uint32_t i = 0; i < 5000; i++) {
        // Even keys carry 7 and match a and b, while odd keys carry 9 and match b alone.
        DrawCallKey key = keyWithHashes({i % 2 == 0 ? 7u : 9u});
        // No preset here compares this word, but it enters the digest. It turns two hash patterns
        // into 5000 separate cache entries.
        key.otherModeL = i;
        ASSERT_EQ(findMaterials(library, key, materials).size(), i % 2 == 0 ? 2u : 1u) << i;
    }
    // These keys were resolved before the table grew. Equal indices show that their entries
    // survived the growth with their materials intact.
    EXPECT_EQ(asVector(findMaterials(library, keyWithHashes({7, 7}), materials)), sevenTwice);
    EXPECT_EQ(asVector(findMaterials(library, keyWithHashes({8, 7}), materials)), eightSeven);
    // The 5000 keys of the loop plus the four looked up before it: {7, 7}, {8, 7}, {0, 7} and the
    // key without hashes. The two repeated lookups add nothing.
    EXPECT_EQ(library.resolvedDigests.size(), 5004u);
}

// Every preset filed by texture hash: a key reaching one hash's presets, the
// hashes of several, the same hash twice or none, each answered in name order.
TEST(FindMaterialsTest, OnlyFiledPresetsAnswerEachKeyInNameOrder) {
    PresetDrawCallLibrary library;
    const PresetMaterialLibrary materials = materialsNamed({"m0", "m1", "m2", "m3"});
    library.presetMap["a"] = presetFor(keyWithHashes({7}), DrawCallMaskBit::Texture, "m0");
    library.presetMap["b"] = presetFor(keyWithHashes({8}), DrawCallMaskBit::Texture, "m1");
    library.presetMap["c"] = presetFor(keyWithHashes({7, 8}), DrawCallMaskBit::Texture, "m2"); // filed under 7
    library.presetMap["d"] = presetFor(keyWithHashes({8}), DrawCallMaskBit::Texture, "m3");
    // Built once the presets are in the map. The index hands out pointers to presets that might
    // match, narrowed by hash alone, and the full comparison still has to follow.
    const DrawCallPresetIndex index(library);
    const auto names = [&](const DrawCallKey& key) {
        std::string out;
        // Each preset names a different material, so the material name is enough to recover the
        // preset's letter. The string then shows order and duplicates at once.
        for (const PresetDrawCall* preset : index.candidates(key)) {
            out += preset->materialPresetName == "m0" ? "a"
                : preset->materialPresetName == "m1"  ? "b"
                : preset->materialPresetName == "m2"  ? "c"
                                                      : "d";
        }
        return out;
    };
    // Preset c wants both 7 and 8 but is filed under 7 alone. Key {8} does not offer it, which
    // loses nothing, as c could not match without a 7. Key {8, 7} has to merge two groups, ac and
    // bd, into abcd. In {0, 7} the leading zero ends the list, so no group is reached.
    const struct {
        DrawCallKey key;
        const char* candidates;
    } cases[] = {
        {keyWithHashes({7}), "ac"},
        {keyWithHashes({8}), "bd"},
        {keyWithHashes({7, 7}), "ac"},
        {keyWithHashes({8, 7}), "abcd"},
        {keyWithHashes({9, 8}), "bd"},
        {keyWithHashes({9}), ""},
        {keyWithHashes({0, 7}), ""},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(names(entry.key), entry.candidates) << entry.key.tmemHashes[0] << ", " << entry.key.tmemHashes[1];
    }
    // Of the four candidates of 8 and 7 only c holds both hashes and no other.
    const std::vector<std::uint32_t> found = asVector(findMaterials(library, keyWithHashes({8, 7}), materials, index));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(library.materialList[found[0]].description.roughnessFactor, materials.presetMap.at("m2").description.roughnessFactor);
}

// The inspector starts with an enabled template and no pending request. Creating a preset from a
// call copies the key, opens the masks fully and raises newPresetRequested.
TEST(PresetInspectorTest, NewPresetFromDrawCallComparesEverything) {
    DrawCallPresetInspector inspector;
    EXPECT_STREQ(inspector.newPresetName.data(), "New preset name");
    EXPECT_STREQ(inspector.deletePresetName.data(), "Delete preset");
    EXPECT_STREQ(inspector.windowTitle.data(), "Draw call library");
    EXPECT_TRUE(inspector.templatePreset.enabled);
    EXPECT_FALSE(inspector.newPresetRequested);
    // Slot 0 is zero while slot 1 holds a hash, which makes the key one that a texture comparison
    // cannot accept.
    const DrawCallKey key = keyWithHashes({0, 4});
    newPresetFromDrawCall(inspector, key);
    EXPECT_EQ(inspector.templatePreset.key, key);
    EXPECT_EQ(inspector.templatePreset.mask, (DrawCallMask {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, allBits}));
    EXPECT_TRUE(inspector.newPresetRequested);
    // An equal key is not the same as a match: the template holds this very key and, with its
    // masks fully open, still turns it down.
    EXPECT_FALSE(inspector.templatePreset.matches(key)) << "built from a call whose slot 0 is a framebuffer";
}

// --- Application ------------------------------------------------------------

TEST(ApplyMaterialPresetTest, OverridesInterpolationAndAttachedLights) {
    PresetLightsLibrary lights;
    PresetLights lamps;
    LightDescription lamp;
    lamp.position = {1, 2, 3};
    lamp.diffuseColor = {1, 1, 1};
    lamp.specularColor = {0.5f, 0.5f, 0.5f};
    lamp.attenuationRadius = 100.0f;
    lamp.pointRadius = 4.0f;
    lamp.groupBits = 3;
    // Both entries share one description and differ in the enabled flag, so exactly one light may
    // be placed.
    lamps.entries["a"] = {lamp, true};
    lamps.entries["b"] = {lamp, false};
    lights.presetMap["lamps"] = lamps; // its own enabled flag is not consulted here

    PresetMaterial material;
    // Picks the fields to copy. The value given to depthOrderBias below is not selected, so the
    // call has to keep its own 7.
    material.description.enabledAttributes = MaterialAttribute::DepthDecalBias | MaterialAttribute::SpecularColor | 0x1000;
    material.description.depthDecalBias = 3.0f;
    material.description.depthOrderBias = 4.0f; // not selected
    material.description.specularColor = {0.1f, 0.2f, 0.3f};
    material.lightPresetName = "lamps";
    material.lightScale = 2.0f;
    material.lightPrimColorTint = 0.5f;
    material.lightEnvColorTint = 1.0f;
    material.lightPrimAlphaAttenuation = 1.0f;
    material.interpolationEnabled = false;

    DrawCall call;
    call.material.depthOrderBias = 7.0f;
    call.rdpParams.primColor = {0.5f, 1.0f, 0.0f, 0.25f};
    call.rdpParams.envColor = {1.0f, 0.5f, 0.5f, 1.0f};
    std::vector<LightDescription> frameLights;
    // The vector argument is the origin of the attached lights. Placed lights are appended to
    // frameLights, which the function does not clear.
    applyMaterialPreset(material, lights, {10, 20, 30}, call, frameLights);

    EXPECT_EQ(call.material.depthDecalBias, 3.0f);
    EXPECT_EQ(call.material.specularColor, (float3 {0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(call.material.depthOrderBias, 7.0f);
    EXPECT_EQ(call.material.enabledAttributes, 0u) << "the mask itself is not copied";
    EXPECT_EQ(call.interpolationEnabled, 0);
    ASSERT_EQ(frameLights.size(), 1u);
    const LightDescription& placed = frameLights[0];
    // Origin plus light scale times the lamp's own position: 10 + 2 × 1, 20 + 2 × 2 and 30 + 2 ×
    // 3.
    EXPECT_EQ(placed.position, (float3 {12, 24, 36}));
    // P = 1 + (prim - 1) × 0.5 = (0.75, 1, 0.5); E = env.
    EXPECT_EQ(placed.diffuseColor, (float3 {0.75f, 0.5f, 0.25f}));
    // The specular colour takes the same tint as the diffuse one: 0.5 × (0.75, 0.5, 0.25).
    EXPECT_EQ(placed.specularColor, (float3 {0.375f, 0.25f, 0.125f}));
    // Base radius times light scale times the primitive alpha, which counts in full at attenuation
    // 1: 100 × 2 × 0.25 = 50.
    EXPECT_EQ(placed.attenuationRadius, 100.0f * 2.0f * 0.25f);
    // Unlike the attenuation radius, the point radius does not follow the light scale.
    EXPECT_EQ(placed.pointRadius, 4.0f);
    EXPECT_EQ(placed.groupBits, 3u);

    material.lightPresetName = "absent";
    applyMaterialPreset(material, lights, {}, call, frameLights);
    // A light preset that does not exist adds nothing, and the light from the first application is
    // still there.
    EXPECT_EQ(frameLights.size(), 1u);
}

// A frame's calls against the same materials applied one by one to a call
// with default values: a call that two presets match takes both materials in
// name order (the later overriding), each material's attached lights follow
// in order, a material its library lacks is skipped, and a second frame
// (every key resolved) gives the same.
TEST(ApplyPresetsTest, CallsMatchTheMaterialsAppliedOneByOne) {
    PresetLightsLibrary lights;
    PresetLights lamps;
    for (int i = 0; i < 3; i++) {
        LightDescription lamp;
        lamp.position = {float(i), 2, 3};
        lamp.diffuseColor = {1, 0.5f, 0.25f};
        lamp.specularColor = {0.5f, 0.5f, 0.5f};
        lamp.attenuationRadius = 10.0f * float(i + 1);
        // Disables the middle lamp, so the two that remain are not neighbours in the map.
        lamps.entries["lamp" + std::to_string(i)] = {lamp, i != 1};
    }
    lights.presetMap["lamps"] = lamps; // not enabled: adds nothing to every frame

    PresetMaterialLibrary materials;
    PresetMaterial shiny;
    // Both materials select roughness, so the order of application shows in the result. Specular
    // colour is set by shiny alone and the order bias by rough alone, so both must survive.
    shiny.description.enabledAttributes = MaterialAttribute::RoughnessFactor | MaterialAttribute::SpecularColor;
    shiny.description.roughnessFactor = 0.25f;
    shiny.description.specularColor = {0.1f, 0.2f, 0.3f};
    shiny.lightPresetName = "lamps";
    shiny.lightScale = 2.0f;
    shiny.lightPrimColorTint = 0.5f;
    shiny.lightEnvAlphaAttenuation = 1.0f;
    materials.presetMap["shiny"] = shiny;
    PresetMaterial rough;
    rough.description.enabledAttributes = MaterialAttribute::RoughnessFactor | MaterialAttribute::DepthOrderBias;
    rough.description.roughnessFactor = 0.75f;
    rough.description.depthOrderBias = 2.0f;
    rough.interpolationEnabled = false;
    materials.presetMap["rough"] = rough;

    PresetDrawCallLibrary library;
    // The order comes from the draw-call preset names: a brings shiny before b brings rough,
    // although rough sorts first among the material names.
    library.presetMap["a"] = presetFor(keyWithHashes({0x10}), DrawCallMaskBit::Texture, "shiny");
    library.presetMap["b"] = presetFor(DrawCallKey {}, 0, "rough");
    library.presetMap["c"] = presetFor(keyWithHashes({0x20}), DrawCallMaskBit::Texture, "absent");
    library.presetMap["b"].mask = {};

    // Call 0 samples 0x10 (a and b), call 1 samples 0x20 (b; c's material is
    // missing), call 2 samples 0x10 with other colours.
    const std::array<std::uint64_t, 3> textures = {0x10, 0x20, 0x10};
    Workload workload;
    // Frames 0 and 1 make new keys and then find them again; frames 2 and 3
    // do the same with other keys (another other-mode word, which no preset
    // compares) in a digest cache grown past what it prefetches for.
    const auto fill = [&](int frame) {
        workload.reset();
        workload.resetDrawData();
        DrawData& d = workload.drawData;
        d.worldTransforms.resize(2);
        // Row 3 is the translation. The calls refer to transform 1 through maxWorldIndex, so (5,
        // 6, 7) becomes the origin of their attached lights.
        d.worldTransforms[1][3] = {5.0f, 6.0f, 7.0f, 1.0f};
        d.callTiles.resize(textures.size());
        workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
        FramebufferPair& pair = workload.fbPairs[0];
        Projection& projection = pair.projections[pair.addProjection(1, Projection::Type::Perspective)];
        projection.drawCalls.resize(textures.size());
        for (std::uint32_t i = 0; i < textures.size(); i++) {
            d.callTiles[i].texture = textures[i];
            DrawCall& call = projection.drawCalls[i];
            call.tileIndex = i;
            call.tileCount = 1;
            call.maxWorldIndex = 1;
            // Starts at 1 so that the 0 written by rough can be seen.
            call.interpolationEnabled = 1;
            // Integer division gives frames 0 and 1 the word 0 and frames 2 and 3 the word 1. Each
            // pair thus has one frame with new digests and one that finds them again.
            call.otherModeL = static_cast<std::uint32_t>(frame / 2);
            // Calls 0 and 2 share a texture and so their presets, but their primitive green is 0
            // and 0.5, and their environment alpha 0.5 and 1. Their lights must differ in tint and
            // radius.
            call.rdpParams.primColor = {0.5f, 0.25f * float(i), 1.0f, 1.0f};
            call.rdpParams.envColor = {1.0f, 1.0f, 1.0f, 0.5f + 0.25f * float(i)};
        }
        // The vector's size is only storage. The count tells readers how many calls are in use, so
        // it has to be set as well.
        projection.drawCallCount = static_cast<std::uint32_t>(textures.size());
    };

    // The expected blocks and lights.
    std::vector<MaterialDescription> expectedBlocks;
    std::vector<std::uint8_t> expectedInterpolation;
    std::vector<LightDescription> expectedLights;
    fill(0);
    // Works on copies and calls applyMaterialPreset directly, without matching or caches, to get a
    // reference for the frames below.
    for (const DrawCall& original : std::span(workload.fbPairs[0].projections[0].drawCalls.data(), textures.size())) {
        DrawCall call = original;
        call.material = MaterialDescription {};
        // In this workload tileIndex equals the call's number. Call 1 samples 0x20, whose preset
        // names a missing material, so it takes rough alone.
        if (call.tileIndex != 1) {
            applyMaterialPreset(shiny, lights, {5.0f, 6.0f, 7.0f}, call, expectedLights);
        }
        applyMaterialPreset(rough, lights, {5.0f, 6.0f, 7.0f}, call, expectedLights);
        expectedBlocks.push_back(call.material);
        expectedInterpolation.push_back(call.interpolationEnabled);
    }
    ASSERT_EQ(expectedLights.size(), 4u) << "two enabled lamps for each of the two calls that take shiny";

    for (int frame = 0; frame < 4; frame++) {
        if (frame == 2) {
            bool added = false;
            // Fills the cache with made-up digests until it reports that it has outgrown the
            // caches. The multiplier is odd, so different values of i cannot give the same 64-bit
            // product and each round adds a new entry, barring a clash with a digest already
            // stored.
            for (std::uint64_t i = 1; !library.resolvedDigests.outgrowsCaches(); i++) {
                library.resolvedDigests.findOrAdd(i * 0x9E3779B97F4A7C15ull, added);
            }
        }
        fill(frame);
        applyPresets(workload, library, materials, lights);
        const DrawData& d = workload.drawData;
        // One block per call, in call order, which lets the loop below pair them by index.
        ASSERT_EQ(d.callMaterials.size(), textures.size()) << "frame " << frame;
        for (std::size_t i = 0; i < textures.size(); i++) {
            const DrawCall& call = workload.fbPairs[0].projections[0].drawCalls[i];
            // The byte comparison also covers fields that no preset selects, so a stray write
            // anywhere in the block shows up.
            EXPECT_EQ(std::memcmp(&d.callMaterials[i], &expectedBlocks[i], sizeof(MaterialDescription)), 0) << frame << ", call " << i;
            EXPECT_EQ(std::memcmp(&call.material, &expectedBlocks[i], sizeof(MaterialDescription)), 0) << frame << ", call " << i;
            EXPECT_EQ(call.interpolationEnabled, expectedInterpolation[i]) << frame << ", call " << i;
        }
        ASSERT_EQ(workload.presetLights.size(), expectedLights.size()) << "frame " << frame;
        for (std::size_t i = 0; i < expectedLights.size(); i++) {
            EXPECT_EQ(std::memcmp(&workload.presetLights[i], &expectedLights[i], sizeof(LightDescription)), 0) << frame << ", light " << i;
        }
    }
    EXPECT_EQ(expectedBlocks[0].roughnessFactor, 0.75f) << "rough, later in name order, overrides shiny's roughness";
    EXPECT_EQ(expectedBlocks[0].specularColor, (float3 {0.1f, 0.2f, 0.3f}));
    // Each shiny call adds lamp0 and lamp2, so entries 0 and 2 are both lamp0, once for call 0 and
    // once for call 2. Only the calls' colours can set them apart.
    EXPECT_NE(std::memcmp(&expectedLights[0], &expectedLights[2], sizeof(LightDescription)), 0) << "the calls' colours tint differently";
}

// DL-A with libraries read from JSON: a draw-call preset matching the
// textured square by texture hash and combiner names a material with
// roughness, specular colour and attached lights; an enabled lights preset
// adds its lights to the frame.
class PresetFrameTest : public InterpreterTest {
public:
    // gtest leaves TestBody pure virtual. This empty override makes the fixture a concrete class,
    // so one test can create two of them as local objects.
    void TestBody() override {}

    static constexpr std::uint32_t primColor = 0x80FF4040; // RGBA
    static constexpr std::uint32_t envColor = 0x4080C0FF;

    // Runs one frame and returns the published workload. The reference points into this fixture's
    // services, so the fixture has to outlive its use. The callback fills the preset libraries
    // after the task has started and before the list runs, so they are in place when the calls are
    // processed.
    const Workload& run(const std::function<void(State&)>& fill) {
        addPresetServices(state.ext.services);
        startTask();
        fill(state);
        DisplayListWriter list(memory, listAddress);
        // The colours go into the list ahead of the picture, since RDP colours affect the draws
        // that come after them.
        list.add({encode::setPrimColor(0, 0, primColor), encode::color(dlfields::G_SETENVCOLOR, envColor)});
        FirstPicture::write(memory, list);
        float4x4 moved;
        moved[0][0] = moved[1][1] = moved[2][2] = moved[3][3] = 1.0f;
        // With the diagonal at 1 this is a pure move by (3, -4, 0), which gives the attached light
        // an origin other than zero.
        moved[3] = {3.0f, -4.0f, 0.0f, 1.0f};
        // Has to come after FirstPicture::write, so that the moved matrix is the one in memory
        // when the list runs.
        memory.writeFixedMatrix(FirstPicture::scene + modelViewOffset, moved);
        InterpreterTest::run(list);
        const Workload& published = services.workloadQueue.slot(state.workloadSlot);
        // Confirms that the slot holds the workload of this frame before its contents are
        // examined.
        EXPECT_EQ(published.workloadId, state.workloadId);
        return published;
    }
};

// Flattens the calls in the order pair, projection, call, which is the order the test expects of
// callMaterials. It goes by the stored counts, not the vector sizes. The pointers lead into the
// workload and last only while its lists stay unchanged.
std::vector<const DrawCall*> callsOf(const Workload& workload) {
    std::vector<const DrawCall*> calls;
    for (std::uint32_t p = 0; p < workload.fbPairCount; p++) {
        for (std::uint32_t j = 0; j < workload.fbPairs[p].projectionCount; j++) {
            const Projection& projection = workload.fbPairs[p].projections[j];
            for (std::uint32_t c = 0; c < projection.drawCallCount; c++) {
                calls.push_back(&projection.drawCalls[c]);
            }
        }
    }
    return calls;
}

// Plain TEST is used, so gtest supplies no fixture and the body creates its own, one per frame.
// The first frame yields the key from which the second frame's preset is written.
TEST(PresetFrameTest, PresetsChangeTheTexturedCallsMaterialBlock) {
    // The textured call's key, from a frame without presets.
    DrawCallKey texturedKey;
    {
        // Scoped to this block, so the first frame's state is gone before the second starts. The
        // key is copied out by value.
        PresetFrameTest plain;
        const Workload& workload = plain.run([](State&) {});
        for (const DrawCall* call : callsOf(workload)) {
            if (call->tileCount > 0) {
                texturedKey = keyOfDrawCall(*call, workload.drawData.callTiles);
            }
        }
        EXPECT_TRUE(workload.presetLights.empty());
        for (const MaterialDescription& block : workload.drawData.callMaterials) {
            EXPECT_EQ(std::memcmp(&block, &defaults, sizeof(block)), 0);
        }
    }
    // A zero in slot 0 would end the hash list, and the preset built from this key could not
    // match.
    ASSERT_NE(texturedKey.tmemHashes[0], 0u) << "DL-A's textured square has a TMEM hash";

    // Attribute 0x180 compares texture and combiner. combineH is written as 0 rather than taken
    // from the call, because an equal combineL is enough for the combiner to match.
    const json drawCalls = {{"textured",
        {{"enabled", true}, {"key", {{"tmemHashes", {texturedKey.tmemHashes[0]}}, {"combineL", texturedKey.combineL}, {"combineH", 0}}},
            {"mask", {{"attribute", 0x180}}}, {"materialPresetName", "polished"}}}};
    // 144 is 0x90, the bits 0x10 for roughness and 0x80 for specular colour. reflectionFactor has
    // a value but is not selected, so it must not reach the call.
    const json materials = json::parse(R"({"polished": {"enabled": true, "lightPresetName": "halo", "lightScale": 2.0,
        "lightPrimColorTint": 1.0, "lightEnvColorTint": 0.5, "interpolationEnabled": false,
        "description": {"enabledAttributes": 144, "roughnessFactor": 0.75, "specularColor": [0.5, 0.25, 1.0],
                        "reflectionFactor": 0.9}}})");
    // The halo preset is disabled, which keeps it out of the frame-wide lights, yet the material
    // can still attach it by name. The sun preset is enabled and adds its one enabled light.
    const json lights = json::parse(R"({
        "halo": {"enabled": false, "lights": [{"name": "rim", "enabled": true,
                 "description": {"position": [1, 2, 3], "diffuseColor": [1, 1, 1], "specularColor": [0.5, 0.5, 0.5]}}]},
        "sun": {"enabled": true, "lights": [{"name": "key", "enabled": true, "description": {"direction": [0, -1, 0]}},
                                            {"name": "off", "enabled": false, "description": {}}]}})");

    PresetFrameTest frame;
    // ASSERT macros return from the function they stand in, so this lambda has to return void.
    const Workload& workload = frame.run([&](State& state) {
        for (const auto& [name, object] : drawCalls.items()) {
            ASSERT_TRUE(state.drawCallPresets.presetMap[name].readJson(object));
        }
        for (const auto& [name, object] : materials.items()) {
            ASSERT_TRUE(state.materialPresets.presetMap[name].readJson(object));
        }
        for (const auto& [name, object] : lights.items()) {
            ASSERT_TRUE(state.lightPresets.presetMap[name].readJson(object));
        }
    });

    const std::vector<const DrawCall*> calls = callsOf(workload);
    ASSERT_EQ(workload.drawData.callMaterials.size(), calls.size());
    const DrawCall* textured = nullptr;
    for (std::size_t i = 0; i < calls.size(); i++) {
        const MaterialDescription& block = workload.drawData.callMaterials[i];
        EXPECT_EQ(std::memcmp(&block, &calls[i]->material, sizeof(block)), 0);
        if (calls[i]->tileCount == 0) {
            EXPECT_EQ(std::memcmp(&block, &defaults, sizeof(block)), 0) << "call " << i << " keeps the defaults";
            EXPECT_EQ(calls[i]->interpolationEnabled, 1);
            continue;
        }
        textured = calls[i];
        // Starts from the defaults and sets the two selected fields, so a copied reflectionFactor
        // would break the comparison.
        MaterialDescription expected;
        expected.roughnessFactor = 0.75f;
        expected.specularColor = {0.5f, 0.25f, 1.0f};
        EXPECT_EQ(std::memcmp(&block, &expected, sizeof(block)), 0) << "only roughness (0x10) and specular colour (0x80)";
        EXPECT_EQ(calls[i]->interpolationEnabled, 0);
    }
    ASSERT_NE(textured, nullptr);

    ASSERT_EQ(workload.presetLights.size(), 2u) << "the frame-wide light, then the attached one";
    EXPECT_EQ(workload.presetLights[0].direction, (float3 {0, -1, 0}));
    // The JSON gives no radius for this light, so 500 is the default. The attached light's radius
    // is measured against it below.
    EXPECT_EQ(workload.presetLights[0].attenuationRadius, 500.0f);
    const float4& translation = workload.drawData.worldTransforms.at(textured->maxWorldIndex)[3];
    EXPECT_EQ(translation.x, 3.0f);
    EXPECT_EQ(translation.y, -4.0f);
    const LightDescription& rim = workload.presetLights[1];
    // Twice the rim light's position plus the call's translation: with the matrix above, (2 + 3, 4
    // - 4, 6 + 0) = (5, 0, 6).
    EXPECT_EQ(rim.position, (float3 {2 * 1 + translation.x, 2 * 2 + translation.y, 2 * 3 + translation.z}));
    const float4& prim = textured->rdpParams.primColor;
    const float4& env = textured->rdpParams.envColor;
    // The top byte of primColor is 0x80, or 128, and the third byte of envColor is 0xC0, or 192.
    // Both are scaled by 255.
    EXPECT_FLOAT_EQ(prim.x, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(env.z, 192.0f / 255.0f);
    // The primitive colour counts in full and the environment colour at half strength. For red
    // that is 128/255 × (1 + (64/255 - 1) × 0.5), about 0.502 × 0.625 = 0.314.
    const float3 tint = {prim.x * (1 + (env.x - 1) * 0.5f), prim.y * (1 + (env.y - 1) * 0.5f), prim.z * (1 + (env.z - 1) * 0.5f)};
    EXPECT_FLOAT_EQ(rim.diffuseColor.x, tint.x);
    EXPECT_FLOAT_EQ(rim.diffuseColor.y, tint.y);
    EXPECT_FLOAT_EQ(rim.diffuseColor.z, tint.z);
    EXPECT_FLOAT_EQ(rim.specularColor.x, 0.5f * tint.x);
    // The default 500 times the light scale 2. The material sets no alpha attenuation, so the
    // alphas leave the radius as it is.
    EXPECT_EQ(rim.attenuationRadius, 1000.0f);
}

} // namespace
} // namespace Ostrel::test
