// The UI's process state: one reset puts every area back to its start
// values, and refuses while the UI runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "process_state_internal.h"
#include "talvexui/image_upload.h"
#include "talvexui/process_state.h"
#include "talvexui/prompt.h"
#include "talvexui/render_interface.h"
#include "talvexui/renderer_context.h"
#include "talvexui/theme.h"
#include "ui_fixture.h"
#include "uiengine/core.h"

namespace talvexui::test {
namespace {

using namespace detail;

// Every member of the parts record is unset.
bool no_parts(const UiParts& p) {
    // Unset means an empty callable. A member added to UiParts has to be added here as well, or a
    // reset that forgets it would go unnoticed.
    return !p.init_launcher && !p.update_launcher && !p.get_launcher_context_id && !p.init_assign_players_modal && !p.init_config_modal &&
        !p.get_config_modal_context_id && !p.open_config_modal && !p.set_config_tab && !p.is_background_input_enabled &&
        !p.get_debug_mode && !p.open_file && !p.open_files;
}

bool no_services(const renderer::RendererContextServices& s) {
    // As with the parts, a new service must be listed here for the reset test to cover it.
    return !s.create_application && !s.set_msaa_support && !s.update_refresh_rate_descriptions && !s.show_error_box &&
        !s.get_mod_order_index && !s.get_mod_path && !s.get_mod_config;
}

bool same_preset(const TypographyPreset& a, const TypographyPreset& b) {
    // Floats are compared exactly on purpose: after a reset the values should be the very ones a
    // fresh ThemeState holds, not results of arithmetic.
    return a.font_size == b.font_size && a.line_height == b.line_height && a.letter_spacing == b.letter_spacing &&
        a.font_weight == b.font_weight && a.font_style == b.font_style;
}

// An uploader that is never asked for anything.
class UnusedUploader final : public ImageUploader {
public:
    // Returns no texture. The tests install this object just to compare its address with that of
    // the uploader in use.
    std::optional<UploadedTexture> loadTextureFromBytes(vantil::RenderDevice*, vantil::RenderCommandList*, const std::vector<std::uint8_t>&,
        std::unique_ptr<vantil::RenderBuffer>&) override {
        return std::nullopt;
    }
    std::optional<UploadedTexture> setRGBA32(vantil::RenderDevice*, vantil::RenderCommandList*, const std::uint8_t*, std::size_t,
        std::uint32_t, std::uint32_t, std::uint32_t, std::unique_ptr<vantil::RenderBuffer>&) override {
        return std::nullopt;
    }
};

// One area of the record: how a test fills it (null: the UI run fills it),
// and whether it is at its start values.
struct Area {
    const char* name;
    // Areas with a null entry rely on run_ui having gone first.
    std::function<void()> populate;
    // Asked twice: it must be false once the area is filled and true after the reset.
    std::function<bool()> at_start;
};

class ProcessStateTest : public UiTest {
protected:
    // Set in the constructor, which Google Test runs before SetUp. These tests start the UI
    // themselves, at the moment each one needs it.
    ProcessStateTest() { start_ui = false; }

    // A UI run that leaves its marks in the areas a shut-down keeps: font
    // loads, the document count, the base style sheet, the colour names and
    // parsers, the prompt's serial. Returns the first context's id.
    ContextId run_ui() {
        init_hook(nullptr, nullptr);
        const ContextId context = create_context();
        open_notification("header", "content");
        shutdown_hook();
        // The context is gone by now, so the id serves only for comparison with the id of another
        // run.
        return context;
    }

