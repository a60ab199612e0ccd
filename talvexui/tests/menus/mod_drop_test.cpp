// Installing dropped files through the settings dialog, on the running UI
// with the real mod system: what is installed, what is asked, the problems
// shown, and the drops that must do nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "menus/mod_menu_fixture.h"
#include "talvexinput/ui_services.h"
#include "talvexui/ui_parts.h"

namespace talvexui::test {
namespace {

using modtools::ModJson;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs drops against a real mods folder. archive() writes a mod into a separate drop folder, so
// installed(), which lists the mods folder, shows only what a drop or the test itself put there. A
// test then calls drop_files, directly or through the input layer's hook, and reads three results:
// the folder's names, the prompt's labels and the ids listed in the menu.
class ModDropTest : public ModMenuTest {
protected:
    void SetUp() override {
        ModMenuTest::SetUp();
        std::filesystem::create_directories(drop_folder());
    }

    std::filesystem::path drop_folder() const { return app / "drop"; }
    // An archive "<id>.ntm" in the drop folder (or elsewhere).
    std::filesystem::path archive(const std::string& id, const std::string& version, const std::filesystem::path& folder = {}) {
        // The id gives both the file name and the manifest id: "foo" becomes foo.ntm in the drop
        // folder unless a folder is passed.
        const std::filesystem::path path = (folder.empty() ? drop_folder() : folder) / (id + ".ntm");
        // The display name is "Foo" whatever the id, so prompts show "Foo" while listings and file
        // names tell mods apart by id.
        modtools::write_zip_mod(path, {{"mod.json", ModJson(id).set("display_name", "Foo").set("version", version).text()}});
        return path;
    }
    // The files of the mods folder, by name.
    std::vector<std::string> installed() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(mods_folder())) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator gives no fixed order; sorting lets the tests compare with
        // ElementsAre.
        std::sort(names.begin(), names.end());
        return names;
    }
    static bool prompt_shown() { return is_context_shown(get_prompt_context()); }
    std::string prompt_header() {
        // The label shows new text only after a frame, so reading it draws one. That frame also
        // runs any other pending UI work, such as a menu refresh.
        frame();
        return shown_text(talvexui::test_hooks::prompt_header_label());
    }
    std::string prompt_content() {
        frame();
        return shown_text(talvexui::test_hooks::prompt_content_label());
    }
};

TEST_F(ModDropTest, DropsWhileAGameRunsAreIgnored) {
    open_mods_tab();
    // Closed before the drop, so the last check can tell that an ignored drop did not open the
    // dialog again.
    config::get_config_modal()->close();
    talvex::game_status() = talvex::game_status_starting;
    drop_files({archive("foo", "1.0.0")});
    EXPECT_THAT(installed(), ElementsAre());
    EXPECT_FALSE(prompt_shown());
    EXPECT_FALSE(config::get_config_modal()->get_is_open());
}

TEST_F(ModDropTest, ANewModInstallsWithoutAQuestionAndIsListed) {
    open_mods_tab();
    config::get_config_modal()->close();
    frame();
    drop_files({archive("foo", "1.0.0")});
    EXPECT_THAT(installed(), ElementsAre("foo.ntm"));
    EXPECT_FALSE(prompt_shown()); // "Please Wait" closed, nothing asked
    TabbedModal* dialog = config::get_config_modal();
    EXPECT_TRUE(dialog->get_is_open());
    EXPECT_EQ(dialog->get_tabs().at(dialog->get_current_tab()).id, "mods");
    frame();
    frame();
    ASSERT_NE(menu(), nullptr);
    EXPECT_THAT(listed_ids(), ElementsAre("foo"));
}

// Starts each test at the open question: version 1.0.0 is in the mods folder and scanned before
// the tab opens, then 1.1.0 is dropped. The bytes are read before the drop, so a test can tell
// whether the installed file was replaced.
class OverwriteTest : public ModDropTest {
protected:
    void SetUp() override {
        ModDropTest::SetUp();
        archive("foo", "1.0.0", mods_folder());
        installed_bytes = talvex_test::read_text(mods_folder() / "foo.ntm");
        scan();
        open_mods_tab();
        drop_files({archive("foo", "1.1.0")});
    }
    std::string installed_bytes;
};

