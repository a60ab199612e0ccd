// The launcher's decoration on a running UI without a GPU: the colour wave's
// mesh, its registration over UI starts, the hero and subtitle animation and
// the settings backdrop.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "menus/menus_fixture.h"
#include "shell_ui/game_options.h"
#include "shell_ui/launcher_decoration.h"
#include "talvex/game_registry.h"
#include "talvex/run_state.h"
#include "talvexui/menus/launcher.h"
#include "talvexui/menus/menus_state.h"
#include "uiengine/core.h"

namespace talvexui::test {
namespace {

// Records the meshes the engine draws: vertex and index counts and texture.
class MeshRecorder final : public NullRenderInterface {
public:
    // Holds counts and the texture handle but not the vertex or index pointers, so a record stays
    // usable after the draw call returns.
    struct Draw {
        int vertices;
        int indices;
        uiengine::TextureHandle texture;
    };
    void render_geometry(const uiengine::Vertex*, int vertex_count, const std::uint32_t*, int index_count, uiengine::TextureHandle texture,
        uiengine::Vector2f) override {
        draws.push_back({vertex_count, index_count, texture});
    }

    // Untextured 16-vertex, 54-index meshes drawn.
    int waves() const {
        int n = 0;
        for (const Draw& d : draws) {
            // The wave is a 4 by 4 grid of vertices: 3 * 3 cells of two triangles give 18 * 3 = 54
            // indices. A change to the grid has to be made here too, or the wave is no longer
            // recognised.
            n += d.vertices == 16 && d.indices == 54 && d.texture == 0 ? 1 : 0;
        }
        return n;
    }
    std::vector<Draw> draws;
};

// Prepares the launcher without starting the UI, so that a test can act before the first start.
// The game, theme, hooks and recorder must all be in place before `start()`, which runs the init
// hook and draws one frame. The recorder is a member, so it outlives the UI that `TearDown` shuts
// down.
class LauncherDecorationTest : public UiTest {
protected:
    void SetUp() override {
        // Set ahead of the base `SetUp`, since the tests start the UI themselves through
        // `start()`.
        start_ui = false;
        UiTest::SetUp();
        shell_ui::test_hooks::reset_launcher_decoration();
        talvexui::test_hooks::reset_menus_state();
        talvex::test_hooks::reset_game_registry();
        talvex::GameEntry game;
        game.display_name = "Korvalis 64";
        game.game_id = "korvalis64.us";
        game.mod_game_id = "korvalis64";
        shell_ui::test_hooks::set_launcher_game(game);
        shell_ui::register_theme();
        connect_launcher();
        shell_ui::install_launcher_hooks();
        test_hooks::set_engine_render_interface(&meshes);
    }
    void TearDown() override {
        // The base goes first, so the UI is taken down while the launcher and menu state it uses
        // still exists; the resets follow.
        UiTest::TearDown();
        shell_ui::test_hooks::reset_launcher_decoration();
        talvexui::test_hooks::reset_menus_state();
        talvex::test_hooks::reset_game_registry();
    }
    void start() {
        init_hook(nullptr, nullptr);
        frame(1280, 720);
    }
    // The backdrop in the config modal's context (null when none).
    static Element* backdrop() {
        const ContextId modal = fake_parts().config_modal;
        // The context stays open while its tree is walked. The loop has no early return, so the
        // matching `close()` is reached whether or not a backdrop is found.
        modal.open();
        Element* found = nullptr;
        for (Element* element : modal.get_root_element()->get_children()) {
            if (element->get_type_name() == "SettingsBackdrop") {
                found = element;
            }
        }
        modal.close();
        return found;
    }
    static bool displayed(const Element* element) {
        const uiengine::Property* display = local(element, uiengine::PropertyId::Display);
        // An element without a `Display` property of its own counts as shown. Parents aren't
        // looked at, so this tells whether the element itself was hidden, not whether it can be
        // seen.
        return display == nullptr || display->as_int() != static_cast<int>(uiengine::style::Display::None);
    }

