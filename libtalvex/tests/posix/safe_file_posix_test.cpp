// Safe file replacement where a rename swaps directory entries (POSIX): a
// full disk through /dev/full, and readers that keep the old file.
#include "talvex/safe_file.h"

#include "safe_file_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using talvex_test::read_text;
using talvex_test::SafeFileTest;
using talvex_test::write_text;

// A full disk: the temporary file leads to /dev/full, where every write that
// reaches the device fails with "no space". The buffered writes look fine; the
// failure shows only when the stream is flushed at close.
TEST_F(SafeFileTest, FullDiskIsNeverCommitted) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    ASSERT_TRUE(talvex::write_file_safely(target, std::string_view("good content")));
    fs::create_symlink("/dev/full", temp);

    std::ofstream out;
    talvex::open_temp_output_file(out, target, std::ios::binary);
    ASSERT_TRUE(out.good());
    out << std::string(100, 'x'); // small enough to stay in the stream's buffer
    EXPECT_FALSE(talvex::finish_temp_output_file(out, target));

    EXPECT_EQ(read_text(target), "good content");
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_FALSE(fs::is_symlink(temp));
    EXPECT_TRUE(fs::exists("/dev/full"));
}

// The new content takes the target's name in one step: a reader that opened
// the old file still reads all of it, so no moment exists at which the target
// is half old and half new (as copying over it in place would make it).
TEST_F(SafeFileTest, CommitSwapsTheFileInOneStep) {
    const std::string old_content(200000, 'o');
    write_text(target, old_content);
    std::ifstream early_reader(target, std::ios::binary);
    ASSERT_TRUE(early_reader.good());

    ASSERT_TRUE(talvex::write_file_safely(target, std::string_view("new")));

    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(early_reader), {}), old_content);
    EXPECT_EQ(read_text(target), "new");
}

} // namespace
