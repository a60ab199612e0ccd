// JSON forms of bindings, device kinds and controller identities, and the
// read and write paths of the input configuration file with its backup.

#include "config_json.h"

#include "talvexinput/input_config.h"

#include "talvex/json_problem.h"
#include "talvex/safe_file.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <ios>
#include <limits>

namespace talvexinput {

using nlohmann::json;

namespace detail {

std::optional<std::int64_t> json_whole_number(const json& value, bool accept_bool) {
    switch (value.type()) {
    case json::value_t::number_integer:
        return value.get<std::int64_t>();
    case json::value_t::number_unsigned:
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    case json::value_t::number_float: {
        // A plain conversion of a double outside the target range is
        // undefined; hold it at the ends instead.
        const double number = std::trunc(value.get<double>());
        if (std::isnan(number)) {
            return 0;
        }
        if (number <= static_cast<double>(std::numeric_limits<std::int64_t>::min())) {
            return std::numeric_limits<std::int64_t>::min();
        }
        if (number >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
            return std::numeric_limits<std::int64_t>::max();
        }
        return static_cast<std::int64_t>(number);
    }
    case json::value_t::boolean:
        if (accept_bool) {
            return value.get<bool>() ? 1 : 0;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

bool parse_json_stream(std::istream& in, json& out, std::string& error) {
    if (!in.good()) {
        error = "it cannot be read";
        return false;
    }
    try {
        // The stream extraction parses one value and leaves what follows it
        // unread.
        json value;
        in >> value;
        out = std::move(value);
        return true;
    } catch (const json::exception& e) {
        error = talvex::json_problem_text(e);
    } catch (const std::ios_base::failure& e) {
        // The parser reads the stream buffer itself, so a read error (a
        // failing disk) arrives as the buffer's exception.
        error = e.what();
    }
    return false;
}

void warn(std::string_view file, const std::string& text) {
    if (file.empty()) {
        std::fprintf(stderr, "[WARN] Input configuration: %s\n", text.c_str());
    } else {
        std::fprintf(stderr, "[WARN] Input configuration file \"%.*s\": %s\n", static_cast<int>(file.size()), file.data(), text.c_str());
    }
}

} // namespace detail

bool parse_json_stream(std::istream& in, json& out) {
    std::string error;
    return detail::parse_json_stream(in, out, error);
}

bool read_json_with_backup(const std::filesystem::path& path, json& out) {
    std::string error;
    std::ifstream in(path);
    if (in.good()) {
        if (detail::parse_json_stream(in, out, error)) {
            return true;
        }
        detail::warn(path.string(), "the file is not valid JSON and is ignored (" + error + ").");
    }
    std::ifstream backup = talvex::open_backup_input_file(path);
    if (!backup.good()) {
        return false;
    }
    if (detail::parse_json_stream(backup, out, error)) {
        return true;
    }
    detail::warn(talvex::backup_file_path(path).string(), "the file is not valid JSON and is ignored (" + error + ").");
    return false;
}

bool write_json_with_backup(const std::filesystem::path& path, const json& value, talvex::OldFile old) {
    talvex::TempOutputStream out;
    talvex::open_temp_output_file(out, path);
    if (!out.good()) {
        return false;
    }
    // Text that is not valid UTF-8 (a controller's serial, say) is written
    // with replacement characters rather than failing the whole save.
    out << value.dump(4, ' ', false, json::error_handler_t::replace);
    // A stream that failed anywhere is not committed: the file and its
    // backup stay as they were.
    return talvex::finish_temp_output_file(out, path, old);
}

void to_json(json& out, const InputField& field) {
    out = json::object();
    out["input_id"] = field.input_id;
    out["input_type"] = field.input_type;
}

void to_json(json& out, const InputDevice& device) {
    out = device == InputDevice::Keyboard ? "Keyboard" : "Controller";
}

void to_json(json& out, const ControllerIdentity& identity) {
    out = json::object();
    out["crc16"] = identity.crc16;
    out["product"] = identity.product;
    out["serial"] = identity.serial;
    out["vendor"] = identity.vendor;
    out["version"] = identity.version;
}

void from_json(const json& in, InputDevice& device) {
    device = in.is_string() && in.get_ref<const std::string&>() == "Keyboard" ? InputDevice::Keyboard : InputDevice::Controller;
}

void from_json(const json& in, ControllerIdentity& identity) {
    identity = {};
    if (!in.is_object()) {
        return;
    }
    if (const auto serial = in.find("serial"); serial != in.end() && serial->is_string()) {
        identity.serial = serial->get<std::string>();
    }
    const auto id = [&in](const char* name) -> std::uint32_t {
        const auto member = in.find(name);
        if (member == in.end() || !member->is_number()) {
            return 0;
        }
        return static_cast<std::uint32_t>(detail::json_whole_number(*member, false).value_or(0));
    };
    identity.vendor = id("vendor");
    identity.product = id("product");
    identity.version = id("version");
    identity.crc16 = id("crc16");
}

} // namespace talvexinput
