#pragma once
// Runs a part of a test as a user whom file permissions bind. Tests run as
// root in CI, whose rights ignore a read-only file; there (POSIX) the part runs
// in a child process as "nobody" (posix/unprivileged_user_posix.cpp). An
// unprivileged caller, and Windows, where the read-only attribute binds
// every user, run it in this process (win32/unprivileged_user_win32.cpp).

#include <filesystem>
#include <functional>
#include <string>

namespace talvex_test {

// What went wrong in a part run as another user, one line per problem.
class Problems {
public:
    void check(bool ok, const std::string& what) {
        if (!ok) {
            text_ += what + "\n";
        }
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Runs `part` as an unprivileged user and expects it to find no problem (its
// result empty). `folder` (a fresh folder of the test) is made that user's
// first (a TempFolder: the folder holding it must be one the user may
// pass); `part` works inside it. Called from the test body: the child is a
// death test that runs the test again up to this call.
void expect_as_unprivileged_user(const std::filesystem::path& folder, const std::function<std::string()>& part);

} // namespace talvex_test
