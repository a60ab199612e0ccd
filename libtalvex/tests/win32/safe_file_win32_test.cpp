// Safe file replacement on Windows, where the new file takes the target's
// place through ReplaceFileW and files held open by other programs cannot be
// replaced or written: the old file is kept whole in every such case.
#include "talvex/safe_file.h"

#include "safe_file_fixture.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX // the C++ library may have set it
#define NOMINMAX
#endif
#include <windows.h>

namespace {

namespace fs = std::filesystem;
using talvex_test::read_text;
using talvex_test::SafeFileTest;
using talvex_test::TempFolder;
using talvex_test::write_text;

// Another program with `path` open, sharing only what `share` allows.
class OpenedElsewhere {
public:
    OpenedElsewhere(const fs::path& path, DWORD share)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~OpenedElsewhere() { close(); }
    OpenedElsewhere(const OpenedElsewhere&) = delete;
    OpenedElsewhere& operator=(const OpenedElsewhere&) = delete;
    bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
    void close() {
        if (open()) {
            CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
    }

private:
    HANDLE handle_;
};

TEST_F(SafeFileTest, ReplacementKeepsTheOldFileWhenTheNewOneCannotBeWritten) {
    struct Case {
        const char* name;
        bool hold_temp; // else the target is held open
        DWORD share;
    };
    const Case cases[] = {
        // A reader of the target that allows reading and writing but not
        // deletion, as the C library's streams open files: ReplaceFileW
        // refuses to replace it.
        {"target open in another program", false, FILE_SHARE_READ | FILE_SHARE_WRITE},
        // The temporary file held open without write sharing: the new
        // content cannot even be written.
        {"temporary file locked by another program", true, FILE_SHARE_READ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder f;
        const fs::path t = f / "save.bin";
        ASSERT_TRUE(talvex::write_file_safely(t, std::string_view("first")));
        ASSERT_TRUE(talvex::write_file_safely(t, std::string_view("second")));
        if (c.hold_temp) {
            write_text(talvex::temp_file_path(t), "left by a crash");
        }
        OpenedElsewhere holder(c.hold_temp ? talvex::temp_file_path(t) : t, c.share);
        ASSERT_TRUE(holder.open()) << GetLastError();

        EXPECT_FALSE(talvex::write_file_safely(t, std::string_view("third")));
        EXPECT_EQ(read_text(t), "second");
        EXPECT_TRUE(fs::exists(talvex::backup_file_path(t)));

        // Once the other program lets go, the next write goes through.
        holder.close();
        ASSERT_TRUE(talvex::write_file_safely(t, std::string_view("fourth")));
        EXPECT_EQ(read_text(t), "fourth");
        EXPECT_EQ(read_text(talvex::backup_file_path(t)), "second");
        EXPECT_FALSE(fs::exists(talvex::temp_file_path(t)));
    }
}

// A reader that allows deletion (as the system's own tools open files) does
// not stop the replacement, and keeps reading the old content.
TEST_F(SafeFileTest, ReaderThatAllowsDeletionKeepsTheOldContent) {
    ASSERT_TRUE(talvex::write_file_safely(target, std::string_view("old content")));
    const HANDLE reader = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);

    ASSERT_TRUE(talvex::write_file_safely(target, std::string_view("new")));

    char buffer[32] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(reader, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "old content");
    CloseHandle(reader);
    EXPECT_EQ(read_text(target), "new");
    EXPECT_EQ(read_text(backup), "old content");
}

} // namespace
