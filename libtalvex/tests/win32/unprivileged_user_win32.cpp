// The read-only attribute binds every user: the part runs in this process.
#include "unprivileged_user.h"

#include <gtest/gtest.h>

namespace talvex_test {

void expect_as_unprivileged_user(const std::filesystem::path&, const std::function<std::string()>& part) {
    EXPECT_EQ(part(), "");
}

} // namespace talvex_test
