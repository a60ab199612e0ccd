// Scanning the mods folder and opening each mod: archive or folder, manifest,
// id and game checks, content probe, options and thumbnail.
#include "talvex/mods/mod_context.h"

#include "mod_system_state_internal.h"
#include "paths.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <system_error>
#include <vector>

namespace talvex::mods {

namespace fs = std::filesystem;

namespace {

constexpr const char* manifest_file = "mod.json";
// The DDS thumbnail wins over the PNG one when a mod has both.
constexpr const char* thumbnail_files[] = {"thumb.dds", "thumb.png"};

// The entries of `folder` sorted by name, byte by byte, so that the order
// mods open in (and so which of two mods with one id opens, and which mod a
// conflict names) does not depend on the order the file system lists them.
// `ec` is set when the folder cannot be opened or its listing broke off.
std::vector<fs::path> sorted_folder_entries(const fs::path& folder, std::error_code& ec) {
    std::vector<fs::path> entries;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        entries.push_back(it->path());
    }
    // A test's reordering of the listing (test_hooks::set_folder_listing_order).
    if (const auto& reorder = mod_system_state().folder_listing_order) {
        reorder(entries);
    }
    std::sort(entries.begin(), entries.end(),
        [](const fs::path& a, const fs::path& b) { return a.filename().u8string() < b.filename().u8string(); });
    return entries;
}

} // namespace

namespace test_hooks {
void set_folder_listing_order(std::function<void(std::vector<fs::path>&)> reorder) {
    mod_system_state().folder_listing_order = std::move(reorder);
}
} // namespace test_hooks

std::vector<ModOpenErrorDetails> ModSystemContext::scan_mod_folder(const fs::path& mods_folder) {
    close_mods();
    std::vector<ModOpenErrorDetails> errors;
    const ModContainerType folder_container {{}, true};

    std::error_code ec;
    for (const fs::path& path : sorted_folder_entries(mods_folder, ec)) {
        std::error_code status_error;
        const fs::file_status status = fs::status(path, status_error); // follows links
        // A link to nothing is no mod; any other unreadable status is
        // reported and the walk goes on.
        if (status_error && status.type() != fs::file_type::not_found) {
            errors.push_back({path, ModOpenError::FileError, {}});
            continue;
        }
        const ModContainerType* container = nullptr;
        if (fs::is_regular_file(status)) {
            const auto found = container_types.find(path_to_utf8(path.extension()));
            container = found == container_types.end() ? nullptr : &found->second;
        } else if (fs::is_directory(status)) {
            container = &folder_container;
        }
        if (container == nullptr) {
            std::printf("Skipping non-mod %s%s\n", path_to_utf8(path.stem()).c_str(), path_to_utf8(path.extension()).c_str());
            continue;
        }
        std::printf("Opening mod %s\n", path_to_utf8(path.stem()).c_str());
        std::string error_param;
        const ModOpenError result = open_mod_from_path(path, error_param, container->supported_content_types, container->requires_manifest);
        if (result != ModOpenError::Good) {
            errors.push_back({path, result, std::move(error_param)});
        }
    }
    // The folder could not be opened, or the walk broke off: what was read
    // stays opened and the folder itself is reported.
    if (ec) {
        errors.push_back({mods_folder, ModOpenError::FileError, {}});
    }
    return errors;
}

ModOpenError ModSystemContext::open_mod_from_path(
    const fs::path& path, std::string& error_param, const std::vector<std::size_t>& supported_content_types, bool requires_manifest) {
    ModManifest manifest;
    manifest.mod_root_path = path;
    error_param.clear();

    std::error_code ec;
    static_cast<void>(fs::status(path, ec));
    if (ec) {
        return ModOpenError::DoesNotExist;
    }
    const bool is_file = fs::is_regular_file(path, ec);
    if (ec) {
        return ModOpenError::FileError;
    }
    const bool is_folder = fs::is_directory(path, ec);
    if (ec) {
        return ModOpenError::FileError;
    }

    ModOpenError handle_error = ModOpenError::Good;
    if (is_file) {
        manifest.file_handle = std::make_unique<ZipModFileHandle>(path, handle_error);
    } else if (is_folder) {
        manifest.file_handle = make_loose_mod_file_handle(path, handle_error);
    } else {
        return ModOpenError::NotAFileOrFolder;
    }
    if (handle_error != ModOpenError::Good) {
        return handle_error;
    }
    return open_mod_from_manifest(manifest, error_param, supported_content_types, requires_manifest);
}

ModOpenError ModSystemContext::open_mod_from_manifest(
    ModManifest& manifest, std::string& error_param, const std::vector<std::size_t>& supported_content_types, bool requires_manifest) {
    config::Config config = config::Config::Config_default();

    bool found = false;
    const std::vector<char> manifest_bytes = manifest.file_handle->read_file(manifest_file, found);
    if (found) {
        const ModOpenError result = parse_mod_manifest(manifest, manifest_bytes, error_param, &config);
        if (result != ModOpenError::Good) {
            return result;
        }
    } else if (requires_manifest) {
        return ModOpenError::NoManifest;
    } else {
        // The default manifest: named after the file, for every game.
        ModManifest defaults;
        defaults.mod_root_path = std::move(manifest.mod_root_path);
        defaults.file_handle = std::move(manifest.file_handle);
        defaults.mod_game_ids.resize(mod_game_ids.size());
        for (const auto& [game_id, index] : mod_game_ids) {
            defaults.mod_game_ids[index] = game_id;
        }
        defaults.mod_id = path_to_utf8(defaults.mod_root_path.stem());
        defaults.display_name = defaults.mod_id;
        defaults.authors = {"Unknown"};
        manifest = std::move(defaults);
    }

    // The id is taken before the game check: a mod refused for its game still
    // keeps a later mod with the same id out until the next scan.
    if (opened_mod_ids.contains(manifest.mod_id)) {
        error_param = manifest.mod_id;
        return ModOpenError::DuplicateMod;
    }
    opened_mod_ids.insert(manifest.mod_id);

    std::vector<std::size_t> game_indices;
    for (const std::string& game_id : manifest.mod_game_ids) {
        const std::optional<std::size_t> index = find_game_index(game_id);
        if (!index) {
            error_param = game_id;
            return ModOpenError::WrongGame;
        }
        game_indices.push_back(*index);
    }

    std::vector<std::size_t> carried_types;
    const auto probe = [&](std::size_t type) {
        if (manifest.file_handle->file_exists(content_types[type].content_filename)) {
            carried_types.push_back(type);
        }
    };
    if (supported_content_types.empty()) {
        for (std::size_t type = 0; type < content_types.size(); ++type) {
            probe(type);
        }
    } else {
        for (const std::size_t type : supported_content_types) {
            probe(type);
        }
    }

    config.set_id(manifest.mod_id);
    config.set_mod_version(manifest.version.to_string());
    parse_mod_config_storage(manifest.mod_id, config);

    std::vector<char> thumbnail;
    for (const char* name : thumbnail_files) {
        bool thumbnail_found = false;
        thumbnail = manifest.file_handle->read_file(name, thumbnail_found);
        if (thumbnail_found) {
            break;
        }
    }

    add_opened_mod(std::move(manifest), config, std::move(game_indices), std::move(carried_types), std::move(thumbnail));
    return ModOpenError::Good;
}

} // namespace talvex::mods
