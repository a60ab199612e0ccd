// The pack database's records, defaults and the resolution by defaults.

#include "ostrel/replacement_database.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>

namespace Ostrel {

void ReplacementDatabase::addReplacement(const ReplacementTexture& texture) {
    textures.push_back(texture);
}

ReplacementOperation ReplacementDatabase::resolveOperation(const std::string&, ReplacementOperation operation) const {
    return operation == ReplacementOperation::Auto ? config.defaultOperation : operation;
}

ReplacementShift ReplacementDatabase::resolveShift(const std::string&, ReplacementShift shift) const {
    return shift == ReplacementShift::Auto ? config.defaultShift : shift;
}

std::string hashToString(std::uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof(text), "%016" PRIx64, hash);
    return text;
}

std::string removeKnownExtension(const std::string& path) {
    if (path.size() < 4) {
        return path;
    }
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return tail == ".dds" || tail == ".png" ? path.substr(0, path.size() - 4) : path;
}

} // namespace Ostrel
