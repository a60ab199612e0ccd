// Scanning the mods folder and opening mods: what is taken for a mod, the
// lines printed, the errors, the default manifest, ids and games, content
// types and thumbnails. Directory order is unspecified, so scans compare sets.
#include "talvex/mods/mod_context.h"
#include "talvex/mods/mod_system_state.h"

#include "file_test_support.h"
#include "modtools/mod_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <set>
#include <sstream>
#include <tuple>

namespace {

using namespace talvex::mods;
namespace fs = std::filesystem;
using modtools::ModJson;
using talvex_test::TempFolder;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// An error as (file name, code, detail).
using Failure = std::tuple<std::string, ModOpenError, std::string>;

// What one scan left behind. The printed lines are a multiset, so their order does not matter but
// a line printed twice still counts twice; the failures stay in the order the scan returned them.
struct ScanResult {
    std::multiset<std::string> lines;
    std::vector<Failure> failures;
};

// Each test gets its own folder and its own context, so registrations, opened mods and taken ids
// do not carry over from test to test. The context is used directly and is not installed as the
// process's one.
class ModScan : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(mods());
        // The first game registered gets index 0, which the game_indices checks below rely on.
        // Manifests built by ModJson without a game argument have to match this game, or they
        // would fail with WrongGame.
        context_.register_game("korvalis64");
    }

    fs::path mods() const { return app_ / "mods"; }

    // Runs one scan with standard output captured, then splits the text into lines without their
    // newlines. Capture has to start before the scan and be read right after it, so the result
    // holds the lines of this scan alone.
    ScanResult scan() {
        ::testing::internal::CaptureStdout();
        const std::vector<ModOpenErrorDetails> errors = context_.scan_mod_folder(mods());
        const std::string out = ::testing::internal::GetCapturedStdout();
        ScanResult result;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            result.lines.insert(line);
        }
        for (const ModOpenErrorDetails& e : errors) {
            // Keeping just the file name leaves the temporary folder's path, which differs from
            // run to run, out of the expected values.
            result.failures.emplace_back(e.mod_path.filename().string(), e.error, e.error_param);
        }
        return result;
    }

    // A set hides repeated ids, so a test that cares how many mods opened also checks the size of
    // the opened list or the failures.
    std::set<std::string> opened_ids() const {
        std::set<std::string> ids;
        for (const ModHandle& mod : context_.get_opened_mods()) {
            ids.insert(mod.manifest.mod_id);
        }
        return ids;
    }

    // The reference points into the context's own list, so look a mod up again after another scan,
    // which rebuilds that list. An unknown id throws, which fails the test with the id in the
    // message instead of handing back something unusable.
    const ModHandle& opened(const std::string& id) const {
        for (const ModHandle& mod : context_.get_opened_mods()) {
            if (mod.manifest.mod_id == id) {
                return mod;
            }
        }
        throw std::runtime_error("not opened: " + id);
    }

    // Registers the texture-pack content type and its ".osz" container, as
    // the application shell does before the first scan.
    std::size_t register_texture_packs() {
        // A context starts with types 0 and 1, for code and ROM patches, so this one becomes 2
        // when it is the first registered.
        const std::size_t type = context_.register_content_type(ModContentType {"ostrel.json", true, {}, {}, {}});
        // The last argument says whether a manifest is required. With false, an ".osz" archive
        // lacking mod.json opens with a default manifest, where an ".ntm" one fails with
        // NoManifest.
        EXPECT_TRUE(context_.register_container_type("osz", {type}, false));
        return type;
    }

    // Members are destroyed in reverse order, so the context goes before the folder it has
    // scanned. Keep this declaration order.
    TempFolder app_;
    ModSystemContext context_;
};

