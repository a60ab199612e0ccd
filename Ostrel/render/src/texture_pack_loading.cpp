// Texture packs on the texture cache: loading a list of packs into the
// replacement map, saving the single loaded folder's database, and editing
// that database.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "ostrel/memory/file_system_directory.h"
#include "ostrel/memory/file_system_zip.h"
#include "ostrel/memory/low_mip_cache.h"
#include "ostrel/render/gpu_texture_cache.h"
#include "ostrel/render/render_workers.h"

namespace Ostrel {

namespace {

namespace fs = std::filesystem;

// The line that follows each pack message, naming the pack.
void reportPackName(const ReplacementDirectory& directory) {
    std::fprintf(stderr, "(in the texture pack %s)\n", fs::path(directory.dirOrZipPath).string().c_str());
}

void reportPackName(const FileSystem& fileSystem, const ReplacementDirectory& directory) {
    const std::string name = fileSystem.name();
    if (name.empty()) {
        reportPackName(directory);
    } else {
        std::fprintf(stderr, "(in the texture pack %s)\n", name.c_str());
    }
}

// Reads a whole pack file into `bytes`; false when it is missing, empty,
// above the size limit, cannot be allocated or does not read.
bool readPackFile(GPUTextureCache& cache, FileSystem& fileSystem, const std::string& path, std::vector<std::uint8_t>& bytes) {
    const std::uint64_t size = fileSystem.getSize(path);
    if (size == 0 || !cache.packFileFits(fileSystem, path, size)) {
        return false;
    }
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Texture pack %s: no memory to read %s.\n", fileSystem.name().c_str(), path.c_str());
        return false;
    }
    return fileSystem.load(path, bytes.data(), size);
}

// Edits one entry of the single loaded folder's database under the texture
// map's lock and refreshes its slots; nothing when several folders are loaded
// or the hash has no entry.
template <typename Edit>
void editReplacement(GPUTextureCache& cache, std::uint64_t hash, Edit edit) {
    std::lock_guard mapLock(cache.textureMapMutex);
    if (!cache.textureMap.replacementMap.singleDirectory) {
        return;
    }
    ReplacementTexture entry = cache.textureMap.replacementMap.database.getReplacement(hash);
    if (entry.hashes.ostrel.empty()) {
        return;
    }
    edit(entry);
    cache.updateReplacement(hash, entry);
}

} // namespace

