// The seven model draw routines on the fixture cube: their lists and calls as
// golden text, the animation, culling, budget and root-angle rules, the
// heading turn of the mesh kind and the lists built once per level.
#include "harness/definitions.h"
#include "harness/display_lists.h"
#include "rendering/model_scene.h"

#include "native_hooks/settings.h"
#include "nucleon/graphics_config.h"
#include "translated/game/definitions.h"
#include "translated/game/frame.h"
#include "translated/game/models.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace korvalis::game;
using namespace rendering_tests;
namespace hm = harness::models;
namespace record = models::render_record;

// Places a fixture model, animation and instance in emulated memory, runs one of the model draw
// routines, and checks its return value, display list, call trace and the state words it leaves.
// Routines that draw directly and routines that call a list built beforehand share the same scene,
// so one set of helpers serves both. Vertex totals, the list arena and model records persist
// between draws; a test that needs independent cases therefore runs TearDown and SetUp between
// them. The trace is cleared after preparation where a comparison should hold just the draw's own
// calls.
class ModelDrawTest : public ModelSceneTest {
protected:
    // Word k of the view translation: 0 is x, 1 is y and 2 is z. It comes back unsigned, so
    // callers cast it before comparing values that may be negative.
    std::uint32_t view(std::uint32_t k) { return image.read_word(block() + rendering::transform_block::translation + 4 * k); }
    // Holds -1 after a refused vertex budget, hence the signed read.
    std::int32_t cursor() { return image.read_s32(rendering::vertex_cursor); }
};

// A model of n vertices in one part with one triangle.
hm::ModelFile strip(std::int16_t n) {
    // Needs n of at least 3, because the face names vertices 0, 1 and 2. The points lie on one
    // line, so the triangle has no area; that does not matter to tests that count commands and
    // vertices.
    hm::ModelFile m;
    for (std::int16_t i = 0; i < n; ++i) {
        m.vertex({i, static_cast<std::int16_t>(2 * i), 0});
        m.attribute({0x4000, 0, 0});
    }
    hm::Face f;
    f.vertices = {0, 1, 2, 0};
    f.colours = {0x05000000u, 0x05000000u, 0x05000000u, 0};
    m.face(f);
    // One part owns the whole vertex range, so n alone decides which side of the 32-vertex limit
    // the model falls on.
    m.part({.pivot = {0, 0, 0}, .children = {}, .vertex_count = n, .first_vertex = 0});
    m.mesh({0x70000000u}); // the end word 0x7000
    return m;
}

