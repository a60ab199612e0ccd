// The part-tree walk, the rotation of three angles, the view matrix, the
// vector rotation, the pose merge and the vertex deformers.
#include "rendering/fixed_rotation.h"
#include "rendering/model_scene.h"

#include "translated/game/camera.h"
#include "translated/game/models.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace {

using namespace korvalis::game;
using namespace rendering_tests;
using harness::Args;
namespace hm = harness::models;
using korvalis::rendering::q15;

// Scratch addresses in the emulated memory, 0x100 bytes apart up to the pose. The pose merge test
// puts its output at pose + 0x200, which is the address of triples, so a single test cannot use
// both.
constexpr std::uint32_t parent_matrix = 0x80340000u;
constexpr std::uint32_t parent_position = 0x80340100u;
constexpr std::uint32_t matrix = 0x80340200u;
constexpr std::uint32_t matrix_b = 0x80340300u;
constexpr std::uint32_t product = 0x80340400u;
constexpr std::uint32_t vector = 0x80340500u;
constexpr std::uint32_t pose = 0x80340600u;
constexpr std::uint32_t triples = 0x80340800u;
// The word that a fill with the byte 0xAA leaves behind. Finding it again after a call shows that
// nothing was written there.
constexpr std::uint32_t marker = 0xAAAAAAAAu;

class HierarchyTest : public ModelSceneTest {
protected:
    // Slots follow the vertex numbers of the model, so a part whose first vertex is 8 would start
    // at slot 8.
    std::array<std::int32_t, 3> transformed(std::uint32_t i) {
        const std::uint32_t a = models::transformed_vertices + models::transformed_vertex_size * i;
        return {image.read_s32(a), image.read_s32(a + 4), image.read_s32(a + 8)};
    }
    // The nine words run row by row: element 3r + c is row r, column c. Index 3 is therefore row
    // 1, column 0, and the diagonal is 0, 4 and 8.
    std::array<std::int32_t, 9> read_matrix(std::uint32_t m) {
        std::array<std::int32_t, 9> out {};
        for (std::uint32_t i = 0; i < 9; ++i) {
            out[i] = image.read_s32(m + 4 * i);
        }
        return out;
    }
    // Expected values take their cosines and sines from the game's own routines, so they carry the
    // same table rounding as the results they are compared with.
    std::int32_t trig(std::uint32_t routine, std::int32_t angle) { return call_at(routine, Args().arg(angle)).v0(); }
    // The walk of `file` from its root with an exact identity as the parent and
    // (10, 20, 30) as its position, under the given pose.
    void walk(const hm::ModelFile& file) {
        const std::uint32_t m = place_model(file);
        // One is stored as 0x7FFF, that is 32767 / 32768, so a product with this parent shrinks
        // slightly: 32767 x 32767 >> 15 = 32766.
        image.words(parent_matrix, {0x7FFF, 0, 0, 0, 0x7FFF, 0, 0, 0, 0x7FFF});
        image.words(parent_position, {10, 20, 30});
        // What is stored here is the address of the pose, so a test must fill in the angles before
        // it calls walk().
        image.word(models::current_pose, pose);
        call(draw_model_hierarchy,
            Args()
                .arg(image.read_word(m + models::model_resource::parts))
                .arg(0)
                .arg(parent_matrix)
                .arg(parent_position)
                .arg(image.read_word(m + models::model_resource::vertices)));
    }
};

TEST_F(HierarchyTest, APartWithoutVerticesPassesItsMatrixAndPositionOn) {
    // The cube: a root without vertices (its first vertex index set to 8 to
    // show it writes nothing) and one child at (0, 0, 100) holding all 8.
    hm::ModelFile cube = hm::cube();
    // Nine slots are filled: eight for the child's vertices and slot 8, where the root would write
    // if its count of 0 were ignored.
    image.fill(models::transformed_vertices, 9 * models::transformed_vertex_size, 0xAA);
    // A pose entry takes 8 bytes, so 16 bytes of zero give both parts zero angles.
    image.fill(pose, 16, 0);
    hm::ModelFile file;
    for (int i = 0; i < 8; ++i) {
        file.vertex(cube.vertices()[static_cast<std::size_t>(i)]);
    }
    file.part({.pivot = {0, 0, 0}, .children = {1}, .vertex_count = 0, .first_vertex = 8});
    file.part({.pivot = {0, 0, 100}, .children = {}, .vertex_count = 8, .first_vertex = 0});
    walk(file);
    // Root: M = I x I (diagonal 32766), T = (10, 20, 30). Child: T = (0, 0,
    // 100 x 32766 >> 15 = 99) + T, M diagonal 32765; a coordinate 100 becomes
    // 99 and -100 stays -100.
    EXPECT_EQ(transformed(0), (std::array<std::int32_t, 3> {-90, -80, 29}));
    // The child's z origin is 99 + 30 = 129. The corner at +100 lands at 129 + 99 = 228, while the
    // one at -100 lands at 129 - 100 = 29, because the shift rounds down and not toward zero.
    EXPECT_EQ(transformed(7), (std::array<std::int32_t, 3> {109, 119, 228}));
    EXPECT_EQ(image.read_word(models::transformed_vertices + 8 * models::transformed_vertex_size), marker);
}