bool GPUTextureCache::loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories) {
    clearReplacements();
    std::lock_guard batchLock(batchMutex);
    std::lock_guard mapLock(textureMapMutex);
    ReplacementMap& replacementMap = textureMap.replacementMap;
    replacementMap.directories = directories;
    replacementMap.database = ReplacementDatabase();

    // A list that does not open leaves no pack at all: nothing of an
    // earlier load stays to be found or read.
    const auto noPacks = [&replacementMap] {
        replacementMap.fileSystems.clear();
        replacementMap.lookupMaps.clear();
        replacementMap.hashVersions.clear();
        replacementMap.streamedPaths.clear();
        replacementMap.singleDirectory = false;
        return false;
    };
    const std::size_t count = directories.size();
    std::vector<std::unique_ptr<FileSystem>> fileSystems;
    std::vector<ReplacementLookupMap> lookupMaps(count);
    std::vector<std::uint32_t> hashVersions(count, 0);
    std::vector<std::unordered_set<std::string>> streamedPaths(count);
    for (const ReplacementDirectory& directory : directories) {
        const fs::path path(directory.dirOrZipPath);
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (error && status.type() != fs::file_type::not_found) {
            noPacks();
            throw fs::filesystem_error("status", path, error);
        }
        if (fs::exists(status) && !fs::is_directory(status) && !fs::is_symlink(status)) {
            std::unique_ptr<FileSystemZip> archive = FileSystemZip::create(path, directory.zipBasePath);
            if (archive == nullptr) {
                std::fprintf(stderr, "Failed to load file system as a pack for replacements.\n");
                reportPackName(directory);
                return noPacks();
            }
            fileSystems.push_back(std::move(archive));
        } else if (fs::is_directory(status)) {
            if (!fs::is_directory(path, error)) {
                std::fprintf(stderr, "Failed to load file system as a directory for replacements.\n");
                reportPackName(directory);
                return noPacks();
            }
            fileSystems.push_back(std::make_unique<FileSystemDirectory>(path));
            replacementMap.singleDirectory = count == 1;
        } else {
            std::fprintf(stderr, "Failed to identify what type of filesystem the path is.\n");
            reportPackName(directory);
            return noPacks();
        }
    }

    loaderCommandList->begin();
    std::uint64_t lowMipBytes = 0;
    std::vector<std::unique_ptr<vantil::RenderBuffer>> stagingBuffers;
    std::set<std::uint32_t> versionsInUse;
    std::vector<std::uint8_t> bytes;
    for (std::size_t d = count; d-- > 0;) {
        FileSystem& fileSystem = *fileSystems[d];
        if (readPackFile(*this, fileSystem, ReplacementDatabase::fileName, bytes)) {
            ReplacementDatabase database;
            bool accepted = false;
            try {
                from_json(nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, true, false), database);
                accepted = database.config.hashVersion <= ReplacementDatabase::newestHashVersion;
            } catch (const std::exception& error) {
                std::fprintf(stderr, "JSON parsing error: %s\n", error.what());
                reportPackName(fileSystem, directories[d]);
            }
            if (accepted) {
                try {
                    database.resolvePaths(&fileSystem, std::uint32_t(d), lookupMaps[d], streamedPaths[d]);
                } catch (const std::exception& error) {
                    std::fprintf(stderr, "JSON parsing error: %s\n", error.what());
                    reportPackName(fileSystem, directories[d]);
                }
                hashVersions[d] = database.config.hashVersion;
                versionsInUse.insert(database.config.hashVersion);
                if (replacementMap.singleDirectory) {
                    replacementMap.database = std::move(database);
                }
            }
        }
        if (readPackFile(*this, fileSystem, lowMipCacheFileName, bytes)) {
            stagingBuffers.emplace_back();
            if (!loadLowMipCache(copyWorker->device, loaderCommandList.get(), bytes.data(), bytes.size(), stagingBuffers.back(),
                    replacementMap.lowMipCacheTextures, lowMipBytes)) {
                std::fprintf(stderr, "Failed to load low mip cache.\n");
                reportPackName(fileSystem, directories[d]);
            }
        }
    }
    loaderCommandList->end();
    if (!replacementMap.lowMipCacheTextures.empty()) {
        const vantil::RenderCommandList* lists[] = {loaderCommandList.get()};
        copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, loaderFence.get());
        copyWorker->commandQueue->waitForCommandFence(loaderFence.get());
        replacementMap.usedMemory += lowMipBytes;
        replacementMap.cachedMemory += lowMipBytes;
    }
    replacementMap.hashVersionsInUse.assign(versionsInUse.begin(), versionsInUse.end());
    stagingBuffers.clear();

    replacementMap.fileSystems = std::move(fileSystems);
    replacementMap.lookupMaps = std::move(lookupMaps);
    replacementMap.hashVersions = std::move(hashVersions);
    replacementMap.streamedPaths = std::move(streamedPaths);
    replacementMap.pendingReplacements.assign(count, {});

    // Preload: every Preload file is read and decoded before loading
    // returns (the queue drained and every stream thread waiting again).
    // Meanwhile this thread, which would only wait, serves queued requests
    // itself, on a copy worker of its own: the stream threads run at low
    // priority, which on a busy machine leaves them a fraction of a core
    // each, while the caller waits for exactly this work.
    bool queued = false;
    {
        std::lock_guard lock(streamDescQueueMutex);
        for (std::size_t d = 0; d < count; d++) {
            for (const std::string& path : replacementMap.streamedPaths[d]) {
                streamDescQueue.push_back({std::uint32_t(d), path, true});
                queued = true;
            }
        }
    }
    if (queued) {
        streamDescQueueChanged.notify_all();
        serveStreamRequestsWhileWaiting();
    }
    refreshReplacements(true, 0);
    return true;
}

