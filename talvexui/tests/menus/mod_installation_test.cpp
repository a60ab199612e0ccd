// Installing dropped mods, in temporary folders: what is staged under which
// name, every refusal message, native libraries that ride with a code mod,
// members that would land outside the mods folder, and commit and cancel.
#include "talvexui/menus/mod_installation.h"

#include "file_test_support.h"
#include "modtools/mod_builder.h"

#include "talvex/mods/code_handle.h"
#include "talvex/mods/mod_api.h"
#include "talvex/mods/mod_context.h"
#include "talvex/game_registry.h"
#include "talvex/run_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using modtools::ModJson;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using talvexui::ModInstallation;

// Each fixture test builds archives in a temporary app folder, stages them through stage() and
// compares the returned ModInstallation with what lies in the mods folder. Staged content waits
// there under its final name plus ".new": finish_mod_installation moves it into place,
// cancel_mod_installation deletes it. The fixture points the process-wide app folder and mod
// context at its own objects and takes both back afterwards, so these tests must not run side by
// side in one process. Error lists are compared whole and in order, so a new wording or a changed
// order of processing shows up here.
const std::string lib_ext(talvex::mods::native_library_extension);

// Binary mode keeps the bytes unchanged, so archives can be compared and put inside other
// archives. A file that cannot be opened reads as an empty string, not as an error.
std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
// The unnamed stream closes at the end of the statement, so the text is on disk before the next
// call looks at it. An existing file is truncated. The parent folder must exist, because a failed
// open goes unreported.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class ModInstallationTest : public ::testing::Test {
protected:
    // The mods folder has to exist because tests put "installed" and leftover files straight into
    // it. The context is new for each test, so an exclusion added in one does not reach the next.
    void SetUp() override {
        talvex::set_app_folder_path(app_.path());
        fs::create_directories(mods());
        fs::create_directories(drop());
        context_ = std::make_unique<talvex::mods::ModSystemContext>();
        talvex::mods::test_hooks::set_mod_context(context_.get());
    }
    // The global pointer is cleared before the context dies, so that it never points at a
    // destroyed object.
    void TearDown() override {
        talvex::mods::test_hooks::set_mod_context(nullptr);
        context_.reset();
        talvex::set_app_folder_path({});
    }
    fs::path mods() const { return app_.path() / "mods"; }
    // Lies beside the mods folder, so a dropped file and its installed copy can have the same
    // name.
    fs::path drop() const { return app_.path() / "drop"; }

    // The bytes of a zip archive with these members.
    std::string zip_bytes(const modtools::ModFiles& files) {
        // The counter gives each call its own file (scratch0.zip, scratch1.zip), outside both the
        // mods and the drop folder, where it cannot be taken for an installed or dropped mod.
        const fs::path scratch = app_.path() / ("scratch" + std::to_string(scratch_++) + ".zip");
        modtools::write_zip_mod(scratch, files);
        return read_text(scratch);
    }
    // A code mod consisting of nothing but its manifest, returned as bytes so that it can be a
    // member of an outer zip.
    std::string mod_archive(const std::string& id, const std::string& version = "1.0.0") {
        return zip_bytes({{"mod.json", ModJson(id).set("version", version).text()}});
    }
    fs::path dropped(const std::string& name, const modtools::ModFiles& files) {
        modtools::write_zip_mod(drop() / name, files);
        return drop() / name;
    }
    ModInstallation stage(const std::vector<fs::path>& paths) {
        ModInstallation installation;
        // Staging must start from an empty error list: if this line survived, the exact
        // comparisons of `errors` in the tests would fail.
        installation.errors.push_back("left from before");
        talvexui::stage_mod_installation(paths, installation);
        return installation;
    }

    talvex_test::TempFolder app_;
    std::unique_ptr<talvex::mods::ModSystemContext> context_;
    int scratch_ = 0;
};

