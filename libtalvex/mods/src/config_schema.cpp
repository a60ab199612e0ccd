// Parsing the options of a manifest's "config_schema" into the mod's
// configuration, and their "disabled_from" / "hidden_from" dependencies.
#include "talvex/mods/manifest.h"

#include "json_fields.h"

#include <cstdint>
#include <limits>

namespace talvex::mods {

using nlohmann::json;

// Turns the JSON options of a mod's schema into typed configuration options, then records which
// options disable or hide others. parse_config_option reads the common fields, chooses the variant
// alternative from the type name and lets the reader for that type fill it.
// parse_option_dependencies is a separate step that looks up both ends of a link in the Config, so
// it has to run after both options have been added. The first error ends the parse and travels
// back as a ModOpenError; option parsing also passes error_param along for the key at fault, while
// dependency errors consist of the code alone.
const std::unordered_map<std::string, config::ConfigOptionType> config_option_type_names {
    {"Enum", config::ConfigOptionType::Enum},
    {"Number", config::ConfigOptionType::Number},
    {"String", config::ConfigOptionType::String},
    {"Bool", config::ConfigOptionType::Bool},
};

namespace {

constexpr const char* key_default = "default";

// An optional number key of an option object; absent leaves `out` alone.
ModOpenError read_number(const json& option, const std::string& key, double& out, std::string& error_param) {
    const json* value = find_member(option, key);
    if (value == nullptr) {
        return ModOpenError::Good;
    }
    // Integers and fractions both pass and are converted to double; a number written as a string,
    // such as "5", is refused.
    if (!value->is_number()) {
        return fail(ModOpenError::IncorrectConfigSchemaType, error_param, key);
    }
    out = value->get<double>();
    return ModOpenError::Good;
}

// Digits after the point, as an integer. A value beyond the 32-bit range is
// held at its end (converting it directly is undefined).
std::int32_t to_precision(double value) {
    // Both ends of the 32-bit range are exact in a double, so the comparison does not round. The
    // cast drops the fraction: 3.9 gives 3, and 1e12 gives 2147483647.
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value < lowest ? lowest : value > highest ? highest : value);
}

// Numbers the entries by their position and resolves the default from a key to such a number. A
// missing list is accepted and adds no entries, but a default that names no entry is an error.
ModOpenError read_enum(const json& option, config::ConfigOptionEnum& data, std::string& error_param) {
    if (const json* entries = find_member(option, key_options)) {
        if (!is_string_array(*entries)) {
            return fail(ModOpenError::IncorrectConfigSchemaType, error_param, key_options);
        }
        // The list ["Low", "High"] gives Low the value 0 and High the value 1. Since position
        // decides, reordering the list in a manifest changes the numbers behind the same keys.
        std::uint32_t value = 0;
        for (const json& entry : *entries) {
            const std::string& key = entry.get_ref<const std::string&>();
            // Keys are matched without regard to letter case in the file.
            if (config::find_enum_option_by_key(data.options, key) != data.options.end()) {
                return fail(ModOpenError::DuplicateEnumStrings, error_param, key_options);
            }
            data.options.emplace_back(value++, key, key);
        }
    }
    const json* default_key = find_member(option, key_default);
    if (default_key == nullptr) {
        return ModOpenError::Good;
    }
    if (!default_key->is_string()) {
        return fail(ModOpenError::IncorrectConfigSchemaType, error_param, key_default);
    }
    // The default is matched by the same lookup as the duplicate check, so "high" selects an entry
    // written "High". That check also ensures at most one entry can match.
    const auto chosen = config::find_enum_option_by_key(data.options, default_key->get_ref<const std::string&>());
    if (chosen == data.options.end()) {
        return fail(ModOpenError::InvalidConfigSchemaDefault, error_param, key_default);
    }
    data.default_value = chosen->value;
    return ModOpenError::Good;
}

ModOpenError read_number_data(const json& option, config::ConfigOptionNumber& data, std::string& error_param) {
    // Every key is optional and 0 (false) when absent; the values are not
    // checked against each other.
    data = config::ConfigOptionNumber {0.0, 0.0, 0.0, 0, false, 0.0};
    // Precision is read as a double like the other numbers, because JSON may hold a fraction or a
    // huge value there, and is narrowed once every read has succeeded.
    double precision = 0.0;
    ModOpenError result = ModOpenError::Good;
    // The chain stops at the first read that fails, with its error left in result. When several
    // keys are bad, the one read earliest is reported.
    if ((result = read_number(option, "min", data.min, error_param)) != ModOpenError::Good ||
        (result = read_number(option, "max", data.max, error_param)) != ModOpenError::Good ||
        (result = read_number(option, "step", data.step, error_param)) != ModOpenError::Good ||
        (result = read_number(option, "precision", precision, error_param)) != ModOpenError::Good ||
        (result = get_bool_field(option, "percent", false, data.percent, error_param, false, option_field_codes)) != ModOpenError::Good ||
        (result = read_number(option, key_default, data.default_value, error_param)) != ModOpenError::Good) {
        return result;
    }
    data.precision = to_precision(precision);
    return ModOpenError::Good;
}

// The values of the controlling option that trigger a dependency; empty when
// "matches" gives none.
std::vector<config::ConfigValue> matching_values(const config::ConfigOption& controlling, const json& matches) {
    // Stays empty for a controlling option of type Number or String, which the caller turns into
    // an error: only Bool and Enum options can control others.
    std::vector<config::ConfigValue> values;
    if (controlling.type == config::ConfigOptionType::Bool) {
        if (matches.is_boolean()) {
            values.emplace_back(matches.get<bool>());
        }
    } else if (controlling.type == config::ConfigOptionType::Enum) {
        if (!is_string_array(matches)) {
            return values;
        }
        const auto& entries = std::get<config::ConfigOptionEnum>(controlling.variant).options;
        // Collecting stops at the first string that names no entry.
        for (const json& match : matches) {
            const auto entry = config::find_enum_option_by_key(entries, match.get_ref<const std::string&>());
            if (entry == entries.end()) {
                // With Low as 0 and High as 1, ["High", "Typo", "Low"] yields just the value 1. If
                // the first string is unknown the result is empty and the dependency is refused.
                break;
            }
            values.emplace_back(entry->value);
        }
    }
    return values;
}

} // namespace