TEST_F(HierarchyTest, ZeroAnglesGiveTheExactIdentityAndOthersTheProductFormula) {
    hm::ModelFile file;
    file.vertex({30000, 0, 0});
    file.part({.pivot = {0, 0, 0}, .children = {}, .vertex_count = 1, .first_vertex = 0});
    image.fill(pose, 8, 0);
    walk(file);
    // I x I has 32766 on the diagonal; the formula at angle 0 would give
    // 32766 itself, and I x that 32765: 29998 against 29997.
    EXPECT_EQ(transformed(0)[0], 29998 + 10);

    // A single nonzero angle is enough to leave the identity path. The other two stay 0, so their
    // terms in the formula are the table's values for angle 0.
    image.halves(pose, std::array<std::uint16_t, 3> {0, 0, 1});
    walk(file);
    const std::int32_t cz = trig(korvalis::address_of::cos_q15, 1), sz = trig(korvalis::address_of::sin_q15, 1);
    const std::int32_t c0 = trig(korvalis::address_of::cos_q15, 0);
    // The terms go in as cosine and sine pairs for x, y and z.
    const korvalis::rendering::Rotation l = korvalis::rendering::rotation_from_terms({c0, 0, c0, 0, cz, sz});
    // The parent is diagonal, so one product per element is left of the full row by column sum.
    // Rounding happens here and again when the vertex is multiplied, and the expected value has to
    // repeat both steps in that order.
    const std::int32_t m00 = q15(0x7FFF, l[0][0]), m10 = q15(0x7FFF, l[1][0]);
    EXPECT_EQ(transformed(0)[0], q15(m00, 30000) + 10);
    EXPECT_EQ(transformed(0)[1], q15(m10, 30000) + 20);

    // Called directly, the angle routine gives the local matrix before the parent is applied, so
    // its elements equal l without the extra q15 step.
    call(mtx3_from_angles, Args().arg(0).arg(0).arg(1).arg(matrix));
    EXPECT_EQ(read_matrix(matrix)[3], l[1][0]);
    EXPECT_EQ(read_matrix(matrix)[0], l[0][0]);
}

// Parts 0 and 1 list each other as children, so a walk that simply followed the lists would not
// end. The report has to name the model and the link that closes the loop.
TEST_F(HierarchyTest, ThePartTreeOfALoopStopsTheGameNamingTheModel) {
    hm::ModelFile file;
    file.vertex({1, 2, 3});
    file.part({.pivot = {0, 0, 0}, .children = {1}, .vertex_count = 1, .first_vertex = 0});
    file.part({.pivot = {0, 0, 5}, .children = {0}, .vertex_count = 0, .first_vertex = 0});
    place_model(file);
    const std::string report = expect_fatal_stop([&] { draw(draw_model); });
    EXPECT_NE(report.find("model 7"), std::string::npos) << report;
    EXPECT_NE(report.find("part 1 lists part 0"), std::string::npos) << report;
}

// Rx(x) Ry(y) Rz(z) in doubles from the game's own cosines and sines.
using Real3 = std::array<double, 9>;
// Row by column product of two matrices stored row by row. It does not round to 1.15, so it can
// serve as the reference for the integer routines.
Real3 real_mul(const Real3& a, const Real3& b) {
    Real3 out {};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
        }
    }
    return out;
}