TEST_F(ModInstallationTest, DroppedModIsStagedThenCommittedOverTheOldOne) {
    const fs::path path = dropped("a.ntm", {{"mod.json", ModJson("mod_a").set("version", "2.1.0").text()}});
    // The installed file is no archive and has no mod id to read, so the overwrite confirmation
    // expected below rests on the taken file name alone.
    write_text(mods() / "a.ntm", "old");
    ModInstallation installation = stage({path});
    ASSERT_THAT(installation.errors, IsEmpty());
    ASSERT_EQ(installation.staged_mods.size(), 1u);
    const talvexui::StagedMod& staged = installation.staged_mods[0];
    EXPECT_EQ(staged.mod_id, "mod_a");
    EXPECT_EQ(staged.display_name, "Mod mod_a");
    EXPECT_EQ(staged.version.to_string(), "2.1.0");
    EXPECT_EQ(staged.mod_path, mods() / "a.ntm");
    EXPECT_TRUE(staged.needs_overwrite_confirmation);
    EXPECT_EQ(read_text(mods() / "a.ntm"), "old"); // staging touches no installed file
    EXPECT_EQ(read_text(mods() / "a.ntm.new"), read_text(path));

    // The commit replaces the message list instead of adding to it; commit_staged_file, tested at
    // the end, keeps what is there.
    std::vector<std::string> messages {"stale"};
    talvexui::finish_mod_installation(installation, messages);
    EXPECT_THAT(messages, IsEmpty());
    EXPECT_EQ(read_text(mods() / "a.ntm"), read_text(path));
    EXPECT_FALSE(fs::exists(mods() / "a.ntm.new"));
    EXPECT_FALSE(fs::exists(mods() / "a.ntm.old"));
    EXPECT_TRUE(fs::exists(path)); // the dropped file stays where it was
}

// Six refused paths give six errors in the order of the drop, so one refusal does not stop the
// rest. An archive ending in ".ntm" without a usable manifest is reported with its full path, the
// others by file name. "upper.NTM" is not taken for a mod: like root.zip it is searched for mods
// inside, and a mod.json at its root does not count as one.
TEST_F(ModInstallationTest, RefusalsOfDroppedPaths) {
    fs::create_directories(drop() / "folder.ntm");
    const fs::path no_manifest = dropped("plain.ntm", {{"readme.txt", "hi"}});
    const fs::path bad_manifest = dropped("bad.ntm", {{"mod.json", "{"}});
    const fs::path upper = dropped("upper.NTM", {{"mod.json", ModJson("upper").text()}});
    const fs::path root_manifest = dropped("root.zip", {{"mod.json", ModJson("rooted").text()}});
    write_text(drop() / "text.ntm", "not a zip");
    // A refused drop must still clear the staging name it would have used, or this file would stay
    // in the mods folder.
    write_text(mods() / "plain.ntm.new", "left by an earlier run of a refused drop");

    ModInstallation installation = stage({drop() / "folder.ntm", drop() / "text.ntm", no_manifest, bad_manifest, upper, root_manifest});
    EXPECT_THAT(installation.errors,
        ElementsAre("folder.ntm is not a valid zip or mod.", "text.ntm is not a valid zip or mod.", no_manifest.string() + " is not a mod.",
            bad_manifest.string() + " is not a mod.", "No mods found in upper.NTM.", "No mods found in root.zip."));
    EXPECT_THAT(installation.staged_mods, IsEmpty());
    EXPECT_FALSE(fs::exists(mods() / "plain.ntm.new"));
    EXPECT_THAT(stage({}).errors, IsEmpty());
}

TEST_F(ModInstallationTest, ANativeLibraryInTheListRefusesTheWholeDrop) {
    // The mod stands before the library in the list, so this also shows that nothing staged for an
    // earlier path is left behind.
    const fs::path mod = dropped("a.ntm", {{"mod.json", ModJson("mod_a").text()}});
    write_text(drop() / ("effects" + lib_ext), "library");
    ModInstallation installation = stage({mod, drop() / ("effects" + lib_ext)});
    EXPECT_THAT(installation.errors, ElementsAre("The provided mod(s) must be installed without extracting the ZIP file(s). Please "
                                                 "install the mod ZIP file(s) directly."));
    EXPECT_THAT(installation.staged_mods, IsEmpty());
    EXPECT_FALSE(fs::exists(mods() / "a.ntm.new"));
}

TEST_F(ModInstallationTest, TheSameFileTwiceFailsItsSecondCopy) {
    const fs::path mod = dropped("a.ntm", {{"mod.json", ModJson("mod_a").text()}});
    // Both copies aim at a.ntm.new. The first holds the name, so the second is refused rather than
    // written over it, and the first stays staged and can still be cancelled.
    ModInstallation installation = stage({mod, mod});
    EXPECT_THAT(installation.errors, ElementsAre("Unable to install a.ntm to mod directory."));
    ASSERT_EQ(installation.staged_mods.size(), 1u);
    std::vector<std::string> messages {"stale"};
    talvexui::cancel_mod_installation(installation, messages);
    EXPECT_THAT(messages, IsEmpty());
    EXPECT_FALSE(fs::exists(mods() / "a.ntm.new"));
}