// Parses one option object and adds it to config; with a null config the object is only checked.
// The option is built in a local and added as the last step, so a failure at any point leaves
// config unchanged.
ModOpenError parse_config_option(const json& option, config::Config* config, std::string& error_param) {
    config::ConfigOption parsed;
    std::string type_name;
    ModOpenError result = ModOpenError::Good;
    if ((result = get_string_field(option, "id", true, parsed.id, error_param, {}, option_field_codes)) != ModOpenError::Good ||
        (result = get_string_field(option, "name", true, parsed.name, error_param, {}, option_field_codes)) != ModOpenError::Good ||
        (result = get_string_field(option, "description", false, parsed.description, error_param, {}, option_field_codes)) !=
            ModOpenError::Good ||
        (result = get_string_field(option, "type", true, type_name, error_param, {}, option_field_codes)) != ModOpenError::Good) {
        return result;
    }
    // Type names are matched exactly, unlike enum keys: "bool" is not accepted for "Bool".
    const auto type = config_option_type_names.find(type_name);
    if (type == config_option_type_names.end()) {
        return fail(ModOpenError::IncorrectConfigSchemaType, error_param, "type");
    }
    parsed.type = type->second;
    // Each case emplaces the alternative that belongs to parsed.type and fills it in place. The
    // two must agree, because matching_values goes by the type when it takes the enum data out of
    // the variant with std::get.
    switch (parsed.type) {
    case config::ConfigOptionType::Enum:
        result = read_enum(option, parsed.variant.emplace<config::ConfigOptionEnum>(), error_param);
        break;
    case config::ConfigOptionType::Number:
        result = read_number_data(option, parsed.variant.emplace<config::ConfigOptionNumber>(), error_param);
        break;
    case config::ConfigOptionType::String:
        result = get_string_field(option, key_default, false, parsed.variant.emplace<config::ConfigOptionString>().default_value,
            error_param, {}, option_field_codes);
        break;
    case config::ConfigOptionType::Bool:
        result = get_bool_field(option, key_default, false, parsed.variant.emplace<config::ConfigOptionBool>().default_value, error_param,
            false, option_field_codes);
        break;
    // No type name maps to None, so this case is not reached from a manifest and only completes
    // the switch.
    case config::ConfigOptionType::None:
        break;
    }
    if (result != ModOpenError::Good) {
        return result;
    }
    if (config != nullptr) {
        config->add_option(parsed);
    }
    return ModOpenError::Good;
}

// Both the option itself and the one that controls it must already be in config. For {"id": "b",
// "disabled_from": {"id": "a", "matches": true}} with a Bool option a, this records that b depends
// on a with the single value true.
ModOpenError parse_option_dependencies(const json& option, config::Config& config) {
    struct DependencyKind {
        const char* key;
        ModOpenError invalid;
        // The member function that stores this kind of link. Keeping it in the table lets both
        // kinds share the checks below and differ only in key, error code and destination.
        void (config::Config::*record)(const std::string&, const std::string&, const std::vector<config::ConfigValue>&);
    };
    static constexpr DependencyKind kinds[] = {
        {"disabled_from", ModOpenError::InvalidDisableOptionDependency, &config::Config::add_option_disable_dependency},
        {"hidden_from", ModOpenError::InvalidHiddenOptionDependency, &config::Config::add_option_hidden_dependency},
    };
    const json* own_id = find_member(option, "id");
    for (const DependencyKind& kind : kinds) {
        const json* dependency = find_member(option, kind.key);
        if (dependency == nullptr) {
            // Both keys are optional and independent, so an option may have either, both or
            // neither.
            continue;
        }
        const json* controlling_id = find_member(*dependency, "id");
        const json* matches = find_member(*dependency, "matches");
        // The tests run from left to right: each id is known to exist and to be a string before
        // get_ref reads it, and to name an existing option before get_option_by_id is called.
        if (own_id == nullptr || !own_id->is_string() || !config.has_option(own_id->get_ref<const std::string&>()) ||
            controlling_id == nullptr || !controlling_id->is_string() ||
            !config.has_option(controlling_id->get_ref<const std::string&>()) || matches == nullptr) {
            return kind.invalid;
        }
        const std::string& controlling = controlling_id->get_ref<const std::string&>();
        const std::vector<config::ConfigValue> values = matching_values(config.get_option_by_id(controlling), *matches);
        // A link without any triggering value could never take effect, so it counts as a manifest
        // error instead of being recorded.
        if (values.empty()) {
            return kind.invalid;
        }
        (config.*kind.record)(own_id->get_ref<const std::string&>(), controlling, values);
    }
    return ModOpenError::Good;
}

} // namespace talvex::mods