TEST_F(HierarchyTest, TheViewMatrixUndoesTheRotationOfTheSameAngles) {
    // The product of the view matrix and the rotation of the same angles is
    // the identity as far as the table's cosines and sines allow: it matches
    // the same product taken in doubles from those table values within the
    // 1.15 rounding of the integer groupings.
    namespace ci = camera::camera_integers;
    // Dividing by 32768 turns the 1.15 table values into real numbers. The table's own error stays
    // in them, which keeps the reference comparable with the game's result.
    const auto trig_of = [&](std::int32_t a) {
        return std::pair {trig(korvalis::address_of::cos_q15, a) / 32768.0, trig(korvalis::address_of::sin_q15, a) / 32768.0};
    };
    const auto rx = [&](std::int32_t a) {
        const auto [c, s] = trig_of(a);
        return Real3 {1, 0, 0, 0, c, -s, 0, s, c};
    };
    const auto ry = [&](std::int32_t a) {
        const auto [c, s] = trig_of(a);
        return Real3 {c, 0, s, 0, 1, 0, -s, 0, c};
    };
    const auto rz = [&](std::int32_t a) {
        const auto [c, s] = trig_of(a);
        return Real3 {c, -s, 0, s, c, 0, 0, 0, 1};
    };
    // Two sets of mixed angles and one of zeros.
    for (const std::array<std::int32_t, 3> angles : {std::array<std::int32_t, 3> {300, 1200, 2900}, {4000, 17, 2048}, {0, 0, 0}}) {
        SCOPED_TRACE(angles[0]);
        image.words(ci::field(ci::angles),
            {static_cast<std::uint32_t>(angles[0]), static_cast<std::uint32_t>(angles[1]), static_cast<std::uint32_t>(angles[2])});
        // The view matrix must be built first, since the next call copies out what this one
        // stored.
        call(camera_build_view_matrix);
        call(camera_view_matrix_into, Args().arg(matrix_b));
        EXPECT_EQ(read_matrix(matrix_b), read_matrix(camera::view_rotation_matrix));
        call(mtx3_from_angles, Args().arg(angles[0]).arg(angles[1]).arg(angles[2]).arg(matrix));
        // The destination comes first, then the left and the right factor: view x rotation.
        call_at(korvalis::address_of::mtx3_mul, Args().arg(product).arg(camera::view_rotation_matrix).arg(matrix));
        const Real3 view = real_mul(real_mul(rx(-angles[0]), ry(-angles[1])), rz(-angles[2]));
        // The order of the axes is reversed against the view, z y x against x y z with negated
        // angles, so that neighbouring factors cancel from the inside out.
        const Real3 rotation = real_mul(real_mul(rz(angles[2]), ry(angles[1])), rx(angles[0]));
        const Real3 expected = real_mul(view, rotation);
        const std::array<std::int32_t, 9> p = read_matrix(product);
        for (std::uint32_t i = 0; i < 9; ++i) {
            // The tight bound of 8 units in 32768 covers integer rounding alone, because the
            // reference already contains the table's error.
            EXPECT_NEAR(p[i], expected[i] * 32768.0, 8.0) << "element " << i;
            // The looser bound of 64 also has to absorb that table error, since a table's cosine
            // and sine squared need not add up to exactly one.
            EXPECT_NEAR(p[i], i % 4 == 0 ? 32767.0 : 0.0, 64.0) << "element " << i << ": the identity, give or take the table";
        }
    }
    call(view_rotation_identity);
    EXPECT_EQ(read_matrix(camera::view_rotation_matrix), (std::array<std::int32_t, 9> {0x7FFF, 0, 0, 0, 0x7FFF, 0, 0, 0, 0x7FFF}));
}

TEST_F(HierarchyTest, VectorRotationClearsBitOneOfEachAngle) {
    const auto rotate = [&](std::int32_t a) {
        // The routine rotates the vector in place, so it is written anew before every call.
        image.words(vector, {1000, 2000, 3000});
        image.words(matrix, {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(a)});
        call(vec_rotate_xyz, Args().arg(vector).arg(matrix));
        return std::array<std::uint32_t, 3> {image.read_word(vector), image.read_word(vector + 4), image.read_word(vector + 8)};
    };
    // The bit cleared is the one worth 2: angle 2 becomes 0, and 4095 becomes 4093.
    EXPECT_EQ(rotate(2), rotate(0));
    EXPECT_EQ(rotate(4095), rotate(4093));
    // The bit worth 1 survives, so 4093 and 4092 still give different results.
    EXPECT_NE(rotate(4093), rotate(4092));
}

TEST_F(HierarchyTest, ThePoseMergeTakesTwelveEntriesFromTheSecondPose) {
    // Thirteen entries of 8 bytes take 104 bytes, well within the 0x100 between the poses. The
    // fills 1, 2 and 9 tell the first source, the second source and untouched output apart.
    constexpr std::uint32_t a = pose, b = pose + 0x100, out = pose + 0x200;
    for (std::uint32_t i = 0; i < 13; ++i) {
        image.halves(a + 8 * i, std::array<std::uint16_t, 4> {1, 1, 1, 1});
        image.halves(b + 8 * i, std::array<std::uint16_t, 4> {2, 2, 2, 2});
        image.halves(out + 8 * i, std::array<std::uint16_t, 4> {9, 9, 9, 9});
    }
    // With a count of 12, entries 0 to 11 are written. The last one lies at byte 88, and entry 12
    // at byte 96 keeps its 9.
    call(pose_merge_upper, Args().arg(12).arg(out).arg(a).arg(b));
    EXPECT_EQ(image.read_half(out + 8 * 11 + 4), 2u);
    EXPECT_EQ(image.read_half(out + 8 * 11 + 6), 9u) << "the fourth halfword is not written";
    EXPECT_EQ(image.read_half(out + 8 * 12), 9u);
    // One entry more reaches index 12, which comes from the first pose again and so reads 1.
    call(pose_merge_upper, Args().arg(13).arg(out).arg(a).arg(b));
    EXPECT_EQ(image.read_half(out + 8 * 12), 1u);
}

