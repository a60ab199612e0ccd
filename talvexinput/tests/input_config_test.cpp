// Reading "controls.json": the file forms, the binding arrays, numbers, the
// controller associations and what happens to malformed content.

#include "input_fixture.h"

#include "talvexinput/controller_identity.h"
#include "talvexinput/default_bindings.h"
#include "talvexinput/input_state.h"

#include <nlohmann/json.hpp>
#include <xxhash.h>

#include <algorithm>

namespace {

using namespace talvexinput;
using input_test::InputTest;
using input_test::read_text;
using input_test::write_text;
using nlohmann::json;

// Adds lookups by profile key and a way to load text while collecting the messages. Each test
// writes its JSON inline and checks the resulting store, mostly through these helpers.
class InputConfigTest : public InputTest {
protected:
    // Looks the key up on every call, since a reset or another load can change which profile has
    // which index. An unknown key marks the test as failed but does not stop it.
    static InputField binding(const std::string& key, GameInput input, std::size_t slot) {
        const std::int32_t profile = find_input_profile(key);
        EXPECT_GE(profile, 0) << key;
        return read_binding(profile, input, slot);
    }
    // Slot 0 only. Tests compare against this rather than a fixed number wherever the point is
    // that a default was used, not which one it is.
    static InputField first_default(InputDevice device, GameInput input) { return get_default_bindings(device, input)[0]; }

    // Loads `text` and returns what was printed on standard error.
    std::string load_reporting(const std::string& text, bool* result = nullptr) {
        ::testing::internal::CaptureStderr();
        // The result goes out through the pointer because the return value is taken by the printed
        // text. The capture has to be ended after the load in any case, or it would swallow later
        // output.
        const bool loaded = load(text);
        if (result) {
            *result = loaded;
        }
        return ::testing::internal::GetCapturedStderr();
    }
};

// Counts line ends, so a message counts only once it is finished with a newline.
std::size_t count_lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(InputConfigTest, VersionOneIsReadLikeVersionThree) {
    for (const char* version : {"1", "3"}) {
        // The store is global: without the reset the second version would meet the profile loaded
        // by the first and prove nothing by itself.
        talvexinput::test_hooks::reset_input_state();
        const bool loaded = load(std::string(R"({"version": )") + version + R"(, "controllers": [],
            "profiles": [{"key": "arcade", "name": "Arcade", "device": "Controller", "custom": true,
                          "mappings": {"A": [{"input_type": 3, "input_id": 7}, {"input_type": 1, "input_id": 4}]}}]})");
        EXPECT_TRUE(loaded) << version;
        // The first profile from a file gets index 2, as 0 and 1 are the built-in single-player
        // profiles.
        EXPECT_EQ(find_input_profile("arcade"), 2) << version;
        EXPECT_EQ(binding("arcade", GameInput::A, 0), (InputField {3, 7})) << version;
        EXPECT_EQ(binding("arcade", GameInput::A, 1), (InputField {1, 4})) << version;
        // Inputs the entry does not list take the defaults of its kind.
        EXPECT_EQ(binding("arcade", GameInput::C_UP, 1), (InputField {3, 8})) << version;
        EXPECT_EQ(get_custom_profile_indices(InputDevice::Controller), std::vector<std::int32_t> {2}) << version;
        // The file lists no single-player profiles: they keep no bindings.
        EXPECT_EQ(copy_profile_mappings(0), ProfileMappings {}) << version;
    }
}