TEST_F(OverwriteTest, ANewerVersionAsksWithCancelFocusedAndCancelKeepsTheInstalledFile) {
    ASSERT_TRUE(prompt_shown());
    EXPECT_EQ(prompt_header(), "Overwrite Mods?");
    // The text is read back as markup, so the arrow's greater-than sign comes out as an entity.
    EXPECT_EQ(prompt_content(), "Foo (1.0.0 -&gt; 1.1.0)");
    // The dropped file waits beside the installed one as foo.ntm.new until the prompt is answered;
    // cancel removes it, confirm makes it foo.ntm.
    EXPECT_THAT(installed(), ElementsAre("foo.ntm", "foo.ntm.new"));
    const ContextId prompt = get_prompt_context();
    prompt.open();
    EXPECT_EQ(prompt.get_focused_element(), talvexui::test_hooks::prompt_cancel_button());
    prompt.close();
    on_prompt_cancel();
    EXPECT_THAT(installed(), ElementsAre("foo.ntm"));
    EXPECT_EQ(talvex_test::read_text(mods_folder() / "foo.ntm"), installed_bytes);
    EXPECT_FALSE(prompt_shown());
}

TEST_F(OverwriteTest, OverwriteReplacesTheFileAndTheListShowsTheNewVersion) {
    ASSERT_TRUE(prompt_shown());
    on_prompt_confirm();
    EXPECT_THAT(installed(), ElementsAre("foo.ntm"));
    EXPECT_NE(talvex_test::read_text(mods_folder() / "foo.ntm"), installed_bytes);
    frame();
    ASSERT_THAT(listed_ids(), ElementsAre("foo"));
    EXPECT_EQ(menu()->get_mod_details()[0].version.to_string(), "1.1.0");
}

TEST_F(OverwriteTest, ACommitThatCannotSwapTheFileShowsItsProblem) {
    // A non-empty folder where the installed file must move aside: the
    // commit fails for that file (a read-only folder would not stop root).
    std::filesystem::create_directories(mods_folder() / "foo.ntm.old" / "full");
    on_prompt_confirm();
    // A prompt was already open before the confirm, so the header and content below are what tell
    // the error from the question.
    ASSERT_TRUE(prompt_shown());
    EXPECT_EQ(prompt_header(), "Error Installing Mods");
    EXPECT_EQ(prompt_content(), "Unable to rename foo.ntm.");
    EXPECT_EQ(talvex_test::read_text(mods_folder() / "foo.ntm"), installed_bytes);
}

TEST_F(ModDropTest, AFileTheModSystemDoesNotKnowIsNamedWithAQuestionMark) {
    talvex_test::write_text(mods_folder() / "foo.ntm", "not a mod");
    open_mods_tab();
    drop_files({archive("foo", "1.1.0")});
    ASSERT_TRUE(prompt_shown());
    // The installed file has no readable manifest, so it appears as "?" with version 0.0.0, and
    // both names are written out instead of the short "Foo (1.0.0 -> 1.1.0)" form.
    EXPECT_EQ(prompt_content(), "? (0.0.0) -&gt; Foo (1.1.0)");
    on_prompt_cancel();
    EXPECT_EQ(talvex_test::read_text(mods_folder() / "foo.ntm"), "not a mod");
}

TEST_F(ModDropTest, OneBadFileShowsOnlyTheErrorsAndInstallsNothing) {
    open_mods_tab();
    const std::filesystem::path bad = drop_folder() / "bad.ntm";
    modtools::write_zip_mod(bad, {{"readme.txt", "no manifest"}});
    // The good archive comes first, yet the empty listing below shows that neither foo.ntm nor a
    // waiting foo.ntm.new is left.
    drop_files({archive("foo", "1.0.0"), bad});
    ASSERT_TRUE(prompt_shown());
    EXPECT_EQ(prompt_header(), "Error Installing Mods");
    EXPECT_THAT(prompt_content(), HasSubstr("bad.ntm"));
    EXPECT_THAT(installed(), ElementsAre());
}

