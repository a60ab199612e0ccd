#pragma once
// Small helpers for tests that touch files: a fresh folder per test, and
// whole-file reads and writes.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace talvex_test {

// A folder of its own under the test temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        static std::atomic<unsigned> counter {0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        path_ = std::filesystem::path(::testing::TempDir()) /
                ("talvex-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + name);
        // A folder of the same name may be left by a run that stopped half-way
        // (process ids repeat, under Wine from run to run), with a read-only
        // file in it that Windows will not delete.
        remove_tree(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { remove_tree(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    // Removes a tree whose files may have been made read-only by a test.
    static void remove_tree(const std::filesystem::path& root) {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code ignored;
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ignored);
        }
        ec.clear();
        std::filesystem::remove_all(root, ec);
    }

    std::filesystem::path path_;
};

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace talvex_test
