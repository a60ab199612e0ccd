// Turning a pack's database entries into the exact files of the pack: the
// lookup map the texture cache searches and the files to preload.

#include <cstdio>

#include "ostrel/memory/file_system.h"
#include "ostrel/memory/replacement_database.h"

namespace Ostrel {

namespace {

void replaceBackslashes(std::string& path) {
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
}

void lowerAscii(std::string& text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
}

// The key a pack file is found by when an entry has no path; empty when the
// file has none (not a ".dds" or ".png", or no Rice name).
std::string autoPathKey(const std::string& relativePath, ReplacementAutoPath autoPath) {
    const std::size_t slash = relativePath.find_last_of("/\\");
    const std::string fileName = slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
    const std::size_t dot = fileName.rfind('.');
    // A name whose only dot leads it has no extension.
    if (dot == std::string::npos || dot == 0) {
        return std::string();
    }
    std::string extension = fileName.substr(dot);
    lowerAscii(extension);
    if (extension != ".dds" && extension != ".png") {
        return std::string();
    }
    std::string key;
    if (autoPath == ReplacementAutoPath::Rice) {
        const std::size_t hashMark = fileName.find('#');
        const std::size_t underscore = fileName.rfind('_');
        if (hashMark == std::string::npos || underscore == std::string::npos || hashMark >= underscore) {
            return std::string();
        }
        key = fileName.substr(hashMark + 1, underscore - hashMark - 1);
    } else {
        key = fileName.substr(0, fileName.find('.'));
    }
    lowerAscii(key);
    return key;
}

// A path that names a file inside the pack as it is: no ".", "..", empty
// part or root (an archive's names are taken as written).
bool isPlainPackPath(const std::string& path) {
    const std::optional<std::string> normalized = normalizePackPath(path);
    return normalized && *normalized == path;
}

} // namespace

void ReplacementDatabase::resolvePaths(FileSystem* fileSystem, std::uint32_t directoryIndex, ReplacementLookupMap& lookupMap,
    std::unordered_set<std::string>& preloadPaths) const {
    // Every ".dds" and ".png" of the pack by its auto-path key; a later file
    // of the walk replaces an earlier one. Names that are not plain paths
    // inside the pack (an archive may hold any) are left out.
    std::unordered_map<std::string, std::string> autoPaths;
    // Thousands of entries are looked up in the same few folders: the file
    // system may read each folder once instead of asking for every file.
    const FileSystemLookupBatch batch(*fileSystem);
    const FileSystemIterator end = fileSystem->end();
    for (FileSystemIterator it = fileSystem->begin(); !it->equals(*end); it->increment()) {
        std::string relativePath = it->value();
        std::string key = autoPathKey(relativePath, config.autoPath);
        replaceBackslashes(relativePath);
        if (key.empty() || !isPlainPackPath(relativePath)) {
            continue;
        }
        autoPaths[std::move(key)] = std::move(relativePath);
    }

    const auto addRecord = [&](const ReplacementTexture& texture, std::uint64_t hash, const std::string& relativePath) {
        if (lookupMap.count(hash) > 0) {
            return; // the first entry that reaches a file keeps the hash
        }
        ReplacementCheck check;
        check.directoryIndex = directoryIndex;
        check.hash = hash;
        check.relativePath = relativePath;
        check.configuredOperation = std::uint32_t(texture.operation);
        check.configuredShift = std::uint32_t(texture.shift);
        check.operation = std::uint32_t(resolveOperation(relativePath, texture.operation));
        check.shift = std::uint32_t(resolveShift(relativePath, texture.shift));
        if (check.operation == std::uint32_t(ReplacementOperation::Preload)) {
            preloadPaths.insert(relativePath);
        }
        lookupMap.emplace(hash, std::move(check));
    };

    for (const ReplacementTexture& texture : textures) {
        const std::uint64_t hash = hashFromString(texture.hashes.ostrel);
        if (texture.path.empty()) {
            const std::string& key = config.autoPath == ReplacementAutoPath::Rice ? texture.hashes.rice : texture.hashes.ostrel;
            const auto found = autoPaths.find(key);
            if (found != autoPaths.end()) {
                addRecord(texture, hash, found->second);
            }
            continue;
        }
        std::string base = texture.path;
        replaceBackslashes(base);
        if (!normalizePackPath(base)) {
            std::fprintf(stderr, "Texture pack %s: the path %s of texture %s leads outside the pack and is ignored.\n",
                fileSystem->name().c_str(), texture.path.c_str(), texture.hashes.ostrel.c_str());
            continue;
        }
        base = removeKnownExtension(base);
        for (const char* extension : {".dds", ".png"}) {
            std::string canonical = fileSystem->makeCanonical(base + extension);
            if (!canonical.empty() && fileSystem->exists(canonical)) {
                replaceBackslashes(canonical);
                if (isPlainPackPath(canonical)) {
                    addRecord(texture, hash, canonical);
                    break;
                }
            }
        }
    }
}

void ReplacementDatabase::resolveOperations(ReplacementLookupMap& lookupMap) const {
    for (auto& [hash, check] : lookupMap) {
        check.operation = std::uint32_t(resolveOperation(check.relativePath, ReplacementOperation(check.configuredOperation)));
    }
}

void ReplacementDatabase::resolveShifts(ReplacementLookupMap& lookupMap) const {
    for (auto& [hash, check] : lookupMap) {
        check.shift = std::uint32_t(resolveShift(check.relativePath, ReplacementShift(check.configuredShift)));
    }
}

} // namespace Ostrel
