/*
 * Draws the debugger's controls for one texture: its hash, its entry in the loaded texture packs,
 * and dumps of its pixels or raw TMEM bytes. A file dialog's callback does no work itself; it
 * stores the chosen path and the texture's hash in the shared FileDialogResults under that
 * struct's mutex. A later draw for the same hash finds the path, does the replacement or dump, and
 * clears the path. Cache data is copied out under textureMapMutex, so drawing and file writing go
 * on without that lock.
 */
#include "ostrel/app/debugger_texture_tools.h"

#include <imgui.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "ostrel/app/file_dialog.h"
#include "ostrel/app/game_editor.h"
#include "ostrel/interpreter/framebuffer_pair.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/memory/tmem_decode.h"
#include "ostrel/render/gpu_texture_cache.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#undef STB_IMAGE_WRITE_IMPLEMENTATION
#undef STB_IMAGE_WRITE_STATIC

namespace Ostrel {

namespace {

namespace fs = std::filesystem;

// ImGui finds a popup by its name, so OpenPopup and BeginPopupModal must get the same string; the
// name is also the window's title.
constexpr const char* replaceErrorPopup = "Replace error";
constexpr const char* replaceOutdatedPopup = "Replace outdated";
constexpr const char* replaceDirectoryOnlyPopup = "Replace directory only";
// dumpSource refuses any image of another size, because decodeTMEM gets only a pointer and no
// length.
constexpr std::size_t tmemSize = 4096;

bool button(const char* label) {
    const bool pressed = ImGui::Button(label);
    noteEditorItem(label);
    return pressed;
}

// The enum's values must count up from 0 in the order of `items`, since the index is cast both
// ways. A value past the end shows an empty preview instead of reading outside the array. Picking
// the item already chosen returns false, so callers don't store an unchanged setting.
template <typename Enum, std::size_t N>
bool combo(const char* label, Enum& value, const std::array<const char*, N>& items) {
    const auto current = static_cast<std::size_t>(value);
    bool changed = false;
    if (ImGui::BeginCombo(label, current < N ? items[current] : "")) {
        for (std::size_t i = 0; i < N; i++) {
            if (ImGui::Selectable(items[i], i == current)) {
                changed = i != current;
                value = static_cast<Enum>(i);
            }
            noteEditorItem(items[i]);
        }
        ImGui::EndCombo();
    }
    noteEditorItem(label);
    return changed;
}

// Draws nothing unless OpenPopup was called for `name`, so it has to be called on every frame, not
// just on the one that opens it.
void modalPopup(const char* name, const char* text, const char* closeLabel) {
    if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Text("%s", text);
        if (button(closeLabel)) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

// What the row needs of the loaded packs, read under the cache's lock.
struct PackState {
    bool singleDirectory = false;
    std::uint32_t hashVersion = 0;
    fs::path firstDirectory;
    std::optional<ReplacementCheck> entry; // the last pack's entry for the hash
};

// Everything is copied while the lock is held, so the caller can use the result after the maps
// have changed. With no directories loaded, firstDirectory stays empty.
PackState packState(GPUTextureCache& cache, std::uint64_t hash) {
    PackState state;
    std::lock_guard lock(cache.textureMapMutex);
    const ReplacementMap& replacements = cache.textureMap.replacementMap;
    state.singleDirectory = replacements.singleDirectory;
    state.hashVersion = replacements.database.config.hashVersion;
    if (!replacements.directories.empty()) {
        state.firstDirectory = fs::path(replacements.directories[0].dirOrZipPath);
    }
    // Walks the packs from last to first and stops at the first match, so when packs 0 and 2 both
    // hold the hash, the entry of pack 2 is shown.
    for (auto map = replacements.lookupMaps.rbegin(); map != replacements.lookupMaps.rend(); ++map) {
        const auto found = map->find(hash);
        if (found != map->end()) {
            state.entry = found->second;
            break;
        }
    }
    return state;
}

// The chosen file relative to the pack folder, in UTF-8; empty when it has
// no relative form inside the folder (it lies outside it, is the folder
// itself, or the file system could not resolve either path).
std::string pathInPack(const fs::path& packDirectory, const fs::path& chosen) {
    std::error_code error;
    // Both paths are resolved first, so that links and ".." parts cannot make a file seem inside
    // or outside the folder. The weak form also accepts a path whose last parts do not exist.
    const fs::path base = fs::weakly_canonical(packDirectory, error);
    if (error) {
        return {};
    }
    const fs::path file = fs::weakly_canonical(chosen, error);
    if (error) {
        return {};
    }
    // With the base /packs/a, the file /packs/a/tex/b.png gives "tex/b.png", while /packs/c.png
    // gives "../c.png" and is refused. The result is empty when the two paths have different
    // roots, such as two drives.
    const fs::path relative = file.lexically_relative(base);
    if (relative.empty() || relative == "." || *relative.begin() == "..") {
        return {};
    }
    const std::u8string text = relative.generic_u8string();
    return std::string(text.begin(), text.end());
}

// A copy of the texture's size and TMEM bytes when the cache holds the
// texture with a whole TMEM image.
struct DumpSource {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> tmem;
};

// useTexture supplies the index before the lock is taken here, so the index and the slot are
// checked again under the lock.
std::optional<DumpSource> dumpSource(GPUTextureCache& cache, std::uint64_t hash, std::uint64_t frame) {
    std::uint32_t index = 0;
    if (!cache.useTexture(hash, frame, index)) {
        return std::nullopt;
    }
    std::lock_guard lock(cache.textureMapMutex);
    if (index >= cache.textureMap.textures.size() || cache.textureMap.textures[index] == nullptr) {
        return std::nullopt;
    }
    const Texture& texture = *cache.textureMap.textures[index];
    if (texture.bytesTMEM.size() != tmemSize) {
        return std::nullopt;
    }
    return DumpSource {texture.width, texture.height, texture.bytesTMEM};
}

// The context must have been a std::ostream* before it became void*; passing the address of the
// ofstream unconverted would make this cast invalid.
void pngWriter(void* context, void* data, int size) {
    writePngToStream(static_cast<std::ostream*>(context), data, size);
}

// Carries out a stored PNG request from the tile and TLUT bits saved with it, not from the call
// now on screen.
void dumpPng(GPUTextureCache& cache, DebuggerInspector::FileDialogResults& results, std::uint64_t frame) {
    const std::optional<DumpSource> source = dumpSource(cache, results.dumpHash, frame);
    if (source) {
        std::ofstream file(results.dumpPngPath, std::ios::binary | std::ios::trunc);
        if (file.is_open()) {
            std::vector<std::uint32_t> pixels;
            decodeTMEM(source->tmem.data(), results.dumpTile, source->width, source->height, results.dumpTlut, pixels);
            if (!pixels.empty()) {
                // Four 8-bit channels per pixel, with rows packed without padding: a 32 pixel wide
                // texture has a stride of 128 bytes.
                stbi_write_png_to_func(pngWriter, static_cast<std::ostream*>(&file), int(source->width), int(source->height), 4,
                    pixels.data(), int(source->width * 4));
            }
        }
    }
    // Cleared on failure too; otherwise the same dump would be tried again on every frame.
    results.dumpPngPath.clear();
}

void dumpTmem(GPUTextureCache& cache, DebuggerInspector::FileDialogResults& results, std::uint64_t frame) {
    const std::optional<DumpSource> source = dumpSource(cache, results.dumpHash, frame);
    if (source) {
        std::ofstream file(results.dumpTmemPath, std::ios::binary | std::ios::trunc);
        if (file.is_open()) {
            file.write(reinterpret_cast<const char*>(source->tmem.data()), std::streamsize(source->tmem.size()));
        }
    }
    results.dumpTmemPath.clear();
}

} // namespace

void writePngToStream(std::ostream* stream, const void* bytes, std::int32_t length) {
    stream->write(static_cast<const char*>(bytes), length);
}

// The lock is held for the whole row. inspect already holds the same mutex when it calls this
// through textureRow, so the mutex must allow a second lock by the same thread.
void inspectTextureHash(GPUTextureCache& textureCache, const std::shared_ptr<DebuggerInspector::FileDialogResults>& shared,
    std::uint64_t hash, ReplacementShift shift) {
    DebuggerInspector::FileDialogResults& results = *shared;
    std::lock_guard lock(results.mutex);
    // Sixteen hex digits and the closing zero; the padding with zeros keeps the copied hash at a
    // fixed width.
    char hashText[17];
    std::snprintf(hashText, sizeof(hashText), "%016" PRIx64, hash);
    ImGui::Text("Hash: 0x%s", hashText);
    ImGui::SameLine();
    if (button("Replace")) {
        const PackState state = packState(textureCache, hash);
        // The order of the tests decides which message appears: packs not loaded as a single
        // directory are refused before the hash version is looked at. Version 5 is the first that
        // gets the file dialog.
        if (!state.singleDirectory) {
            ImGui::OpenPopup(replaceDirectoryOnlyPopup);
        } else if (state.hashVersion <= 4) {
            ImGui::OpenPopup(replaceOutdatedPopup);
        } else {
            // Captures the shared pointer by value, so the results stay alive until the dialog is
            // done with the callback, even if the debugger is gone by then.
            FileDialog::openFile({FileFilter("Image Files", "dds,png")}, [shared, hash](const fs::path& path) {
                std::lock_guard inner(shared->mutex);
                shared->replacePath = path;
                shared->replaceHash = hash;
            });
        }
    }
    // Several texture rows share one set of results; comparing the hash lets only the row that
    // asked take the file.
    if (!results.replacePath.empty() && results.replaceHash == hash) {
        const std::string relative = pathInPack(packState(textureCache, hash).firstDirectory, results.replacePath);
        if (!relative.empty()) {
            textureCache.addReplacement(hash, relative, shift);
        } else {
            ImGui::OpenPopup(replaceErrorPopup);
        }
        results.replacePath.clear();
    }
    ImGui::SameLine();
    if (button("Copy hash")) {
        ImGui::SetClipboardText(hashText);
    }
    modalPopup(replaceErrorPopup, "The texture must be relative to the current texture pack's directory.", "Close##replaceError");
    modalPopup(replaceOutdatedPopup,
        "The texture database must be upgraded before being able to do manual replacements (use the texture hasher tool).",
        "Close##replaceOutdated");
    modalPopup(replaceDirectoryOnlyPopup, "Textures can only be replaced when loading a texture pack as a single directory.",
        "Close##replaceDirectoryOnly");

    // Read anew rather than reusing an earlier state, since the replacement above may have changed
    // the maps.
    const PackState state = packState(textureCache, hash);
    if (!state.entry || state.entry->hash == 0) {
        return;
    }
    ImGui::BeginDisabled(!state.singleDirectory);
    ImGui::Text("Replacement: %s", state.entry->relativePath.c_str());
    // The combos edit local copies; a change reaches the pack's entry only through the cache's
    // setters.
    auto entryShift = static_cast<ReplacementShift>(state.entry->configuredShift);
    if (combo("Shift", entryShift, std::array {"None", "Half", "Auto"})) {
        textureCache.setReplacementShift(hash, entryShift);
    }
    auto entryOperation = static_cast<ReplacementOperation>(state.entry->configuredOperation);
    if (combo("Operation", entryOperation, std::array {"Preload", "Stream", "Stall", "Auto"})) {
        textureCache.setReplacementOperation(hash, entryOperation);
    }
    ImGui::EndDisabled();
    if (!state.singleDirectory) {
        ImGui::Text("Properties can only be edited when loading a texture pack as a single directory.");
    }
}

void inspectTextureDumps(GPUTextureCache& textureCache, const std::shared_ptr<DebuggerInspector::FileDialogResults>& shared,
    const Workload& workload, const DrawCall& call, const CallTile& tile) {
    DebuggerInspector::FileDialogResults& results = *shared;
    std::lock_guard lock(results.mutex);
    const std::uint64_t hash = tile.texture;
    if (button("Dump PNG")) {
        // The tile and the TLUT bits are copied now, because `tile` and `call` are references that
        // need not be valid when the dialog returns.
        const TileDescriptor dumpTile = tile.tile;
        // Keeps bits 14 and 15 in place, unshifted: 0, 0x4000, 0x8000 or 0xC000.
        const std::uint32_t tlut = call.otherModeH & 0xC000;
        FileDialog::saveFile({FileFilter("PNG Files", "png")}, [shared, dumpTile, tlut, hash](const fs::path& path) {
            std::lock_guard inner(shared->mutex);
            shared->dumpPngPath = path;
            shared->dumpTile = dumpTile;
            shared->dumpTlut = tlut;
            shared->dumpHash = hash;
        });
    }
    if (!results.dumpPngPath.empty() && results.dumpHash == hash) {
        dumpPng(textureCache, results, workload.frameNumber);
    }
    ImGui::SameLine();
    if (button("Dump TMEM")) {
        FileDialog::saveFile({FileFilter("BIN Files", "bin")}, [shared, hash](const fs::path& path) {
            std::lock_guard inner(shared->mutex);
            shared->dumpTmemPath = path;
            shared->dumpHash = hash;
        });
    }
    if (!results.dumpTmemPath.empty() && results.dumpHash == hash) {
        dumpTmem(textureCache, results, workload.frameNumber);
    }
}

void inspectTextureHash(DebuggerInspector& debugger, TextureCache& textureCache, std::uint64_t hash, ReplacementShift shift) {
    // With another kind of texture cache the cast gives null and the row is left out.
    if (auto* cache = dynamic_cast<GPUTextureCache*>(&textureCache)) {
        inspectTextureHash(*cache, debugger.fileDialogResults, hash, shift);
    }
}

void inspectTextureDumps(
    DebuggerInspector& debugger, TextureCache& textureCache, const Workload& workload, const DrawCall& call, const CallTile& tile) {
    if (auto* cache = dynamic_cast<GPUTextureCache*>(&textureCache)) {
        inspectTextureDumps(*cache, debugger.fileDialogResults, workload, call, tile);
    }
}

} // namespace Ostrel
