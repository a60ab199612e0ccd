// Texture packs of mods: the action queue from the mod system's threads to
// the Gfx Thread, and its drain into the texture cache's replacement list.

#include <concurrentqueue/concurrentqueue.h>

#include <algorithm>
#include <cstdio>

#include "state/renderer_state.h"
#include "talvex/config.h"
#include "talvexui/renderer_context.h"

namespace talvexui::renderer {

namespace {

// Carries texture pack changes as small action values through a lock-free queue. The functions
// called for mod events and option changes just enqueue, and drain_texture_pack_actions later
// applies the actions to two independent sets, loadedPacks and disabledPacks. A pack is in use
// when it is in the first and not in the second. After any action the drain rebuilds the whole
// directory list from these sets and hands it to app. The queue keeps the order of actions from
// one producer, but not between different producers.
moodycamel::ConcurrentQueue<TexturePackAction>& action_queue() {
    return detail::renderer_state().texture_pack_actions;
}

void queue_action(TexturePackAction action) {
    action_queue().enqueue(std::move(action));
}

void show_error_box(const std::string& text) {
    if (const auto& show = renderer_context_services().show_error_box) {
        show(text.c_str());
    } else {
        printf("[ERROR] %s\n", text.c_str());
    }
}

} // namespace

// Carries no mod id and alters neither set. Its arrival alone marks the drain as changed, which
// makes it ask for the mod positions again and rebuild the list.
void on_texture_packs_reordered() {
    queue_action(TexturePacksReordered {});
}

// Takes the id out of loadedPacks and leaves disabledPacks alone, so a pack that was disabled is
// still disabled when it is loaded again, until an enable action arrives.
void on_texture_pack_disabled(const std::string& mod_id) {
    queue_action(TexturePackUnload {mod_id});
}

// Lifts the entry in disabledPacks but does not load the pack: without a load action for the same
// id it stays out of the list.
void enable_texture_pack(const std::string& mod_id) {
    queue_action(TexturePackEnable {mod_id});
}

void disable_texture_pack(const std::string& mod_id) {
    queue_action(TexturePackDisable {mod_id});
}

void on_texture_pack_enabled(talvex::mods::ModContext& context, const std::string& mod_id) {
    using talvex::config::ConfigOptionEnum;
    using talvex::config::ConfigOptionType;
    using talvex::config::ConfigValue;

    queue_action(TexturePackLoad {mod_id});
    const auto& get_config = renderer_context_services().get_mod_config;
    const talvex::config::Config* config = get_config ? get_config(context, mod_id) : nullptr;
    // With no config or no such option, just the load action is queued. The pack is then used
    // unless its id is still in disabledPacks from before.
    if (config == nullptr || !config->has_option(texture_pack_enable_option_id)) {
        return;
    }
    const talvex::config::ConfigOption& option = config->get_option_by_id(texture_pack_enable_option_id);
    const ConfigValue value = config->get_option_value(texture_pack_enable_option_id);
    if (option.type == ConfigOptionType::Bool) {
        const bool* enabled = std::get_if<bool>(&value);
        // A value that does not hold a bool counts as off.
        enabled != nullptr&&* enabled ? enable_texture_pack(mod_id) : disable_texture_pack(mod_id);
    } else if (option.type == ConfigOptionType::Enum && std::get<ConfigOptionEnum>(option.variant).options.size() == 2) {
        const std::uint32_t* index = std::get_if<std::uint32_t>(&value);
        // The first of the two choices means off and the second on: index 0 disables, index 1
        // enables, and a value of another type disables. An enum with another number of choices
        // queues neither action.
        index != nullptr&&* index != 0 ? enable_texture_pack(mod_id) : disable_texture_pack(mod_id);
    }
}

// Accepts the special id with a Bool option or an Enum of exactly two choices, the same shapes
// on_texture_pack_enabled acts on. Another id is an ordinary option and gives false without a
// message; a wrong shape gives false and, if report is set, an error box.
bool is_texture_pack_enable_option(const talvex::config::ConfigOption& option, bool report) {
    using talvex::config::ConfigOptionEnum;
    using talvex::config::ConfigOptionType;
    if (option.id != texture_pack_enable_option_id) {
        return false;
    }
    if (option.type == ConfigOptionType::Bool) {
        return true;
    }
    const std::string opening = "Mod has the special config option id for enabling an HD texture pack (\"" + option.id + "\"), ";
    if (option.type == ConfigOptionType::Enum) {
        const auto* choices = std::get_if<ConfigOptionEnum>(&option.variant);
        if (choices != nullptr && choices->options.size() == 2) {
            return true;
        }
        if (report) {
            show_error_box(opening + "but the config option doesn't have exactly 2 values.");
        }
        return false;
    }
    if (report) {
        show_error_box(opening + "but the config option is not an enum.");
    }
    return false;
}

namespace test_hooks {
// Empties the queue without applying anything, so a later drain does not see the actions taken
// here.
std::vector<TexturePackAction> take_texture_pack_actions() {
    std::vector<TexturePackAction> actions;
    TexturePackAction action;
    while (action_queue().try_dequeue(action)) {
        actions.push_back(std::move(action));
    }
    return actions;
}
} // namespace test_hooks

void OstrelContext::drain_texture_pack_actions() {
    bool changed = false;
    TexturePackAction action;
    while (action_queue().try_dequeue(action)) {
        changed = true;
        std::visit(
            [this](auto& a) {
                using T = std::decay_t<decltype(a)>;
                // TexturePacksReordered matches no branch, since it has nothing to store.
                if constexpr (std::is_same_v<T, TexturePackLoad>) {
                    loadedPacks.insert(a.mod_id);
                } else if constexpr (std::is_same_v<T, TexturePackUnload>) {
                    loadedPacks.erase(a.mod_id);
                } else if constexpr (std::is_same_v<T, TexturePackEnable>) {
                    disabledPacks.erase(a.mod_id);
                } else if constexpr (std::is_same_v<T, TexturePackDisable>) {
                    disabledPacks.insert(a.mod_id);
                }
            },
            action);
    }
    // Without this return, each call with an empty queue would load the replacements again.
    if (!changed) {
        return;
    }

    // Enabled packs in mod order; the position compares as unsigned, so a
    // mod without a position (-1) comes after all others.
    const RendererContextServices& services = renderer_context_services();
    std::vector<std::pair<std::uint32_t, std::string>> packs;
    for (const std::string& id : loadedPacks) {
        if (disabledPacks.count(id) == 0) {
            // As unsigned, -1 becomes 4294967295, so positions 2, -1 and 0 sort as 0, 2,
            // 4294967295.
            const std::int32_t position = services.get_mod_order_index ? services.get_mod_order_index(id) : -1;
            packs.emplace_back(static_cast<std::uint32_t>(position), id);
        }
    }
    // Packs with equal positions, such as several at -1, end up in no guaranteed order, because
    // std::sort is not stable.
    std::sort(packs.begin(), packs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ReplacementDirectory> directories;
    for (const auto& pack : packs) {
        directories.emplace_back(services.get_mod_path ? services.get_mod_path(pack.second) : std::filesystem::path(), std::string());
    }
    // The last pack going away has to drop the replacements already loaded, so an empty list
    // clears them.
    if (directories.empty()) {
        app->clearReplacements();
    } else {
        app->loadReplacementDirectories(directories);
    }
}

} // namespace talvexui::renderer