TEST_F(ModelDrawTest, EachRoutineDrawsTheCubeAsItsGoldenText) {
    // draw_model appears twice, unlit and lit; the name therefore picks the golden text, not the
    // routine.
    const struct {
        const char* name;
        translated_func* routine;
        std::int32_t lit;
    } cases[] = {
        {"draw_model", draw_model, 0},
        {"draw_model_lit", draw_model, 1},
        {"draw_model_textured", draw_model_textured, 0},
        {"draw_model_mesh", draw_model_mesh, 0},
        {"model_build_cached", model_build_cached, 1},
        {"draw_model_mesh_cached", draw_model_mesh_cached, 0},
        {"draw_model_cached_posed", draw_model_cached_posed, 0},
        {"draw_model_cached", draw_model_cached, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene per case keeps each golden text independent of the cases before it.
        TearDown();
        SetUp();
        place_model(hm::cube());
        place_animation(hm::spin(hm::cube_parts));
        place_instance(240, -120, 4000, 0, 512, 0);
        // Gives the record a list holding just the end command. Without a list address the cached
        // routines would emit no call, and their goldens would miss it.
        image.word(record::at(model_id) + record::display_list, arena_start).words(arena_start, {0xB8000000u, 0});
        image.word(rendering::instance_vertex_base, 100);
        clear_trace();
        EXPECT_EQ(draw(c.routine, animation_id, 1, c.lit).v0(), 1);
        harness::expect_golden(std::string("model_draw_") + c.name, frame_text());
    }
}

TEST_F(ModelDrawTest, ModelsTheResourceLoaderLoadsDrawAsTheFixtureDoes) {
    place_model(hm::cube());
    place_animation(hm::spin(hm::cube_parts));
    draw(draw_model, animation_id, 2);
    const std::string placed = frame_text();
    TearDown();
    SetUp();

    const hm::ModelSet files = hm::ModelSet().model("CUBE", hm::cube()).animation("CUBE", hm::spin(hm::cube_parts));
    harness::defs::DefinitionImage definition_image;
    // The empty first name puts CUBE at index 1, the asset id written into the model and animation
    // records below.
    definition_image.directory({"", "CUBE"});
    for (const auto& f : files.files()) {
        definition_image.file(f.name, f.bytes);
    }
    definition_image.load(rdram);
    hm::write_instancing_data(image);
    set_scene();
    call_at(korvalis::address_of::definition_directory_load, harness::Args().arg(definitions::master_name));
    call_at(korvalis::address_of::resource_pool_create);
    image.half(record::at(model_id) + record::asset_id, 1);
    image.half(models::anim_resource::at(animation_id) + models::anim_resource::asset_id, 1);
    call_at(korvalis::address_of::resource_get, harness::Args().arg(model_id).arg(animation_id).arg(-1));
    // Stops here if the loader left no model, since the comparison below would then fail for a
    // less obvious reason.
    ASSERT_NE(image.read_word(record::at(model_id) + record::model), 0u);
    // Drops the calls made while loading, which the directly placed scene did not have.
    clear_trace();
    draw(draw_model, animation_id, 2);
    EXPECT_EQ(frame_text(), placed);
}

TEST_F(ModelDrawTest, AnimationTwoHundredFiftyFiveIsNoAnimation) {
    place_model(hm::cube());
    place_animation(hm::spin(hm::cube_parts));
    draw(draw_model, -1);
    const std::string none = frame_text();
    EXPECT_EQ(image.read_word(models::current_pose), models::default_pose);
    TearDown();
    SetUp();
    place_model(hm::cube());
    // The animation is placed although it must not be used: if 255 were looked up as an ordinary
    // id, or -1 handled differently, the texts could differ.
    place_animation(hm::spin(hm::cube_parts));
    draw(draw_model, 255);
    EXPECT_EQ(frame_text(), none);
    EXPECT_EQ(image.read_word(models::current_pose), models::default_pose);
}

// The window size source is a plain function with two out parameters and cannot capture a test's
// locals, so the size travels through these globals.
int g_window_width = 0;
int g_window_height = 0;
void window_size(int* w, int* h) {
    *w = g_window_width;
    *h = g_window_height;
}

TEST_F(ModelDrawTest, CullingDrawsTheEqualDepthAndCullsOneLess) {
    // With the camera at the origin and the view's 0x7FFF diagonal a view
    // coordinate is half the integer one, less 1 when positive. The hooks scale |x| = 1200 to 999 without
    // widening (1200 / 1.2) and to 562 on a 2560 x 1080 window with "Expand"
    // (1200 / (1.7778 x 1.2)).
    const struct {
        std::int32_t ar_option;
        std::int32_t scaled;
    } cases[] = {{0, 999}, {1, 562}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ar_option);
        nucleon::renderer::GraphicsConfig config;
        config.ar_option = c.ar_option;
        nucleon::renderer::store_graphics_config(config);
        // 2560 / 1080 is 2.3704, and divided by 4 / 3 that gives the 1.7778 widening used in the
        // second case.
        g_window_width = 2560;
        g_window_height = 1080;
        native_hooks::set_window_size_source(window_size);
        place_model(hm::cube());
        // The depth at which the test just passes. Without widening z is 2 * 999 - 500 = 1498:
        // 1498 + 500 = 1998 equals twice 999 and is drawn, while 1497 + 500 = 1997 is culled. On
        // the wide window z is 624.
        const std::int32_t z = 2 * c.scaled - 500;
        for (translated_func* routine : {draw_model, draw_model_textured, draw_model_mesh}) {
            // The extra 1 makes up for the unit the view rotation takes off a positive coordinate,
            // so the view depth is exactly z.
            place_instance(2 * 1200, 0, 2 * (z + 1));
            EXPECT_EQ(draw(routine).v0(), 1) << "z + 500 equal to twice the scaled |x|";
            place_instance(-2 * 1200, 0, 2 * z);
            EXPECT_EQ(draw(routine).v0(), 0) << "one unit nearer";
            EXPECT_EQ(static_cast<std::int32_t>(view(2)), z - 1) << "the view position is kept when culled";
        }
        // With x at 0 the sideways limit is 0 too. The integer depth -1002 gives view depth -501,
        // and -501 + 500 = -1 falls just below it.
        place_instance(0, 2 * 1200, 2 * (-501));
        EXPECT_EQ(draw(draw_model).v0(), 0) << "behind the margin";
        image.word(rendering::no_cull_flag, 1);
        EXPECT_EQ(draw(draw_model_mesh).v0(), 1) << "the mesh kind's culling is switched off";
        // Put back because the next case expects the mesh kind to be culled again.
        image.word(rendering::no_cull_flag, 0);
    }
}

