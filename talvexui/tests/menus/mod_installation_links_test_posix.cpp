// Installing dropped mods into a mods folder where links were planted at the
// staging names: the drop runs as an unprivileged user, in a fresh folder,
// beside a file of that user outside the mods folder that must not change.
#include "talvexui/menus/mod_installation.h"

#include "file_test_support.h"
#include "modtools/mod_builder.h"

#include "talvex/game_registry.h"
#include "talvex/mods/mod_context.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using modtools::ModJson;

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "[" + line + "]";
    }
    return text;
}

// Stages and commits three drops in `root` (a folder of the calling user)
// and returns what went wrong, one line per problem (empty when all held).
std::string drop_over_planted_links(const fs::path& root) {
    std::string problems;
    const auto check = [&](bool ok, const std::string& what) {
        if (!ok) {
            problems += what + "\n";
        }
    };
    const fs::path app = root / "app";
    const fs::path mods = app / "mods";
    const fs::path drop = root / "drop";
    const fs::path outside = root / "outside.txt";
    const fs::path nowhere = root / "created_outside.ntm";
    fs::create_directories(mods);
    fs::create_directories(drop);
    talvex_test::write_text(outside, "precious");
    talvex::set_app_folder_path(app);

    // 1. A member of a zip whose staging name is a link to the outside file:
    //    the link is replaced, never written through, and the commit puts a
    //    plain file in place.
    fs::create_symlink(outside, mods / "b.ntm.new");
    modtools::write_zip_mod(root / "inner.ntm", {{"mod.json", ModJson("mod_b").text()}});
    modtools::write_zip_mod(drop / "bundle.zip", {{"b.ntm", talvex_test::read_text(root / "inner.ntm")}});
    talvexui::ModInstallation zipped;
    talvexui::stage_mod_installation({drop / "bundle.zip"}, zipped);
    check(zipped.errors.empty(), "zip drop errors: " + join_lines(zipped.errors));
    check(talvex_test::read_text(outside) == "precious", "the zip drop wrote through the link");
    std::vector<std::string> messages;
    talvexui::finish_mod_installation(zipped, messages);
    check(messages.empty(), "zip commit messages: " + join_lines(messages));
    check(!fs::is_symlink(mods / "b.ntm") && fs::is_regular_file(mods / "b.ntm"), "b.ntm is not a plain file after the commit");
    check(talvex_test::read_text(outside) == "precious", "the zip commit changed the outside file");

    // 2. A dropped mod file whose staging name is a link leading nowhere: the
    //    copy is refused with a message naming the file, and nothing is
    //    created where the link leads.
    modtools::write_zip_mod(drop / "a.ntm", {{"mod.json", ModJson("mod_a").text()}});
    fs::create_symlink(nowhere, mods / "a.ntm.new");
    talvexui::ModInstallation direct;
    talvexui::stage_mod_installation({drop / "a.ntm"}, direct);
    check(join_lines(direct.errors) == "[Unable to install a.ntm to mod directory.]", "direct drop errors: " + join_lines(direct.errors));
    check(!fs::exists(fs::symlink_status(nowhere)), "the direct drop created a file where the link leads");
    check(fs::is_symlink(mods / "a.ntm.new"), "the planted link was not left alone");

    // 3. A staged file swapped for a link before the commit: the commit
    //    refuses it with a message naming the file and installs nothing.
    modtools::write_zip_mod(drop / "c.ntm", {{"mod.json", ModJson("mod_c").text()}});
    talvexui::ModInstallation swapped;
    talvexui::stage_mod_installation({drop / "c.ntm"}, swapped);
    check(swapped.errors.empty() && swapped.staged_mods.size() == 1, "c.ntm was not staged: " + join_lines(swapped.errors));
    fs::remove(mods / "c.ntm.new");
    fs::create_symlink(outside, mods / "c.ntm.new");
    talvexui::finish_mod_installation(swapped, messages);
    check(join_lines(messages) == "[Refusing to install c.ntm: c.ntm.new in the mods folder is not a file the installer staged.]",
        "swapped commit messages: " + join_lines(messages));
    check(!fs::exists(fs::symlink_status(mods / "c.ntm")), "the commit moved the link into place");
    check(talvex_test::read_text(outside) == "precious", "the swapped commit changed the outside file");
    return problems;
}

TEST(ModInstallationLinks, ADropNeverWritesOrInstallsThroughAPlantedLink) {
    talvex_test::TempFolder folder;
    const fs::path root = folder.path() / "user";
    fs::create_directories(root);
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (uid == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) {
            GTEST_SKIP() << "running as root without a \"nobody\" user to run the drop as";
        }
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        // The fresh folder and the way to it belong to or are open for the user.
        ASSERT_EQ(::chown(root.c_str(), uid, gid), 0);
        fs::permissions(folder.path(), fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(fs::path(::testing::TempDir()), fs::perms::others_exec, fs::perm_options::add);
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
                std::fputs("could not drop privileges\n", stderr);
                std::_Exit(2);
            }
            ::prctl(PR_SET_DUMPABLE, 1);
            talvex::mods::ModSystemContext context;
            talvex::mods::test_hooks::set_mod_context(&context);
            const std::string problems = drop_over_planted_links(root);
            std::fputs(problems.c_str(), stderr);
            std::fflush(stderr);
            // _Exit: no exit handlers, so no leak check in the unprivileged child.
            std::_Exit(problems.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
