// Which opened mods are active and in which order: enabling with the
// dependencies it pulls in, exclusions, moves within a game's view, the
// stored mod list applied after a scan, and game modes.
#include "talvex/mods/mod_context.h"

#include "talvex/mods/mod_list.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace talvex::mods {

namespace {
// Marks a mod that has no place in the order. Being the largest size_t, it compares greater than a
// real position, so an ascending sort puts such mods last.
constexpr std::size_t no_position = std::numeric_limits<std::size_t>::max();
} // namespace

// The switch has no default label, so a compiler that checks enum switches can point out a newly
// added reason. None and values outside the enum get the general text at the end.
std::string exclusion_reason_to_string(ModExclusionReason reason) {
    switch (reason) {
    case ModExclusionReason::IntegratedIntoGame:
        return "This mod has already been integrated into the game";
    case ModExclusionReason::VersionHasIssues:
        return "This version of the mod is known to cause issues. Please update it";
    case ModExclusionReason::ModHasIssues:
        return "This mod is known to cause issues. Please uninstall it";
    case ModExclusionReason::None:
        break;
    }
    return "Reason is unknown";
}

// ---- Exclusions -------------------------------------------------------------------------

bool ModSystemContext::is_mod_version_excluded(const std::string& mod_id, const Version& version) const {
    const auto it = excluded_mods.find(mod_id);
    // An entry whose reason is None excludes nothing, whatever version it names.
    if (it == excluded_mods.end() || it->second.reason == ModExclusionReason::None) {
        return false;
    }
    const Version& last = it->second.last_affected_version;
    if (last.major == -1 && last.minor == -1 && last.patch == -1 && last.suffix.empty()) {
        return true; // every version
    }
    // The last affected version is itself excluded, hence <= and not <.
    return compare_versions(version, last) <= 0;
}

// Looks at the id alone: a version after the last affected one still gets the entry's reason here,
// while is_mod_version_excluded returns false for it. The result therefore does not tell whether a
// given version is blocked.
ModExclusionReason ModSystemContext::get_mod_exclusion_reason(const std::string& mod_id) const {
    const auto it = excluded_mods.find(mod_id);
    return it == excluded_mods.end() ? ModExclusionReason::None : it->second.reason;
}

// ---- Enabling ---------------------------------------------------------------------------

bool ModSystemContext::is_mod_enabled(const std::string& mod_id) {
    return enabled_mods.contains(mod_id);
}

// True for a mod that an enabled one pulls in as a dependency. A mod can be in both sets at once,
// so being active means being in either.
bool ModSystemContext::is_mod_auto_enabled(const std::string& mod_id) {
    return auto_enabled_mods.contains(mod_id);
}

void ModSystemContext::call_on_enabled(ModHandle& mod) {
    for (const std::size_t type : mod.content_types) {
        // A content type may leave its callback empty, and calling an empty one must be avoided.
        if (content_types[type].on_enabled) {
            content_types[type].on_enabled(*this, mod);
        }
    }
}

void ModSystemContext::call_on_disabled(ModHandle& mod) {
    for (const std::size_t type : mod.content_types) {
        if (content_types[type].on_disabled) {
            content_types[type].on_disabled(*this, mod);
        }
    }
}

// Depth-first walk over required dependencies. Ids already in found on entry count as walked. The
// start is not added by itself, but a cycle can lead back to it: if A needs B and B needs A, a
// walk from A finds B, then A, and stops because B is already found.
void ModSystemContext::walk_dependencies(
    const std::string& start, std::unordered_set<std::string>& found, std::vector<std::string>* newly_found) const {
    std::vector<std::string> stack {start};
    while (!stack.empty()) {
        // Taken out as a value, since pop_back destroys the element and the pushes below may move
        // the stack's storage.
        const std::string id = std::move(stack.back());
        stack.pop_back();
        const ModHandle* mod = find_opened_mod(id);
        if (mod == nullptr) {
            continue; // a dependency that is not present has none to walk
        }
        for (const Dependency& dependency : mod->manifest.dependencies) {
            // A dependency found before is not walked again: that ends cycles.
            if (dependency.optional || found.contains(dependency.mod_id) ||
                is_mod_version_excluded(dependency.mod_id, dependency.version)) {
                continue;
            }
            // Recorded before it is known whether the mod is opened, so both outputs can hold ids
            // without a handle. Callers have to check find_opened_mod for null.
            found.insert(dependency.mod_id);
            stack.push_back(dependency.mod_id);
            if (newly_found != nullptr) {
                newly_found->push_back(dependency.mod_id);
            }
        }
    }
}

