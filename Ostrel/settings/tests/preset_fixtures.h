#pragma once
// Draw-call keys and presets for the preset tests (the records' forms here,
// their matching and application in the application layer's tests).

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "ostrel/settings/preset_records.h"

namespace Ostrel::test {

// A key whose first texture-hash slots hold `hashes`, everything else zero.
inline DrawCallKey keyWithHashes(std::initializer_list<std::uint64_t> hashes) {
    DrawCallKey key;
    std::size_t i = 0;
    for (const std::uint64_t hash : hashes) {
        key.tmemHashes[i++] = hash;
    }
    return key;
}

// An enabled preset of `key` that compares every mode bit and the attributes
// `attribute` selects, naming the material preset `material`.
inline PresetDrawCall presetFor(const DrawCallKey& key, std::uint64_t attribute, std::string material = "m") {
    PresetDrawCall preset;
    preset.enabled = true;
    preset.key = key;
    preset.mask = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, attribute};
    preset.materialPresetName = std::move(material);
    return preset;
}

} // namespace Ostrel::test