TEST_F(ModScan, OpensArchivesAndFoldersAndSkipsEverythingElse) {
    modtools::write_zip_mod(mods() / "a.ntm", {{"mod.json", ModJson("mod_a")}});
    modtools::write_folder_mod(mods() / "b", {{"mod.json", ModJson("mod_b")}});
    talvex_test::write_text(mods() / "notes.txt", "notes");
    // The extension is compared with its case, so ".NTM" is skipped although the archive is a
    // valid mod. The next one is valid too and is skipped for having no extension: the name
    // decides, not the content.
    modtools::write_zip_mod(mods() / "c.NTM", {{"mod.json", ModJson("mod_c")}});
    modtools::write_zip_mod(mods() / "noext", {{"mod.json", ModJson("mod_d")}});
    fs::create_directories(mods() / "stray" / "inner"); // some other tool's folder

    const ScanResult result = scan();
    EXPECT_EQ(opened_ids(), (std::set<std::string> {"mod_a", "mod_b"}));
    // An "Opening" line shows the name without its extension, a "Skipping" line the full file
    // name. Any folder counts as a candidate, so "stray" gets an opening line first and then fails
    // for want of a manifest.
    EXPECT_THAT(result.lines,
        UnorderedElementsAre("Opening mod a", "Opening mod b", "Opening mod stray", "Skipping non-mod notes.txt", "Skipping non-mod c.NTM",
            "Skipping non-mod noext"));
    EXPECT_THAT(result.failures, UnorderedElementsAre(Failure {"stray", ModOpenError::NoManifest, ""}));

    // A second scan starts from nothing and finds the same.
    EXPECT_EQ(scan().failures.size(), 1u);
    // Had the first scan's ids stayed taken, mod_a and mod_b would now fail as duplicates, giving
    // three failures instead of one.
    EXPECT_EQ(context_.get_opened_mods().size(), 2u);
}

TEST_F(ModScan, ReportsEachFailureAndGoesOn) {
    // The detail depends on the code: the bad version text, the foreign game id or the name of the
    // faulty field, and nothing for a missing manifest. The first two cases show that the manifest
    // is looked for at the archive's root and under the exact name "mod.json".
    const struct {
        const char* file;
        modtools::ModFiles files;
        ModOpenError code;
        const char* param;
    } cases[] = {
        {"manifest_in_subfolder.ntm", {{"mod/mod.json", ModJson("sub")}}, ModOpenError::NoManifest, ""},
        {"manifest_capitalised.ntm", {{"Mod.json", ModJson("cap")}}, ModOpenError::NoManifest, ""},
        {"bad_version.ntm", {{"mod.json", ModJson("v").set("version", "1.2")}}, ModOpenError::InvalidVersionString, "1.2"},
        {"other_game.ntm", {{"mod.json", ModJson("elsewhere", "other-game")}}, ModOpenError::WrongGame, "other-game"},
        {"unusable_id.ntm", {{"mod.json", ModJson("../escape")}}, ModOpenError::IncorrectManifestFieldType, "id"},
    };
    std::vector<Failure> expected;
    for (const auto& c : cases) {
        modtools::write_zip_mod(mods() / c.file, c.files);
        expected.emplace_back(c.file, c.code, c.param);
    }
    // The extension alone makes these two candidates, so they are reported as invalid archives
    // rather than skipped. A file of zero bytes gets the same code as one with foreign content.
    talvex_test::write_text(mods() / "not_a_zip.ntm", "plain text");
    talvex_test::write_text(mods() / "empty.ntm", "");
    expected.emplace_back("not_a_zip.ntm", ModOpenError::InvalidZip, "");
    expected.emplace_back("empty.ntm", ModOpenError::InvalidZip, "");
#ifndef _WIN32
    // A link to itself: its status cannot be read. A link to nothing is no
    // mod. (Windows lets only privileged processes make symbolic links.)
    fs::create_symlink(mods() / "loop.ntm", mods() / "loop.ntm");
    fs::create_symlink(mods() / "gone.ntm", mods() / "dangling.ntm");
    expected.emplace_back("loop.ntm", ModOpenError::FileError, "");
#endif
    // A sound mod among the broken ones shows that a failure does not end the scan.
    modtools::write_zip_mod(mods() / "fine.ntm", {{"mod.json", ModJson("fine")}});

    const ScanResult result = scan();
    EXPECT_THAT(result.failures, UnorderedElementsAreArray(expected));
    EXPECT_EQ(opened_ids(), std::set<std::string> {"fine"});
#ifndef _WIN32
    EXPECT_EQ(result.lines.count("Skipping non-mod dangling.ntm"), 1u);
    // The status is read before the opening line is printed, so the looping link yields a
    // FileError without that line.
    EXPECT_EQ(result.lines.count("Opening mod loop"), 0u);
#endif
}

