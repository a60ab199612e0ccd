#pragma once
// Game images for tests from JSON manifests in translated/tests/fixtures/
// (format: tools/imagemanifest/include/imagemanifest/manifest.h). Game
// addresses in a manifest are written by their names; the build's address
// check reads the manifests too.
//
//   const auto built = harness::manifest_image("kit_image");
//   harness::load_image(rdram, built.rom);   // as the game start copies it

#include "imagemanifest/manifest.h"

#include <cstdint>
#include <string_view>

namespace harness {

// translated/tests/fixtures/<name>.json (throws imagemanifest::ManifestError).
imagemanifest::Manifest manifest(std::string_view name);
imagemanifest::BuiltImage manifest_image(std::string_view name);

// Makes `rom` the cartridge and copies its game code area to guest memory
// the way the game start does (from ROM 0x1000 to code_link_address, up to 1 MiB).
void load_image(std::uint8_t* rdram, const romtools::RomImage& rom);

} // namespace harness