// Without a version the two top-level members "keyboard" and "controller" are the mappings of the
// single-player profiles, and a "profiles" list is not read at all.
TEST_F(InputConfigTest, AFileWithoutVersionHoldsTheSinglePlayerMappings) {
    EXPECT_TRUE(load(R"({"keyboard": {"A": [{"input_type": 1, "input_id": 30}], "B": "none"},
                         "controller": {"START": [{"input_type": 3, "input_id": 4}, {"input_type": 3, "input_id": 6}]},
                         "profiles": [{"key": "ignored", "name": "Ignored", "device": "Keyboard"}]})"));
    EXPECT_EQ(binding("keyboard_sp", GameInput::A, 0), (InputField {1, 30}));
    // The array for A holds one binding. The second slot is then empty: defaults fill in for an
    // input that is missing as a whole, not for a slot missing from its array.
    EXPECT_EQ(binding("keyboard_sp", GameInput::A, 1), (InputField {}));
    // "none" is not an array, so B is treated as if it were not listed.
    EXPECT_EQ(binding("keyboard_sp", GameInput::B, 0), first_default(InputDevice::Keyboard, GameInput::B));
    EXPECT_EQ(binding("controller_sp", GameInput::START, 1), (InputField {3, 6}));
    EXPECT_EQ(binding("controller_sp", GameInput::A, 0), first_default(InputDevice::Controller, GameInput::A));
    EXPECT_EQ(find_input_profile("ignored"), -1);

    // A missing member gives that profile all its defaults.
    talvexinput::test_hooks::reset_input_state();
    // Both forms of absence at once: "keyboard" is there but lists no inputs, and "controller" is
    // missing altogether.
    EXPECT_TRUE(load(R"({"keyboard": {}})"));
    EXPECT_EQ(binding("controller_sp", GameInput::C_LEFT, 1), (InputField {3, 3}));
    EXPECT_EQ(binding("keyboard_sp", GameInput::TOGGLE_MENU, 0), (InputField {1, 41}));
}

TEST_F(InputConfigTest, AnEntryForABuiltInProfileLoadsOnlyItsMappings) {
    EXPECT_TRUE(load(R"({"version": 3, "controllers": [], "profiles": [
        {"key": "keyboard_sp", "name": "Other", "device": "Keyboard", "custom": true,
         "mappings": {"Z": [{"input_type": 1, "input_id": 99}, {"input_type": 1, "input_id": 98}]}}]})"));
    // The entry is matched to the built-in profile by its key. Its name and its "custom" mark are
    // ignored, so the profile keeps its own name and does not turn up among the custom ones.
    EXPECT_EQ(find_input_profile("keyboard_sp"), 0);
    EXPECT_EQ(get_input_profile_name(0), "Keyboard (SP)");
    EXPECT_TRUE(get_custom_profile_indices(InputDevice::Keyboard).empty());
    EXPECT_EQ(binding("keyboard_sp", GameInput::Z, 0), (InputField {1, 99}));
    EXPECT_EQ(binding("keyboard_sp", GameInput::Z, 1), (InputField {1, 98}));
}

// The defaults an entry's missing inputs take are those of the entry's own
// device kind, even for a built-in profile of the other kind: a
// "keyboard_sp" entry marked "Controller" gets the controller's defaults,
// whether only "A" or the whole "mappings" object is missing.
TEST_F(InputConfigTest, MissingInputsTakeTheDefaultsOfTheEntrysDeviceKind) {
    // The raw strings use the delimiter j because the text contains a closing parenthesis followed
    // by a quote, in "Keyboard (SP)", which would end a plain raw string early.
    const char* entries[] = {
        R"j({"key": "keyboard_sp", "name": "Keyboard (SP)", "device": "Controller", "mappings": {"B": []}})j",
        R"j({"key": "keyboard_sp", "name": "Keyboard (SP)", "device": "Controller"})j",
    };
    for (const char* entry : entries) {
        talvexinput::test_hooks::reset_input_state();
        EXPECT_TRUE(load(std::string(R"({"version": 3, "controllers": [], "profiles": [)") + entry + "]}")) << entry;
        EXPECT_EQ(binding("keyboard_sp", GameInput::A, 0), first_default(InputDevice::Controller, GameInput::A)) << entry;
        // Guards the check above it: if both kinds had the same default for A, the test could not
        // tell which of them was used.
        EXPECT_NE(first_default(InputDevice::Controller, GameInput::A), first_default(InputDevice::Keyboard, GameInput::A));
    }
}