TEST_F(ModelDrawTest, ThirtyTwoVerticesShareOneLoadAndThirtyThreeTakeTheFaceLoops) {
    // 32 is the largest count one shared load can take; 33 is the first that forces loads per
    // face.
    for (const std::int16_t n : {32, 33}) {
        SCOPED_TRACE(n);
        TearDown();
        SetUp();
        place_model(strip(n));
        draw(model_build_cached);
        image.word(rendering::instance_vertex_base, 0);
        draw(draw_model_cached_posed);
        // The shared load of all 32 vertices, or the face loops' three-vertex loads.
        const std::string text = frame_text();
        // Counts occurrences in the text; the inner n is the counter and hides the loop's n. The
        // trailing space in the patterns matters, since "n=3" alone would also match "n=32".
        const auto loads = [&](std::string_view what) {
            std::size_t n = 0;
            for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
                ++n;
            }
            return n;
        };
        EXPECT_EQ(loads("G_VTX n=32 "), n == 32 ? 2u : 0u) << text;
        EXPECT_EQ(loads("G_VTX n=3 ") > 0, n == 33) << text;
    }
}

TEST_F(ModelDrawTest, RootAnglesAreRestoredAlsoAfterABudgetRefusal) {
    place_model(hm::cube());
    hm::AnimationFile a(hm::cube_parts, 2);
    a.pose(1, 0, 64, 128, 256).pose(1, 1, 8, 16, 24);
    const std::uint32_t pose = place_animation(a);
    // Poses lie frame after frame with one entry per part, so the root of frame 1 comes cube_parts
    // entries after the start.
    const std::uint32_t root = pose + models::pose_entry_size * (hm::cube_parts + 0);
    for (const bool refused : {false, true}) {
        if (refused) {
            // One vertex over the frame's budget, so the draws of this second pass are refused.
            image.word(rendering::vertex_total, frame_vertex_base + rendering::frame_vertex_budget + 1);
        }
        for (translated_func* routine : {draw_model, draw_model_textured, draw_model_mesh}) {
            // The root angles live in the animation's own data, which later draws read again. A
            // change left behind by one routine would therefore carry into the next, and the early
            // way out on a refusal has to restore them too.
            draw(routine, animation_id, 1);
            EXPECT_EQ(image.read_half(root), 64u);
            EXPECT_EQ(image.read_half(root + 2), 128u);
            EXPECT_EQ(image.read_half(root + 4), 256u);
        }
    }
}

TEST_F(ModelDrawTest, ARefusedBudgetDrawsNoFaceReturnsOneAndLeavesTheCursorAtMinusOne) {
    place_model(hm::cube());
    image.word(rendering::vertex_total, frame_vertex_base + rendering::frame_vertex_budget + 1);
    const std::uint32_t before = image.read_word(frame::dl_cursor);
    // A refusal still returns 1, unlike culling, which returns 0. The model matrix has already
    // been written by then, so the list grows by one 8-byte command.
    EXPECT_EQ(draw(draw_model).v0(), 1);
    EXPECT_EQ(cursor(), -1);
    EXPECT_EQ(image.read_word(frame::dl_cursor), before + 8) << "the model matrix alone";
    for (const std::string& line : trace()) {
        EXPECT_FALSE(line.starts_with("emit_")) << line;
    }
}

