/*
 * Turns guest display lists into text through dltext and checks such text against golden files.
 * One path copies a bounded range of words first, the other lets dltext walk from an address; both
 * hand it the same guest reader.
 */
#include "harness/display_lists.h"

#include "dltext/dltext.h"
#include "dltext/golden.h"
#include "talvex/guest_memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace harness {

namespace {

// Guest memory the lists may point into: the usable 512 MiB, by physical address.
constexpr std::uint32_t usable_bytes = 0x20000000u;

dltext::WordReader guest_reader(std::uint8_t* rdram) {
    return [rdram](std::uint32_t physical) -> std::optional<std::uint32_t> {
        // Misaligned or out-of-range addresses give no value, so a bad pointer in a list does not
        // become a guest load.
        if (physical >= usable_bytes - 4 || physical % 4 != 0) {
            return std::nullopt;
        }
        // Setting the top bit gives the KSEG0 address: physical 0x00123450 is read at 0x80123450.
        return talvex::load_u32(rdram, 0x80000000u | physical);
    };
}

} // namespace

std::string display_list_text(std::uint8_t* rdram, std::uint32_t from, std::uint32_t to, bool follow_dl) {
    std::vector<std::uint32_t> words;
    for (std::uint32_t a = from; a < to; a += 4) {
        words.push_back(talvex::load_u32(rdram, a));
    }
    return dltext::describe(words, {.follow_dl = follow_dl}, guest_reader(rdram));
}

std::string display_list_at(std::uint8_t* rdram, std::uint32_t address, bool follow_dl) {
    return dltext::describe_list(guest_reader(rdram), address, {.follow_dl = follow_dl});
}

void expect_golden(std::string_view name, std::string_view text) {
    const auto check = dltext::check_golden((std::string(TRANSLATED_TESTS_DIR) + "/golden/") + std::string(name) + ".txt", text);
    if (!check.matches) {
        // Non-fatal, so the test runs on after a difference.
        ADD_FAILURE() << check.message;
    }
}

} // namespace harness