TEST_F(InputConfigTest, BindingArraysSetAsManySlotsAsTheyHold) {
    // The second entry of one key meets the bindings of the first: a slot
    // beyond its array keeps what was there.
    EXPECT_TRUE(load(R"({"version": 3, "controllers": [], "profiles": [
        {"key": "pad", "name": "Pad", "device": "Keyboard", "mappings": {
            "A": [{"input_type": 1, "input_id": 1}, {"input_type": 1, "input_id": 2}],
            "B": [{"input_type": 1, "input_id": 5}]}},
        {"key": "pad", "name": "Pad", "device": "Keyboard", "mappings": {
            "A": [{"input_type": 1, "input_id": 3}],
            "B": [{"input_type": 1, "input_id": 6}, {"input_type": 1, "input_id": 7}, {"input_type": 1, "input_id": 8}],
            "Z": []}}]})"));
    // A goes from {1, 2} to {3} and ends as 3, 2. B goes from {5} to {6, 7, 8} and ends as 6, 7,
    // because an input has two slots and the third binding is dropped.
    EXPECT_EQ(binding("pad", GameInput::A, 0), (InputField {1, 3}));
    EXPECT_EQ(binding("pad", GameInput::A, 1), (InputField {1, 2}));
    EXPECT_EQ(binding("pad", GameInput::B, 0), (InputField {1, 6}));
    EXPECT_EQ(binding("pad", GameInput::B, 1), (InputField {1, 7}));
    // The first entry does not list Z and so gives it the default. The empty array in the second
    // entry sets no slot and leaves that default alone.
    EXPECT_EQ(binding("pad", GameInput::Z, 0), first_default(InputDevice::Keyboard, GameInput::Z)) << "set by the first entry";
}

TEST_F(InputConfigTest, NumbersAreTakenAsWholeNumbers) {
    // Fractions are cut towards zero, so 2.9 gives 2 and -2.5 gives -2; true and false count as 1
    // and 0 for an id. The type is kept as unsigned 32 bits and the id as signed, so -1 and
    // 4294967295 each turn into the other. For 1e30 the value is held at the largest 64-bit
    // number, whose low 32 bits are all ones; the smallest one has low bits of zero.
    const struct {
        const char* type;
        const char* id;
        InputField expected;
    } cases[] = {
        {"2.9", "true", {2, 1}},
        {"4", "-2.5", {4, -2}},
        {"1", "false", {1, 0}},
        {"1e30", "-1e30", {0xFFFFFFFFu, 0}}, // held at the 64-bit ends, then narrowed
        {"-1", "4294967295", {0xFFFFFFFFu, -1}},
    };
    for (const auto& c : cases) {
        talvexinput::test_hooks::reset_input_state();
        // Uses the form without a version, which needs the least text around the two numbers and
        // puts the result in "keyboard_sp".
        const std::string text = std::string(R"({"keyboard": {"A": [{"input_type": )") + c.type + R"(, "input_id": )" + c.id + "}]}}";
        EXPECT_TRUE(load(text)) << text;
        EXPECT_EQ(binding("keyboard_sp", GameInput::A, 0), c.expected) << text;
    }
}

// The first two entries differ only in their serial, which does not count when controllers are
// matched. The other three are dropped without failing the load: an unknown profile key, a guid
// that is not an object and a profile that is not a string.
TEST_F(InputConfigTest, ControllersOfOneModelShareOneRecord) {
    EXPECT_TRUE(load(R"({"version": 3, "profiles": [
            {"key": "pad_a", "name": "A", "device": "Controller"},
            {"key": "pad_b", "name": "B", "device": "Controller"}],
        "controllers": [
            {"guid": {"serial": "first", "vendor": 1118, "product": 2835, "version": 1285, "crc16": 0}, "profile": "pad_a"},
            {"guid": {"serial": "second", "vendor": 1118, "product": 2835, "version": 1285, "crc16": 0}, "profile": "pad_b"},
            {"guid": {"serial": "", "vendor": 1, "product": 2, "version": 3, "crc16": 4}, "profile": "unknown"},
            {"guid": "x", "profile": "pad_a"},
            {"guid": {"serial": "", "vendor": 1, "product": 2, "version": 3, "crc16": 4}, "profile": 2}]})"));
    const std::vector<ControllerRecord> records = get_controller_records();
    ASSERT_EQ(records.size(), 1u);
    // The later entry wins for the profile, while the identity stays as the first entry wrote it,
    // serial included.
    EXPECT_EQ(records[0].profile, find_input_profile("pad_b"));
    EXPECT_EQ(records[0].identity.serial, "first");
    EXPECT_EQ(records[0].identity.vendor, 1118u);
    // The hash is not in the file: it is worked out from the ids while loading and kept in the
    // record.
    EXPECT_EQ(records[0].identity.hash, controller_identity_hash(records[0].identity));
    EXPECT_NE(records[0].identity.hash, 0u);
}