    MeshRecorder meshes;
};

// With time 0 the sine is 0 for each vertex, so the blend is 0.5 and red and blue are both 128 *
// 0.5 = 64.
TEST(ColorWaveMeshTest, AtTimeZeroEveryVertexIsTheMidColour) {
    const shell_ui::ColorWaveMesh mesh = shell_ui::build_color_wave(10.0f, 20.0f, 300.0f, 150.0f, 0.0f);
    for (const uiengine::Vertex& v : mesh.vertices) {
        EXPECT_EQ(v.colour, (uiengine::Colour {64, 0, 64, 255}));
        EXPECT_EQ(v.tex_coord, (uiengine::Vector2f {0.0f, 0.0f}));
    }
    const struct {
        std::size_t k;
        float x, y;
    } corners[] = {{0, 310.0f, 170.0f}, {15, 10.0f, 20.0f}, {6, 110.0f, 120.0f}, {3, 10.0f, 170.0f}};
    // Vertices run from right to left and from the bottom row up. Vertex 6 is column 2 of row 1: x
    // = 10 + 300 * (1 - 2/3) = 110 and y = 20 + 150 * (1 - 1/3) = 120.
    for (const auto& c : corners) {
        EXPECT_NEAR(mesh.vertices[c.k].position.x, c.x, 1e-3f) << "vertex " << c.k;
        EXPECT_NEAR(mesh.vertices[c.k].position.y, c.y, 1e-3f) << "vertex " << c.k;
    }
}

TEST(ColorWaveMeshTest, AfterOneSecondEachVertexFollowsItsOwnPhase) {
    const shell_ui::ColorWaveMesh mesh = shell_ui::build_color_wave(0.0f, 0.0f, 90.0f, 90.0f, 1.0f);
    for (int k = 0; k < 16; ++k) {
        // The vertex number scales the speed of the sine. For k = 1, sin(0.5752) is about 0.544,
        // so s is about 0.772, red rounds to 99 and blue to 29; the two swing in opposite
        // directions.
        const double s = 0.5 + 0.5 * std::sin(k * 0.5752 * 1.0);
        const auto expected = uiengine::Colour {
            static_cast<std::uint8_t>(std::lround(128.0 * s)), 0, static_cast<std::uint8_t>(std::lround(-128.0 * s + 128.0)), 255};
        EXPECT_EQ(mesh.vertices[static_cast<std::size_t>(k)].colour, expected) << "vertex " << k;
    }
    EXPECT_EQ(mesh.vertices[0].colour, (uiengine::Colour {64, 0, 64, 255})) << "k = 0 never moves";
}

TEST(ColorWaveMeshTest, EighteenTrianglesTileTheBoxOnce) {
    const float w = 300.0f;
    const float h = 150.0f;
    const shell_ui::ColorWaveMesh mesh = shell_ui::build_color_wave(0.0f, 0.0f, w, h, 0.0f);
    // The first two cells of the bottom row. Each is split along a diagonal into two triangles,
    // and the second cell's indices are the first's plus one.
    EXPECT_EQ((std::vector<std::uint32_t>(mesh.indices.begin(), mesh.indices.begin() + 12)),
        (std::vector<std::uint32_t> {1, 5, 4, 1, 4, 0, 2, 6, 5, 2, 5, 1}));
    double area = 0.0;
    for (std::size_t t = 0; t < 18; ++t) {
        // `at` makes an index outside the 16 vertices throw instead of reading past the array.
        const uiengine::Vector2f a = mesh.vertices.at(mesh.indices[3 * t]).position;
        const uiengine::Vector2f b = mesh.vertices.at(mesh.indices[3 * t + 1]).position;
        const uiengine::Vector2f c = mesh.vertices.at(mesh.indices[3 * t + 2]).position;
        // The cross product is twice the signed area, so zero means a degenerate triangle. Its
        // sign depends on the winding, hence the absolute value below. Here each cell is 100 by
        // 50, a triangle is 2500, and 18 of them make 300 * 150 = 45000.
        const double twice = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
        EXPECT_NE(twice, 0.0) << "triangle " << t;
        area += std::abs(twice) / 2.0;
    }
    EXPECT_NEAR(area, w * h, 0.01);
}

TEST_F(LauncherDecorationTest, InitHookDressesTheLauncher) {
    start();
    LauncherMenu* launcher = get_launcher_menu();
    ASSERT_NE(launcher, nullptr);
    EXPECT_EQ(launcher->get_title_container(), nullptr) << "the default title is gone";
    GameOptionsMenu* rows = launcher->get_game_options_menu();
    ASSERT_EQ(rows->get_options().size(), 5u);
    EXPECT_EQ(rows->get_layout(), GameOptionsMenuLayout::Center);
    EXPECT_FLOAT_EQ(local_float(rows, P::Bottom), 7.0f);
    EXPECT_FLOAT_EQ(local_float(rows, P::Width), 25.0f);
    // The width check above compares only the number; this one makes sure that 25 is a percentage
    // and not a length.
    EXPECT_EQ(local(rows, P::Width)->unit, uiengine::Unit::Percent);
    GameOption* first = rows->get_options()[0];
    // Both events are handed straight to the row with the launcher's context open, so no mouse
    // position or layout is involved.
    get_launcher_context_id().open();
    first->handle_event(Event::focus(true));
    first->handle_event(Event::hover(true));
    get_launcher_context_id().close();
    EXPECT_EQ(local_color(first, P::BackgroundColor), theme(ThemeColor::Transparent)) << "no highlight behind a hovered, focused row";
    const std::vector<Element*>& layer = launcher->get_background_layer()->get_children();
    // The order matters: the wave is the first child and the shade the second, so the shade lies
    // over the wave.
    ASSERT_EQ(layer.size(), 2u);
    EXPECT_EQ(layer[0]->get_rml_element()->tag(), "korvalis64-colorwave");
    EXPECT_EQ(layer[1]->get_rml_element()->attribute_or("src", ""), "launcher/shade.svg");
    EXPECT_GE(meshes.waves(), 1) << "the wave is drawn as one untextured mesh";
}

TEST_F(LauncherDecorationTest, WaveTagIsRegisteredOncePerEngineStartAndDrawsOverTwoUiStarts) {
    // Only differences from this value are checked, so the test doesn't depend on how many
    // registrations came before.
    const int before = shell_ui::test_hooks::color_wave_registrations();
    start();
    EXPECT_EQ(shell_ui::test_hooks::color_wave_registrations(), before + 1);
    EXPECT_GE(meshes.waves(), 1);
    // A second launcher build on the same engine registers nothing.
    get_launcher_context_id().open();
    shell_ui::launcher_init_hook(get_launcher_menu());
    get_launcher_context_id().close();
    EXPECT_EQ(shell_ui::test_hooks::color_wave_registrations(), before + 1);

    // The engine forgets its registrations when it shuts down; the next UI
    // start registers the tag again and the wave is still drawn.
    shutdown_hook();
    talvexui::test_hooks::reset_menus_state();
    shell_ui::install_launcher_hooks();
    // Without this, the draws recorded during the first start would satisfy the last check even if
    // the second start drew no wave.
    meshes.draws.clear();
    start();
    EXPECT_EQ(shell_ui::test_hooks::color_wave_registrations(), before + 2);
    EXPECT_GE(meshes.waves(), 1);
}

TEST_F(LauncherDecorationTest, UpdateHookBobsTheHeroAndBreathesTheSubtitle) {
    start();
    // The clock counts in nanoseconds, so this is half a second. The hero's expected angle is then
    // 3 * sin(0.4), about 1.17, and the subtitle's opacity 0.8 + 0.2 * sin(1), about 0.97.
    clock.advance_to(500'000'000);
    frame(1280, 720);
    const std::vector<Element*>& children = get_launcher_menu()->get_children();
    Element* hero = nullptr;
    // The hero is found by its picture and not by its position, so other children may be added
    // around it.
    for (Element* child : children) {
        if (child->get_rml_element()->attribute_or("src", "") == "launcher/hero.svg") {
            hero = child;
        }
    }
    ASSERT_NE(hero, nullptr);
    EXPECT_NEAR(rotation_of(hero), 3.0f * std::sin(0.4f), 1e-4f);
    // The title block is the launcher's last child and holds the title first and the subtitle
    // second; an element added after either of them in the hook breaks these lookups.
    Element* title = children.back();
    Element* subtitle = title->get_children().at(1);
    EXPECT_EQ(shown_text(subtitle), "TALVEXED");
    EXPECT_NEAR(local_float(subtitle, P::Opacity), 0.8f + 0.2f * std::sin(1.0f), 1e-4f);
    EXPECT_EQ(std::get<std::string>(local(subtitle, P::FontFamily)->value), "Orbitron");
    EXPECT_EQ(shown_text(title->get_children().at(0)), "KORVALIS 64");
}

TEST_F(LauncherDecorationTest, UpdateHookBeforeTheInitHookAndTheModalWaitsForBoth) {
    // Before the UI exists: no hero, no subtitle, no settings modal yet.
    const UiParts connected = get_ui_parts();
    // Works on a copy, so that `connected` keeps the complete set of parts to put back before the
    // UI starts.
    UiParts parts = connected;
    parts.get_config_modal_context_id = nullptr;
    set_ui_parts(parts);
    shell_ui::launcher_update_hook(nullptr);

    // The backdrop was put off, not given up: the first launcher frame with
    // a settings modal makes it.
    set_ui_parts(connected);
    start();
    EXPECT_NE(backdrop(), nullptr);
}

TEST_F(LauncherDecorationTest, BackdropHidesTheFrameAfterAStartAndNeverReturns) {
    start();
    Element* made = backdrop();
    ASSERT_NE(made, nullptr) << "made on the first launcher frame";
    // Leaves the config modal as the one context on screen, so the backdrop has to be hidden while
    // the launcher isn't shown.
    hide_all_contexts();
    show_context(fake_parts().config_modal);
    frame(1280, 720);
    EXPECT_TRUE(displayed(made));
    frame(1280, 720);
    EXPECT_EQ(backdrop(), made) << "made once";

    // Sets the shared status directly, so no game has to run. The element sees the change when a
    // frame is drawn, which is why one follows before the check.
    talvex::game_status().store(talvex::game_status_starting);
    frame(1280, 720);
    EXPECT_FALSE(displayed(made)) << "hidden on the next frame after the start";
    // More frames with the status unchanged make sure that the backdrop stays hidden and isn't
    // toggled back by a later update.
    for (int i = 0; i < 3; ++i) {
        frame(1280, 720);
        EXPECT_FALSE(displayed(made));
    }
}

} // namespace
} // namespace talvexui::test