bool GPUTextureCache::saveReplacementDatabase() {
    std::lock_guard mapLock(textureMapMutex);
    const ReplacementMap& replacementMap = textureMap.replacementMap;
    if (!replacementMap.singleDirectory || replacementMap.directories.empty()) {
        return false;
    }
    const fs::path folder(replacementMap.directories[0].dirOrZipPath);
    const fs::path target = folder / ReplacementDatabase::fileName;
    const fs::path newFile = folder / (std::string(ReplacementDatabase::fileName) + ".new");
    const fs::path oldFile = folder / (std::string(ReplacementDatabase::fileName) + ".old");
    {
        std::ofstream stream(newFile, std::ios::binary | std::ios::trunc);
        if (!stream || !replacementMap.saveDatabase(stream)) {
            return false;
        }
    }
    // The previous database is copied aside and the new one replaces it in
    // one rename: at no moment is the folder without its database.
    // The earlier copy goes first: the C++ library of the Windows build
    // refuses to copy over an existing file even when told to overwrite it.
    std::error_code error;
    if (fs::exists(target, error)) {
        fs::remove(oldFile, error);
        if (!error) {
            fs::copy_file(target, oldFile, fs::copy_options::overwrite_existing, error);
        }
        if (error) {
            std::fprintf(stderr, "%s\n", error.message().c_str());
            return false;
        }
    }
    fs::rename(newFile, target, error);
    if (error) {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return false;
    }
    return true;
}

void GPUTextureCache::setReplacementDefaultShift(ReplacementShift shift) {
    std::lock_guard mapLock(textureMapMutex);
    ReplacementMap& replacementMap = textureMap.replacementMap;
    if (!replacementMap.singleDirectory || replacementMap.lookupMaps.empty()) {
        return;
    }
    replacementMap.database.config.defaultShift = shift;
    replacementMap.database.resolveShifts(replacementMap.lookupMaps[0]);
    refreshReplacements(false, 0);
}

void GPUTextureCache::setReplacementDefaultOperation(ReplacementOperation operation) {
    std::lock_guard mapLock(textureMapMutex);
    ReplacementMap& replacementMap = textureMap.replacementMap;
    if (!replacementMap.singleDirectory || replacementMap.lookupMaps.empty()) {
        return;
    }
    replacementMap.database.config.defaultOperation = operation;
    replacementMap.database.resolveOperations(replacementMap.lookupMaps[0]);
    refreshReplacements(false, 0);
}

void GPUTextureCache::setReplacementShift(std::uint64_t hash, ReplacementShift shift) {
    editReplacement(*this, hash, [shift](ReplacementTexture& entry) { entry.shift = shift; });
}

void GPUTextureCache::setReplacementOperation(std::uint64_t hash, ReplacementOperation operation) {
    editReplacement(*this, hash, [operation](ReplacementTexture& entry) { entry.operation = operation; });
}

void GPUTextureCache::pruneReplacementDatabase() {
    std::lock_guard mapLock(textureMapMutex);
    if (textureMap.replacementMap.singleDirectory) {
        textureMap.replacementMap.pruneDatabase();
    }
}

void GPUTextureCache::updateReplacement(std::uint64_t hash, const ReplacementTexture& entry) {
    ReplacementMap& replacementMap = textureMap.replacementMap;
    replacementMap.database.addReplacement(entry);
    if (replacementMap.lookupMaps.empty()) {
        return;
    }
    const auto found = replacementMap.lookupMaps[0].find(hash);
    if (found == replacementMap.lookupMaps[0].end()) {
        return;
    }
    ReplacementCheck& check = found->second;
    check.configuredOperation = std::uint32_t(entry.operation);
    check.configuredShift = std::uint32_t(entry.shift);
    check.operation = std::uint32_t(replacementMap.database.resolveOperation(check.relativePath, entry.operation));
    check.shift = std::uint32_t(replacementMap.database.resolveShift(check.relativePath, entry.shift));
    refreshReplacements(false, hash);
}

} // namespace Ostrel
