// The mod system's context: construction and the saver's start and stop,
// registries of content types and containers, the list of opened mods and
// the reads on it.
#include "talvex/mods/mod_context.h"

#include "mod_config_queue.h"
#include "mod_system_state_internal.h"

#include "n64talvex/context.h"
#include "n64talvex/translate.h"
#include "talvex/mods/mod_list.h"
#include "talvex/overlays.h"

#include <algorithm>

namespace talvex::mods {

namespace fs = std::filesystem;

// ---- ModHandle ------------------------------------------------------------------------

ModHandle::ModHandle(ModManifest&& manifest_, const config::Config& config_, std::vector<std::size_t>&& game_indices_,
    std::vector<std::size_t>&& content_types_, std::vector<char>&& thumbnail_)
    : manifest(std::move(manifest_)), config(config_), translator_context(std::make_unique<N64Talvex::Context>()),
      content_types(std::move(content_types_)), thumbnail(std::move(thumbnail_)), game_indices(std::move(game_indices_)) {
}

// Defined in this file, where n64talvex/context.h is included: destroying the unique_ptr in
// translator_context needs the complete Context type.
ModHandle::~ModHandle() = default;
ModHandle::ModHandle(ModHandle&&) noexcept = default;
ModHandle& ModHandle::operator=(ModHandle&&) noexcept = default;

// Copies everything, so the result does not depend on the handle's lifetime. All of it comes from
// the manifest except runtime_toggleable, which add_opened_mod works out from the mod's content
// types.
ModDetails ModHandle::get_details() const {
    return ModDetails {
        .mod_id = manifest.mod_id,
        .display_name = manifest.display_name,
        .description = manifest.description,
        .short_description = manifest.short_description,
        .version = manifest.version,
        .authors = manifest.authors,
        .dependencies = manifest.dependencies,
        .runtime_toggleable = runtime_toggleable,
        .enabled_by_default = manifest.enabled_by_default,
        .custom_gamemode = manifest.custom_gamemode,
    };
}

// ---- Construction and the saver thread --------------------------------------------------

ModSystemContext::ModSystemContext() : mod_config_queue(std::make_unique<ModConfigQueue>()), num_events(overlays::get_game_event_count()) {
    // The callback captures nothing and receives the context as an argument. Its own id is kept in
    // code_content_type_id, the index that register_content_type returned.
    code_content_type_id = register_content_type(ModContentType {
        "mod_syms.bin", false, [](ModSystemContext& context, ModHandle& mod) { context.on_code_content_enabled(mod); }, {}, {}});
    rom_patch_content_type_id = register_content_type(ModContentType {"patch.bps", false, {}, {}, {}});
    // An empty list of types passes the check in register_container_type, which also adds the dot:
    // the key becomes ".ntm".
    register_container_type("ntm", {}, true);
    // Last: the thread reads the members above.
    mod_config_thread = std::thread(mod_config_saver_thread, std::ref(*this));
}

// The saver has to end before the members it reads are destroyed, and destroying a std::thread
// that is still joinable would terminate the process.
ModSystemContext::~ModSystemContext() {
    stop_mod_config_saver();
}

// May be called more than once: after the join the thread is no longer joinable, so a later call,
// such as the destructor's, returns at once.
void ModSystemContext::stop_mod_config_saver() {
    if (!mod_config_thread.joinable()) {
        return;
    }
    // Queued before the join, which blocks until the saver's function returns. It travels through
    // the same queue as the config records.
    queue_config_record(ModConfigQueueEnd {});
    mod_config_thread.join();
}

// Takes neither mod_mutex nor mod_config_mutex: the queue accepts records from several threads at
// once, so callers may hold either lock.
void ModSystemContext::queue_config_record(ModConfigQueueItem item) {
    mod_config_queue->push(std::move(item));
}

void ModSystemContext::set_mods_config_path(const fs::path& path) {
    std::lock_guard lock(mod_mutex); // the saver reads it when it writes
    mods_config_path = path;
}

void ModSystemContext::set_mod_config_directory(const fs::path& path) {
    std::lock_guard lock(mod_mutex);
    mod_config_directory = path;
}

void ModSystemContext::on_runtime_start() {
    N64Talvex::configure_decoder();
}

// ---- Registries ---------------------------------------------------------------------------

std::size_t ModSystemContext::register_content_type(const ModContentType& type) {
    // A type's id is its position in this vector. Containers and mod handles store these
    // positions, so entries must not be removed or reordered.
    content_types.push_back(type);
    return content_types.size() - 1;
}

bool ModSystemContext::register_container_type(
    const std::string& extension, const std::vector<std::size_t>& types, bool requires_manifest) {
    // all_of is true for an empty list, so a container may be registered without naming any
    // content type.
    const bool known_types = std::all_of(types.begin(), types.end(), [&](std::size_t index) { return index < content_types.size(); });
    if (!known_types || extension.find('.') != std::string::npos) {
        return false;
    }
    // The key is stored with its dot, which is why the caller's extension may not contain one.
    // try_emplace leaves an existing entry alone and `second` is then false, so the first
    // registration of an extension wins.
    return container_types.try_emplace("." + extension, ModContainerType {types, requires_manifest}).second;
}

// ---- The opened mods --------------------------------------------------------------------

void ModSystemContext::add_opened_mod(ModManifest&& manifest, const config::Config& config, std::vector<std::size_t>&& game_indices,
    std::vector<std::size_t>&& types, std::vector<char>&& thumbnail) {
    std::lock_guard lock(mod_mutex);
    // The size before the emplace_back below is the index the new mod will have. The lookups and
    // mod_order all store this index.
    const std::size_t index = opened_mods.size();
    // The two lookups must be filled before the manifest is moved into the handle. try_emplace
    // keeps the first mod of an id: a second one with the same id is still added to opened_mods
    // and mod_order, but lookups by id go on finding the first.
    opened_mods_by_id.try_emplace(manifest.mod_id, index);
    // Only the last path component is the key, in the platform's native string type:
    // "mods/foo.ntm" is stored as "foo.ntm".
    opened_mods_by_filename.try_emplace(manifest.mod_root_path.filename().native(), index);
    ModHandle& handle =
        opened_mods.emplace_back(std::move(manifest), config, std::move(game_indices), std::move(types), std::move(thumbnail));
    // One content type that disallows toggling is enough to make the whole mod fixed. A mod
    // without content types counts as toggleable, as all_of is true for an empty range. It reads
    // handle.content_types because `types` has been moved from.
    handle.runtime_toggleable = std::all_of(handle.content_types.begin(), handle.content_types.end(),
        [&](std::size_t type) { return content_types[type].allow_runtime_toggle; });
    // A new mod goes to the end of the order. The entries are indexes into opened_mods, so
    // reordering never moves the handles.
    mod_order.push_back(index);
}

void ModSystemContext::close_mods() {
    std::lock_guard lock(mod_mutex);
    // The lookups hold indexes into opened_mods, so they have to be cleared together with it under
    // one lock; a leftover index would point past the end or at another mod opened later.
    opened_mods_by_id.clear();
    opened_mods_by_filename.clear();
    opened_mods.clear(); // closes each mod's files, unloads its libraries
    mod_order.clear();
    mod_order_lookup.clear();
    opened_mod_ids.clear();
    enabled_mods.clear();
    auto_enabled_mods.clear();
}

// Takes no lock itself. The pointer leads into opened_mods, so it must not be kept across a change
// to that list.
const ModHandle* ModSystemContext::find_opened_mod(const std::string& mod_id) const {
    const auto it = opened_mods_by_id.find(mod_id);
    return it == opened_mods_by_id.end() ? nullptr : &opened_mods[it->second];
}

ModHandle* ModSystemContext::find_opened_mod(const std::string& mod_id) {
    // as_const selects the const overload; without it this function would call itself forever.
    // Casting const away is allowed because *this is not const here.
    return const_cast<ModHandle*>(std::as_const(*this).find_opened_mod(mod_id));
}

// ---- Reads by id --------------------------------------------------------------------------

const config::ConfigSchema& ModSystemContext::get_mod_config_schema(const std::string& mod_id) const {
    const ModHandle* mod = find_opened_mod(mod_id);
    // The function returns a reference, so an unknown id needs an object that outlives the call:
    // the context's own empty schema.
    return mod == nullptr ? empty_config_schema : mod->config.get_config_schema();
}

config::Config* ModSystemContext::get_mod_config(const std::string& mod_id) {
    ModHandle* mod = find_opened_mod(mod_id);
    // Hands out the live config, not a copy, so changes made through the pointer reach the mod. It
    // ends with the mod in close_mods.
    return mod == nullptr ? nullptr : &mod->config;
}

const std::vector<char>& ModSystemContext::get_mod_thumbnail(const std::string& mod_id) const {
    const ModHandle* mod = find_opened_mod(mod_id);
    return mod == nullptr ? empty_thumbnail : mod->thumbnail;
}

fs::path ModSystemContext::get_mod_path(const std::string& mod_id) const {
    const ModHandle* mod = find_opened_mod(mod_id);
    return mod == nullptr ? fs::path() : mod->manifest.mod_root_path;
}

std::optional<ModDetails> ModSystemContext::get_details_for_mod(const std::string& mod_id) {
    const ModHandle* mod = find_opened_mod(mod_id);
    return mod == nullptr ? std::nullopt : std::optional<ModDetails>(mod->get_details());
}

config::ConfigValue ModSystemContext::get_mod_config_value(const std::string& mod_id, const std::string& option_id) {
    const auto it = opened_mods_by_id.find(mod_id);
    // Only resolves the id; the overload by index takes mod_config_mutex and reads the value.
    return it == opened_mods_by_id.end() ? config::ConfigValue() : get_mod_config_value(it->second, option_id);
}

// The name must match in full, extension included, as add_opened_mod stored it.
std::string ModSystemContext::get_mod_id_from_filename(const fs::path::string_type& filename) const {
    const auto it = opened_mods_by_filename.find(filename);
    return it == opened_mods_by_filename.end() ? std::string() : opened_mods[it->second].manifest.mod_id;
}

// An unknown game, given as an empty optional, matches no mod unless the whole view is asked for.
// A mod can belong to several games, so its whole list is searched.
bool ModSystemContext::belongs_to_view(const ModHandle& mod, const std::optional<std::size_t>& game_index, bool whole_view) const {
    if (whole_view) {
        return true;
    }
    return game_index && std::find(mod.game_indices.begin(), mod.game_indices.end(), *game_index) != mod.game_indices.end();
}

std::vector<ModDetails> ModSystemContext::get_mod_details(const std::string& mod_game_id) {
    // For an empty id this result does not matter, as belongs_to_view then accepts every mod. For
    // an id that is not found the list comes back empty.
    const std::optional<std::size_t> game_index = find_game_index(mod_game_id);
    std::vector<ModDetails> details;
    // Walks mod_order rather than opened_mods, so the details come in the user-visible order and
    // not in the order of opening.
    for (const std::size_t index : mod_order) {
        const ModHandle& mod = opened_mods[index];
        if (belongs_to_view(mod, game_index, mod_game_id.empty())) {
            details.push_back(mod.get_details());
        }
    }
    return details;
}

// ---- Reads by index -------------------------------------------------------------------------

std::string ModSystemContext::get_mod_id(std::size_t mod_index) const {
    // In these reads an index past the end gives an empty or default value, so a caller that needs
    // to tell that apart from a real empty value must check the index itself.
    return mod_index < opened_mods.size() ? opened_mods[mod_index].manifest.mod_id : std::string();
}

std::string ModSystemContext::get_mod_display_name(std::size_t mod_index) const {
    return mod_index < opened_mods.size() ? opened_mods[mod_index].manifest.display_name : std::string();
}

fs::path ModSystemContext::get_mod_path_by_index(std::size_t mod_index) const {
    return mod_index < opened_mods.size() ? opened_mods[mod_index].manifest.mod_root_path : fs::path();
}

Version ModSystemContext::get_mod_version(std::size_t mod_index) const {
    return mod_index < opened_mods.size() ? opened_mods[mod_index].manifest.version : Version();
}

// Returns the id of the mod an import comes from and the import's name. Two empty strings mean
// that one of the two indexes is out of range.
std::pair<std::string, std::string> ModSystemContext::get_mod_import_info(std::size_t mod_index, std::size_t import_index) const {
    if (mod_index >= opened_mods.size()) {
        return {};
    }
    const N64Talvex::Context& context = *opened_mods[mod_index].translator_context;
    if (import_index >= context.import_symbols.size()) {
        return {};
    }
    const N64Talvex::ImportSymbol& import = context.import_symbols[import_index];
    // An import whose dependency index lies outside the list still returns its name, with an empty
    // dependency id.
    const std::string dependency =
        import.dependency_index < context.dependencies.size() ? context.dependencies[import.dependency_index] : std::string();
    return {dependency, import.name};
}

// The checks run from the mod's own manifest to the loaded mods, so a dependency that is loaded
// but not declared is NotDeclared. The optional flag plays no part: an absent optional dependency
// is NotLoaded like a required one.
DependencyStatus ModSystemContext::is_dependency_met(std::size_t mod_index, const std::string& dependency_id) const {
    if (mod_index >= opened_mods.size()) {
        return DependencyStatus::NotDeclared;
    }
    const ModManifest& manifest = opened_mods[mod_index].manifest;
    const auto declared = manifest.dependencies_by_id.find(dependency_id);
    if (declared == manifest.dependencies_by_id.end()) {
        return DependencyStatus::NotDeclared;
    }
    const auto loaded = loaded_mods_by_id.find(dependency_id);
    // The index is checked too because close_mods empties opened_mods but leaves loaded_mods_by_id
    // as it is.
    if (loaded == loaded_mods_by_id.end() || loaded->second >= opened_mods.size()) {
        return DependencyStatus::NotLoaded;
    }
    // declared->second is the position stored by read_dependency_list, the first entry for that
    // id. With 1.2.0 required, a loaded 1.1.5 loses at the minor number and gives WrongVersion,
    // while 1.2.0 itself gives Met.
    const Version& required = manifest.dependencies[declared->second].version;
    return version_meets(opened_mods[loaded->second].manifest.version, required) ? DependencyStatus::Met : DependencyStatus::WrongVersion;
}

config::ConfigValue ModSystemContext::get_mod_config_value(std::size_t mod_index, const std::string& option_id) {
    if (mod_index >= opened_mods.size()) {
        return {};
    }
    // Option values are read under mod_config_mutex, not mod_mutex. The value is returned by
    // value, so it is built before the lock is released.
    std::lock_guard lock(mod_config_mutex);
    return opened_mods[mod_index].config.get_option_value(option_id);
}

// ---- The code content type ----------------------------------------------------------------

void ModSystemContext::on_code_content_enabled(ModHandle& mod) {
    // Relies on the mod being in loaded_mods_by_id before its content is enabled; a mod that is
    // not there is skipped. The indexes are appended, so loaded_code_mods keeps the order of
    // enabling.
    const auto it = loaded_mods_by_id.find(mod.manifest.mod_id);
    if (it != loaded_mods_by_id.end()) {
        loaded_code_mods.push_back(it->second);
    }
}

// ---- The process's context ------------------------------------------------------------------

void install_mod_system() {
    install_mod_context(process_context());
}

ModSystemContext& mod_system_context() {
    // The pointer form of dynamic_cast gives null when the installed context is of another type.
    // In that case the process's own context is installed in its place and returned, so callers
    // always get a full ModSystemContext.
    if (auto* context = dynamic_cast<ModSystemContext*>(&mod_context())) {
        return *context;
    }
    install_mod_system();
    return process_context();
}

// ---- Test hooks -------------------------------------------------------------------------------

struct ModContextTestAccess {
    // These setters write the context's state directly, without locks or checks. A test can so try
    // is_dependency_met, for instance, without loading a mod.
    static void set_loaded_game_index(ModSystemContext& context, std::int64_t game_index) { context.loaded_game_index = game_index; }
    static void set_loaded_mod(ModSystemContext& context, const std::string& mod_id, std::size_t mod_index) {
        // Assignment through operator[] replaces an earlier entry, unlike the try_emplace used for
        // opened mods. The index is not checked against opened_mods.
        context.loaded_mods_by_id[mod_id] = mod_index;
    }
    static void add_mod_exclusion(ModSystemContext& context, const std::string& mod_id, const ModExclusion& exclusion) {
        context.excluded_mods[mod_id] = exclusion;
    }
    // Uses the same path as real records, so the saver thread receives it like any other.
    static void queue(ModSystemContext& context, ModConfigQueueItem item) { context.queue_config_record(std::move(item)); }
    static void add_patched_function(
        ModSystemContext& context, translated_func* entry, const std::array<std::uint8_t, 16>& original, const std::string& mod_id) {
        context.patched_funcs[entry] = PatchedFunction {original, mod_id};
    }
};

namespace test_hooks {
void set_loaded_game_index(ModSystemContext& context, std::int64_t game_index) {
    ModContextTestAccess::set_loaded_game_index(context, game_index);
}
void set_loaded_mod(ModSystemContext& context, const std::string& mod_id, std::size_t mod_index) {
    ModContextTestAccess::set_loaded_mod(context, mod_id, mod_index);
}
void add_mod_exclusion(ModSystemContext& context, const std::string& mod_id, const ModExclusion& exclusion) {
    ModContextTestAccess::add_mod_exclusion(context, mod_id, exclusion);
}
void queue_mod_config_record(ModSystemContext& context, ModConfigQueueItem item) {
    ModContextTestAccess::queue(context, std::move(item));
}
void add_patched_function(
    ModSystemContext& context, translated_func* entry, const std::array<std::uint8_t, 16>& original, const std::string& mod_id) {
    ModContextTestAccess::add_patched_function(context, entry, original, mod_id);
}
} // namespace test_hooks

} // namespace talvex::mods
