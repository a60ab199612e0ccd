/*
 * Builds, writes and reads the host file of a pak, and calls the pak routines with guest registers
 * and a guest stack. A test can lay down a file from header() and put_record(), run routines
 * through call(), and use restart() to have the notes loaded from disk again. Guest memory is
 * shared by a suite, while the folder, the context and the services state are renewed for each
 * test.
 */
#pragma once
// A controller pak on a fresh application folder, and guest memory to call
// the pak routines with.

#include "game/controller_pak.h"
#include "game/services_state.h"
#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace pak_test {

using Bytes = std::vector<std::uint8_t>;

// A missing file gives an empty vector, the same as an empty file, so a test that must tell them
// apart has to check for existence separately.
inline Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates the parent folder first, since a fresh application folder has no saves folder yet, and
// replaces any earlier content completely.
inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builders of the host file's content.
inline void put_u32(Bytes& out, std::uint32_t v) {
    // Lowest byte first whatever the host's byte order: 0x00000102 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}
// Eight marker bytes and the count, 12 bytes in all. The count is not tied to the records added
// later, so a test can also build a file where the two disagree.
inline Bytes header(std::uint32_t count) {
    Bytes out {'K', '6', '4', 'C', 'P', 'A', 'K', '1'};
    put_u32(out, count);
    return out;
}
// A record whose name is "NOTE" + the note number's letter, extension "A",
// and `length` data bytes of value `fill`.
inline void put_record(Bytes& out, std::uint32_t number, std::uint32_t length, std::uint8_t fill = 0xAB,
                       std::uint16_t company = 0x3431, std::uint32_t game_code = 0x4E4B4F45) {
    // A record is 34 fixed bytes (4 number, 2 company, 4 game code, 16 name, 4 extension, 4
    // length) followed by the data. The order and widths must stay in step with what the pak code
    // reads.
    put_u32(out, number);
    out.push_back(static_cast<std::uint8_t>(company));
    out.push_back(static_cast<std::uint8_t>(company >> 8));
    put_u32(out, game_code);
    for (int i = 0; i < 16; ++i) {
        // Number 2 gives NOTEC followed by 11 zero bytes, filling the 16-byte field.
        out.push_back(static_cast<std::uint8_t>(i < 4 ? "NOTE"[i] : i == 4 ? 'A' + number : 0));
    }
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(i == 0 ? 'A' : 0));
    }
    put_u32(out, length);
    out.insert(out.end(), length, fill);
}

class PakTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { memory_ = new talvex::GuestMemory(talvex::GuestMemory::reserve()); }
    static void TearDownTestSuite() {
        delete memory_;
        memory_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(*memory_);
        // Suite, test name and process id together keep tests that run in parallel processes out
        // of each other's folders. Removing the folder first clears what an aborted run with the
        // same id may have left.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::filesystem::temp_directory_path() /
                  (std::string("talvex_pak_") + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        talvex::set_app_folder_path(folder_);
        game::test_hooks::reset_services_state();
        // A guest stack for the stack arguments.
        ctx_.reset();
        // Guest addresses are held sign-extended in 64-bit registers, so the stack pointer becomes
        // 0xFFFFFFFF80300000.
        ctx_.r[talvex::r_sp] = talvex::sext32(stack_top);
    }
    void TearDown() override {
        // The state is dropped before the folder it belongs to is deleted.
        game::test_hooks::reset_services_state();
        std::filesystem::remove_all(folder_);
    }

    // A restart of the program: the notes are forgotten and read again.
    static void restart() { game::test_hooks::reset_services_state(); }

    static std::uint8_t* rdram() { return memory_->rdram(); }
    std::filesystem::path pak_path() const { return folder_ / "saves" / game::pak_file_name; }
    std::filesystem::path backup_path() const { return folder_ / "saves" / (std::string(game::pak_file_name) + ".bak"); }

    // Calls a routine with up to seven arguments; returns v0's low word.
    std::uint32_t call(translated_func* routine, std::initializer_list<std::uint32_t> args) {
        // The first four arguments go in registers and the rest on the stack, above the 16 bytes
        // the calling convention reserves for those four. The fifth lands at 0x80300010 and the
        // seventh at 0x80300018.
        int n = 0;
        for (std::uint32_t v : args) {
            if (n < 4) {
                talvex::set_arg(&ctx_, n, v);
            } else {
                talvex::store_u32(rdram(), stack_top + 16 + 4 * static_cast<std::uint32_t>(n - 4), v);
            }
            ++n;
        }
        routine(rdram(), &ctx_);
        // The context is kept between calls, so a routine that left the stack pointer moved would
        // make the next one look for its stack arguments in the wrong place.
        EXPECT_EQ(static_cast<std::uint32_t>(ctx_.r[talvex::r_sp]), stack_top);
        return static_cast<std::uint32_t>(ctx_.r[talvex::r_v0]);
    }

    // Guest bytes, through the byte rule.
    void put_guest_bytes(std::uint32_t address, const Bytes& bytes) {
        // A failed copy ends only this helper; the test itself carries on with the failure
        // recorded.
        ASSERT_TRUE(talvex::copy_to_guest(rdram(), address, bytes.data(), bytes.size()));
    }
    Bytes guest_bytes(std::uint32_t address, std::size_t size) {
        Bytes out(size);
        EXPECT_TRUE(talvex::copy_from_guest(rdram(), address, out.data(), size));
        return out;
    }

    // Stack arguments sit just above this address and the frames of a routine grow down from it,
    // towards the buffer that starts 0xF0000 bytes lower.
    static constexpr std::uint32_t stack_top = 0x80300000u;
    static constexpr std::uint32_t handle = 0x80200000u;
    // The areas are packed closely: 32 bytes for the name, then 16 for the extension, then the
    // output words. Longer test data would run into the next area.
    static constexpr std::uint32_t name_address = 0x80200100u;
    static constexpr std::uint32_t ext_address = 0x80200120u;
    static constexpr std::uint32_t out_address = 0x80200130u;
    static constexpr std::uint32_t buffer_address = 0x80210000u;

    static inline talvex::GuestMemory* memory_ = nullptr;
    std::filesystem::path folder_;
    cpu_context ctx_;
};

} // namespace pak_test
