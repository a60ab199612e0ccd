// Mod options and the exports of mod code on guest memory: stored option
// files read at opening, option values in each export's form, strings on the
// guest heap, facts about the calling mod, the save file change, the export
// tables, and bad guest addresses from a mod.
#include "mod_context_fixture.h"

#include "talvex/core_state.h"
#include "talvex/mods/config_api.h"
#include "talvex/mods/mod_api.h"

#include "talvex/guest_memory.h"
#include "talvex/heap.h"
#include "talvex/overlays.h"
#include "talvex/save.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

using namespace talvex;
using namespace talvex::mods;
using modtools::ModJson;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::uint32_t heap_address = 0x81000000u;
constexpr std::uint32_t scratch = 0x80100000u; // strings the mod passes

void place_string(std::uint8_t* rdram, std::uint32_t address, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        store_u8(rdram, address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(text[i]));
    }
    store_u8(rdram, address + static_cast<std::uint32_t>(text.size()), 0);
}

// A register context whose v0 holds a value no export returns, so that a
// result the export fails to write shows (a fresh context holds 0).
constexpr std::uint64_t poison = 0x5A5A5A5A5A5A5A5Au;
cpu_context poisoned_context() {
    cpu_context ctx;
    ctx.r[2] = poison;
    return ctx;
}

// v0 as the signed 64-bit value mod code sees.
std::int64_t v0(const cpu_context& ctx) {
    return static_cast<std::int64_t>(ctx.r[2]);
}
std::uint32_t v0_address(const cpu_context& ctx) {
    return static_cast<std::uint32_t>(ctx.r[2]);
}

