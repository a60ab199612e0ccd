#pragma once
// The settings registry on a running UI without a GPU: fresh menus state and
// an application folder of the test's own per test. Tests register their
// tabs, call finalize and then start the UI, whose start builds the modal
// through the UI parts the registry connected.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file_test_support.h"
#include "menus_fixture.h"
#include "talvex/game_registry.h"
#include "talvexui/menus/config_options.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/menus/config_tabs.h"
#include "talvexui/menus/menus_state.h"
#include "talvexui/ui_app.h"

namespace talvexui::test {

class ConfigTest : public UiTest {
protected:
    void SetUp() override {
        start_ui = false;
        UiTest::SetUp();
        talvex::set_app_folder_path(app.path());
    }
    void TearDown() override { UiTest::TearDown(); }

    void start() { init_hook(nullptr, nullptr); }

    // The options page the modal shows for its current tab (after a frame
    // has built it); null when the body holds something else.
    static ConfigPageOptionsMenu* shown_page() {
        Element* body = config::get_config_modal()->get_body();
        if (body->get_children().size() != 1) {
            return nullptr;
        }
        return dynamic_cast<ConfigPageOptionsMenu*>(body->get_children()[0]);
    }

    std::string file_text(const std::string& name) const { return talvex_test::read_text(app / name); }

    talvex_test::TempFolder app;
};

} // namespace talvexui::test
