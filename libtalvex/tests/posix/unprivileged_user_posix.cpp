// As root: a death test's child that drops to "nobody" before the part runs.
#include "unprivileged_user.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace talvex_test {

namespace fs = std::filesystem;

void expect_as_unprivileged_user(const fs::path& folder, const std::function<std::string()>& part) {
    if (::geteuid() != 0) {
        EXPECT_EQ(part(), "");
        return;
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
        GTEST_SKIP() << "running as root without a \"nobody\" user to run the part as";
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // The folder belongs to the user, and the folder holding it is open for
    // them.
    ASSERT_EQ(::chown(folder.c_str(), uid, gid), 0);
    std::error_code ec;
    fs::permissions(folder.parent_path(), fs::perms::others_exec, fs::perm_options::add, ec);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
                std::fputs("could not drop privileges\n", stderr);
                std::_Exit(2);
            }
            ::prctl(PR_SET_DUMPABLE, 1); // the sanitizers read /proc/self
            const std::string problems = part();
            std::error_code ec;
            fs::remove_all(folder, ec); // the child's own folder: no destructor runs
            std::fputs(problems.c_str(), stderr);
            std::fflush(stderr);
            // _Exit: no exit handlers, so no leak check in the unprivileged child.
            std::_Exit(problems.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace talvex_test