TEST_F(ModInstallationTest, TexturePacksDirectAndFromAZip) {
    // A pack has no mod id of its own: id and display name come from the file name without its
    // extension. Its "Ostrel.JSON" is recognised whatever the case of the letters.
    const fs::path pack = dropped("Shiny.osz", {{"Ostrel.JSON", "{}"}});
    const fs::path archive = drop() / "packs.zip";
    modtools::write_zip_mod(archive, {{"Inner.osz", zip_bytes({{"ostrel.json", "{}"}})}});
    ModInstallation installation = stage({pack, archive});
    ASSERT_THAT(installation.errors, IsEmpty());
    ASSERT_EQ(installation.staged_mods.size(), 2u);
    EXPECT_EQ(installation.staged_mods[0].mod_id, "Shiny");
    EXPECT_EQ(installation.staged_mods[0].display_name, "Shiny");
    EXPECT_EQ(installation.staged_mods[0].version.to_string(), "0.0.0");
    EXPECT_EQ(installation.staged_mods[1].mod_id, "Inner");
    // The two ways in differ here: a pack dropped directly gets version 0.0.0, one taken out of a
    // zip gets major -1. Code that shows or compares versions has to cope with both.
    EXPECT_EQ(installation.staged_mods[1].version.major, -1);
    EXPECT_TRUE(fs::exists(mods() / "Inner.osz.new"));
}

TEST_F(ModInstallationTest, LibrariesRideWithTheFirstCodeModOfTheirArchive) {
    write_text(mods() / ("fx" + lib_ext), "installed library");
    const fs::path archive = drop() / "bundle.zip";
    // The library comes first in the archive, before any mod it could belong to, and the pack
    // before the code mods. It must still end up with "first", at index 1, not with the pack at
    // index 0 or with "second".
    modtools::write_zip_mod(archive, {{"fx" + lib_ext, "new library"}, {"pack.osz", zip_bytes({{"ostrel.json", "{}"}})},
                                         {"first.ntm", mod_archive("first")}, {"second.ntm", mod_archive("second")}});
    ModInstallation installation = stage({archive});
    ASSERT_THAT(installation.errors, IsEmpty());
    ASSERT_EQ(installation.staged_mods.size(), 3u);
    EXPECT_THAT(installation.staged_mods[0].additional_files, IsEmpty());
    // The list holds the final path of the library, without ".new".
    EXPECT_THAT(installation.staged_mods[1].additional_files, ElementsAre(mods() / ("fx" + lib_ext)));
    // first.ntm itself is not installed yet; the confirmation is needed because the library it
    // brings would replace an installed one.
    EXPECT_TRUE(installation.staged_mods[1].needs_overwrite_confirmation);
    EXPECT_FALSE(installation.staged_mods[2].needs_overwrite_confirmation);

    std::vector<std::string> messages;
    talvexui::finish_mod_installation(installation, messages);
    EXPECT_THAT(messages, IsEmpty());
    EXPECT_EQ(read_text(mods() / ("fx" + lib_ext)), "new library");
    EXPECT_TRUE(fs::exists(mods() / "second.ntm"));

    // Only libraries: nothing stays.
    const fs::path lonely = drop() / "lonely.zip";
    // With no code mod to ride with, the library must not stay behind under its staging name.
    modtools::write_zip_mod(lonely, {{"solo" + lib_ext, "x"}});
    EXPECT_THAT(stage({lonely}).errors, ElementsAre("No mods found in lonely.zip."));
    EXPECT_FALSE(fs::exists(mods() / ("solo" + lib_ext + ".new")));
}

TEST_F(ModInstallationTest, BadMembersOfAZip) {
    const fs::path archive = drop() / "mixed.zip";
    write_text(mods() / "good.ntm.new", "left from an earlier run");
    // A bad member costs only itself: the good one comes last and is still staged. "sub/x.ntm"
    // ends in the write error, as the mods folder has no "sub" folder.
    modtools::write_zip_mod(archive, {{"junk.ntm", "not a zip"}, {"nomanifest.ntm", zip_bytes({{"a.txt", "a"}})},
                                         {"sub/x.ntm", mod_archive("in_sub")}, {"good.ntm", mod_archive("good")}});
    ModInstallation installation = stage({archive});
    EXPECT_THAT(installation.errors, ElementsAre("Invalid mod (junk.ntm) in mixed.zip.", "Invalid mod (nomanifest.ntm) in mixed.zip.",
                                         "Unable to write to mod directory."));
    ASSERT_EQ(installation.staged_mods.size(), 1u);
    EXPECT_EQ(installation.staged_mods[0].mod_id, "good");
    EXPECT_FALSE(fs::exists(mods() / "junk.ntm.new"));
    EXPECT_FALSE(fs::exists(mods() / "nomanifest.ntm.new"));
    EXPECT_NE(read_text(mods() / "good.ntm.new"), "left from an earlier run"); // overwritten by the extraction
}