// An empty list is a valid list and differs from a missing one, which makes the file unusable. It
// does leave both built-in profiles without bindings.
TEST_F(InputConfigTest, AnEmptyProfileListStillReadsTheControllers) {
    EXPECT_TRUE(load(R"({"version": 3, "profiles": [],
        "controllers": [{"guid": {"serial": "s", "vendor": 1, "product": 2, "version": 3, "crc16": 4}, "profile": "controller_sp"}]})"));
    EXPECT_EQ(copy_profile_mappings(0), ProfileMappings {});
    EXPECT_EQ(copy_profile_mappings(1), ProfileMappings {});
    const std::vector<ControllerRecord> records = get_controller_records();
    ASSERT_EQ(records.size(), 1u);
    // "controller_sp" resolves to index 1 although the file does not list it, since the built-in
    // profiles exist before any entry is read.
    EXPECT_EQ(records[0].profile, 1);
}

TEST_F(InputConfigTest, AFileWithoutControllerListLoadsItsProfilesAndSaysSo) {
    // The result is false even though the profiles have been loaded and stay in the store, so
    // false does not mean that nothing changed.
    EXPECT_FALSE(load(R"({"version": 3, "profiles": [{"key": "pad", "name": "Pad", "device": "Keyboard"}]})"));
    EXPECT_EQ(binding("pad", GameInput::A, 0), first_default(InputDevice::Keyboard, GameInput::A));
}

TEST_F(InputConfigTest, EntriesWithoutKeyNameOrDeviceAreSkippedQuietly) {
    std::string printed = load_reporting(R"({"version": 3, "controllers": [], "profiles": [
        {"name": "No key", "device": "Keyboard"},
        {"key": "no_name", "device": "Keyboard"},
        {"key": "no_device", "name": "No device"},
        {"key": "odd_device", "name": "Odd", "device": "Joystick"}]})");
    // An absent key, name or device skips the entry without a message. One that is present with
    // the wrong type is reported, as the test of malformed elements shows.
    EXPECT_EQ(printed, "");
    EXPECT_EQ(find_input_profile("no_name"), -1);
    EXPECT_EQ(find_input_profile("no_device"), -1);
    // An unknown device string reads as Controller.
    EXPECT_EQ(binding("odd_device", GameInput::A, 0), first_default(InputDevice::Controller, GameInput::A));
}

TEST_F(InputConfigTest, BindingsOfUnusedTypesAreSavedBackUnchanged) {
    // The file is version 1 on purpose: whatever version was read, the save writes 3.
    EXPECT_TRUE(load(R"({"version": 1, "controllers": [], "profiles": [
        {"key": "odd", "name": "Odd", "device": "Keyboard", "mappings": {
            "L": [{"input_type": 2, "input_id": 17}, {"input_type": 7, "input_id": -3}]}}]})"));
    ASSERT_TRUE(save_input_config(config_path()));

    const json saved = json::parse(read_text(config_path()));
    EXPECT_EQ(saved["version"], 3);
    const json& profiles = saved["profiles"];
    // The two built-in profiles are saved first, which puts the loaded one at position 2.
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(profiles[2]["key"], "odd");
    // Compared as parsed JSON, so the order of members inside an object does not matter, but the
    // order of the bindings does, as it is the slot order.
    EXPECT_EQ(profiles[2]["mappings"]["L"], json::parse(R"([{"input_id": 17, "input_type": 2}, {"input_id": -3, "input_type": 7}])"));
}

