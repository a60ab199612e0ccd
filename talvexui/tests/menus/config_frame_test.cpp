// The settings page over frames: a thread that keeps changing a description
// and a note while the UI applies updates every frame loses none of them,
// and a frame in which only the focus colour pulses runs no layout.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "config_fixture.h"

namespace talvexui::test {
namespace {

using talvex::config::ConfigValue;

class ConfigFrameTest : public ConfigTest {};

TEST_F(ConfigFrameTest, ChangesFromAnotherThreadAreShownToTheLast) {
    talvex::config::Config& general = config::create_general_tab(config::GeneralTabOptions {true, false, false}, "General");
    general.add_enum_option("speed", "Speed", "Start.", {{0, "Slow"}, {1, "Fast"}}, 0);
    config::finalize();
    start();
    config::open_config_modal();
    frame(64, 64);
    ConfigPageOptionsMenu* page = shown_page();
    ASSERT_NE(page, nullptr);
    ConfigOptionEnum* row = nullptr;
    for (ConfigOptionElement* candidate : page->get_option_rows()) {
        if (candidate->get_option_id() == "speed") {
            row = dynamic_cast<ConfigOptionEnum*>(candidate);
        }
    }
    ASSERT_NE(row, nullptr);
    const ContextId modal_context = config::get_config_modal_context_id();
    modal_context.open();
    row->handle_event(Event::hover(true));
    modal_context.close();

    constexpr int rounds = 10000;
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int i = 1; i <= rounds; ++i) {
            general.set_option_description("speed", "Description " + std::to_string(i));
            general.set_option_note("speed", "Note " + std::to_string(i));
        }
        done = true;
    });
    int frames = 0;
    while (!done.load()) {
        frame(64, 64);
        ++frames;
    }
    writer.join();
    frame(64, 64);
    frame(64, 64); // the texts set in the last frame are applied in this one
    EXPECT_EQ(shown_text(page->get_description()), "Description " + std::to_string(rounds));
    EXPECT_EQ(shown_text(row->get_note_label()), "Note " + std::to_string(rounds));
    EXPECT_TRUE(general.take_pending_ui_updates().empty());
    EXPECT_GT(frames, 0);
}

TEST_F(ConfigFrameTest, PulsingFocusRunsNoLayout) {
    config::create_general_tab(config::GeneralTabOptions {true, false, false}, "General");
    config::create_graphics_tab("Graphics");
    config::finalize();
    start();
    config::set_config_tab("graphics");
    config::open_config_modal();
    frame();
    ConfigPageOptionsMenu* page = shown_page();
    ASSERT_NE(page, nullptr);
    // Focus on the first shown row's radio: its option pulses.
    const ContextId modal_context = config::get_config_modal_context_id();
    modal_context.open();
    RadioOption* option = dynamic_cast<ConfigOptionEnum*>(page->get_option_rows()[1])->get_radio()->get_options()[0];
    ASSERT_TRUE(option->focus());
    modal_context.close();
    for (int i = 0; i < 3; ++i) {
        clock.advance_by(16'666'667);
        frame();
    }
    const int layouts = engine()->statistics().layouts;
    ASSERT_GT(layouts, 0); // the counter counts
    const Color first = local_color(option, P::Color);
    bool pulsed = false;
    for (int i = 0; i < 10; ++i) {
        clock.advance_by(33'333'333);
        frame();
        pulsed = pulsed || !(local_color(option, P::Color) == first);
    }
    EXPECT_TRUE(pulsed);
    EXPECT_EQ(engine()->statistics().layouts, layouts);
}

} // namespace
} // namespace talvexui::test