TEST_F(ModScan, AMissingModsFolderIsReported) {
    fs::remove_all(mods());
    // The error carries the path of the mods folder itself, hence the file name "mods", and the
    // scan returns it instead of throwing.
    EXPECT_THAT(scan().failures, UnorderedElementsAre(Failure {"mods", ModOpenError::FileError, ""}));
}

// Ids come from the manifests, so an archive and a folder with different names still clash. The
// detail names the shared id; which of the two wins is the subject of the next test.
TEST_F(ModScan, TwoModsWithOneIdOpenOnce) {
    modtools::write_zip_mod(mods() / "first.ntm", {{"mod.json", ModJson("same")}});
    modtools::write_folder_mod(mods() / "second", {{"mod.json", ModJson("same")}});
    const ScanResult result = scan();
    EXPECT_EQ(opened_ids(), std::set<std::string> {"same"});
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(std::get<1>(result.failures[0]), ModOpenError::DuplicateMod);
    EXPECT_EQ(std::get<2>(result.failures[0]), "same");
}

// The scan opens the folder's entries by name, byte by byte, whatever order
// the file system lists them in: which of two mods with one id opens, and
// the order of the opened mods, are the same on every machine.
TEST_F(ModScan, ModsOpenInNameOrderWhateverTheListing) {
    modtools::write_folder_mod(mods() / "b_second", {{"mod.json", ModJson("same")}});
    modtools::write_zip_mod(mods() / "a_first.ntm", {{"mod.json", ModJson("same")}});
    // This name tells byte order from an order that ignores case. 'C' (0x43) sorts before 'a'
    // (0x61), so C_upper.ntm comes first; ignoring case it would come last, after c_lower.ntm.
    modtools::write_zip_mod(mods() / "C_upper.ntm", {{"mod.json", ModJson("upper")}});
    modtools::write_zip_mod(mods() / "c_lower.ntm", {{"mod.json", ModJson("lower")}});
    const struct {
        const char* name;
        std::function<void(std::vector<fs::path>&)> reorder;
    } listings[] = {
        {"as listed", {}},
        {"reversed", [](std::vector<fs::path>& paths) { std::sort(paths.rbegin(), paths.rend()); }},
        {"in name order", [](std::vector<fs::path>& paths) { std::sort(paths.begin(), paths.end()); }},
    };
    for (const auto& listing : listings) {
        SCOPED_TRACE(listing.name);
        talvex::mods::test_hooks::set_folder_listing_order(listing.reorder);
        const ScanResult result = scan();
        // The hook outlives this test's context, so it is cleared right after the scan and before
        // the ASSERT below, which could leave the test early and let the order leak into later
        // tests.
        talvex::mods::test_hooks::set_folder_listing_order({});
        std::vector<std::string> order;
        for (const ModHandle& mod : context_.get_opened_mods()) {
            // File names are compared rather than ids, because a_first.ntm and b_second share the
            // id "same" and the id would not show which one opened.
            order.push_back(mod.manifest.mod_root_path.filename().string());
        }
        EXPECT_EQ(order, (std::vector<std::string> {"C_upper.ntm", "a_first.ntm", "c_lower.ntm"}));
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(std::get<0>(result.failures[0]), "b_second");
    }
}

TEST_F(ModScan, AnIdRefusedForItsGameStaysTakenUntilTheNextScan) {
    // Both archives lie beside the mods folder, not in it, so the scans here find nothing and
    // serve just to reset the context.
    modtools::write_zip_mod(app_ / "wrong.ntm", {{"mod.json", ModJson("shared", "other-game")}});
    modtools::write_zip_mod(app_ / "right.ntm", {{"mod.json", ModJson("shared")}});
    scan(); // the start of every scan: nothing opened, no id taken
    std::string param;
    EXPECT_EQ(context_.open_mod_from_path(app_ / "wrong.ntm", param, {}, true), ModOpenError::WrongGame);
    EXPECT_EQ(param, "other-game");
    // The refused mod had already claimed "shared" before its game was checked, so a mod for the
    // right game now counts as a duplicate.
    EXPECT_EQ(context_.open_mod_from_path(app_ / "right.ntm", param, {}, true), ModOpenError::DuplicateMod);
    EXPECT_EQ(param, "shared");

    scan();
    EXPECT_EQ(context_.open_mod_from_path(app_ / "right.ntm", param, {}, true), ModOpenError::Good);
    // Success clears the detail, which still held "shared" from the call before.
    EXPECT_EQ(param, "");
    EXPECT_EQ(context_.open_mod_from_path(app_ / "nowhere.ntm", param, {}, true), ModOpenError::DoesNotExist);
}