TEST_F(ModInstallationTest, MembersThatWouldLeaveTheModsFolderAreSkipped) {
    const fs::path outside = app_.path() / "outside";
    fs::create_directories(outside);
    // These members are skipped without an error of their own, so the archive counts as one
    // without mods. Followed literally, "../up.ntm" would be staged as up.ntm.new in the app
    // folder, which the last check looks for.
    modtools::ModFiles members = {{"../up.ntm", mod_archive("up")}, {"/abs.ntm", mod_archive("abs")}};
#ifndef _WIN32
    // Through a link out of the folder. (Windows lets only privileged
    // processes make symbolic links, and the C++ library there makes none.)
    fs::create_directory_symlink(outside, mods() / "link");
    // Judged by its text alone this path stays inside the mods folder; only following the link
    // shows that it ends in `outside`.
    members.push_back({"link/through.ntm", mod_archive("through")});
    members.push_back({"link/lib" + lib_ext, "x"});
#endif
    const fs::path archive = drop() / "escape.zip";
    modtools::write_zip_mod(archive, members);
    ModInstallation installation = stage({archive});
    EXPECT_THAT(installation.errors, ElementsAre("No mods found in escape.zip."));
    EXPECT_THAT(installation.staged_mods, IsEmpty());
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(app_.path() / "up.ntm.new"));
}

TEST_F(ModInstallationTest, ExcludedModsAreIgnored) {
    // The bound is 1.5.0: versions 1.2.0 and 1.0.0 of the mod are ignored, 2.0.0 is staged. The
    // match goes by the id in the manifest, while the message names the file.
    talvex::mods::test_hooks::add_mod_exclusion(
        *context_, "old_mod", talvex::mods::ModExclusion {talvex::mods::ModExclusionReason::VersionHasIssues, {1, 5, 0, ""}});
    const fs::path mod = dropped("old.ntm", {{"mod.json", ModJson("old_mod").set("version", "1.2.0").text()}});
    const fs::path archive = drop() / "olds.zip";
    modtools::write_zip_mod(archive, {{"old2.ntm", mod_archive("old_mod", "1.0.0")}, {"new.ntm", mod_archive("old_mod", "2.0.0")}});
    ModInstallation installation = stage({mod, archive});
    const std::string reason = talvex::mods::exclusion_reason_to_string(talvex::mods::ModExclusionReason::VersionHasIssues);
    EXPECT_THAT(installation.errors,
        ElementsAre("Ignoring old.ntm for installation. " + reason, "Ignoring old2.ntm for installation. " + reason));
    ASSERT_EQ(installation.staged_mods.size(), 1u);
    EXPECT_EQ(installation.staged_mods[0].version.to_string(), "2.0.0");
    EXPECT_FALSE(fs::exists(mods() / "old2.ntm.new"));
}

TEST_F(ModInstallationTest, CommitThatCannotMoveTheTargetAsideKeepsIt) {
    // A non-empty folder where the ".old" name must go cannot be replaced.
    write_text(mods() / "a.ntm", "installed");
    fs::create_directories(mods() / "a.ntm.old" / "full");
    write_text(mods() / "a.ntm.new", "staged");
    std::vector<std::string> messages;
    // A commit first moves the installed file to ".old", then the staged one into its place. When
    // the first move fails, the installed file stays as it was and the staged one is deleted.
    talvexui::commit_staged_file(messages, mods() / "a.ntm");
    EXPECT_THAT(messages, ElementsAre("Unable to rename a.ntm."));
    EXPECT_EQ(read_text(mods() / "a.ntm"), "installed");
    EXPECT_FALSE(fs::exists(mods() / "a.ntm.new"));

    write_text(mods() / "b.ntm.new", "fresh");
    // Nothing is installed under this name, so there is nothing to move aside. The single message
    // is still the one from the failed commit above: a success neither adds to the list nor clears
    // it.
    talvexui::commit_staged_file(messages, mods() / "b.ntm");
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(read_text(mods() / "b.ntm"), "fresh");
    EXPECT_FALSE(fs::exists(mods() / "b.ntm.old"));
}

} // namespace
