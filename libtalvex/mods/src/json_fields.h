#pragma once
// Small helpers shared by the manifest and config schema parsers.

#include "talvex/mod_interface.h"

#include <nlohmann/json.hpp>

#include <string>

namespace talvex::mods {

// The member of a config schema that lists its options.
inline constexpr const char* key_options = "options";

inline ModOpenError fail(ModOpenError code, std::string& error_param, const std::string& detail) {
    error_param = detail;
    return code;
}

// The value of `key` when `object` is an object that has it; anything else
// has no keys.
inline const nlohmann::json* find_member(const nlohmann::json& object, const std::string& key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

inline bool is_string_array(const nlohmann::json& value) {
    if (!value.is_array()) {
        return false;
    }
    for (const nlohmann::json& element : value) {
        if (!element.is_string()) {
            return false;
        }
    }
    return true;
}

} // namespace talvex::mods