TEST_F(ModScan, ATexturePackWithoutManifestGetsTheDefaultOne) {
    // A second game shows that the default manifest names all registered games, in the order of
    // registration, and so gets the indices 0 and 1.
    context_.register_game("second-game");
    const std::size_t texture_type = register_texture_packs();
    // Only the container's own types are probed: the patch is not seen.
    modtools::write_zip_mod(mods() / "Shiny Pack.osz", {{"ostrel.json", "{}"}, {"patch.bps", "BPS1"}});
    // With no content the container knows, the archive still opens, with an empty list of types.
    // The one after it has a mod.json, which is used in place of the default.
    modtools::write_zip_mod(mods() / "bare.osz", {{"readme.txt", "x"}});
    modtools::write_zip_mod(mods() / "manifest.osz", {{"mod.json", ModJson("packed").set("enabled_by_default", false)}});

    const ScanResult result = scan();
    EXPECT_TRUE(result.failures.empty());
    const ModHandle& pack = opened("Shiny Pack");
    const ModManifest& m = pack.manifest;
    EXPECT_EQ(m.display_name, "Shiny Pack");
    EXPECT_EQ(m.authors, std::vector<std::string> {"Unknown"});
    EXPECT_EQ(m.version, talvex::Version {});
    EXPECT_EQ(m.minimum_talvex_version, talvex::Version {});
    EXPECT_EQ(m.description, "");
    EXPECT_TRUE(m.enabled_by_default);
    EXPECT_FALSE(m.custom_gamemode);
    EXPECT_TRUE(m.dependencies.empty());
    EXPECT_EQ(m.mod_game_ids, (std::vector<std::string> {"korvalis64", "second-game"}));
    EXPECT_EQ(pack.game_indices, (std::vector<std::size_t> {0, 1}));
    EXPECT_EQ(pack.content_types, std::vector<std::size_t> {texture_type});
    EXPECT_TRUE(pack.runtime_toggleable);
    // The id is the file name without ".osz", space included, and the mod's configuration takes
    // over the same id.
    EXPECT_EQ(pack.config.id, "Shiny Pack");
    EXPECT_EQ(pack.config.get_mod_version(), "0.0.0");

    EXPECT_TRUE(opened("bare").content_types.empty());
    EXPECT_FALSE(opened("packed").manifest.enabled_by_default);
}

TEST_F(ModScan, ContentTypesThumbnailAndOptionsOfAnOpenedMod) {
    register_texture_packs();
    // Expected types are in ascending index order, whatever order the files were written in:
    // code_and_patch lists the patch first and still gives {0, 1}. Code or patches make a mod not
    // toggleable at run time, while a mod with no types is toggleable. A thumb.dds wins over
    // thumb.png even when it is empty, so empty_thumbnail does not fall back to "PNG".
    const struct {
        const char* file;
        modtools::ModFiles files;
        std::vector<std::size_t> types;
        bool toggleable;
        std::string thumbnail;
    } cases[] = {
        {"patch_only", {{"patch.bps", "BPS1"}}, {1}, false, ""},
        {"code_and_patch", {{"patch.bps", "BPS1"}, {"mod_syms.bin", "S"}}, {0, 1}, false, ""},
        {"texture_in_ntm", {{"ostrel.json", "{}"}, {"thumb.png", "PNG"}}, {2}, true, "PNG"},
        {"both_thumbnails", {{"thumb.png", "PNG"}, {"thumb.dds", "DDS"}}, {}, true, "DDS"},
        {"empty_thumbnail", {{"thumb.dds", ""}, {"thumb.png", "PNG"}}, {}, true, ""},
    };
    // Each case is written as an archive and as a folder, which must give the same result. The
    // "_folder" suffix keeps their ids apart, since equal ids would make one of the two a
    // duplicate.
    for (const auto& c : cases) {
        modtools::ModFiles files = c.files;
        files.emplace_back("mod.json", ModJson(c.file));
        modtools::write_zip_mod(mods() / (std::string(c.file) + ".ntm"), files);
        modtools::ModFiles folder_files = c.files;
        folder_files.emplace_back("mod.json", ModJson(std::string(c.file) + "_folder"));
        modtools::write_folder_mod(mods() / (std::string(c.file) + "_folder"), folder_files);
    }
    const std::string with_options = ModJson("with_options")
                                         .set("version", "2.3.4-rc")
                                         .option({{"id", "volume"}, {"name", "Volume"}, {"type", "Number"}, {"default", 3}});
    modtools::write_folder_mod(mods() / "with_options", {{"mod.json", with_options}});

    ASSERT_TRUE(scan().failures.empty());
    for (const auto& c : cases) {
        for (const std::string& id : {std::string(c.file), std::string(c.file) + "_folder"}) {
            const ModHandle& mod = opened(id);
            EXPECT_EQ(mod.content_types, c.types) << id;
            EXPECT_EQ(mod.runtime_toggleable, c.toggleable) << id;
            EXPECT_EQ(std::string(mod.thumbnail.begin(), mod.thumbnail.end()), c.thumbnail) << id;
            EXPECT_EQ(mod.game_indices, std::vector<std::size_t> {0}) << id;
        }
    }
    const ModHandle& configured = opened("with_options");
    EXPECT_EQ(configured.config.id, "with_options");
    EXPECT_EQ(configured.config.get_file_name(), "with_options.json");
    EXPECT_EQ(configured.config.get_mod_version(), "2.3.4-rc");
    EXPECT_TRUE(configured.config.is_mod_config());
    // The manifest gives the default as the integer 3, and a Number option returns it as the
    // floating-point value 3.0. No value was set, so the default is what comes back.
    EXPECT_EQ(configured.config.get_option_value("volume"), talvex::config::ConfigValue(3.0));
}