std::string guest_string(std::uint8_t* rdram, std::uint32_t address) {
    std::string text;
    for (std::uint8_t byte; (byte = load_u8(rdram, address)) != 0; ++address) {
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

class ConfigExports : public talvex_test::ModContextFixture {
protected:
    void SetUp() override {
        talvex::test_hooks::reset_core_state();
        ModContextFixture::SetUp();
        memory_ = GuestMemory::reserve();
        ASSERT_TRUE(memory_);
        ::testing::internal::CaptureStdout();
        init_guest_heap(rdram(), heap_address);
        ::testing::internal::GetCapturedStdout();

        add_mod(ModJson("x")
                    .set("version", "2.3.4-rc1")
                    .set("dependencies", {"lib:1.0.0"})
                    .option({{"id", "mode"}, {"name", "Mode"}, {"type", "Enum"}, {"options", {"a", "b", "c", "d"}}, {"default", "a"}})
                    .option({{"id", "level"}, {"name", "Level"}, {"type", "Number"}, {"precision", 1}, {"min", -10}, {"max", 10}})
                    .option({{"id", "flag"}, {"name", "Flag"}, {"type", "Bool"}})
                    .option({{"id", "name"}, {"name", "Name"}, {"type", "String"}, {"default", "unset"}})
                    .option({{"id", "count"}, {"name", "Count"}, {"type", "Number"}, {"default", 5}}));
        add_mod(ModJson("lib"));
        talvex_test::write_text(app_ / "mod_config" / "x.json",
            json {{"mod_id", "x"}, {"mod_version", "0.0.1"},
                {"storage", {{"mode", "D"}, {"level", -2.7}, {"flag", true}, {"name", "abc"}, {"stranger", 5}}}}
                .dump());
        scan();
        x_ = index_of("x");
        mods::test_hooks::set_mod_context(&context());
    }
    void TearDown() override {
        mods::test_hooks::set_mod_context(nullptr);
        memory_.release();
        ModContextFixture::TearDown();
        talvex::test_hooks::reset_core_state(); // the save file a test moved, too
    }

    std::uint8_t* rdram() const { return memory_.rdram(); }
    // Calls a mod-indexed export for mod x with the string in a0.
    cpu_context call_for_x(void (*export_fn)(std::uint8_t*, cpu_context*, std::uint64_t), const std::string& text) {
        place_string(rdram(), scratch, text);
        cpu_context ctx = poisoned_context();
        set_arg(&ctx, 0, scratch);
        export_fn(rdram(), &ctx, x_);
        return ctx;
    }
    std::uint32_t heap_word(std::uint32_t field) const { return load_u32(rdram(), heap_address + field); }

    GuestMemory memory_;
    std::size_t x_ = 0;
};

TEST_F(ConfigExports, OptionValuesInEachExportsForm) {
    const struct {
        const char* option;
        std::int64_t as_u32; // v0, sign-extended
        double as_double;
        const char* as_string; // null: v0 = 0
    } cases[] = {
        {"mode", 3, 3.0, nullptr},                                                      // "D" matches the entry "d" whatever its case
        {"level", -2, -2.7, nullptr},                                                   // truncated toward zero
        {"flag", 1, 1.0, nullptr}, {"name", 0, 0.0, "abc"}, {"count", 5, 5.0, nullptr}, // not stored: the default
        {"stranger", 0, 0.0, nullptr},                                                  // in the file, not in the schema
    };
    for (const auto& k : cases) {
        EXPECT_EQ(v0(call_for_x(talvex_get_config_u32, k.option)), k.as_u32) << k.option;
        EXPECT_EQ(call_for_x(talvex_get_config_double, k.option).f[0].d, k.as_double) << k.option;
        const cpu_context string_result = call_for_x(talvex_get_config_string, k.option);
        if (k.as_string == nullptr) {
            EXPECT_EQ(v0(string_result), 0) << k.option;
        } else {
            ASSERT_NE(v0(string_result), 0) << k.option;
            EXPECT_EQ(guest_string(rdram(), v0_address(string_result)), k.as_string);
        }
    }

    // An enum value of 2^31 or more: v0 sign-extended, the double unsigned.
    context().get_mod_config("x")->set_option_value("mode", std::uint32_t {0x80000000u});
    EXPECT_EQ(v0(call_for_x(talvex_get_config_u32, "mode")), -2147483648LL);
    EXPECT_EQ(call_for_x(talvex_get_config_double, "mode").f[0].d, 2147483648.0);
}

TEST_F(ConfigExports, StringsAreNewHeapBlocksInSixteenByteSteps) {
    talvex::config::Config* options = context().get_mod_config("x");
    const std::uint32_t allocated_before = heap_word(heap_layout::allocated);

    const cpu_context short_text = call_for_x(talvex_get_config_string, "name"); // "abc"
    EXPECT_EQ(heap_word(heap_layout::largest_request), 16u);
    const std::uint32_t block = v0_address(short_text);
    EXPECT_EQ(v0(short_text), static_cast<std::int32_t>(block)) << "v0 holds the address sign-extended";
    EXPECT_EQ(guest_string(rdram(), block), "abc");

    options->set_option_value("name", std::string("0123456789abcdef"));
    const cpu_context long_text = call_for_x(talvex_get_config_string, "name");
    EXPECT_EQ(heap_word(heap_layout::largest_request), 32u) << "16 characters and their zero";
    EXPECT_EQ(guest_string(rdram(), v0_address(long_text)), "0123456789abcdef");

    cpu_context free_call;
    set_arg(&free_call, 0, 0);
    talvex_free_config_string(rdram(), &free_call);
    EXPECT_NE(heap_word(heap_layout::allocated), allocated_before) << "freeing 0 frees nothing";
    for (const cpu_context& result : {short_text, long_text}) {
        set_arg(&free_call, 0, v0_address(result));
        talvex_free_config_string(rdram(), &free_call);
    }
    EXPECT_EQ(heap_word(heap_layout::allocated), allocated_before);

    // A block the mod wrote over and freed comes back with the text's zero
    // byte after it (fresh heap memory is zero, so only a dirtied block shows
    // a missing one). The text is longer than the 8 bytes of free-list links
    // that the heap writes into a freed block.
    const cpu_context first = call_for_x(talvex_get_config_string, "name");
    for (std::uint32_t i = 0; i < 32; ++i) {
        store_u8(rdram(), v0_address(first) + i, 0xFF);
    }
    set_arg(&free_call, 0, v0_address(first));
    talvex_free_config_string(rdram(), &free_call);
    options->set_option_value("name", std::string("fedcba9876543210"));
    const cpu_context reused = call_for_x(talvex_get_config_string, "name");
    ASSERT_EQ(v0_address(reused), v0_address(first)) << "the same block again";
    EXPECT_EQ(load_u8(rdram(), v0_address(reused) + 16), 0u);
    EXPECT_EQ(guest_string(rdram(), v0_address(reused)), "fedcba9876543210");
    set_arg(&free_call, 0, v0_address(reused));
    talvex_free_config_string(rdram(), &free_call);

    // An exhausted heap: the export returns 0.
    ::testing::internal::CaptureStdout();
    init_guest_heap(rdram(), 0xA0000000u); // no room left above the mods
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(v0(call_for_x(talvex_get_config_string, "name")), 0);
    cpu_context path = poisoned_context();
    talvex_get_mod_folder_path(rdram(), &path);
    EXPECT_EQ(v0(path), 0);
}

TEST_F(ConfigExports, AStorageFileIsUsedOnlyWhenItIsTheModsOwn) {
    const auto options_of = [](const std::string& id, const json& file) {
        talvex_test::write_text(talvex::config::Config::get_config_folder(true) / (id + ".json"), file.dump());
        talvex::config::Config config = talvex::config::Config::Config_default();
        config.set_id(id);
        config.add_bool_option("flag", "Flag", "", false);
        const bool result = parse_mod_config_storage(id, config);
        return std::pair(result, config.get_option_value("flag"));
    };
    using talvex::config::ConfigValue;
    EXPECT_EQ(options_of("mine", {{"mod_id", "mine"}, {"storage", {{"flag", true}}}}), std::pair(true, ConfigValue(true)));
    EXPECT_EQ(options_of("mine", {{"mod_id", "theirs"}, {"storage", {{"flag", true}}}}), std::pair(false, ConfigValue(false)));
    EXPECT_EQ(options_of("mine", {{"storage", {{"flag", true}}}}), std::pair(false, ConfigValue(false)));
    EXPECT_EQ(options_of("mine", {{"mod_id", 7}, {"storage", {{"flag", true}}}}), std::pair(false, ConfigValue(false)));
    fs::remove(talvex::config::Config::get_config_folder(true) / "none.json");
    EXPECT_EQ(options_of("none", json()).second, ConfigValue(false)) << "an unusable file: the defaults";
    // The opened mod x read its own file when it was opened.
    EXPECT_EQ(context().get_mod_config_value(x_, "flag"), ConfigValue(true));
}

TEST_F(ConfigExports, FactsAboutTheCallingMod) {
    const std::uint32_t words = scratch + 0x100;
    cpu_context ctx;
    for (int i = 0; i < 3; ++i) {
        set_arg(&ctx, i, words + 4u * static_cast<std::uint32_t>(i));
    }
    talvex_get_mod_version(rdram(), &ctx, x_);
    EXPECT_EQ(load_u32(rdram(), words), 2u);
    EXPECT_EQ(load_u32(rdram(), words + 4), 3u);
    EXPECT_EQ(load_u32(rdram(), words + 8), 4u);

    talvex_get_mod_file_path(rdram(), &ctx, x_);
    EXPECT_EQ(guest_string(rdram(), v0_address(ctx)), fs::absolute(mods_folder() / "x").string());
    talvex_get_mod_folder_path(rdram(), &ctx);
    EXPECT_EQ(guest_string(rdram(), v0_address(ctx)), fs::absolute(mods_folder()).string());

    EXPECT_EQ(v0(call_for_x(talvex_is_dependency_met, "lib")), 2) << "declared, not loaded";
    mods::test_hooks::set_loaded_mod(context(), "lib", index_of("lib"));
    EXPECT_EQ(v0(call_for_x(talvex_is_dependency_met, "lib")), 0);
    EXPECT_EQ(v0(call_for_x(talvex_is_dependency_met, "other")), 1);
}

TEST_F(ConfigExports, AModMovesTheSaveFileIntoItsOwnFolder) {
    call_for_x(talvex_change_save_file, "profile2");
    EXPECT_EQ(get_save_file_path(), app_ / "saves" / "x" / "profile2.bin");
    cpu_context ctx;
    talvex_get_save_file_path(rdram(), &ctx);
    EXPECT_EQ(guest_string(rdram(), v0_address(ctx)), fs::absolute(app_ / "saves" / "x" / "profile2.bin").string());
}

TEST_F(ConfigExports, SevenModIndexedAndThreePlainExports) {
    register_config_exports();
    for (const char* name : {"talvex_get_config_u32", "talvex_get_config_double", "talvex_get_config_string", "talvex_get_mod_version",
             "talvex_change_save_file", "talvex_get_mod_file_path", "talvex_is_dependency_met"}) {
        EXPECT_NE(overlays::find_export_with_mod_index(name), nullptr) << name;
        EXPECT_EQ(overlays::find_export(name), nullptr) << name;
    }
    for (const char* name : {"talvex_free_config_string", "talvex_get_save_file_path", "talvex_get_mod_folder_path"}) {
        EXPECT_NE(overlays::find_export(name), nullptr) << name;
        EXPECT_EQ(overlays::find_export_with_mod_index(name), nullptr) << name;
    }
    EXPECT_EQ(overlays::find_export_with_mod_index("talvex_get_config_u32"), &talvex_get_config_u32);
}

// ---- Bad guest addresses from a mod ---------------------------------------------------------

TEST(ModGuestAddresses, AnAddressOutsideUsableGuestMemoryEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GuestMemory memory = GuestMemory::reserve();
    ASSERT_TRUE(memory);
    std::uint8_t* rdram = memory.rdram();
    // A string that runs up to the last usable byte without its zero.
    constexpr std::uint32_t last_word = 0x9FFFFFFCu;
    store_u32(rdram, last_word, 0x41414141u);
    const struct {
        std::uint32_t a0;
        const char* message;
    } cases[] = {
        {0x00001000u, "Encountered an error with loaded mods: a string argument at 0x00001000 is outside usable guest memory"},
        {0xA0000000u, "Encountered an error with loaded mods: a string argument at 0xA0000000 is outside usable guest memory"},
        {last_word, "Encountered an error with loaded mods: a string argument at 0x9FFFFFFC is outside usable guest memory"},
    };
    for (const auto& k : cases) {
        cpu_context ctx;
        set_arg(&ctx, 0, k.a0);
        EXPECT_EXIT(read_guest_string_arg(rdram, &ctx), ::testing::ExitedWithCode(1), k.message);
    }
    cpu_context version;
    set_arg(&version, 0, 0x80000000u);
    set_arg(&version, 1, 0x9FFFFFFEu); // the word would leave usable memory
    EXPECT_EXIT(talvex_get_mod_version(rdram, &version, 0), ::testing::ExitedWithCode(1),
        "Encountered an error with loaded mods: a version word at 0x9FFFFFFE is outside usable guest memory");

    // A string within bounds reads up to its zero.
    place_string(rdram, scratch, "fine");
    cpu_context ctx;
    set_arg(&ctx, 0, scratch);
    EXPECT_EQ(read_guest_string_arg(rdram, &ctx), "fine");
}

} // namespace
