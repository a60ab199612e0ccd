#pragma once
// The typed settings object of the program. Every settings tab (general,
// graphics, sound, controls), every mod's configuration and the shell's game
// options are one Config each: an ordered schema of options with defaults and
// limits, the current values, optionally a second set of temporary values that
// the user confirms by saving, change callbacks, dependencies that disable or
// hide options, and a queue of updates for the page that shows it. Each Config
// is stored in one JSON file in the application folder (config_file.cpp).
//
// Threads: the settings tabs' configurations are used from several threads at
// once (the UI thread's page, the graphics thread's MSAA and refresh-rate
// texts, the main thread's load and full-screen key, game threads reading
// rumble and deadzone). Each configuration has a lock of its own over its
// values, notes, descriptions, disabled and hidden sets and pending UI
// updates; every operation below takes it. It is recursive: change, loaded
// and saved callbacks run under it and may call back into the configuration.
// Nothing that takes a UI lock runs under it. The schema itself (options and
// dependencies) is built before the configuration is shared and does not
// change afterwards, except for descriptions (read them with
// get_option_description).

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace talvex::config {

// An option's value; alternatives by index: 0 none, 1 u32 (Enum), 2 double
// (Number), 3 text (String), 4 bool (Bool). Equal when the alternative and the
// contents are equal (a NaN is never equal).
using ConfigValue = std::variant<std::monostate, std::uint32_t, double, std::string, bool>;

enum class ConfigOptionType : std::uint32_t { None = 0, Enum = 1, Number = 2, String = 3, Bool = 4 };

// One choice of an Enum option: its value, the key written to the file and
// the name shown to the user.
struct EnumOption {
    std::uint32_t value = 0;
    std::string key;
    std::string name;

    EnumOption() = default;
    EnumOption(std::uint32_t value_, std::string key_, std::string name_)
        : value(value_), key(std::move(key_)), name(std::move(name_)) {}
    // The key is the name.
    EnumOption(std::uint32_t value_, const std::string& name_) : value(value_), key(name_), name(name_) {}
};

struct ConfigOptionEnum {
    std::vector<EnumOption> options;
    std::uint32_t default_value = 0;
};
struct ConfigOptionNumber {
    double min = 0.0;
    double max = 0.0;
    double step = 1.0;
    std::int32_t precision = 0; // 0: written to the file as an integer
    bool percent = false;       // shown as a percentage
    double default_value = 0.0;
};
struct ConfigOptionString {
    std::string default_value;
};
struct ConfigOptionBool {
    bool default_value = false;
};
// The kind data; its index matches ConfigOptionType.
using ConfigOptionVariant =
    std::variant<std::monostate, ConfigOptionEnum, ConfigOptionNumber, ConfigOptionString, ConfigOptionBool>;

struct ConfigOption {
    std::string id;
    std::string name;
    std::string description;
    bool hidden = false; // hidden by its own flag, whatever the dependencies say
    ConfigOptionType type = ConfigOptionType::None;
    ConfigOptionVariant variant;
};

// Dependencies of one kind (disable or hide): which options depend on a
// source option, and the source values that trigger each pair.
struct ConfigOptionDependencies {
    std::unordered_map<std::size_t, std::set<std::size_t>> dependents_by_source;
    std::map<std::pair<std::size_t, std::size_t>, std::vector<ConfigValue>> trigger_values; // (dependent, source)
};

struct ConfigSchema {
    std::vector<ConfigOption> options; // in the order added; the position is the option's index
    std::unordered_map<std::string, std::size_t> options_by_id;
    ConfigOptionDependencies disable_dependencies;
    ConfigOptionDependencies hidden_dependencies;
};

enum class OptionChangeContext : std::uint32_t {
    Load = 0,      // the value was read from the file
    Temporary = 1, // an unconfirmed change
    Permanent = 2, // a stored change
};

// What changed about an option since the page last looked.
enum class ConfigOptionUpdateType : std::uint32_t {
    Disabled = 0,
    Hidden = 1,
    Note = 2,
    EnumDisabled = 3,
    Value = 4,
    Description = 5,
};
struct ConfigOptionUpdate {
    std::size_t option_index = 0;
    std::vector<ConfigOptionUpdateType> updates; // in the order queued; repeats allowed
};

using OptionChangeCallback =
    std::function<void(const ConfigValue& new_value, const ConfigValue& old_value, OptionChangeContext context)>;
using ConfigJsonReader = std::function<ConfigValue(const nlohmann::json& member)>;
using ConfigJsonWriter = std::function<nlohmann::json(const ConfigValue& value)>;

class Config {
public:
    // An empty configuration stored as "<id>.json" in the application folder.
    Config(std::string name, std::string id, bool requires_confirmation);
    // An empty mod configuration: name "Mod Config", no id yet, no
    // confirmation; stored in the "mod_config" folder with the mod envelope.
    static Config Config_default();

    void set_id(const std::string& id);
    void set_mod_version(const std::string& version);

    // ---- Schema -----------------------------------------------------------
    // Appends an option and seeds its value (and temporary value) with its
    // default, replacing any value the id had; an id added twice maps to the
    // later option. Kind data that does not match the type throws
    // std::bad_variant_access.
    void add_option(const ConfigOption& option);
    void add_enum_option(const std::string& id, const std::string& name, const std::string& description,
                         const std::vector<EnumOption>& options, std::uint32_t default_value, bool hidden = false);
    void add_number_option(const std::string& id, const std::string& name, const std::string& description,
                           double min, double max, double step, std::int32_t precision, bool percent,
                           double default_value, bool hidden = false);
    // A number from 0 to 100 in steps of 1, shown as a percentage.
    void add_percent_option(const std::string& id, const std::string& name, const std::string& description,
                            double default_value, bool hidden = false);
    void add_bool_option(const std::string& id, const std::string& name, const std::string& description,
                         bool default_value, bool hidden = false);

    const ConfigSchema& get_config_schema() const { return schema_; }
    // Throws std::out_of_range "Option index out of range: <index>".
    const ConfigOption& get_option(std::size_t index) const;
    // Throws std::out_of_range "Option ID not found: <id>".
    const ConfigOption& get_option_by_id(const std::string& id) const;
    // A copy of the option's description, taken under the lock (another
    // thread may replace it). Throws std::out_of_range as get_option.
    std::string get_option_description(std::size_t index) const;
    bool has_option(const std::string& id) const;
    // The option's default; the empty value for an unknown id.
    ConfigValue get_option_default_value(const std::string& id) const;

    // ---- Values -----------------------------------------------------------
    // The stored (temporary) value, else the option's default, else empty.
    ConfigValue get_option_value(const std::string& id) const;
    ConfigValue get_temp_option_value(const std::string& id) const;
    // Changes the temporary value when confirmation is required, else the
    // stored value; runs the change callback when the value differs and
    // re-evaluates the options that depend on this one. An id without a value
    // is ignored.
    void set_option_value(const std::string& id, const ConfigValue& value);
    // Makes the option's temporary value its stored value (context
    // Permanent). The file is not written. Unknown ids are ignored.
    void commit_temp_option_value_by_id(const std::string& id);
    // Discards every temporary value (only with confirmation).
    void revert_temp_config();
    // Whether any temporary value differs from its stored value.
    bool is_dirty() const;
    // Replaces the option's change callback. The id must name an option.
    void set_option_change_callback(const std::string& id, OptionChangeCallback callback);

    // ---- Presentation -----------------------------------------------------
    // The setters taking an id throw std::out_of_range "Option ID not found:
    // <id>" for an id without an option; each change queues its UI update.
    bool is_option_disabled(std::size_t index) const;
    void set_option_disabled(const std::string& id, bool disabled);
    bool is_option_hidden(std::size_t index) const;
    void set_option_note(const std::string& id, const std::string& note);
    std::string get_option_note(std::size_t index) const;
    void set_option_description(const std::string& id, const std::string& description);
    void set_enum_option_value_disabled(const std::string& id, std::uint32_t value, bool disabled);
    bool is_enum_option_value_disabled(std::size_t index, std::uint32_t value) const;
    // The dependent option is disabled (hidden) while the source option's
    // current value equals one of `values`. A second declaration for the same
    // pair replaces the values. Takes effect at the next evaluation of the
    // source (a change, a load or a revert).
    void add_option_disable_dependency(const std::string& dependent_id, const std::string& source_id,
                                       const std::vector<ConfigValue>& values);
    void add_option_hidden_dependency(const std::string& dependent_id, const std::string& source_id,
                                      const std::vector<ConfigValue>& values);

    // ---- File -------------------------------------------------------------
    // The folder of the file: the application folder, or its "mod_config"
    // folder for mod configurations.
    static std::filesystem::path get_config_folder(bool mod_config);
    std::filesystem::path get_config_path() const;
    // The document: the option values, wrapped in the mod envelope for a mod
    // configuration.
    nlohmann::json to_json() const;
    nlohmann::json values_to_json() const;
    // Writes the document safely, then runs the saved callback (whatever the
    // outcome). False when the file could not be written; the previous file
    // and its backup are then untouched. After a load that found the file
    // unusable and read the backup, the first write keeps that backup.
    bool write_json(const nlohmann::json& document);
    // Commits the temporary values, then writes the file.
    bool save_config();
    // Reads the file (or its backup). A file that cannot be used at all leaves
    // the defaults in force (and writes them for an ordinary configuration);
    // a value that is unusable is replaced by its default. Each of those
    // problems is one line on standard error naming the file (and the key).
    // The validator, when set, sees the parsed document first; its refusal
    // returns false and changes nothing.
    bool load_config(const std::function<bool(const nlohmann::json&)>& validator = {});

    bool is_loaded() const { return loaded_; }
    bool is_mod_config() const { return mod_config_; }
    const std::string& get_mod_version() const { return mod_version_; }
    // "<id>.json".
    std::string get_file_name() const { return id + ".json"; }

    // ---- Fields the owner and the page use directly -----------------------
    std::string name; // the tab title
    std::string id;   // names the file; change it through set_id
    bool requires_confirmation = false; // fixed at construction
    // Run at the end of a load that read a document, and after every write.
    std::function<void()> loaded_callback;
    std::function<void()> saved_callback;
    // Conversions that replace the built-in ones for an option id: the reader
    // also sees missing members (as a null value).
    std::unordered_map<std::string, ConfigJsonReader> json_readers;
    std::unordered_map<std::string, ConfigJsonWriter> json_writers;
    // Updates for the page showing this configuration, one entry per option in
    // the order of its first update. Guarded by the lock: the page takes it
    // with take_pending_ui_updates.
    std::vector<ConfigOptionUpdate> pending_ui_updates;
    // The pending updates, leaving the list empty; an update queued after
    // this call waits for the next one.
    std::vector<ConfigOptionUpdate> take_pending_ui_updates();

private:
    std::size_t index_of(const std::string& id) const; // throws std::out_of_range
    void report_change(std::size_t index, const ConfigValue& new_value, const ConfigValue& old_value,
                       OptionChangeContext context);
    void queue_ui_update(std::size_t index, ConfigOptionUpdateType type);
    ConfigValue current_value(std::size_t index) const;
    void add_dependency(ConfigOptionDependencies& dependencies, const std::string& dependent_id,
                        const std::string& source_id, const std::vector<ConfigValue>& values);
    void evaluate_dependencies(std::size_t source_index);
    void evaluate_all_dependencies();
    ConfigValue read_value(const ConfigOption& option, const nlohmann::json& source, const std::string& file) const;
    void write_value(nlohmann::json& object, const ConfigOption& option, const ConfigValue& value) const;
    void use_defaults_after_failed_load();

    // The configuration's lock. A copy (a mod's configuration made from its
    // template) gets a lock of its own; copy a configuration only while no
    // other thread uses it.
    struct OwnLock {
        OwnLock() = default;
        OwnLock(const OwnLock&) {}
        OwnLock& operator=(const OwnLock&) { return *this; }
        std::recursive_mutex mutex;
    };
    mutable OwnLock lock_;
    std::set<std::size_t> modified_options_;
    bool loaded_ = false;
    // The file was there but unusable, and its backup was loaded: the next
    // write leaves that good backup in place rather than the unusable file.
    bool stored_file_unusable_ = false;
    bool mod_config_ = false;
    std::string mod_version_;
    ConfigSchema schema_;
    std::unordered_map<std::string, ConfigValue> stored_values_;
    std::unordered_map<std::string, ConfigValue> temp_values_;
    std::unordered_map<std::size_t, OptionChangeCallback> change_callbacks_;
    std::set<std::size_t> disabled_options_;
    std::set<std::size_t> hidden_options_;
    std::unordered_map<std::size_t, std::string> notes_;
    std::unordered_map<std::size_t, std::set<std::uint32_t>> disabled_enum_values_;
};

// Enum choices: the first entry whose key equals `key` ignoring ASCII letter
// case (an empty key finds the first empty key); the first entry with
// `value`; and whether a new entry (key, value) would clash with none.
std::vector<EnumOption>::const_iterator find_enum_option_by_key(const std::vector<EnumOption>& options,
                                                                const std::string& key);
std::vector<EnumOption>::const_iterator find_enum_option_by_value(const std::vector<EnumOption>& options,
                                                                  std::uint32_t value);
bool is_enum_option_new(const std::vector<EnumOption>& options, const std::string& key, std::uint32_t value);

} // namespace talvex::config