TEST(ModSystem, InstallingItMakesItTheRuntimesContext) {
    install_mod_system();
    ModContext& installed = mod_context();
    auto* context = dynamic_cast<ModSystemContext*>(&installed);
    ASSERT_NE(context, nullptr);
    install_mod_system();
    EXPECT_EQ(&mod_context(), &installed) << "one context per process";
    talvex::mods::test_hooks::reset_mod_system_state();
    install_mod_system();
    EXPECT_EQ(&mod_context(), &installed) << "the test reset keeps the process's context";
    // A test's own context still takes precedence while it is set.
    ModSystemContext own;
    talvex::mods::test_hooks::set_mod_context(&own);
    EXPECT_EQ(&mod_context(), &own);
    // The context set above is a local of this test, so it has to be unset before the test
    // returns, or mod_context() would refer to a destroyed object. The checks before this are
    // EXPECTs, which do not return early.
    talvex::mods::test_hooks::set_mod_context(nullptr);
    EXPECT_EQ(&mod_context(), &installed);
}

TEST(ModRegistries, ContainersAndGames) {
    ModSystemContext context;
    EXPECT_EQ(context.get_code_content_type_id(), 0u);
    EXPECT_EQ(context.get_rom_patch_content_type_id(), 1u);
    EXPECT_EQ(context.get_content_types()[0].content_filename, "mod_syms.bin");
    EXPECT_EQ(context.get_content_types()[1].content_filename, "patch.bps");
    EXPECT_EQ(context.register_content_type(ModContentType {"ostrel.json", true, {}, {}, {}}), 2u);

    EXPECT_FALSE(context.register_container_type("ntm", {}, false)) << "registered by the context itself";
    EXPECT_FALSE(context.register_container_type("a.b", {}, true));
    EXPECT_FALSE(context.register_container_type("pak", {3}, true)) << "no content type 3";
    // The refused attempt just before did not reserve the name, so "pak" is still free. Once this
    // succeeds the name is taken, and a later registration fails even with other types.
    EXPECT_TRUE(context.register_container_type("pak", {2}, true));
    EXPECT_FALSE(context.register_container_type("pak", {0}, true));

    context.register_game("g1");
    context.register_game("g2");
    // Registering a game again changes nothing: "g1" keeps index 0 and "g2" keeps 1, so indices
    // handed out earlier stay valid.
    context.register_game("g1");
    EXPECT_EQ(context.find_game_index("g1"), 0u);
    EXPECT_EQ(context.find_game_index("g2"), 1u);
    EXPECT_EQ(context.find_game_index("g3"), std::nullopt);
}

} // namespace
