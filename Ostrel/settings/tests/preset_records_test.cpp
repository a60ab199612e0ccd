// The preset records' JSON forms: each kind read back as written, the
// current and older forms of a draw-call key, the errors that stop a read,
// and the defaults a read takes.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "ostrel/settings/preset_records.h"
#include "preset_fixtures.h"

namespace Ostrel {
namespace {

using nlohmann::json;
using test::keyWithHashes;
using test::presetFor;

// Every bit set is beyond what a double holds exactly, so a hash that passed through floating
// point would come back changed.
constexpr std::uint64_t allBits = 0xFFFFFFFFFFFFFFFFull;

// Goes through text, not just the json object, so the read meets the number types a parser
// produces. The checks are EXPECT_ because gtest's ASSERT_ forms do not compile in a function that
// returns a value; after a failed one the caller still gets a preset.
template <typename Preset>
Preset readBack(const Preset& preset) {
    json object = json::object();
    EXPECT_TRUE(preset.writeJson(object));
    Preset read;
    EXPECT_TRUE(read.readJson(json::parse(object.dump())));
    return read;
}

// --- JSON forms -----------------------------------------------------------

TEST(PresetJsonTest, EachKindRoundTrips) {
    PresetDrawCall call = presetFor(keyWithHashes({1, allBits, 3}), 0x980);
    call.key.combineL = 0x11;
    call.key.combineH = 0x22;
    call.key.otherModeL = 0x33;
    call.key.otherModeH = 0x44;
    call.key.geometryMode = 0x55;
    // presetFor() sets the mode masks to all ones, so a different word here shows that the mask
    // comes from the text.
    call.mask.otherModeH = 0x0F0F;
    const PresetDrawCall callRead = readBack(call);
    EXPECT_EQ(callRead.key, call.key);
    EXPECT_EQ(callRead.mask, call.mask);
    EXPECT_EQ(callRead.materialPresetName, "m");
    EXPECT_TRUE(callRead.enabled);

    PresetMaterial material;
    material.enabled = true;
    material.description.roughnessFactor = 0.25f;
    material.description.specularColor = {0.5f, 0.25f, 0.125f};
    material.description.diffuseColorMix = {1, 2, 3, 4};
    // These values have no exact binary form, yet must return bit for bit: a float widens to
    // double exactly, and the library writes enough digits to recover that double.
    material.description.selfLight = {0.1f, 0.2f, 0.3f};
    material.description.lightGroupMaskBits = 0xF0;
    material.description.enabledAttributes = 0x40090;
    material.description.depthDecalBias = -2.5f;
    material.lightPresetName = "lamps";
    material.lightPrimColorTint = 0.5f;
    material.lightEnvAlphaAttenuation = 0.75f;
    material.lightScale = 3.0f;
    material.interpolationEnabled = false;
    const PresetMaterial materialRead = readBack(material);
    // Compares raw bytes, so fields not set above count too, as would padding and the sign of a
    // zero.
    EXPECT_EQ(std::memcmp(&materialRead.description, &material.description, sizeof(MaterialDescription)), 0);
    EXPECT_EQ(materialRead.lightPresetName, "lamps");
    EXPECT_EQ(materialRead.lightPrimColorTint, 0.5f);
    EXPECT_EQ(materialRead.lightEnvAlphaAttenuation, 0.75f);
    EXPECT_EQ(materialRead.lightScale, 3.0f);
    EXPECT_FALSE(materialRead.interpolationEnabled);

    PresetLights lights;
    lights.enabled = true;
    LightDescription lamp;
    lamp.position = {1, 2, 3};
    lamp.attenuationRadius = 40.0f;
    lamp.groupBits = 6;
    lights.entries["b"] = {lamp, true};
    lights.entries["a"] = {LightDescription {}, false};
    const PresetLights lightsRead = readBack(lights);
    // Stops the test on a wrong count, before at() can throw for an entry that was not read.
    ASSERT_EQ(lightsRead.entries.size(), 2u);
    EXPECT_EQ(std::memcmp(&lightsRead.entries.at("b").description, &lamp, sizeof(lamp)), 0);
    EXPECT_TRUE(lightsRead.entries.at("b").enabled);
    EXPECT_FALSE(lightsRead.entries.at("a").enabled);

    PresetScene scene;
    scene.tonemapWhite = 2.0f;
    scene.ambientNoGIColor = {0.5f, 0.5f, 0.25f};
    scene.estimateAmbientLight = false;
    // The fields left as constructed are compared too. lumaUpdateTime starts at 1.1 but reads as 0
    // when its member is absent, so equality shows that it was written.
    const PresetScene sceneRead = readBack(scene);
    EXPECT_FALSE(sceneRead.estimateAmbientLight);
    EXPECT_EQ(sceneRead.tonemapWhite, 2.0f);
    EXPECT_EQ(sceneRead.ambientNoGIColor, scene.ambientNoGIColor);
    EXPECT_EQ(sceneRead.eyeLightSpecularColor, scene.eyeLightSpecularColor);
    EXPECT_EQ(sceneRead.lumaUpdateTime, scene.lumaUpdateTime);
    EXPECT_TRUE(sceneRead.enabled);
}

// Fixes the text's shape: members sorted by name, and eight hash slots even when the key sets one.
// Searching with the quotes included keeps "key" from matching inside a longer name.
TEST(PresetJsonTest, WrittenTextKeepsNameOrderAndEightHashes) {
    json object = json::object();
    presetFor(keyWithHashes({7}), 0x100).writeJson(object);
    const std::string text = object.dump();
    EXPECT_LT(text.find("\"enabled\""), text.find("\"key\""));
    EXPECT_LT(text.find("\"key\""), text.find("\"mask\""));
    EXPECT_LT(text.find("\"mask\""), text.find("\"materialPresetName\""));
    EXPECT_EQ(object["key"]["tmemHashes"], json::parse("[7,0,0,0,0,0,0,0]"));
    EXPECT_TRUE(object["mask"]["attribute"].is_number_unsigned());
    json material = json::object();
    PresetMaterial {}.writeJson(material);
    // The default 1 must be stored as a floating number, which prints as 1.0 and not as 1.
    EXPECT_TRUE(material["lightScale"].is_number_float());
    EXPECT_TRUE(material["description"]["specularColor"][0].is_number_float());
}

TEST(PresetJsonTest, DrawCallKeyForms) {
    struct Case {
        const char* name;
        const char* key;
        std::array<std::uint64_t, 8> hashes;
        std::uint32_t combineL;
        std::uint32_t combineH;
    };
    constexpr std::array<std::uint64_t, 8> none = {};
    // The "combine" number is 0x012345679ABCDEF0: its high half goes to combineH and its low half
    // to combineL, and the separate words 1 and 2 lose to it. Likewise "textureHashes" wins over
    // "tmemHashes", and its own contents do not matter.
    const Case cases[] = {
        {"ten hashes keep the first eight", R"({"tmemHashes": [1,2,3,4,5,6,7,8,9,10]})", {1, 2, 3, 4, 5, 6, 7, 8}, 0, 0},
        {"three hashes, the rest zero", R"({"tmemHashes": [1,2,3]})", {1, 2, 3, 0, 0, 0, 0, 0}, 0, 0},
        {"\"combine\" supplies both words", R"({"combine": 81985529502818032, "combineL": 1, "combineH": 2})", none, 0x9ABCDEF0u,
            0x01234567u},
        {"\"textureHashes\" means every slot set", R"({"textureHashes": [1], "tmemHashes": [5]})",
            {allBits, allBits, allBits, allBits, allBits, allBits, allBits, allBits}, 0, 0},
        {"missing members are zero", R"({})", none, 0, 0},
        {"u32 words take booleans", R"({"combineL": true})", none, 1, 0},
    };
    for (const Case& c : cases) {
        PresetDrawCall preset;
        // The braces build an object with "key" as its one member, so the read must also succeed
        // without "enabled", "mask" and a material name.
        ASSERT_TRUE(preset.readJson(json {{"key", json::parse(c.key)}})) << c.name;
        EXPECT_EQ(preset.key.tmemHashes, c.hashes) << c.name;
        EXPECT_EQ(preset.key.combineL, c.combineL) << c.name;
        EXPECT_EQ(preset.key.combineH, c.combineH) << c.name;
    }
}

// When "filter" is present, it supplies the key and the attribute mask, and the "key" and "mask"
// beside it are ignored: combineL becomes 9, not 1. The attributes pass through a signed 32-bit
// value, so 4294967168 is -128 and fills the upper 32 bits with ones. The three mode masks become
// all ones.
TEST(PresetJsonTest, FilterFormReadsKeyAndSignedAttributes) {
    PresetDrawCall preset;
    preset.mask.attribute = 5;
    const json object = json::parse(R"({"enabled": true, "filter": {"combineL": 9, "enabledAttributes": 4294967168},
        "key": {"combineL": 1}, "mask": {"attribute": 1}, "materialPresetName": "x"})");
    ASSERT_TRUE(preset.readJson(object));
    EXPECT_EQ(preset.key.combineL, 9u);
    EXPECT_EQ(preset.mask.attribute, 0xFFFFFFFFFFFFFF80ull) << "0xFFFFFF80 widened with its sign";
    EXPECT_EQ(preset.mask.otherModeL, 0xFFFFFFFFu);
    EXPECT_EQ(preset.mask.otherModeH, 0xFFFFFFFFu);
    EXPECT_EQ(preset.mask.geometryMode, 0xFFFFFFFFu);
    EXPECT_EQ(preset.materialPresetName, "x");
}

TEST(PresetJsonTest, LibraryErrorsStopTheRead) {
    struct Case {
        const char* name;
        const char* object;
        const char* message;
    };
    const Case cases[] = {
        {"boolean field given a number", R"({"enabled": 1})", "type must be boolean, but is number"},
        {"u64 field refuses a boolean", R"({"mask": {"attribute": true}})", "type must be number, but is boolean"},
        {"key not an object", R"({"key": [1]})", "cannot use value() with array"},
        {"u32 field given a string", R"({"key": {"combineL": "1"}})", "type must be number, but is string"},
    };
    // A wrong type must throw, not return false, so reaching ADD_FAILURE() is the failure. The
    // message is searched for as a part, since the library puts its own exception prefix before
    // it.
    for (const Case& c : cases) {
        PresetDrawCall preset;
        try {
            preset.readJson(json::parse(c.object));
            ADD_FAILURE() << c.name << ": no error";
        } catch (const json::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
    PresetMaterial material;
    // A colour needs three elements; with two, index 2 is the first past the end, and the read
    // throws instead of keeping the old component.
    EXPECT_THROW(material.readJson(json::parse(R"({"description": {"specularColor": [1, 1]}})")), json::out_of_range);
    try {
        material.readJson(json::parse(R"({"description": {"selfLight": [1]}})"));
    } catch (const json::out_of_range& e) {
        EXPECT_NE(std::string(e.what()).find("array index 1 is out of range"), std::string::npos) << e.what();
    }
}

// Without "description" the read returns false after taking "enabled", and the other members keep
// their earlier values even though the text offers new ones.
TEST(PresetJsonTest, MaterialWithoutDescriptionReadsOnlyEnabled) {
    PresetMaterial material;
    material.lightScale = 7.0f;
    material.lightPresetName = "kept";
    EXPECT_FALSE(material.readJson(json::parse(R"({"enabled": true, "lightScale": 2.0, "lightPresetName": "new"})")));
    EXPECT_TRUE(material.enabled);
    EXPECT_EQ(material.lightScale, 7.0f);
    EXPECT_EQ(material.lightPresetName, "kept");

    // An empty description is enough for a full read. Absent members then take the read defaults,
    // not the record's earlier values: lightScale goes from 7 to 1.
    ASSERT_TRUE(material.readJson(json::parse(R"({"description": {}})")));
    EXPECT_EQ(material.lightScale, 1.0f);
    EXPECT_TRUE(material.interpolationEnabled);
    EXPECT_EQ(material.description.solidAlphaMultiplier, 1.0f);
    EXPECT_EQ(material.description.specularColor, (float3 {1, 1, 1}));
    EXPECT_EQ(material.description.specularExponent, 1.0f);
}

TEST(PresetJsonTest, LightsPresetForms) {
    PresetLights empty;
    empty.enabled = true;
    json object = json::object();
    empty.writeJson(object);
    // An empty set writes no "lights" member, so reading it back returns false although "enabled"
    // is still taken.
    EXPECT_FALSE(object.contains("lights"));
    PresetLights read;
    EXPECT_FALSE(read.readJson(object)) << "read back without \"lights\"";
    EXPECT_TRUE(read.enabled);

    ASSERT_TRUE(read.readJson(json::parse(R"({"lights": [
        {"name": "", "description": 5, "enabled": 3},
        {"name": "a", "description": {"position": [1, 2, 3]}, "enabled": false},
        {"name": "a", "description": {}, "enabled": true}]})")));
    // The nameless entry has a number for its description and for "enabled", so it must be skipped
    // before those are read. Nothing of the first "a" survives: its position 1, 2, 3 is back at
    // zero.
    ASSERT_EQ(read.entries.size(), 1u) << "the empty name is skipped, the second \"a\" replaces the first";
    const PresetLightEntry& entry = read.entries.at("a");
    EXPECT_TRUE(entry.enabled);
    EXPECT_EQ(entry.description.position, (float3 {}));
    EXPECT_EQ(entry.description.attenuationRadius, 500.0f);
    EXPECT_EQ(entry.description.direction, (float3 {0, -10, 0}));
    EXPECT_EQ(entry.description.specularColor, (float3 {0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(entry.description.groupBits, 1u);

    // An entry with a name needs "name", "description" and "enabled", each of the right type; an
    // empty description object will do, an absent one will not.
    const char* bad[] = {R"({"lights": [{"description": {}, "enabled": true}]})", R"({"lights": [{"name": "a", "enabled": true}]})",
        R"({"lights": [{"name": "a", "description": {}}]})", R"({"lights": [{"name": 4, "description": {}, "enabled": true}]})",
        R"({"lights": [{"name": "a", "description": {}, "enabled": 1}]})"};
    for (const char* text : bad) {
        PresetLights lights;
        EXPECT_THROW(lights.readJson(json::parse(text)), json::exception) << text;
    }
}

// A constructed scene and one read from sparse text differ: ambientBaseColor is 0.03 when
// constructed but zero when its member is absent, and lumaUpdateTime goes from 1.1 to 0. Of the
// values checked here, ambientLightIntensity and estimateAmbientLight keep a default other than
// zero.
TEST(PresetJsonTest, SceneFromEnabledAloneTakesTheReadDefaults) {
    const PresetScene constructed;
    EXPECT_TRUE(constructed.enabled);
    EXPECT_EQ(constructed.ambientBaseColor, (float3 {0.03f, 0.03f, 0.03f}));
    EXPECT_EQ(constructed.lumaUpdateTime, 1.1f);

    PresetScene scene;
    ASSERT_TRUE(scene.readJson(json::parse(R"({"enabled": true})")));
    EXPECT_TRUE(scene.enabled);
    EXPECT_TRUE(scene.estimateAmbientLight);
    EXPECT_EQ(scene.ambientLightIntensity, 0.03f);
    for (const float3& color : {scene.ambientBaseColor, scene.ambientNoGIColor, scene.eyeLightDiffuseColor, scene.eyeLightSpecularColor}) {
        EXPECT_EQ(color, (float3 {}));
    }
    for (const float value : {scene.giDiffuseStrength, scene.giBackgroundStrength, scene.tonemapExposure, scene.tonemapWhite,
             scene.tonemapBlack, scene.minLuminance, scene.luminanceRange, scene.lumaUpdateTime}) {
        EXPECT_EQ(value, 0.0f);
    }
}

} // namespace
} // namespace Ostrel