TEST_F(HierarchyTest, DeformersOfNothingChangeNothingAndTheOthersFollowTheirFormulas) {
    const auto place = [&](std::initializer_list<std::uint32_t> v) { image.words(triples, v); };
    const auto read = [&](std::uint32_t i) {
        return std::array<std::int32_t, 3> {
            image.read_s32(triples + 12 * i), image.read_s32(triples + 12 * i + 4), image.read_s32(triples + 12 * i + 8)};
    };
    place({100, static_cast<std::uint32_t>(-200), 300, 7, 8, 9});
    image.word(models::squash_offset_y, 0);
    // Source and destination are the same address here, so the deformers must also work in place.
    call(vertices_squash, Args().arg(triples).arg(triples).arg(2).arg(0));
    call(vertices_scale, Args().arg(triples).arg(triples).arg(2).arg(0));
    EXPECT_EQ(read(0), (std::array<std::int32_t, 3> {100, -200, 300}));
    EXPECT_EQ(read(1), (std::array<std::int32_t, 3> {7, 8, 9}));

    // Squash 16 with offset 5: x (256 + 32) / 256, y (256 - 16) / 256 + 5, z (256 + 48) / 256.
    image.word(models::squash_offset_y, 5);
    image.word(rendering::draw_progress, 16);
    call(model_squash_transformed_b, Args().arg(0));
    // The vertex is written after the call with a count of 0, so the values checked below come
    // from the call with a count of 1.
    image.words(models::transformed_vertices, {256, 256, 256});
    call(model_squash_transformed_c, Args().arg(1));
    // 256 x 240 / 256 + 5 = 245 for y and 256 x 304 / 256 = 304 for z.
    EXPECT_EQ(image.read_s32(models::transformed_vertices + 4), 245);
    EXPECT_EQ(image.read_s32(models::transformed_vertices + 8), 304);

    // Pull toward (1000, -1000): s z = -76800 gives t 256 (stays), z 0 gives t 0 (onto the point).
    image.words(models::pull_target, {1000, static_cast<std::uint32_t>(-1000)});
    // With strength 300 and z = -256 the product is -76800, and 76800 / 300 = 256 is full weight
    // for the vertex's own place. The target has just x and y, so z keeps its value in both cases.
    place({10, 20, static_cast<std::uint32_t>(-256), 10, 20, 0});
    call(vertices_pull_to_point, Args().arg(triples).arg(triples).arg(2).arg(300));
    EXPECT_EQ(read(0), (std::array<std::int32_t, 3> {10, 20, -256}));
    EXPECT_EQ(read(1), (std::array<std::int32_t, 3> {1000, -1000, 0}));

    // Scatter: three draws of -100..99 in the order x, y, z (the game's
    // random values 0, 199 and 399); z is halved toward zero and moved back 500.
    harness::Fake random = fake_routine("game_random", korvalis::address_of::game_random, 0).returns_each({0, 199, 399});
    // An odd negative z tells division from a shift: -3 / 2 is -1, where a shift would give -2.
    // The result is 99 - 1 - 500 = -402.
    place({0, 0, static_cast<std::uint32_t>(-3)});
    call(vertices_scatter, Args().arg(triples).arg(triples).arg(1));
    EXPECT_EQ(read(0), (std::array<std::int32_t, 3> {-100, 99, 99 - 1 - 500}));
    EXPECT_EQ(random.calls(), 3u);
}

// The word is the second one of the record. Zero and negative words both give a count of 1, so the
// result does not drop below one.
TEST_F(HierarchyTest, TheSlotCountIsTheWordPlusOneWhenPositive) {
    for (const auto& [word, count] : {std::pair {5, 6}, {1, 2}, {0, 1}, {-3, 1}}) {
        image.word(vector + 4, static_cast<std::uint32_t>(word));
        EXPECT_EQ(call(resource_slot_count, Args().arg(vector)).v0(), count) << word;
    }
}

} // namespace