    UnusedUploader uploader;
    // Only its address is used, cast to a window pointer, so that the main window is not null
    // without a real window being made.
    int window_stand_in = 0;
    // One entry per area of the state. Each at_start joins its checks with and, so a single
    // changed value makes the area count as filled, while after the reset every listed value must
    // be back. State added to an area needs a line in both of its functions.
    const std::vector<Area> areas {
        {"system", [this] { test_hooks::set_engine_render_interface(&render); },
            [] { return system_state().engine_render_override == nullptr && test_hooks::font_loads().empty(); }},
        {"hooks",
            [] {
                UiParts parts;
                // Three parts are enough to make no_parts false.
                parts.get_debug_mode = [] { return true; };
                parts.open_file = [] { return std::filesystem::path("chosen"); };
                set_ui_parts(parts);
                test_hooks::set_error_box_handler(&record_error_box);
            },
            [] { return no_parts(get_ui_parts()) && hook_state().error_box_handler == nullptr; }},
        {"app",
            [this] {
                programconfig::set_program_name("name");
                programconfig::set_program_id("id");
                register_primary_font("Primary.ttf", "Primary");
                register_font("Extra.ttf");
                set_main_window(reinterpret_cast<SDL_Window*>(&window_stand_in));
            },
            [] {
                return app_state().program_name.empty() && app_state().program_id.empty() && get_primary_font_filename().empty() &&
                    get_primary_font_family().empty() && get_extra_font_filenames().empty() && get_main_window() == nullptr;
            }},
        {"event queues",
            [] {
                queue_event(UiTest::key_down(SDLK_a, SDL_SCANCODE_A));
                queue_ui_callback(ResourceId {3}, Event::update(), UICallback {ContextId {1}, 0x80400000u, 0});
                // Raised directly, so the queue does not have to be overfilled to get the flag
                // set.
                event_queue_state().ui_callbacks_dropped.store(true);
            },
            [] {
                EventQueueState& q = event_queue_state();
                return q.sdl_events.size_approx() == 0 && q.ui_callbacks.size_approx() == 0 && !q.ui_callbacks_dropped.load();
            }},
        {"contexts", nullptr,
            [] {
                ContextState& c = context_state();
                // The finished run has closed its context, so the document count is what still
                // marks this area as filled.
                return c.contexts.size() == 0 && c.documents.empty() && c.document_count.load() == 0;
            }},
        {"frame",
            [] {
                // Written straight into the record, as no frame is drawn in this test. Each value
                // differs from the start value checked below.
                FrameMemory& m = frame_state().memory;
                m.background_hint_applied = true;
                m.background_hint_value = true;
                m.held_key = SDLK_DOWN;
                m.next_repeat_ns = 5;
                m.last_width = 640;
                m.last_height = 480;
                m.ui_thread = std::this_thread::get_id();
                // This flag starts out true, unlike the fields above, so filling it means storing
                // false.
                frame_state().mouse_active.store(false);
            },
            [] {
                const FrameMemory& m = frame_state().memory;
                // A default-constructed thread id stands for no thread, which is the start value
                // of ui_thread.
                return !m.background_hint_applied && !m.background_hint_value && m.held_key == 0 && m.next_repeat_ns == 0 &&
                    m.last_width == 0 && m.last_height == 0 && m.ui_thread == std::thread::id() && frame_state().mouse_active.load();
            }},
        {"prompt",
            [] {
                // A shut-down forgets the prompt's elements but not its
                // count; the rest is filled as a running prompt would be.
                PromptState& p = prompt_state();
                p.prompt_context = ContextId {5};
                p.confirm_action = [] {};
                p.cancel_action = [] {};
                p.serial = 4;
            },
            [] {
                const PromptState& p = prompt_state();
                // The element pointers are checked although the filling leaves them out, and the
                // context is read both from the state and through its public getter.
                return p.prompt_context.is_null() && p.header_label == nullptr && p.content_label == nullptr && p.button_row == nullptr &&
                    p.confirm_button == nullptr && p.cancel_button == nullptr && !p.confirm_action && !p.cancel_action && p.serial == 0 &&
                    get_prompt_context().is_null();
            }},
        {"theme",
            [] {
                set_theme_color(ThemeColor::Primary, Color {1, 2, 3, 4});
                set_typography_preset(Typography {7}, 50.0f, 0.5f, 900, 1);
                // Each number differs from the start value of its own variable: 12 against 8, 18
                // against 12, 24 against 16 and 3 against 1.1.
                theme_border_radius_small = 12.0f;
                theme_border_radius_medium = 18.0f;
                theme_border_radius_large = 24.0f;
                theme_border_width = 3.0f;
            },
            [] {
                // A fresh ThemeState supplies the built-in colours and presets, so the tables need
                // not be repeated here and a changed default needs no edit to this check.
                const ThemeState built_in;
                for (int i = 0; i < theme_color_count; ++i) {
                    if (!(get_theme_color(ThemeColor(i)) == built_in.colors[std::size_t(i)])) {
                        return false;
                    }
                }
                for (int i = 0; i < typography_preset_count; ++i) {
                    if (!same_preset(get_typography_preset(Typography {i}), built_in.presets[std::size_t(i)])) {
                        return false;
                    }
                }
                // These four are variables outside ThemeState, so their start values are written
                // out and must follow a change of the defaults.
                return theme_border_radius_small == 8.0f && theme_border_radius_medium == 12.0f && theme_border_radius_large == 16.0f &&
                    theme_border_width == 1.1f;
            }},
        {"styles", nullptr,
            [] {
                StyleState& s = style_state();
                // The engine reads theme names only through our parser.
                Color parsed;
                // Failing to parse "Primary" shows that the engine no longer uses the UI's colour
                // parser, which the emptied lists alone would not prove.
                return s.base_text.empty() && s.base_sheet == nullptr && s.named_colors.empty() && s.parsers.empty() &&
                    !uiengine::parse_colour("Primary", parsed);
            }},
        {"images",
            [this] {
                {
                    ImageState& i = image_state();
                    // The inner block ends the lock before the calls that follow, so they run
                    // without this mutex held.
                    std::lock_guard lock(i.textures_mutex);
                    i.next_texture_id = 2;
                    // Two live ids, 0 and 1, agree with the next id of 2 set above.
                    i.live_textures = {0, 1};
                }
                queue_image_release("?/mod_api/0");
                set_image_uploader(&uploader);
                test_hooks::set_ui_layer_sample_count(4);
            },
            [this] {
                const ImageState& i = image_state();
                // The getter returns a reference, so it yields some uploader even when none is
                // installed. Both are checked: the getter no longer gives the test's object, and
                // the installed pointer is null. The sample count returns from 4 to 8.
                return i.next_texture_id == 0 && i.live_textures.empty() && i.pending_releases.empty() && &image_uploader() != &uploader &&
                    i.installed_uploader.load() == nullptr && i.ui_layer_sample_count.load() == 8;
            }},
        {"renderer",
            [] {
                // A reference to the shared record, so the assignments below change the services
                // themselves.
                renderer::RendererContextServices& services = renderer::renderer_context_services();
                services.get_mod_order_index = [](const std::string&) { return 0; };
                services.show_error_box = [](const char*) {};
                renderer_state().max_msaa_level.store(3);
                // Fills the texture pack queue, whose size is checked below.
                renderer::enable_texture_pack("pack");
            },
            [] {
                RendererState& r = renderer_state();
                return no_services(renderer::renderer_context_services()) && renderer::get_max_msaa_level() == 0 &&
                    r.texture_pack_actions.size_approx() == 0;
            }},
    };
};

TEST_F(ProcessStateTest, OneResetReturnsEveryAreaToItsStart) {
    // Comes first because it leaves the marks that the areas without a populate function depend
    // on, and because the UI must be shut down again before the reset.
    run_ui();
    for (const Area& area : areas) {
        if (area.populate) {
            area.populate();
        }
    }
    // Guards the test itself: an area that was never filled would pass the check after the reset
    // without proving anything.
    for (const Area& area : areas) {
        EXPECT_FALSE(area.at_start()) << area.name << " was not filled";
    }
    test_hooks::reset_process_state();
    // A separate loop after one single reset, so the areas are restored together and not one at a
    // time.
    for (const Area& area : areas) {
        EXPECT_TRUE(area.at_start()) << area.name;
    }
}

TEST_F(ProcessStateTest, ContextIdsStartOverAfterTheReset) {
    const ContextId first = run_ui();
    // Without a reset the ids go on counting across a shut-down, so a second run must not get the
    // first one's id.
    EXPECT_NE(run_ui(), first);
    test_hooks::reset_process_state();
    // The same start-up as the first: the fixture's hooks, parts and font.
    test_hooks::set_error_box_handler(&record_error_box);
    // The reset also cleared what the fixture had installed, so these are put back before the UI
    // is started again.
    test_hooks::set_engine_render_interface(&render);
    install_fake_parts();
    register_primary_font("InterVariable.ttf", "DejaVu Sans");
    // The ids match because both runs create their contexts in the same order from the same start.
    EXPECT_EQ(run_ui(), first);
}

TEST_F(ProcessStateTest, TheResetRefusesWhileTheUiRuns) {
    init_hook(nullptr, nullptr);
    // The reset runs in a child process, so its abort does not end the test program. The second
    // argument is a regular expression matched against the child's error output, hence the escaped
    // full stop.
    EXPECT_DEATH(test_hooks::reset_process_state(), "reset_process_state: the UI is still running; shut it down first\\.");
}

} // namespace
} // namespace talvexui::test