TEST_F(ModDropTest, AnEmptyDropCommitsNothingAndStillRescans) {
    open_mods_tab();
    // Added after the tab opened, so its appearance in the list comes from the rescan.
    add_mod(ModJson("manual"));
    drop_files({});
    EXPECT_FALSE(prompt_shown());
    EXPECT_TRUE(menu()->is_refresh_pending());
    frame();
    EXPECT_THAT(listed_ids(), ElementsAre("manual"));
    EXPECT_THAT(installed(), ElementsAre("manual"));
}

TEST_F(ModDropTest, InstallModsInstallsTheFilesPickedInTheDialog) {
    open_mods_tab();
    std::vector<std::filesystem::path> picked;
    int dialogs = 0;
    // Copies the current parts and changes just the file dialog, so the fixture's other parts stay
    // in place when the set is installed again.
    UiParts parts = get_ui_parts();
    parts.open_files = [&] {
        ++dialogs;
        return picked;
    };
    set_ui_parts(parts);
    // Cancelled: nothing happens.
    in_dialog([&] { menu()->get_install_button()->handle_event(Event::click(0, 0)); });
    EXPECT_EQ(dialogs, 1);
    // A cancelled dialog differs from an empty drop, which does ask for a refresh.
    EXPECT_FALSE(menu()->is_refresh_pending());
    // Two files: the press runs the whole drop with the dialog's context
    // closed around it, and the context is open again afterwards.
    picked = {archive("foo", "1.0.0"), archive("bar", "1.0.0")};
    in_dialog([&] {
        menu()->get_install_button()->handle_event(Event::click(0, 0));
        EXPECT_EQ(get_current_context(), config::get_config_modal_context_id());
    });
    EXPECT_EQ(dialogs, 2);
    EXPECT_THAT(installed(), ElementsAre("bar.ntm", "foo.ntm"));
    frame();
    EXPECT_THAT(listed_ids(), ElementsAre("bar", "foo"));
}

TEST_F(ModDropTest, ADropBeforeTheDialogExistsIsIgnoredWithOneLine) {
    // The window takes drops before the renderer has started the UI.
    const std::filesystem::path dropped = archive("foo", "1.0.0");
    ::testing::internal::CaptureStdout();
    talvexinput::get_ui_services().drop_files({dropped});
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // Exact equality also rules out any further output; the archive is written before the capture
    // starts.
    EXPECT_EQ(printed, "Ignoring dropped files (" + dropped.string() + "): the settings dialog is not ready yet.\n");
    EXPECT_THAT(installed(), ElementsAre());
}

TEST_F(ModDropTest, AMainThreadDropDuringUiFramesInstallsAndRefreshes) {
    open_mods_tab();
    config::get_config_modal()->close();
    std::atomic<bool> stop {false};
    std::atomic<int> frames_drawn {0};
    // The UI thread draws frames all the while, as the present thread does.
    std::thread ui([&] {
        // Until the join, this thread alone draws frames, so the main thread must not call frame()
        // or helpers that do.
        while (!stop.load()) {
            frame();
            frames_drawn.fetch_add(1);
        }
    });
    const std::vector<std::filesystem::path> drops = {archive("foo", "1.0.0"), archive("bar", "1.0.0")};
    talvexinput::get_ui_services().drop_files(drops);
    // Wait (bounded) until a frame has run the refresh the drop asked for.
    const int after_drop = frames_drawn.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Three counts, because the first may belong to a frame begun before the drop returned: from
    // 10, frame 11 may be such a one, while 12 and 13 start afterwards.
    while (frames_drawn.load() < after_drop + 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    stop.store(true);
    // Joined before any assertion, since an early return with a joinable thread would terminate
    // the program, and before the menu is read from this thread.
    ui.join();
    // Fails if the wait ended at the deadline instead of by frames drawn.
    EXPECT_GE(frames_drawn.load(), after_drop + 3);
    EXPECT_THAT(installed(), ElementsAre("bar.ntm", "foo.ntm"));
    EXPECT_TRUE(config::get_config_modal()->get_is_open());
    ASSERT_NE(menu(), nullptr);
    EXPECT_THAT(listed_ids(), ElementsAre("bar", "foo"));
}

} // namespace
} // namespace talvexui::test