// While a game runs, a content type hears of a mod when the mod becomes
// active (enabled by the user or as a dependency) and when it stops being
// active. A mod the user enabled that is also needed by another one is active
// for both reasons, and losing one of them changes nothing for its content.
void ModSystemContext::enable_mod(const std::string& mod_id, bool enabled, bool save) {
    // Held until the method returns, so the content callbacks below run with mod_mutex locked.
    std::lock_guard lock(mod_mutex);
    ModHandle* mod = find_opened_mod(mod_id);
    if (mod == nullptr) {
        return;
    }
    const bool running = loaded_game_index != -1;
    if (running) {
        const auto& games = mod->game_indices;
        // While a game runs, a mod has to be toggleable at run time and belong to that game. The
        // cast depends on the running check, because -1 would turn into a huge index.
        if (!mod->runtime_toggleable || std::find(games.begin(), games.end(), static_cast<std::size_t>(loaded_game_index)) == games.end()) {
            return;
        }
    }
    if (is_mod_version_excluded(mod_id, mod->manifest.version)) {
        return;
    }

    if (enabled) {
        // Has to be read before the walk below, which can add mod_id itself to auto_enabled_mods
        // through a cycle.
        const bool was_active = auto_enabled_mods.contains(mod_id);
        // The insert fails for a mod that is already enabled, so enabling it twice neither
        // notifies its content again nor repeats the walk.
        if (enabled_mods.insert(mod_id).second) {
            if (running && !was_active) {
                call_on_enabled(*mod);
            }
            std::vector<std::string> added;
            // auto_enabled_mods doubles as the visited set: what an earlier mod pulled in is
            // skipped, and added receives just the new ids.
            walk_dependencies(mod_id, auto_enabled_mods, &added);
            for (const std::string& id : added) {
                ModHandle* dependency = find_opened_mod(id);
                // An id in enabled_mods was active before, or is this very mod reached through a
                // cycle, so its content has already been told.
                if (running && dependency != nullptr && !enabled_mods.contains(id)) {
                    call_on_enabled(*dependency);
                }
            }
        }
    } else if (enabled_mods.erase(mod_id) != 0) {
        // The set is built anew from the mods still enabled, because a dependency can have several
        // dependents. If A and B both need C, disabling A leaves C in rebuilt through B, and C's
        // content hears nothing.
        std::unordered_set<std::string> rebuilt;
        for (const std::string& id : enabled_mods) {
            walk_dependencies(id, rebuilt, nullptr);
        }
        if (running) {
            if (!rebuilt.contains(mod_id)) {
                call_on_disabled(*mod);
            }
            // Compares the old set with the new one, so it must run before rebuilt replaces
            // auto_enabled_mods. mod_id is skipped because it was dealt with just above.
            for (const std::string& id : auto_enabled_mods) {
                ModHandle* dependency = find_opened_mod(id);
                if (dependency != nullptr && id != mod_id && !rebuilt.contains(id) && !enabled_mods.contains(id)) {
                    call_on_disabled(*dependency);
                }
            }
        }
        auto_enabled_mods = std::move(rebuilt);
    }

    // A save is queued even if the call changed nothing, but the early returns above queue none.
    if (save) {
        queue_config_record(ModConfigQueueSave {});
    }
}

// ---- Order ------------------------------------------------------------------------------

void ModSystemContext::rebuild_mod_order_lookup() {
    // The lookup is the inverse of mod_order: an order of {2, 0, 1} gives the positions {1, 2, 0}.
    // It must be rebuilt after each change to mod_order, since get_mod_order_index reads nothing
    // else.
    mod_order_lookup.assign(opened_mods.size(), no_position);
    for (std::size_t position = 0; position < mod_order.size(); ++position) {
        mod_order_lookup[mod_order[position]] = position;
    }
}

void ModSystemContext::set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index) {
    std::lock_guard lock(mod_mutex);
    const std::optional<std::size_t> game_index = find_game_index(mod_game_id);
    const auto found = opened_mods_by_id.find(mod_id);
    if (found == opened_mods_by_id.end()) {
        return;
    }
    const std::size_t moved = found->second;
    // Relies on mod_order holding the index of each opened mod, as load_mods_config leaves it.
    mod_order.erase(std::find(mod_order.begin(), mod_order.end(), moved));

    // Before the entry at `index` of the view, counted among the remaining
    // entries that belong to it; after everything when the view is shorter.
    auto insert_at = mod_order.end();
    std::size_t seen = 0;
    // Example: the order is A, B, C, D, the view holds A, C and D, and D moves to index 1. With D
    // removed, A is entry 0 and C is entry 1, so D goes before C: A, B, D, C. B, outside the view,
    // keeps its place relative to A and C.
    for (auto it = mod_order.begin(); it != mod_order.end(); ++it) {
        if (belongs_to_view(opened_mods[*it], game_index, mod_game_id.empty())) {
            if (seen == index) {
                insert_at = it;
                break;
            }
            ++seen;
        }
    }
    mod_order.insert(insert_at, moved);
    rebuild_mod_order_lookup();

    // Runs after the rebuild, so that a callback asking for positions gets the new ones.
    for (const std::size_t type : opened_mods[moved].content_types) {
        if (content_types[type].on_reordered) {
            content_types[type].on_reordered(*this);
        }
    }
    queue_config_record(ModConfigQueueSave {});
}