// Malformed elements used to throw out of the loader. Each is skipped with
// one line naming the file and the element; the rest of the file loads.
TEST_F(InputConfigTest, MalformedElementsAreSkippedWithOneLineEach) {
    // In each row one element is broken and a profile with the key "good" is sound. "names" is the
    // part of the message that has to point at the broken element.
    const struct {
        const char* what;
        const char* profiles;
        const char* controllers;
        const char* names; // in the message
    } cases[] = {
        {"profile not an object", R"([5, {"key": "good", "name": "Good", "device": "Keyboard"}])", "[]", "\"profiles\" element 0"},
        {"key not a string", R"([{"key": 7, "name": "Bad", "device": "Keyboard"}, {"key": "good", "name": "Good", "device": "Keyboard"}])",
            "[]", "\"profiles\" element 0"},
        {"name not a string",
            R"([{"key": "bad", "name": [], "device": "Keyboard"}, {"key": "good", "name": "Good", "device": "Keyboard"}])", "[]",
            "\"profiles\" element 0"},
        {"custom not a boolean",
            R"([{"key": "good", "name": "Good", "device": "Keyboard"}, {"key": "bad", "name": "Bad", "device": "Keyboard", "custom": "yes"}])",
            "[]", "\"profiles\" element 1 (\"bad\")"},
        {"serial not a string", R"([{"key": "good", "name": "Good", "device": "Keyboard"}])",
            R"([{"guid": {"serial": 5, "vendor": 1, "product": 2, "version": 3, "crc16": 4}, "profile": "good"}])",
            "\"controllers\" element 0"},
        {"guid incomplete", R"([{"key": "good", "name": "Good", "device": "Keyboard"}])",
            R"([{"guid": {"serial": "s", "vendor": 1, "product": 2, "version": 3}, "profile": "good"}])", "\"controllers\" element 0"},
        {"guid id not a number", R"([{"key": "good", "name": "Good", "device": "Keyboard"}])",
            R"([{"guid": {"serial": "s", "vendor": "1", "product": 2, "version": 3, "crc16": 4}, "profile": "good"}])",
            "\"controllers\" element 0"},
    };
    for (const auto& c : cases) {
        talvexinput::test_hooks::reset_input_state();
        bool loaded = false;
        const std::string printed = load_reporting(
            std::string(R"({"version": 3, "profiles": )") + c.profiles + R"(, "controllers": )" + c.controllers + "}", &loaded);
        EXPECT_TRUE(loaded) << c.what;
        // Exactly one line: zero would mean a silent skip, and two that one element was reported
        // twice.
        EXPECT_EQ(count_lines(printed), 1u) << c.what << ": " << printed;
        EXPECT_NE(printed.find(config_path().string()), std::string::npos) << c.what << ": " << printed;
        EXPECT_NE(printed.find(c.names), std::string::npos) << c.what << ": " << printed;
        EXPECT_EQ(find_input_profile("bad"), -1) << c.what;
        // The good profile must be complete, defaults included. It stands before the broken
        // element in some rows and after it in others, so both orders are covered.
        EXPECT_EQ(binding("good", GameInput::A, 0), first_default(InputDevice::Keyboard, GameInput::A)) << c.what;
        // No row leaves a record: the controller list is either empty or holds just the broken
        // entry.
        EXPECT_TRUE(get_controller_records().empty()) << c.what;
    }
}

TEST_F(InputConfigTest, MalformedBindingsAreSkippedAndTheirSlotsKept) {
    bool loaded = false;
    const std::string printed = load_reporting(R"({"version": 3, "controllers": [], "profiles": [
        {"key": "pad", "name": "Pad", "device": "Keyboard", "mappings": {
            "A": [5, {"input_type": 1, "input_id": 30}],
            "B": [{"input_type": "1", "input_id": 4}, {"input_type": 1}],
            "Z": [{"input_type": true, "input_id": 4}, {"input_type": 1, "input_id": null}]}}]})",
        &loaded);
    EXPECT_TRUE(loaded);
    // One line for A, two for B and two for Z. A boolean is refused as input_type, although it is
    // accepted as input_id.
    EXPECT_EQ(count_lines(printed), 5u) << printed;
    EXPECT_NE(printed.find("\"profiles\" element 0 (\"pad\"), \"A\" binding 0"), std::string::npos) << printed;
    // The skipped binding leaves its slot as it was, which is empty in a new profile. The default
    // is not used, because the input is listed.
    EXPECT_EQ(binding("pad", GameInput::A, 0), (InputField {}));
    // The position in the array decides the slot: the good second binding stays in slot 1 and does
    // not move up into the place of the skipped one.
    EXPECT_EQ(binding("pad", GameInput::A, 1), (InputField {1, 30}));
    EXPECT_EQ(binding("pad", GameInput::B, 0), (InputField {}));
    EXPECT_EQ(binding("pad", GameInput::Z, 1), (InputField {}));
    EXPECT_EQ(binding("pad", GameInput::L, 0), first_default(InputDevice::Keyboard, GameInput::L));
}

