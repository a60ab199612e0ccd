/*
 * Keeps a set of options in memory: their schema, their stored values and, when confirmation is
 * required, a second map of temporary values. An edit lands in one of the two maps, is reported to
 * the option's callback, and then re-evaluates the options that depend on it. Changes a user
 * interface has to show collect in a queue until take_pending_ui_updates empties it. Callbacks,
 * notes, disabled and hidden states are keyed by an option's index, so an option must be added
 * before they can refer to it. Methods call each other while holding the lock, which therefore has
 * to be a recursive mutex.
 */
#include "talvex/config.h"

#include "config/option_default.h"

#include <algorithm>
#include <stdexcept>

namespace talvex::config {

// The type selects which alternative of the variant is read. If the two disagree, std::get throws
// std::bad_variant_access instead of returning a wrong default.
ConfigValue default_value_of_option(const ConfigOption& option) {
    switch (option.type) {
    case ConfigOptionType::Enum:
        return std::get<ConfigOptionEnum>(option.variant).default_value;
    case ConfigOptionType::Number:
        return std::get<ConfigOptionNumber>(option.variant).default_value;
    case ConfigOptionType::String:
        return std::get<ConfigOptionString>(option.variant).default_value;
    case ConfigOptionType::Bool:
        return std::get<ConfigOptionBool>(option.variant).default_value;
    case ConfigOptionType::None:
        break;
    }
    // An option of kind None has no value, which monostate stands for.
    return std::monostate {};
}

namespace {

// Works on plain ASCII ranges, so the result does not depend on the locale and bytes above 0x7F
// pass through unchanged.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The sizes are compared first because this form of std::equal takes no end for b and would read
// past a shorter string. "High" equals "hIGH"; non-ASCII letters must match byte for byte.
bool equal_ignoring_ascii_case(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

} // namespace

// ---- Construction -----------------------------------------------------------

Config::Config(std::string name_, std::string id_, bool requires_confirmation_)
    : name(std::move(name_)), id(std::move(id_)), requires_confirmation(requires_confirmation_) {}

// Setting mod_config_ moves the file to the "mod_config" folder and makes to_json wrap the values
// in a "storage" object beside the id and versions. With confirmation off, edits go straight to
// the stored values.
Config Config::Config_default() {
    Config config("Mod Config", "", false);
    config.mod_config_ = true;
    return config;
}

void Config::set_id(const std::string& new_id) {
    const std::lock_guard lock(lock_.mutex);
    id = new_id;
}

void Config::set_mod_version(const std::string& version) {
    const std::lock_guard lock(lock_.mutex);
    mod_version_ = version;
}

// ---- Schema -----------------------------------------------------------------

void Config::add_option(const ConfigOption& option) {
    const std::lock_guard lock(lock_.mutex);
    const ConfigValue initial = default_value_of_option(option); // checks the kind before anything changes
    // The index is taken before the push, so it is the new option's position. Options are
    // appended, which keeps the indexes held by the other tables valid.
    const std::size_t index = schema_.options.size();
    schema_.options.push_back(option);
    schema_.options_by_id[option.id] = index;
    stored_values_[option.id] = initial;
    // set_option_value ignores an id that has no entry in the map it writes to, so with
    // confirmation on the temporary map needs its entry from the start.
    if (requires_confirmation) {
        temp_values_[option.id] = initial;
    }
}

void Config::add_enum_option(const std::string& option_id, const std::string& option_name,
                             const std::string& description, const std::vector<EnumOption>& options,
                             std::uint32_t default_value, bool hidden) {
    // The default is a choice's value, not its position in the list: the file writer looks the
    // choice up by value and stores its key.
    add_option(ConfigOption {option_id, option_name, description, hidden, ConfigOptionType::Enum,
                             ConfigOptionEnum {options, default_value}});
}

void Config::add_number_option(const std::string& option_id, const std::string& option_name,
                               const std::string& description, double min, double max, double step,
                               std::int32_t precision, bool percent, double default_value, bool hidden) {
    // A precision of 0 makes the file writer store a whole number with the fraction dropped, so
    // 2.7 is written as 2.
    add_option(ConfigOption {option_id, option_name, description, hidden, ConfigOptionType::Number,
                             ConfigOptionNumber {min, max, step, precision, percent, default_value}});
}

void Config::add_percent_option(const std::string& option_id, const std::string& option_name,
                                const std::string& description, double default_value, bool hidden) {
    // Percentages run from 0 to 100 in steps of 1 with precision 0, so a half is given as 50.0;
    // 0.5 would be written to the file as 0.
    add_number_option(option_id, option_name, description, 0.0, 100.0, 1.0, 0, true, default_value, hidden);
}

void Config::add_bool_option(const std::string& option_id, const std::string& option_name,
                             const std::string& description, bool default_value, bool hidden) {
    add_option(ConfigOption {option_id, option_name, description, hidden, ConfigOptionType::Bool,
                             ConfigOptionBool {default_value}});
}

// The returned reference points into the schema's option list, so it should not be kept across
// add_option, which may move the entries.
const ConfigOption& Config::get_option(std::size_t index) const {
    const std::lock_guard lock(lock_.mutex);
    if (index >= schema_.options.size()) {
        throw std::out_of_range("Option index out of range: " + std::to_string(index));
    }
    return schema_.options[index];
}

const ConfigOption& Config::get_option_by_id(const std::string& option_id) const {
    return schema_.options[index_of(option_id)];
}

std::string Config::get_option_description(std::size_t index) const {
    const std::lock_guard lock(lock_.mutex);
    // The copy is made while the outer lock is still held, so set_option_description on another
    // thread cannot change the text halfway. get_option locks the same mutex again.
    return get_option(index).description;
}

// Without confirmation this stays false, because set_option_value marks options as modified only
// when it writes temporary values.
bool Config::is_dirty() const {
    const std::lock_guard lock(lock_.mutex);
    return !modified_options_.empty();
}

std::vector<ConfigOptionUpdate> Config::take_pending_ui_updates() {
    const std::lock_guard lock(lock_.mutex);
    std::vector<ConfigOptionUpdate> taken;
    // Swapping hands over the whole list and leaves an empty one, so each update is delivered
    // once.
    taken.swap(pending_ui_updates);
    return taken;
}

// Throws on an unknown id. Setters that call this do so before changing anything, so a bad id
// leaves their tables as they were.
std::size_t Config::index_of(const std::string& option_id) const {
    const auto it = schema_.options_by_id.find(option_id);
    if (it == schema_.options_by_id.end()) {
        throw std::out_of_range("Option ID not found: " + option_id);
    }
    return it->second;
}

bool Config::has_option(const std::string& option_id) const {
    const std::lock_guard lock(lock_.mutex);
    return schema_.options_by_id.contains(option_id);
}

ConfigValue Config::get_option_default_value(const std::string& option_id) const {
    const std::lock_guard lock(lock_.mutex);
    const auto it = schema_.options_by_id.find(option_id);
    if (it == schema_.options_by_id.end()) {
        // An unknown id gives monostate rather than an exception, and both value getters inherit
        // that through their fallback.
        return std::monostate {};
    }
    return default_value_of_option(schema_.options[it->second]);
}

// ---- Values -----------------------------------------------------------------

ConfigValue Config::get_option_value(const std::string& option_id) const {
    const std::lock_guard lock(lock_.mutex);
    const auto it = stored_values_.find(option_id);
    return it != stored_values_.end() ? it->second : get_option_default_value(option_id);
}

// Without confirmation the temporary map has no entries, so this would give the default and not
// the stored value; current_value picks the getter for that reason.
ConfigValue Config::get_temp_option_value(const std::string& option_id) const {
    const std::lock_guard lock(lock_.mutex);
    const auto it = temp_values_.find(option_id);
    return it != temp_values_.end() ? it->second : get_option_default_value(option_id);
}

void Config::report_change(std::size_t index, const ConfigValue& new_value, const ConfigValue& old_value,
                           OptionChangeContext context) {
    const auto it = change_callbacks_.find(index);
    // An empty function counts as no callback, so registering one switches reporting off for the
    // option.
    if (it == change_callbacks_.end() || !it->second) {
        return;
    }
    // A load passes the same value as old and new, yet must be reported so that the callback
    // learns the starting value.
    if (context != OptionChangeContext::Load && new_value == old_value) {
        return;
    }
    // A copy: the callback may replace itself or add callbacks.
    const OptionChangeCallback callback = it->second;
    // Runs with the mutex held: the callback may call back into this object on the same thread,
    // while other threads wait until it returns.
    callback(new_value, old_value, context);
}

void Config::set_option_value(const std::string& option_id, const ConfigValue& value) {
    const std::lock_guard lock(lock_.mutex);
    auto& target = requires_confirmation ? temp_values_ : stored_values_;
    const auto value_it = target.find(option_id);
    const auto index_it = schema_.options_by_id.find(option_id);
    if (value_it == target.end() || index_it == schema_.options_by_id.end()) {
        return;
    }
    const std::size_t index = index_it->second;
    const ConfigValue old_value = value_it->second;
    // Written before the callback runs, so a callback that reads the option sees the new value.
    value_it->second = value;
    if (requires_confirmation) {
        // Compared with the stored value, not the previous temporary one. With 5 stored, setting 7
        // marks the option as modified and setting 5 again clears the mark.
        if (value != get_option_value(option_id)) {
            modified_options_.insert(index);
        } else {
            modified_options_.erase(index);
        }
        report_change(index, value, old_value, OptionChangeContext::Temporary);
    } else {
        report_change(index, value, old_value, OptionChangeContext::Permanent);
    }
    // Comes after the callback and reads the value afresh, so a value the callback has set in turn
    // is the one that counts.
    evaluate_dependencies(index);
}

// Confirms a single option and leaves the other temporary values pending. Only memory changes
// here; save_config is what writes the file.
void Config::commit_temp_option_value_by_id(const std::string& option_id) {
    const std::lock_guard lock(lock_.mutex);
    const auto index_it = schema_.options_by_id.find(option_id);
    if (index_it == schema_.options_by_id.end()) {
        return;
    }
    const ConfigValue value = get_temp_option_value(option_id);
    // Read before the stored value is overwritten, since report_change needs both to tell whether
    // anything changed.
    const ConfigValue old_value = get_option_value(option_id);
    stored_values_[option_id] = value;
    report_change(index_it->second, value, old_value, OptionChangeContext::Permanent);
    modified_options_.erase(index_it->second);
}

void Config::revert_temp_config() {
    const std::lock_guard lock(lock_.mutex);
    if (!requires_confirmation) {
        return;
    }
    modified_options_.clear();
    for (std::size_t i = 0; i < schema_.options.size(); ++i) {
        const std::string& option_id = schema_.options[i].id;
        const ConfigValue stored = get_option_value(option_id);
        // Fetched before the overwrite below. With 5 stored and 7 pending the callback gets 5 as
        // new and 7 as old; an option without a pending edit is not reported.
        const ConfigValue old_value = get_temp_option_value(option_id);
        temp_values_[option_id] = stored;
        report_change(i, stored, old_value, OptionChangeContext::Temporary);
    }
    // Every option gets a value update, including those whose value did not change.
    for (std::size_t i = 0; i < schema_.options.size(); ++i) {
        queue_ui_update(i, ConfigOptionUpdateType::Value);
    }
    // Dependencies follow the temporary values when confirmation is on, so disabled and hidden
    // states have to be worked out again from the restored ones.
    evaluate_all_dependencies();
}

void Config::set_option_change_callback(const std::string& option_id, OptionChangeCallback callback) {
    const std::lock_guard lock(lock_.mutex);
    // Replaces an earlier callback of the option. Nothing is called at registration; the first
    // report comes with the next change or load.
    change_callbacks_[index_of(option_id)] = std::move(callback);
}

// ---- Presentation -------------------------------------------------------------

void Config::queue_ui_update(std::size_t index, ConfigOptionUpdateType type) {
    const std::lock_guard lock(lock_.mutex);
    // Updates are grouped by option: a note and then a disabled change on option 3 give one entry
    // for index 3 with both types in that order. Repeated types are kept.
    auto it = std::find_if(pending_ui_updates.begin(), pending_ui_updates.end(),
                           [index](const ConfigOptionUpdate& u) { return u.option_index == index; });
    if (it == pending_ui_updates.end()) {
        pending_ui_updates.push_back(ConfigOptionUpdate {index, {}});
        it = std::prev(pending_ui_updates.end());
    }
    it->updates.push_back(type);
}

bool Config::is_option_disabled(std::size_t index) const {
    const std::lock_guard lock(lock_.mutex);
    return disabled_options_.contains(index);
}

void Config::set_option_disabled(const std::string& option_id, bool disabled) {
    const std::lock_guard lock(lock_.mutex);
    const std::size_t index = index_of(option_id);
    // An unchanged state returns early, so no needless update is queued.
    if (disabled_options_.contains(index) == disabled) {
        return;
    }
    if (disabled) {
        // This is the same set the disable dependencies write to, so a later evaluation of a
        // source this option depends on can overrule the state set here.
        disabled_options_.insert(index);
    } else {
        disabled_options_.erase(index);
    }
    queue_ui_update(index, ConfigOptionUpdateType::Disabled);
}

bool Config::is_option_hidden(std::size_t index) const {
    const std::lock_guard lock(lock_.mutex);
    // Hidden either by its own schema flag or by a dependency. The range check comes first, so an
    // index past the end reads no option.
    return (index < schema_.options.size() && schema_.options[index].hidden) || hidden_options_.contains(index);
}

void Config::set_option_note(const std::string& option_id, const std::string& note) {
    const std::lock_guard lock(lock_.mutex);
    const std::size_t index = index_of(option_id);
    notes_[index] = note;
    queue_ui_update(index, ConfigOptionUpdateType::Note);
}

std::string Config::get_option_note(std::size_t index) const {
    const std::lock_guard lock(lock_.mutex);
    const auto it = notes_.find(index);
    return it != notes_.end() ? it->second : std::string {};
}

void Config::set_option_description(const std::string& option_id, const std::string& description) {
    const std::lock_guard lock(lock_.mutex);
    const std::size_t index = index_of(option_id);
    // Changes the schema itself, so get_option and get_option_description return the new text from
    // here on.
    schema_.options[index].description = description;
    queue_ui_update(index, ConfigOptionUpdateType::Description);
}

void Config::set_enum_option_value_disabled(const std::string& option_id, std::uint32_t value, bool disabled) {
    const std::lock_guard lock(lock_.mutex);
    const std::size_t index = index_of(option_id);
    // Only the choice's availability is recorded; the option keeps its current value even if that
    // is the choice being disabled.
    if (disabled) {
        disabled_enum_values_[index].insert(value);
    } else {
        disabled_enum_values_[index].erase(value);
    }
    queue_ui_update(index, ConfigOptionUpdateType::EnumDisabled);
}

bool Config::is_enum_option_value_disabled(std::size_t index, std::uint32_t value) const {
    const std::lock_guard lock(lock_.mutex);
    const auto it = disabled_enum_values_.find(index);
    return it != disabled_enum_values_.end() && it->second.contains(value);
}

// ---- Dependencies ---------------------------------------------------------------

void Config::add_dependency(ConfigOptionDependencies& dependencies, const std::string& dependent_id,
                            const std::string& source_id, const std::vector<ConfigValue>& values) {
    // Both ids are resolved before either table changes. Adding the same pair again replaces its
    // trigger values. The dependent's state does not change until the source is next evaluated.
    const std::lock_guard lock(lock_.mutex);
    const std::size_t dependent = index_of(dependent_id);
    const std::size_t source = index_of(source_id);
    dependencies.dependents_by_source[source].insert(dependent);
    dependencies.trigger_values[{dependent, source}] = values;
}

void Config::add_option_disable_dependency(const std::string& dependent_id, const std::string& source_id,
                                           const std::vector<ConfigValue>& values) {
    add_dependency(schema_.disable_dependencies, dependent_id, source_id, values);
}

void Config::add_option_hidden_dependency(const std::string& dependent_id, const std::string& source_id,
                                          const std::vector<ConfigValue>& values) {
    add_dependency(schema_.hidden_dependencies, dependent_id, source_id, values);
}

ConfigValue Config::current_value(std::size_t index) const {
    const std::string& option_id = schema_.options[index].id;
    // With confirmation on, dependents react to the pending edit at once, before it is confirmed.
    return requires_confirmation ? get_temp_option_value(option_id) : get_option_value(option_id);
}

// Only the trigger values of this source are consulted: with several sources
// the one evaluated last decides.
void Config::evaluate_dependencies(std::size_t source) {
    const std::lock_guard lock(lock_.mutex);
    const ConfigValue value = current_value(source);
    const auto triggered = [&](const ConfigOptionDependencies& deps, std::size_t dependent) {
        // A trigger has to match in type as well as value: for a Number source 2.0 matches, while
        // an unsigned 2 is a different alternative and never does.
        const auto it = deps.trigger_values.find({dependent, source});
        return it != deps.trigger_values.end() &&
               std::find(it->second.begin(), it->second.end(), value) != it->second.end();
    };
    // Shared by both kinds of dependency; the caller supplies the table, the set holding the
    // resulting state and the update type to queue.
    const auto apply = [&](const ConfigOptionDependencies& deps, std::set<std::size_t>& state,
                           ConfigOptionUpdateType update, bool skip_own_hidden) {
        const auto it = deps.dependents_by_source.find(source);
        if (it == deps.dependents_by_source.end()) {
            return;
        }
        for (const std::size_t dependent : it->second) {
            // An option hidden by its own schema flag stays hidden whatever the source holds, so
            // tracking it would only queue updates with no visible effect.
            if (skip_own_hidden && schema_.options[dependent].hidden) {
                continue;
            }
            const bool on = triggered(deps, dependent);
            // Only a flip is recorded and queued. If the source moves from one trigger value to
            // another, the dependent is already in the set and nothing happens.
            if (on == state.contains(dependent)) {
                continue;
            }
            if (on) {
                state.insert(dependent);
            } else {
                state.erase(dependent);
            }
            queue_ui_update(dependent, update);
        }
    };
    apply(schema_.disable_dependencies, disabled_options_, ConfigOptionUpdateType::Disabled, false);
    apply(schema_.hidden_dependencies, hidden_options_, ConfigOptionUpdateType::Hidden, true);
}

void Config::evaluate_all_dependencies() {
    const std::lock_guard lock(lock_.mutex);
    // Sources run in index order, so for a dependent with several sources the one added last has
    // the final say.
    for (std::size_t i = 0; i < schema_.options.size(); ++i) {
        evaluate_dependencies(i);
    }
}

// ---- Enum choices -------------------------------------------------------------------

std::vector<EnumOption>::const_iterator find_enum_option_by_key(const std::vector<EnumOption>& options,
                                                                const std::string& key) {
    // Case is ignored so that a hand-edited file with "high" still finds the choice "High". The
    // first match wins, and the end iterator means there is none.
    return std::find_if(options.begin(), options.end(),
                        [&](const EnumOption& option) { return equal_ignoring_ascii_case(option.key, key); });
}

std::vector<EnumOption>::const_iterator find_enum_option_by_value(const std::vector<EnumOption>& options,
                                                                  std::uint32_t value) {
    return std::find_if(options.begin(), options.end(),
                        [&](const EnumOption& option) { return option.value == value; });
}

// A choice is new only if neither its key nor its value is taken. Given Low=0 and High=1, "low"
// with 5 and "Mid" with 1 are both refused, while "Mid" with 2 is new.
bool is_enum_option_new(const std::vector<EnumOption>& options, const std::string& key, std::uint32_t value) {
    return options.empty() ||
           (find_enum_option_by_key(options, key) == options.end() &&
            find_enum_option_by_value(options, value) == options.end());
}

} // namespace talvex::config