std::size_t ModSystemContext::get_mod_order_index(const std::string& mod_id) const {
    const auto it = opened_mods_by_id.find(mod_id);
    return it == opened_mods_by_id.end() ? no_position : get_mod_order_index(it->second);
}

// An index beyond the lookup, such as that of a mod opened since the last rebuild, yields
// no_position.
std::size_t ModSystemContext::get_mod_order_index(std::size_t mod_index) const {
    return mod_index < mod_order_lookup.size() ? mod_order_lookup[mod_index] : no_position;
}

// ---- Game modes ---------------------------------------------------------------------------

std::size_t ModSystemContext::num_custom_gamemodes(const std::string& mod_game_id, bool all) const {
    const std::optional<std::size_t> game_index = find_game_index(mod_game_id);
    std::size_t count = 0;
    for (const ModHandle& mod : opened_mods) {
        if (!mod.manifest.custom_gamemode || !belongs_to_view(mod, game_index, mod_game_id.empty())) {
            continue;
        }
        // With all set, inactive mods count too. Otherwise a mod counts once, even if it is both
        // enabled and auto-enabled.
        if (all || enabled_mods.contains(mod.manifest.mod_id) || auto_enabled_mods.contains(mod.manifest.mod_id)) {
            ++count;
        }
    }
    return count;
}

std::string ModSystemContext::get_latest_game_mode() {
    std::lock_guard lock(mod_mutex);
    return latest_game_mode;
}

void ModSystemContext::set_latest_game_mode(const std::string& game_mode_id) {
    {
        // The inner scope releases the mutex before the record is queued.
        std::lock_guard lock(mod_mutex);
        latest_game_mode = game_mode_id;
    }
    queue_config_record(ModConfigSetLatestGamemode {});
}

// ---- The stored mod list ------------------------------------------------------------------

void ModSystemContext::load_mods_config() {
    std::unordered_set<std::string> stored_enabled;
    std::vector<bool> listed;
    {
        std::lock_guard lock(mod_mutex);
        std::vector<std::string> stored_order;
        mods_config_unusable = false;
        if (!mods_config_path.empty()) { // no list before the runtime names one
            read_mods_json(mods_config_path, latest_game_mode, stored_enabled, stored_order, &mods_config_unusable);
        }

        // Sort keys: a mod's own index, or n + its last position in the
        // stored order. Unnamed mods come first in opening order, then the
        // named ones in stored order.
        const std::size_t n = opened_mods.size();
        std::vector<std::size_t> keys(n);
        std::iota(keys.begin(), keys.end(), std::size_t {0});
        listed.assign(n, false);
        for (std::size_t position = 0; position < stored_order.size(); ++position) {
            const auto it = opened_mods_by_id.find(stored_order[position]);
            if (it != opened_mods_by_id.end()) {
                // With three mods A, B, C and the stored order C, A, the keys become 4, 1 and 3,
                // which sorts to B, C, A. Stored ids that are not opened are skipped. Keys cannot
                // collide: own indices stay below n and each stored position is used by one mod.
                keys[it->second] = n + position;
                listed[it->second] = true;
            }
        }
        mod_order.resize(n);
        std::iota(mod_order.begin(), mod_order.end(), std::size_t {0});
        std::sort(mod_order.begin(), mod_order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        rebuild_mod_order_lookup();
    }
    // enable_mod takes mod_mutex itself.
    for (std::size_t index = 0; index < listed.size(); ++index) {
        const ModManifest& manifest = opened_mods[index].manifest;
        // The default applies just to mods the stored order does not name, so a listed mod that
        // the user turned off stays off. Passing false for save keeps this replay from queueing
        // saves.
        if (stored_enabled.contains(manifest.mod_id) || (!listed[index] && manifest.enabled_by_default)) {
            enable_mod(manifest.mod_id, true, false);
        }
    }
}

} // namespace talvex::mods