// A versioned file without its profile list would leave the single-player
// profiles without any binding, and be saved so: it counts as unusable.
// The same holds for a file whose top level is not an object.
TEST_F(InputConfigTest, AnUnusableFileIsReplacedByItsBackupOrTheDefaults) {
    const std::string good_backup =
        R"({"version": 3, "controllers": [], "profiles": [{"key": "from_backup", "name": "Backup", "device": "Keyboard"}]})";
    // The profile list is missing, is an object instead of an array, or the top level is itself an
    // array.
    const char* unusable[] = {
        R"({"version": 3, "controllers": []})",
        R"({"version": 3, "profiles": {}, "controllers": []})",
        R"([1, 2])",
    };
    for (const char* text : unusable) {
        for (const bool with_backup : {false, true}) {
            talvexinput::test_hooks::reset_input_state();
            // The reset clears the store but the folder remains, so a backup written for the
            // previous text has to be deleted before the case without one. Removing a file that is
            // not there is no error.
            std::filesystem::remove(backup_path());
            if (with_backup) {
                write_text(backup_path(), good_backup);
            }
            bool loaded = true;
            const std::string printed = load_reporting(text, &loaded);
            // The load counts as successful exactly when the backup could step in. The message
            // naming the main file is expected either way.
            EXPECT_EQ(loaded, with_backup) << text;
            EXPECT_NE(printed.find(config_path().string()), std::string::npos) << text << ": " << printed;
            EXPECT_EQ(find_input_profile("from_backup") >= 0, with_backup) << text;
            // The backup is a version 3 file that lists no single-player profiles, so A ends up
            // empty. With no backup the built-in defaults apply instead.
            const InputField expected_a = with_backup ? InputField {} : first_default(InputDevice::Keyboard, GameInput::A);
            EXPECT_EQ(binding("keyboard_sp", GameInput::A, 0), expected_a) << text << (with_backup ? " with backup" : "");
        }
    }
}

// The file was unusable and its backup was loaded: the next save leaves that
// good backup in place rather than the unusable file; the save after it keeps
// the saved file as the backup as usual.
TEST_F(InputConfigTest, ASaveAfterLoadingTheBackupKeepsTheBackup) {
    const std::string good_backup =
        R"({"version": 3, "controllers": [], "profiles": [{"key": "from_backup", "name": "Backup", "device": "Keyboard"}]})";
    write_text(backup_path(), good_backup);
    // Called for its load alone; the returned message is not needed, and capturing it keeps the
    // test output quiet.
    load_reporting("[1, 2]");
    ASSERT_GE(find_input_profile("from_backup"), 0);

    ASSERT_TRUE(save_input_config(config_path()));
    EXPECT_EQ(read_text(backup_path()), good_backup);
    // Read before the second save, which replaces this file: the copy is what the backup has to
    // equal afterwards.
    const std::string saved = read_text(config_path());
    EXPECT_NE(saved.find("from_backup"), std::string::npos);

    // The exception lasts for one save. By now the main file is a good one, so it is moved into
    // the backup's place in the usual way.
    ASSERT_TRUE(save_input_config(config_path()));
    EXPECT_EQ(read_text(backup_path()), saved);
}

TEST_F(InputConfigTest, ControllerIdentityText) {
    ControllerIdentity identity;
    identity.serial = "03AB";
    identity.vendor = 1118;
    identity.product = 2835;
    identity.version = 0xFFFFFFFFu;
    identity.crc16 = 0;
    // The ids are printed as signed 32-bit numbers, so a version with all bits set reads as -1.
    // This text is also the key of a controller's own profile, so changing its form would separate
    // saved profiles from their controllers.
    EXPECT_EQ(identity.to_string(), "SERIAL_03AB_VID_1118_PID_2835_VERSION_-1_CRC16_0");
    identity.serial.clear();
    // An empty serial leaves its place empty, with two underscores in a row. Searching backwards
    // from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(identity.to_string().rfind("SERIAL__VID_", 0), 0u);

    // XXH3-64 of the four ids as little-endian u32s.
    const std::uint8_t ids[16] = {0x5E, 0x04, 0, 0, 0x13, 0x0B, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    // The bytes are written out by hand to fix the order and width of the ids: 1118 is 0x045E and
    // 2835 is 0x0B13, each with its low byte first, followed by the version and the CRC.
    EXPECT_EQ(controller_identity_hash(identity), XXH3_64bits(ids, sizeof ids));
    // The serial is not part of it.
    ControllerIdentity other = identity;
    other.serial = "different";
    EXPECT_EQ(controller_identity_hash(other), controller_identity_hash(identity));
    // Changes a single id, to show that the hash does react to the fields it covers.
    other.crc16 = 1;
    EXPECT_NE(controller_identity_hash(other), controller_identity_hash(identity));
}

} // namespace
