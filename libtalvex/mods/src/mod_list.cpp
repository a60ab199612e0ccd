// The mod list file "mods.json" and the saver thread.
#include "talvex/mods/mod_list.h"

#include "mod_config_queue.h"
#include "mod_system_state_internal.h"

#include "nucleon/time_source.h"
#include "talvex/json_problem.h"
#include "talvex/safe_file.h"

#include <functional>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <optional>
#include <set>

namespace talvex::mods {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

void warn(const fs::path& path, const std::string& problem) {
    std::fprintf(stderr, "[WARN] Mod list file \"%s\" %s\n", path.string().c_str(), problem.c_str());
}

// The parsed file at `path`; nothing when it cannot be opened (quietly: no
// list yet), read or parsed (named on standard error, and `unusable` set).
// The file is read through the stream's own read, which turns a read error
// (a failing disk, a folder opened as a file) into its bad state instead of
// the exception that the stream buffer raises.
std::optional<json> parse_file(const fs::path& path, bool& unusable) {
    std::ifstream in(path, std::ios::binary);
    if (!in.good()) {
        return std::nullopt;
    }
    std::string text;
    char buffer[1 << 14];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        warn(path, "cannot be read and is ignored.");
        unusable = true;
        return std::nullopt;
    }
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        warn(path, "is not valid JSON and is ignored: " + json_problem_text(e));
        unusable = true;
        return std::nullopt;
    }
}

} // namespace

bool get_string_vector(const json& value, std::vector<std::string>& out) {
    out.clear();
    if (!value.is_array()) {
        return false;
    }
    for (const json& element : value) {
        if (!element.is_string()) {
            out.clear();
            return false;
        }
        out.push_back(element.get<std::string>());
    }
    return true;
}

bool read_mods_json(const fs::path& path, std::string& latest_game_mode, std::unordered_set<std::string>& enabled,
    std::vector<std::string>& order, bool* unusable_file) {
    bool unusable = false;
    std::optional<json> document = parse_file(path, unusable);
    if (!document) {
        bool backup_unusable = false;
        document = parse_file(backup_file_path(path), backup_unusable);
    }
    if (unusable_file != nullptr) {
        *unusable_file = unusable && document.has_value();
    }
    if (!document) {
        return false;
    }
    if (!document->is_object()) {
        return true;
    }
    if (const auto it = document->find("enabled_mods"); it != document->end()) {
        std::vector<std::string> ids;
        if (get_string_vector(*it, ids)) {
            enabled.insert(ids.begin(), ids.end());
        }
    }
    if (const auto it = document->find("mod_order"); it != document->end()) {
        get_string_vector(*it, order);
    }
    if (const auto it = document->find("latest_game_mode"); it != document->end()) {
        latest_game_mode = it->is_string() ? it->get<std::string>() : std::string();
    }
    return true;
}

bool write_mods_json(const fs::path& path, const std::string& latest_game_mode, const std::unordered_set<std::string>& enabled,
    const std::vector<std::string>& order, OldFile old) {
    json document = json::object();
    document["enabled_mods"] = json::array();
    for (const std::string& id : enabled) {
        document["enabled_mods"].push_back(id);
    }
    document["mod_order"] = order;
    document["latest_game_mode"] = latest_game_mode;

    TempOutputStream out;
    open_temp_output_file(out, path, std::ios::binary);
    if (!out.good()) {
        return false;
    }
    out << document.dump(4, ' ', false, json::error_handler_t::replace);
    return finish_temp_output_file(out, path, old);
}

// ---- The saver thread -------------------------------------------------------------------------

namespace test_hooks {
void set_saver_write_hook(std::function<void()> hook) {
    mod_system_state().saver_write_hook = std::move(hook);
}
} // namespace test_hooks

namespace {

// One mod's option file as it is to be written.
struct PendingConfigFile {
    fs::path path;
    std::string text;
};

// What the saver writes after a burst, copied under the context's locks so
// that the files are written with no lock held and no pointer into the
// opened mods (a rescan may replace them meanwhile).
struct SaverWork {
    std::vector<PendingConfigFile> config_files;
    bool write_mod_list = false;
    fs::path mod_list_path;
    bool mod_list_unusable = false;
    std::string latest_game_mode;
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order;
};

} // namespace

void mod_config_saver_thread(ModSystemContext& context) {
    ModConfigQueue& queue = *context.mod_config_queue;
    bool running = true;
    bool save_mods_json = false;
    std::set<std::string> pending_mod_ids; // a mod asked for twice is written once

    const auto apply = [&](ModConfigQueueItem item) {
        std::visit(
            [&](auto& record) {
                using T = std::decay_t<decltype(record)>;
                if constexpr (std::is_same_v<T, ModConfigQueueSaveMod>) {
                    pending_mod_ids.insert(std::move(record.mod_id));
                } else if constexpr (std::is_same_v<T, ModConfigQueueEnd>) {
                    running = false;
                } else {
                    save_mods_json = true;
                }
            },
            item);
    };
    // Takes the next record, waiting until `deadline_ns` at the latest.
    const auto take = [&](std::uint64_t deadline_ns) {
        if (!nucleon::time_source().wait_until(queue.available, deadline_ns)) {
            return false;
        }
        apply(queue.take());
        return true;
    };

    while (running) {
        take(nucleon::forever_ns);
        // Collect until the burst has been quiet for the whole time; the end
        // record stops collecting at once.
        while (running && take(nucleon::time_source().now_ns() + mod_config_quiet_ns)) {
        }

        // What was collected is written also when the end record came: a
        // change made just before the program quits is kept.
        SaverWork work;
        {
            std::lock_guard lock(context.mod_mutex);
            for (const std::string& id : pending_mod_ids) {
                const auto it = context.opened_mods_by_id.find(id);
                if (it == context.opened_mods_by_id.end()) {
                    continue; // not an opened mod (any more)
                }
                const config::Config& config = context.opened_mods[it->second].config;
                std::lock_guard config_lock(context.mod_config_mutex);
                work.config_files.push_back(
                    PendingConfigFile {config.get_config_path(), config.to_json().dump(4, ' ', false, json::error_handler_t::replace)});
            }
            if (save_mods_json) {
                work.write_mod_list = true;
                work.mod_list_path = context.mods_config_path;
                work.mod_list_unusable = context.mods_config_unusable;
                work.latest_game_mode = context.latest_game_mode;
                work.enabled = context.enabled_mods;
                for (const std::size_t index : context.mod_order) {
                    work.order.push_back(context.opened_mods[index].manifest.mod_id);
                }
            }
        }
        pending_mod_ids.clear();
        save_mods_json = false;

        // Failures are not reported or retried: the next request writes the
        // whole state again.
        for (const PendingConfigFile& file : work.config_files) {
            // A test's hook, run before each mod option file is written.
            if (const std::function<void()>& hook = mod_system_state().saver_write_hook) {
                hook();
            }
            write_file_safely(file.path, file.text);
        }
        if (work.write_mod_list && !work.mod_list_path.empty() &&
            write_mods_json(work.mod_list_path, work.latest_game_mode, work.enabled, work.order,
                work.mod_list_unusable ? OldFile::dropped : OldFile::becomes_backup) &&
            work.mod_list_unusable) {
            std::lock_guard lock(context.mod_mutex);
            if (context.mods_config_path == work.mod_list_path) {
                context.mods_config_unusable = false;
            }
        }
    }
}

} // namespace talvex::mods