// The root motion (X, Y, Z) = 12 x (100, 7, 50) = (1200, 84, 600) turned by
// the heading: x' = X cos + Z sin, z' = Z cos - X sin, each product
// v x t >> 15 with the table's unit 32767, so 1200 gives 1199 and 600 gives
// 599; the offset (W + turned - C) >> 1 with the instance at z 4000 and the
// camera target at 0; then the view rotation (32767 on its diagonal) takes
// one more unit off each positive term.
TEST_F(ModelDrawTest, TheMeshKindTurnsTheRootMotionByTheHeading) {
    place_model(hm::cube());
    hm::AnimationFile a(hm::cube_parts, 1);
    a.root_motion(0, 100, 7, 50); // x 1200, y 84, z 600 in integer units
    place_animation(a);
    const struct {
        std::int32_t heading;
        std::int32_t x, z;
    } cases[] = {
        // x' = 1199, z' = 599: offset (599, 42, 2299)
        {0, 598, 2298},
        // a quarter turn: x' = 599 from dz, z' = -1199 from dx: offset (299, 42, 1400)
        {1024, 298, 1399},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        // The heading counts 4096 units to a full turn, so 1024 is the quarter turn that swaps the
        // x and z motion.
        place_instance(0, 0, 4000, 0, c.heading, 0);
        draw(draw_model_mesh, animation_id, 0);
        EXPECT_EQ(static_cast<std::int32_t>(view(0)), c.x);
        // The heading leaves y alone: 84 >> 1 is 42, and the view rotation takes off one more.
        EXPECT_EQ(static_cast<std::int32_t>(view(1)), 41);
        EXPECT_EQ(static_cast<std::int32_t>(view(2)), c.z);
        // This offset is the root's y motion negated at full size, not halved as the view offset
        // is.
        EXPECT_EQ(image.read_s32(models::squash_offset_y), -84);
    }
}

TEST_F(ModelDrawTest, ABuiltListAdvancesTheArenaAndTheCachedRoutinesCallIt) {
    // Over 32 vertices, so the build goes through the face loops and stores the triangle's three
    // corners instead of the model's 40 vertices.
    place_model(strip(40));
    // A total other than zero shows that the new vertices are appended: the record keeps 300 as
    // its base and the total moves to 303.
    image.word(rendering::prebuilt_vertex_total, 300);
    EXPECT_EQ(draw(model_build_cached).v0(), 1);
    const std::uint32_t r = record::at(model_id);
    EXPECT_EQ(image.read_word(r + record::display_list), arena_start);
    EXPECT_EQ(image.read_s32(r + record::vertex_base), 300);
    EXPECT_EQ(image.read_s32(rendering::prebuilt_vertex_total), 303) << "one triangle";
    const std::uint32_t top = image.read_word(rendering::prebuilt_dl_arena::top);
    // The one triangle's load of its three prebuilt vertices and the triangle, then the end.
    EXPECT_EQ(top, arena_start + 24);
    // Three vertices at slot 0: 3 << 10 | 3 * 16 - 1 = 0xC2F.
    EXPECT_EQ(image.read_word(arena_start), 0x04000C2Fu);
    EXPECT_EQ(image.read_word(arena_start + 4), rendering::vertex_pool + rendering::vertex_size * 300);
    EXPECT_EQ(image.read_word(arena_start + 16), 0xB8000000u);

    clear_trace();
    const std::uint32_t frame_cursor = image.read_word(frame::dl_cursor);
    EXPECT_EQ(draw(draw_model_cached).v0(), 1);
    // The first 8 bytes at the old cursor are the model matrix; the call to the built list follows
    // it.
    EXPECT_EQ(image.read_word(frame_cursor + 8), 0x06000000u);
    EXPECT_EQ(image.read_word(frame_cursor + 12), arena_start);
    EXPECT_EQ(image.read_word(rendering::prebuilt_dl_arena::top), top) << "calling builds nothing";
}

TEST_F(ModelDrawTest, ACachedModelWhoseListWasNeverBuiltCallsNothing) {
    place_model(hm::cube());
    // No build ran before, so the record has no list address. The routines still return 1, as the
    // model itself is loaded.
    for (translated_func* routine : {draw_model_cached, draw_model_cached_posed}) {
        const std::uint32_t before = image.read_word(frame::dl_cursor);
        EXPECT_EQ(draw(routine).v0(), 1);
        EXPECT_EQ(image.read_word(frame::dl_cursor), before + 8) << "the model matrix, no G_DL to address 0";
    }
}

TEST_F(ModelDrawTest, AModelNotLoadedDrawsNothing) {
    // No model is placed here. The 0 comes back before the matrix is written, so the cursor stays
    // where it was.
    for (translated_func* routine : {draw_model, draw_model_textured, draw_model_mesh, model_build_cached}) {
        const std::uint32_t before = image.read_word(frame::dl_cursor);
        EXPECT_EQ(draw(routine).v0(), 0);
        EXPECT_EQ(image.read_word(frame::dl_cursor), before);
    }
}

} // namespace
