#include "pak_table.h"

#include "game/controller_pak.h"
#include "game/services_state.h"
#include "talvex/game_registry.h"
#include "translated/game/flow.h"
#include "translated/game/text_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>

namespace talvex_test {

std::vector<std::string> pak_table(const std::filesystem::path& app) {
    talvex::set_app_folder_path(app);
    // The pak is read again from its file by whatever runs next in this
    // process (the child of a later run is this test run again). The reset
    // takes the pak's mutex itself: it runs after the lock below is gone.
    struct Forget {
        ~Forget() { game::test_hooks::reset_services_state(); }
    } forget;
    std::lock_guard lock(game::controller_pak_mutex());
    game::load_controller_pak();
    const game::ControllerPakNote* save = nullptr;
    for (const game::ControllerPakNote& n : game::controller_pak_notes()) {
        if (n.used) {
            EXPECT_EQ(save, nullptr) << "more than one note";
            save = &n;
        }
    }
    if (save == nullptr) {
        ADD_FAILURE() << "the pak holds no note";
        return {};
    }
    namespace sl = korvalis::game::flow::save_layout;
    namespace se = korvalis::game::text_entry::score_entry;
    const auto word = [save](std::uint32_t at) {
        return static_cast<std::uint32_t>(save->data.at(at)) << 24 | static_cast<std::uint32_t>(save->data.at(at + 1)) << 16 |
            static_cast<std::uint32_t>(save->data.at(at + 2)) << 8 | save->data.at(at + 3);
    };
    std::uint32_t sum = sl::sum_start;
    for (std::uint32_t k = 0; k < sl::summed_words; ++k) {
        sum += word(4 * k);
    }
    EXPECT_EQ(sum, word(sl::check_sum)) << "the save note's check sum";
    std::vector<std::string> rows;
    for (std::uint32_t r = 0; r < se::count; ++r) {
        const std::uint32_t e = sl::scores + se::size * r;
        std::string name;
        for (std::uint32_t k = 0; k < 10 && save->data.at(e + se::name + k) != 0; ++k) {
            name += static_cast<char>(save->data.at(e + se::name + k));
        }
        rows.push_back(std::to_string(static_cast<std::int32_t>(word(e + se::score))) + " " + name);
    }
    return rows;
}

} // namespace talvex_test
