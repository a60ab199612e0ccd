// Transform matching between workloads and the interpolation buffers, on
// hand-built workloads (group ids set directly), without a GPU.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "fake_services.h"
#include "ostrel/interpreter/matrix.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/render/gpu_workload_recorder.h"
#include "ostrel/render/interpolation_buffers.h"
#include "ostrel/render/interpolation_scene.h"
#include "recording_command_list.h"

namespace Ostrel {
namespace {

// Checks how the transforms, tiles, lookAts and vertex data of a workload are paired with those of
// the workload before it, and what the interpolation code then writes for a frame between the two.
// The first tests call the record functions directly on two matrices. The fixture tests fill slot
// 0 as the previous workload and slot 1 as the current one, build and match `before` over slot 0,
// then match `scene` over slot 1 against it. The results land in `scene.records[1]` and in the
// velocity arrays of slot 1. The families read those records, so matching has to come first, and
// they write the interpolated arrays into slot 1's draw data.
constexpr std::uint32_t lightingAndTexGen = (1u << 17) | (1u << 18);

// Counts the submissions and keeps the last list.
class CountingUploader final : public BufferUploader {
public:
    void submit(RenderWorker*, const std::vector<Upload>& uploads) override {
        submits++;
        // The list is copied, so a test can still read it after the caller's vector is gone. A
        // later submit replaces it, while `submits` goes on counting.
        last = uploads;
    }
    // The copy and barrier steps do nothing, because the tests that use this class look at the
    // submitted list and the count alone.
    void recordBarriersBefore(RenderWorker*) override {}
    void recordCopies(RenderWorker*) override {}
    void recordBarriersAfter(RenderWorker*) override {}
    void waitForUploads() override {}

    int submits = 0;
    std::vector<Upload> last;
};

float4x4 translation(float x, float y, float z) {
    return makeTranslation({x, y, z});
}

// The rows are the turned axes: at a quarter turn row 0 becomes (0, 1, 0) and row 1 (-1, 0, 0).
// The trace of the 3x3 part is 2 cos(angle) + 1, which the angle tests below build on.
float4x4 rotationZ(float angle) {
    float4x4 m = identity4x4();
    m[0] = {std::cos(angle), std::sin(angle), 0.0f, 0.0f};
    m[1] = {-std::sin(angle), std::cos(angle), 0.0f, 0.0f};
    return m;
}

// A tolerance of 0 asks for equal elements, which is how the tests tell a plain copy from a
// computed result. A NaN in either matrix fails, since its difference is not within any tolerance.
void expectNear(const float4x4& a, const float4x4& b, float tolerance) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(a[r][c], b[r][c], tolerance) << "element " << r << "," << c;
        }
    }
}

// The ring with one perspective projection per workload (transform 1).
class InterpolationTest : public ::testing::Test {
protected:
    // The reset has to come before the first add: the tests count on resetDrawData leaving an
    // entry at index 0 of the transform and group arrays, so that the first transform, view or
    // group a test adds gets index 1.
    InterpolationTest() { resetRing(); }

    // Tests that run several cases in one body call this at the top of each case. The add helpers
    // append, so without it the second case would find its transforms at index 2 and its draws
    // behind those of the first.
    void resetRing() {
        for (Workload& w : ring) {
            w.reset();
            w.resetDrawData();
        }
    }

    // Adds a group record; returns its index.
    static std::uint32_t addGroup(Workload& w, std::uint32_t id, std::uint8_t order = 1) {
        MatrixGroup group;
        group.id = id;
        group.ORDER = order;
        w.drawData.transformGroups.push_back(group);
        // An index rather than a reference is returned, because the next group may move the
        // records in memory. The first group added after a reset comes out as 1, the number some
        // tests pass to addView directly.
        return static_cast<std::uint32_t>(w.drawData.transformGroups.size() - 1);
    }

    // A world transform with `vertices` vertices at `firstPos` + i.
    static std::uint32_t addWorld(Workload& w, const float4x4& m, std::uint32_t group, std::uint32_t vertices = 0, float firstPos = 0.0f) {
        DrawData& d = w.drawData;
        d.worldTransforms.push_back(m);
        d.worldGroupIndices.push_back(group);
        // The start is the number of vertices held so far, so it has to be stored before the loop
        // adds this transform's own. After an earlier transform with 3 vertices it is 3.
        d.worldVertexStarts.push_back(static_cast<std::uint32_t>(d.worldIndices.size()));
        for (std::uint32_t v = 0; v < vertices; v++) {
            // The transform was pushed above, so size() - 1 is its own index, the same value that
            // the function returns.
            d.worldIndices.push_back(static_cast<std::uint16_t>(d.worldTransforms.size() - 1));
            for (int k = 0; k < 3; k++) {
                // Positions differ per component: vertex 1 with `firstPos` 10 gets 11, 12, 13.
                // Shifting `firstPos` moves all components by the same amount, so a test can
                // expect one delta for the whole array.
                d.pos.push_back(firstPos + static_cast<float>(v + k));
                // The velocity arrays grow in step with the positions and texture coordinates,
                // three and two floats per vertex, as matching writes its deltas into them. They
                // start at zero, so a nonzero value must come from matching.
                d.vel.push_back(0.0f);
            }
            d.tc.push_back(0.0f);
            d.tc.push_back(0.0f);
            d.tcVel.push_back(0.0f);
            d.tcVel.push_back(0.0f);
        }
        return static_cast<std::uint32_t>(d.worldTransforms.size() - 1);
    }

    // A view transform (and projection) at a new index.
    static std::uint32_t addView(Workload& w, const float4x4& view, std::uint32_t group = 0) {
        // One entry goes into each of the view arrays, which share a single index. The projection
        // is the identity, so the combined matrix equals the view; a test that wants another
        // projection has to overwrite both `projTransforms` and `viewProjTransforms`.
        DrawData& d = w.drawData;
        d.viewTransforms.push_back(view);
        d.projTransforms.push_back(identity4x4());
        d.viewProjTransforms.push_back(view);
        d.viewProjGroupIndices.push_back(group);
        d.rspViewports.push_back({{160.0f, 120.0f, 1.0f}, {160.0f, 120.0f, 0.0f}});
        d.viewportClipRatios.push_back({1, 1, -1, -1});
        // With this origin the aspect test expects the automatic correction to apply, and with
        // 0x7FF it expects it not to.
        d.viewportOrigins.push_back(0x800);
        return static_cast<std::uint32_t>(d.viewTransforms.size() - 1);
    }

    static Projection& addProjection(Workload& w, std::uint32_t viewIndex, Projection::Type type = Projection::Type::Perspective) {
        // The framebuffer pair is made by the first call after a reset; later calls add their
        // projections to the same pair. It gets a drawn area that is not null, in pixels times
        // four, so 320 pixels are 1280.
        if (w.fbPairCount == 0) {
            w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
            w.fbPairs[0].drawColorArea = FixedRect(0, 0, 320 * 4, 240 * 4);
        }
        FramebufferPair& pair = w.fbPairs[0];
        Projection& p = pair.projections[pair.addProjection(viewIndex, type)];
        p.scissor = FixedRect(0, 0, 320 * 4, 240 * 4);
        return p;
    }

    static DrawCall& addDraw(Projection& p, std::uint16_t minWorld, std::uint16_t maxWorld) {
        DrawCall call;
        call.minWorldIndex = minWorld;
        call.maxWorldIndex = maxWorld;
        call.triangleCount = 1;
        // The same value in all draws gives draws of the two slots the same key, which makes their
        // transforms and tiles candidates for each other. A test that needs two keys changes this
        // field on the returned call.
        call.combineL = 0x1234;
        // `drawCallCount` says how many entries are in use, so the new size follows from it and
        // not from the length of the list. Callers fill in the returned call before adding
        // another, since a resize may move the entries.
        p.drawCalls.resize(p.drawCallCount + 1);
        p.drawCalls[p.drawCallCount] = call;
        return p.drawCalls[p.drawCallCount++];
    }

    // Slot `s` with one automatic transform, one projection and two tiles
    // (wrapping every 32 texels) at 10 and 20, moved by 4 in slot 1; the
    // test adds the draws.
    Projection& twoTileScene(std::uint32_t s) {
        Workload& w = ring[s];
        addWorld(w, identity4x4(), addGroup(w, automaticGroupId));
        Projection& projection = addProjection(w, addView(w, identity4x4()));
        // Tiles have no entry in front of them, unlike transforms: after the resize the two are at
        // indices 0 and 1. `callTiles` runs parallel to `rdpTiles` and gets the same length.
        w.drawData.rdpTiles.resize(2);
        w.drawData.callTiles.resize(2);
        for (std::uint32_t t = 0; t < 2; t++) {
            w.drawData.rdpTiles[t].masks = 32;
            // Tile 0 goes from 10 to 14 and tile 1 from 20 to 24. The delta therefore names the
            // pairing: 4 is the tile of the same index, 14 - 20 = -6 is current 0 with previous 1,
            // and 24 - 10 = 14 is current 1 with previous 0.
            w.drawData.rdpTiles[t].uls = 10.0f * static_cast<float>(t + 1) + (s == 1 ? 4.0f : 0.0f);
        }
        return projection;
    }

    // Builds and matches scene `before` for slot 0, then `scene` for slot 1.
    InterpolationMatchResult matchPair(CountingUploader* uploader = nullptr) {
        // `before` has no predecessor but is matched all the same, with a null scene, so that its
        // records are in place when `scene` looks up the earlier deltas in them. Both scenes are
        // reused from case to case, so build has to replace what the last case left.
        const std::array<std::uint32_t, 1> first = {0};
        const std::array<std::uint32_t, 1> second = {1};
        before.build(slots, first);
        before.match(nullptr, slots, nullptr, nullptr);
        scene.build(slots, second);
        return scene.match(nullptr, slots, &before, uploader);
    }

    // Records are found by slot and then by transform index. Slot 1 is the current workload, and
    // index 1 is the first transform a test added.
    const TransformInterpolation& world(std::uint32_t index) const { return scene.records[1].worldTransforms[index]; }

    std::array<Workload, 4> ring;
    // The pointers refer to the elements of `ring`. resetRing resets the workloads in place, so
    // they stay right between cases, and a scene can be handed the same slots each time.
    std::array<Workload*, 4> slots = {&ring[0], &ring[1], &ring[2], &ring[3]};
    InterpolationScene before;
    InterpolationScene scene;
};

// In Auto mode a movement is interpolated when it agrees with the delta stored the frame before.
// The new delta is stored even when the answer is no, so that the next frame has something to
// compare with: a first step of 0.5 gives 0, and the same step again gives 1. The last case moves
// by 40 both times but first along z and then along x, so equal length is not enough.
TEST(TransformRecord, AutomaticTranslationNeedsASteadyMovement) {
    struct Case {
        const char* name;
        float4 stored; // the delta of the frame before
        float step;    // movement along x now
        std::uint8_t expected;
    };
    const Case cases[] = {
        {"first movement", {}, 0.5f, 0},
        {"steady movement", {0.5f, 0.0f, 0.0f, 0.0f}, 0.5f, 1},
        {"large steady movement", {40.0f, 0.0f, 0.0f, 0.0f}, 40.0f, 1},
        {"reversal", {0.0f, 0.0f, -40.0f, 0.0f}, 40.0f, 0},
    };
    for (const Case& c : cases) {
        TransformInterpolation record;
        record.translationDelta = c.stored;
        setTranslation(record, InterpolationMode::Auto, translation(1.0f, 2.0f, 3.0f), translation(1.0f + c.step, 2.0f, 3.0f));
        EXPECT_EQ(record.position, c.expected) << c.name;
        EXPECT_FLOAT_EQ(record.translationDelta.x, c.step) << c.name;
    }
    // A forced translation needs no history and clears the stored delta. A later frame in Auto
    // mode then begins as in the first case of the table, with nothing to agree with.
    TransformInterpolation forced;
    forced.translationDelta = {1.0f, 1.0f, 1.0f, 0.0f};
    setTranslation(forced, InterpolationMode::Interpolate, identity4x4(), translation(9.0f, 0.0f, 0.0f));
    EXPECT_EQ(forced.position, 1);
    EXPECT_EQ(forced.translationDelta, float4 {});
}

TEST(TransformRecord, RotationAngleNearTheIdentityIsFinite) {
    // A rotation about a tilted axis whose normalised rows, multiplied by
    // their inverse, round to a trace just above 3.
    const float a = 1571 * 3e-5f;
    const float b = 19 * 0.013f;
    float4x4 tilted = identity4x4();
    tilted[0] = {std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b), 0.0f};
    tilted[1] = {-std::sin(a), std::cos(a), 0.0f, 0.0f};
    tilted[2] = {-std::cos(a) * std::sin(b), -std::sin(a) * std::sin(b), std::cos(b), 0.0f};
    float4x4 rows = identity4x4();
    // The angle is taken from normalised rows, so the check below has to normalise in the same
    // way; it is the rounding in this step and in the inverse that lifts the trace.
    const float3x4 normalized = normalizeRows3(extract3x3(tilted));
    for (int r = 0; r < 3; r++) {
        rows[r] = normalized[r];
    }
    // The angle is acos((trace - 1) / 2). A trace just above 3 makes the argument just above 1,
    // where acos gives NaN, so the result has to be limited to 1 first. The assertion keeps this
    // test from passing for nothing should the arithmetic round the other way.
    ASSERT_GT(trace3(multiply(invertMatrix(rows), rows)), 3.0f) << "the fixture no longer rounds past the identity";
    TransformInterpolation record;
    // The previous and the current matrix are the same, so the true angle is 0. The three modes go
    // to rotation, scale and skew in that order, and Skip leaves its flag at 0.
    setRotation(record, InterpolationMode::Auto, InterpolationMode::Auto, InterpolationMode::Skip, tilted, tilted);
    EXPECT_EQ(record.rotationAngle, 0.0f);
    EXPECT_EQ(record.rotation, 1);
    EXPECT_EQ(record.scale, 1);
    EXPECT_EQ(record.skew, 0);

    // The opposite check, that the limit does not swallow a real angle: a quarter turn has the
    // trace 0 + 0 + 1 = 1, and acos(0) is half of pi.
    TransformInterpolation quarter;
    setRotation(quarter, InterpolationMode::Auto, InterpolationMode::Skip, InterpolationMode::Skip, identity4x4(),
        rotationZ(std::numbers::pi_v<float> / 2.0f));
    EXPECT_NEAR(quarter.rotationAngle, std::numbers::pi_v<float> / 2.0f, 1e-5f);
}

TEST(TransformRecord, RotationAngleIsTheGeneralInversesToTheBit) {
    // The angle must come out as acos((trace(inverse(P) × C) − 1) / 2) with
    // the general 4×4 inverse of P's normalised rows, for any P: skewed,
    // singular (parallel rows: the identity), with a zero row (NaN rows) or
    // mirrored.
    const auto normalizedRows = [](const float4x4& m) {
        float4x4 rows = identity4x4();
        const float3x4 normalized = normalizeRows3(extract3x3(m));
        for (int r = 0; r < 3; r++) {
            // The fourth component is set to 0 by hand and the last row stays that of the
            // identity, so the 4x4 inverse acts on the 3x3 part and nothing else enters the trace.
            rows[r] = {normalized[r].x, normalized[r].y, normalized[r].z, 0.0f};
        }
        return rows;
    };
    float4x4 skewed = rotationZ(0.3f);
    skewed[1] = {0.7f, 2.0f, 0.4f, 0.0f};
    float4x4 parallel = identity4x4();
    // Normalised, (3, 0, 0) becomes (1, 0, 0), the same as row 0, so the determinant is 0. With
    // the identity in place of the inverse, the trace is that of the current rows, 2 cos(0.5) + 1
    // = 2.755, and the angle comes out as about 0.5.
    parallel[1] = {3.0f, 0.0f, 0.0f, 0.0f};
    float4x4 zeroRow = identity4x4();
    zeroRow[2] = {0.0f, 0.0f, 0.0f, 0.0f};
    float4x4 mirrored = rotationZ(1.1f);
    mirrored[2].z = -1.0f;
    const struct {
        const char* name;
        float4x4 previous;
        float4x4 current;
    } cases[] = {
        {"a quarter turn", identity4x4(), rotationZ(std::numbers::pi_v<float> / 2.0f)},
        {"a small turn", rotationZ(0.2f), rotationZ(0.2f + 3e-4f)},
        {"nearly a half turn", rotationZ(0.1f), rotationZ(0.1f + 3.1f)},
        {"skewed", skewed, rotationZ(0.5f)},
        {"parallel rows", parallel, rotationZ(0.5f)},
        {"a zero row", zeroRow, rotationZ(0.5f)},
        {"mirrored", mirrored, mirrored},
    };
    for (const auto& c : cases) {
        const float trace = trace3(multiply(invertMatrix(normalizedRows(c.previous)), normalizedRows(c.current)));
        const float expected = std::acos(std::clamp((trace - 1.0f) * 0.5f, -1.0f, 1.0f));
        TransformInterpolation record;
        setRotation(record, InterpolationMode::Auto, InterpolationMode::Skip, InterpolationMode::Skip, c.previous, c.current);
        // A NaN's sign is not defined by the arithmetic that makes it (compilers
        // differ), so a NaN angle only has to be a NaN.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(record.rotationAngle)) << c.name << ": " << record.rotationAngle;
        } else {
            // The bits are compared because float equality would let 0 pass for -0, and a
            // tolerance would hide a shortcut that rounds differently from the general inverse.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(record.rotationAngle), std::bit_cast<std::uint32_t>(expected))
                << c.name << ": " << record.rotationAngle << " vs " << expected;
        }
    }
}

// Weight 0 has to give the previous matrix and weight 1 the current one, whether the record blends
// decomposed parts or plain elements. Both turning directions are tried, so a blend that works for
// one sign of the angle alone would show.
TEST(TransformRecord, InterpolationEndsAtBothMatricesAndHalvesARotation) {
    const float angle = 0.8f;
    for (const float sign : {1.0f, -1.0f}) {
        const float4x4 previous = multiply(rotationZ(0.2f), translation(1.0f, 2.0f, 3.0f));
        const float4x4 current = multiply(rotationZ(0.2f + sign * angle), translation(1.0f, 2.0f, 3.0f));
        for (const std::uint8_t decompose : {std::uint8_t {1}, std::uint8_t {0}}) {
            TransformInterpolation record;
            setDecomposition(record, decompose, previous);
            setTranslation(record, InterpolationMode::Interpolate, previous, current);
            setRotation(
                record, InterpolationMode::Interpolate, InterpolationMode::Interpolate, InterpolationMode::Interpolate, previous, current);
            setDecomposition(record, decompose, current);
            SCOPED_TRACE(decompose != 0 ? "decomposed" : "element-wise");
            expectNear(interpolateTransform(record, 0.0f, previous, current, true), previous, 1e-5f);
            expectNear(interpolateTransform(record, 1.0f, previous, current, true), current, 1e-5f);
            // The halfway check is left to the decomposed form. Averaging the elements of two
            // rotations 0.8 apart shortens the rows to cos(0.4) = 0.921 of their length, so the
            // plain blend is not a rotation at 0.5.
            if (decompose != 0) {
                // The normalised blend of two rotations about one axis lands
                // on the bisector at 0.5.
                const float4x4 half = multiply(rotationZ(0.2f + sign * angle * 0.5f), translation(1.0f, 2.0f, 3.0f));
                expectNear(interpolateTransform(record, 0.5f, previous, current, false), half, 1e-5f);
            }
        }
    }
}

TEST(TransformRecord, OppositeDeterminantsAreNeverScored) {
    float4x4 mirrored = identity4x4();
    mirrored[0].x = -1.0f;
    // Negating one axis turns the determinant from 1 to -1. No blend of two such matrices gets
    // from one to the other without passing through a flattened one, so the score is marked
    // invalid instead of merely bad.
    EXPECT_FALSE(matchScore(identity4x4(), identity4x4(), mirrored, identity4x4(), nullptr).valid);
    const float4 offset = {1.0f, 0.0f, 0.0f, 0.0f};
    // The expected movement is taken off before the distance is scored: the transform moved by 1
    // along x and the offset says 1, which leaves 0. Without the offset the same pair would be 1
    // apart.
    const TransformScore near = matchScore(translation(1.0f, 0.0f, 0.0f), identity4x4(), identity4x4(), identity4x4(), &offset);
    EXPECT_TRUE(near.valid);
    EXPECT_FLOAT_EQ(near.translation, 0.0f);
}

// Id 0 stays unpaired with either value of ORDER, so it is the id that rules the pairing out. The
// automatic id and an ordinary id such as 7 both pair.
TEST_F(InterpolationTest, DrawsPairTheirTransformsByGroupKind) {
    // Per case: the group of the drawn transform in both workloads, and
    // whether it gets paired.
    struct Case {
        const char* name;
        std::uint32_t id;
        std::uint8_t order;
        bool paired;
    };
    const Case cases[] = {
        {"automatic", automaticGroupId, 1, true},
        {"id with ORDER", 7, 1, true},
        {"id 0", 0, 1, false},
        {"id 0 without ORDER", 0, 0, false},
    };
    for (const Case& c : cases) {
        resetRing();
        for (std::uint32_t s = 0; s < 2; s++) {
            const std::uint32_t group = addGroup(ring[s], c.id, c.order);
            addWorld(ring[s], translation(static_cast<float>(s), 0.0f, 0.0f), group);
            // The draw covers world transform 1 alone. Matching reaches world transforms through
            // the draws that use them, so the transform has to be inside the range of a draw in
            // both slots.
            addDraw(addProjection(ring[s], addView(ring[s], identity4x4())), 1, 1);
        }
        matchPair();
        EXPECT_EQ(world(1).matched != 0, c.paired) << c.name;
        if (c.paired) {
            EXPECT_EQ(world(1).previousIndex, 1u) << c.name;
        }
    }
}

TEST_F(InterpolationTest, ViewTransformsFollowTheirGroupId) {
    struct Case {
        const char* name;
        std::uint32_t currentId;
        std::uint32_t previousId;
        bool matched;
        std::uint8_t everyComponent;
    };
    const Case cases[] = {
        {"automatic: every component", automaticGroupId, automaticGroupId, true, 1},
        {"id 0: never", 0, 0, false, 0},
        {"same id", 5, 5, true, 0},
        {"other id", 5, 6, false, 0},
    };
    for (const Case& c : cases) {
        resetRing();
        for (std::uint32_t s = 0; s < 2; s++) {
            MatrixGroup group;
            group.id = s == 1 ? c.currentId : c.previousId;
            // All component settings are zeroed in both slots, so a flag that comes out as 1 must
            // stem from the automatic id. That is why the ordinary id 5 matches and still has its
            // four component flags at 0.
            group.POS = group.ROT = group.SCA = group.SKEW = 0;
            ring[s].drawData.transformGroups.push_back(group);
            // No draw is added: views are paired through their projections, so these records get
            // filled without any draw call.
            addProjection(ring[s], addView(ring[s], identity4x4(), 1));
        }
        matchPair();
        const TransformInterpolation& view = scene.records[1].viewTransforms[1];
        EXPECT_EQ(view.matched != 0, c.matched) << c.name;
        EXPECT_EQ(view.position, c.everyComponent) << c.name;
        EXPECT_EQ(view.rotation, c.everyComponent) << c.name;
        EXPECT_EQ(view.scale, c.everyComponent) << c.name;
        EXPECT_EQ(view.skew, c.everyComponent) << c.name;
    }
}

TEST_F(InterpolationTest, ExtraCurrentProjectionsCopyTheTakenRecord) {
    // The current group has two projections with equal matrices; the
    // previous group one. With a taken record the second copies it; when the
    // first is id 0 nothing is taken and the second stays unmatched.
    for (const std::uint32_t firstId : {automaticGroupId, 0u}) {
        resetRing();
        for (std::uint32_t s = 0; s < 2; s++) {
            MatrixGroup group;
            group.id = firstId;
            ring[s].drawData.transformGroups.push_back(group);
            addProjection(ring[s], addView(ring[s], identity4x4(), 1));
        }
        // This goes into the current slot alone, as group and view 2, and leaves the previous slot
        // with one projection for two current ones. Its own id is automatic in both rounds, so
        // what changes the outcome is the first projection's id.
        MatrixGroup automatic;
        automatic.id = automaticGroupId;
        ring[1].drawData.transformGroups.push_back(automatic);
        addProjection(ring[1], addView(ring[1], identity4x4(), 2));
        matchPair();
        ASSERT_EQ(scene.groups[0].size(), 1u);
        // Equal matrices put both projections into one group. Were they two groups, the second
        // would compete for the previous group instead of copying the first one's record.
        ASSERT_EQ(scene.groups[0][0].size(), 2u);
        const TransformInterpolation& second = scene.records[1].viewTransforms[2];
        EXPECT_EQ(second.matched != 0, firstId == automaticGroupId);
        // An unmatched record keeps the previous index 0, which no added view has, so 1 and 0 tell
        // the copied record from the untouched one.
        EXPECT_EQ(second.previousIndex, firstId == automaticGroupId ? 1u : 0u);
    }
}

TEST_F(InterpolationTest, GroupsPairLowestScoreFirst) {
    // Current groups at x = 5 (first) and x = 0; one previous group at 0.1.
    // Walking in list order would pair the first; the lowest score pairs the
    // second.
    MatrixGroup automatic;
    automatic.id = automaticGroupId;
    ring[0].drawData.transformGroups.push_back(automatic);
    ring[1].drawData.transformGroups.push_back(automatic);
    // The distances are 5 - 0.1 = 4.9 for the first current group and 0.1 for the second. There is
    // one previous group to give away, so the loser stays unmatched and does not fall back to a
    // worse partner.
    addProjection(ring[0], addView(ring[0], translation(0.1f, 0.0f, 0.0f), 1));
    addProjection(ring[1], addView(ring[1], translation(5.0f, 0.0f, 0.0f), 1));
    addProjection(ring[1], addView(ring[1], translation(0.0f, 0.0f, 0.0f), 1));
    matchPair();
    ASSERT_EQ(scene.groups[0].size(), 2u);
    EXPECT_EQ(scene.records[1].viewTransforms[1].matched, 0);
    EXPECT_EQ(scene.records[1].viewTransforms[2].matched, 1);
}

TEST_F(InterpolationTest, EqualScoresPairTheLowestIndicesFirst) {
    // Every transform sits at the origin, so all pairs score the same; the
    // draws list the transforms from the last, so taking the pairs in any
    // order but by current, then previous index picks another pair.
    const struct {
        const char* name;
        std::uint32_t currentCount;
        std::uint32_t previousCount;
    } cases[] = {
        {"two current, one previous", 2, 1},
        {"one current, two previous", 1, 2},
    };
    for (const auto& c : cases) {
        resetRing();
        for (std::uint32_t s = 0; s < 2; s++) {
            const std::uint32_t count = s == 1 ? c.currentCount : c.previousCount;
            const std::uint32_t group = addGroup(ring[s], automaticGroupId);
            Projection& projection = addProjection(ring[s], addView(ring[s], identity4x4()));
            for (std::uint32_t t = 0; t < count; t++) {
                addWorld(ring[s], identity4x4(), group);
            }
            // The draws run from the highest transform down to 1, so candidates turn up in the
            // reverse of the wanted order. With two current transforms the pair (2, 1) comes
            // before (1, 1), and with two previous ones (1, 2) comes before (1, 1); in both cases
            // (1, 1) has to win.
            for (std::uint32_t t = count; t >= 1; t--) {
                addDraw(projection, static_cast<std::uint16_t>(t), static_cast<std::uint16_t>(t));
            }
        }
        matchPair();
        EXPECT_EQ(world(1).matched, 1) << c.name;
        EXPECT_EQ(world(1).previousIndex, 1u) << c.name;
        // The one previous transform went to current transform 1, and a previous transform is not
        // shared, so the second stays unmatched.
        if (c.currentCount == 2) {
            EXPECT_EQ(world(2).matched, 0) << c.name;
        }
    }
}

TEST_F(InterpolationTest, TransformsWithDeterminantsOfOppositeSignNeverPair) {
    // The rows run one after another, so a matcher that kept what it learnt
    // of the transforms of an earlier match would pair the wrong ones.
    float4x4 mirrored = identity4x4();
    // The determinant becomes -1. Two mirrored transforms have the same sign and do pair, so it is
    // the difference in sign that forbids a pair and not the mirroring itself.
    mirrored[0].x = -1.0f;
    const struct {
        const char* name;
        bool previousMirrored;
        bool currentMirrored;
        bool paired;
    } cases[] = {
        {"both mirrored", true, true, true},
        {"the current mirrored", false, true, false},
        {"neither mirrored", false, false, true},
        {"the previous mirrored", true, false, false},
    };
    for (const auto& c : cases) {
        resetRing();
        for (std::uint32_t s = 0; s < 2; s++) {
            const bool flip = s == 1 ? c.currentMirrored : c.previousMirrored;
            addWorld(ring[s], flip ? mirrored : identity4x4(), addGroup(ring[s], automaticGroupId));
            addDraw(addProjection(ring[s], addView(ring[s], identity4x4())), 1, 1);
        }
        matchPair();
        EXPECT_EQ(world(1).matched != 0, c.paired) << c.name;
    }
}

TEST_F(InterpolationTest, TransformRangesOfOtherLengthsGiveNoCandidates) {
    // The current draw covers one automatic transform. A previous draw over
    // (id 0, automatic) hashes to the same key (0 contributes nothing) but
    // its range is longer: no candidate.
    for (const bool longer : {false, true}) {
        resetRing();
        const std::uint32_t automatic = addGroup(ring[1], automaticGroupId);
        addWorld(ring[1], identity4x4(), automatic);
        addDraw(addProjection(ring[1], addView(ring[1], identity4x4())), 1, 1);
        const std::uint32_t previousAutomatic = addGroup(ring[0], automaticGroupId);
        if (longer) {
            addWorld(ring[0], identity4x4(), addGroup(ring[0], 0));
        }
        addWorld(ring[0], identity4x4(), previousAutomatic);
        // In the longer case the previous draw covers transforms 1 (id 0) and 2 (automatic),
        // against the single transform of the current draw. Equal keys are therefore not enough,
        // and the lengths have to be compared before transforms are paired by their place in the
        // range.
        addDraw(addProjection(ring[0], addView(ring[0], identity4x4())), 1, longer ? 2 : 1);
        matchPair();
        EXPECT_EQ(world(1).matched != 0, !longer) << (longer ? "longer range" : "equal range");
    }
}

TEST_F(InterpolationTest, VertexDigestsDecideTheDeltaUpload) {
    struct Case {
        const char* name;
        float previousPos;
        bool uploaded;
    };
    const Case cases[] = {{"equal positions", 10.0f, false}, {"moved positions", 9.5f, true}};
    for (const Case& c : cases) {
        resetRing();
        for (std::uint32_t s = 0; s < 2; s++) {
            const std::uint32_t group = addGroup(ring[s], 9, 1);
            // VERT asks for vertex deltas for this group. The texture coordinates are the same in
            // both slots, so if anything is uploaded it is the positions' deltas alone.
            ring[s].drawData.transformGroups[group].VERT = 1;
            addWorld(ring[s], identity4x4(), group, 3, s == 0 ? c.previousPos : 10.0f);
            addDraw(addProjection(ring[s], addView(ring[s], identity4x4())), 1, 1);
        }
        CountingUploader uploader;
        const InterpolationMatchResult result = matchPair(&uploader);
        EXPECT_EQ(result.deltasSubmitted, c.uploaded) << c.name;
        EXPECT_EQ(uploader.submits, c.uploaded ? 1 : 0) << c.name;
        // The delta is current minus previous: 10 - 9.5 = 0.5 for each component, as the whole
        // array is shifted by one amount. With equal positions the array keeps the zeros it was
        // filled with and nothing is submitted.
        const float expected = c.uploaded ? 10.0f - c.previousPos : 0.0f;
        for (float delta : ring[1].drawData.vel) {
            EXPECT_FLOAT_EQ(delta, expected) << c.name;
        }
        if (c.uploaded) {
            ASSERT_EQ(uploader.last.size(), 1u);
            EXPECT_EQ(uploader.last[0].target, &ring[1].drawBuffer(DrawBuffer::vel));
            // The end is counted in floats here: 3 vertices of 3 components make 9.
            EXPECT_EQ(uploader.last[0].end, 9u);
        }
    }
}

TEST_F(InterpolationTest, TextureCoordinateDeltasWrapToTheNearerPeriod) {
    for (std::uint32_t s = 0; s < 2; s++) {
        const std::uint32_t group = addGroup(ring[s], 9, 1);
        ring[s].drawData.transformGroups[group].TC = 1;
        addWorld(ring[s], identity4x4(), group, 1);
        ring[s].texcoordWrap = {100.0f, 100.0f};
        addDraw(addProjection(ring[s], addView(ring[s], identity4x4())), 1, 1);
    }
    // One vertex has two coordinates, so these lists replace what addWorld stored without changing
    // its length, and `tcVel` still fits them.
    ring[0].drawData.tc = {0.0f, 10.0f};
    ring[1].drawData.tc = {60.0f, 30.0f}; // +0.6 P and +0.2 P
    CountingUploader uploader;
    EXPECT_TRUE(matchPair(&uploader).deltasSubmitted);
    // With a period of 100 the step from 0 to 60 is more than half a period, so the shorter way is
    // back: 60 - 100 = -40. The step from 10 to 30 is less than half and stays 20.
    EXPECT_FLOAT_EQ(ring[1].drawData.tcVel[0], -40.0f);
    EXPECT_FLOAT_EQ(ring[1].drawData.tcVel[1], 20.0f);
    ASSERT_EQ(uploader.last.size(), 1u);
    EXPECT_EQ(uploader.last[0].target, &ring[1].drawBuffer(DrawBuffer::tcVel));
}

// A tiled draw in both workloads: tile 0 of the call at the given coordinate.
class TileMatchTest : public InterpolationTest {
protected:
    // The slot is reset here, so the cases need no resetRing, but calling this twice for one slot
    // keeps only the last tile. The tile has index 0, and so does its record.
    void setTile(std::uint32_t slot, float uls, std::uint32_t masks) {
        Workload& w = ring[slot];
        w.reset();
        w.resetDrawData();
        const std::uint32_t group = addGroup(w, automaticGroupId);
        addWorld(w, identity4x4(), group);
        DrawCall& call = addDraw(addProjection(w, addView(w, identity4x4())), 1, 1);
        call.tileIndex = 0;
        call.tileCount = 1;
        RDPTile tile;
        tile.uls = uls;
        tile.masks = masks;
        w.drawData.rdpTiles = {tile};
        w.drawData.callTiles.resize(1);
    }
};

// A tile repeats after four times its mask, 128 for a mask of 32. In the second case the tile
// moves from 10 to 142, which is 132, or 4 modulo 128; that agrees with the earlier delta of 4,
// which is kept. From -20 to -13 it moves by 7, which disagrees with 4, so 7 is stored. With mask
// 0 the earlier delta stays whatever the movement.
TEST_F(TileMatchTest, WholeWrapKeepsTheEarlierDeltaAndMaskZeroNeverTakesOne) {
    struct Case {
        const char* name;
        std::uint32_t mask;
        float earlierDelta; // the previous scene's record
        float previous;
        float current;
        float expectedDelta;
    };
    const Case cases[] = {
        {"moved within the mask", 32, 0.0f, 10.0f, 14.0f, 4.0f},
        {"moved a whole period", 32, 4.0f, 10.0f, 10.0f + 4 * 32 + 4.0f, 4.0f},
        {"mask 0 moved", 0, 0.0f, 10.0f, 14.0f, 0.0f},
        {"mask 0 keeps the earlier delta", 0, 2.0f, 10.0f, 17.0f, 2.0f},
        // The earlier delta, a period and 4 long, brings the previous
        // coordinate to the current one modulo the period: kept.
        {"the earlier delta a period longer", 32, 4.0f + 4 * 32, 10.0f, 14.0f, 4.0f + 4 * 32},
        {"negative coordinates, the earlier delta a period longer", 32, 4.0f + 4 * 32, -20.0f, -16.0f, 4.0f + 4 * 32},
        {"negative coordinates moved anew", 32, 4.0f, -20.0f, -13.0f, 7.0f},
    };
    for (const Case& c : cases) {
        setTile(0, c.previous, c.mask);
        setTile(1, c.current, c.mask);
        const std::array<std::uint32_t, 1> first = {0};
        const std::array<std::uint32_t, 1> second = {1};
        before.build(slots, first);
        before.match(nullptr, slots, nullptr, nullptr);
        // The earlier delta is planted between the two matches, which stands in for a longer
        // history without a third workload. This is also why the test cannot use matchPair: the
        // value has to go in after `before` was matched and before `scene` reads it.
        before.records[0].tiles[0].delta.x = c.earlierDelta;
        scene.build(slots, second);
        const InterpolationMatchResult result = scene.match(nullptr, slots, &before, nullptr);
        const TileInterpolation& record = scene.records[1].tiles[0];
        EXPECT_EQ(record.matched, 1) << c.name;
        EXPECT_FLOAT_EQ(record.delta.x, c.expectedDelta) << c.name;
        // The blend starts from the current coordinate minus the earlier delta, not from the
        // previous tile's coordinate. In the first case that is 14 - 0 = 14, so a first movement
        // is not blended in this frame although its delta of 4 is stored for the next.
        EXPECT_FLOAT_EQ(record.previous.x, c.current - c.earlierDelta) << c.name;
        EXPECT_TRUE(result.tilesMoved) << c.name;
    }
}

// Two draws of one key on each side give every current tile both previous
// tiles as candidates; the draws list their tiles in reverse, so the pairs
// come in the wrong order and must be taken by current, then previous index.
TEST_F(InterpolationTest, EqualKeyTilesPairByLowestIndicesFirst) {
    for (std::uint32_t s = 0; s < 2; s++) {
        Workload& w = ring[s];
        addWorld(w, identity4x4(), addGroup(w, automaticGroupId));
        Projection& projection = addProjection(w, addView(w, identity4x4()));
        for (std::uint32_t d = 0; d < 2; d++) {
            DrawCall& call = addDraw(projection, 1, 1);
            // Draw 0 uses tile 1 and draw 1 uses tile 0. Pairing in the order of the draws would
            // begin with tile 1, and a crossed pair would show as a delta of 24 - 10 = 14 or 14 -
            // 20 = -6.
            call.tileIndex = 1 - d;
            call.tileCount = 1;
        }
        w.drawData.rdpTiles.resize(2);
        w.drawData.callTiles.resize(2);
        for (std::uint32_t t = 0; t < 2; t++) {
            w.drawData.rdpTiles[t].masks = 32;
            w.drawData.rdpTiles[t].uls = 10.0f * static_cast<float>(t + 1) + (s == 1 ? 4.0f : 0.0f);
        }
    }
    matchPair();
    for (std::uint32_t t = 0; t < 2; t++) {
        const TileInterpolation& record = scene.records[1].tiles[t];
        EXPECT_EQ(record.matched, 1) << "tile " << t;
        EXPECT_FLOAT_EQ(record.delta.x, 4.0f) << "tile " << t; // 14 − 10 and 24 − 20, not across
    }
}

// Two draws of one key on each side, their tiles listed in order: each
// current tile pairs with the lowest previous tile that is still free, of
// the same format and (tiles interpolated automatically) of the same
// texture. A previous tile passed over for one of these reasons leaves the
// current tile to the next one; a current tile whose every candidate is
// taken or unfit stays unpaired.
TEST_F(InterpolationTest, EachCurrentTileTakesTheLowestFreeFittingPreviousTile) {
    struct Case {
        const char* name;
        std::array<std::uint32_t, 2> previousFormats;
        std::array<std::uint64_t, 2> currentTextures;
        std::array<std::uint64_t, 2> previousTextures;
        // Per current tile: its delta (naming the previous tile), or NaN for
        // unpaired. Previous tiles at 10 and 20, current ones at 14 and 24.
        std::array<float, 2> deltas;
    };
    // NaN cannot be confused with a real delta, but it is unequal to itself, so the loop below has
    // to ask with isnan rather than compare.
    const float unpaired = std::nanf("");
    const Case cases[] = {
        {"the first is taken by the tile before", {0, 0}, {7, 7}, {7, 7}, {4.0f, 4.0f}},
        {"the first is of another format", {1, 0}, {7, 7}, {7, 7}, {-6.0f, unpaired}},
        {"the first shows another texture", {0, 0}, {7, 9}, {9, 7}, {-6.0f, 14.0f}},
        {"no previous tile fits", {1, 1}, {7, 7}, {7, 7}, {unpaired, unpaired}},
    };
    // In the format case current tile 0 passes over previous 0 and takes previous 1 (14 - 20 =
    // -6); current tile 1 then finds one unfit and the other taken. In the texture case current
    // tile 0 shows 7 and takes previous 1, and current tile 1 shows 9 and takes previous 0 (24 -
    // 10 = 14).
    for (const Case& c : cases) {
        resetRing();
        for (std::uint32_t s = 0; s < 2; s++) {
            Projection& projection = twoTileScene(s);
            for (std::uint32_t d = 0; d < 2; d++) {
                DrawCall& call = addDraw(projection, 1, 1);
                call.tileIndex = d;
                call.tileCount = 1;
            }
            DrawData& data = ring[s].drawData;
            for (std::uint32_t t = 0; t < 2; t++) {
                // The current tiles keep format 0, so a previous tile with format 1 fits neither
                // of them.
                data.rdpTiles[t].fmt = s == 0 ? c.previousFormats[t] : 0;
                data.callTiles[t].texture = s == 0 ? c.previousTextures[t] : c.currentTextures[t];
            }
        }
        matchPair();
        for (std::uint32_t t = 0; t < 2; t++) {
            const TileInterpolation& record = scene.records[1].tiles[t];
            if (std::isnan(c.deltas[t])) {
                EXPECT_EQ(record.matched, 0) << c.name << ", tile " << t;
            } else {
                EXPECT_EQ(record.matched, 1) << c.name << ", tile " << t;
                EXPECT_FLOAT_EQ(record.delta.x, c.deltas[t]) << c.name << ", tile " << t;
            }
        }
    }
}

// A current tile shared by draws of two keys is offered a previous tile by
// each key's previous draw and takes the lower of the two, whichever key
// offers it.
TEST_F(InterpolationTest, ATileSharedByDrawsOfTwoKeysTakesTheLowestOffer) {
    // Both assignments are tried, so neither the first nor the last key handled can win by its
    // place. With `lowKey` 1 the first key offers previous tile 1 and the second offers tile 0,
    // which still has to be taken.
    for (std::uint32_t lowKey = 0; lowKey < 2; lowKey++) {
        resetRing();
        for (std::uint32_t s = 0; s < 2; s++) {
            Projection& projection = twoTileScene(s);
            for (std::uint32_t key = 0; key < 2; key++) {
                DrawCall& call = addDraw(projection, 1, 1);
                call.combineL = 0x100 + key;
                // Current: both draws use tile 0; previous: key `lowKey`'s draw tile 0, the other's tile 1.
                call.tileIndex = s == 1 ? 0 : (key == lowKey ? 0 : 1);
                call.tileCount = 1;
            }
        }
        matchPair();
        const TileInterpolation& record = scene.records[1].tiles[0];
        EXPECT_EQ(record.matched, 1) << "low key " << lowKey;
        EXPECT_FLOAT_EQ(record.delta.x, 4.0f) << "low key " << lowKey; // 14 − 10, not 14 − 20
    }
}

TEST_F(InterpolationTest, LookAtsPairOnlyWithLightingAndTextureGeneration) {
    struct Case {
        const char* name;
        std::uint32_t geometryMode;
        bool paired;
    };
    const Case cases[] = {
        {"both bits", lightingAndTexGen, true},
        {"lighting only", 1u << 17, false},
        {"texture generation only", 1u << 18, false},
    };
    for (const Case& c : cases) {
        resetRing();
        for (std::uint32_t s = 0; s < 2; s++) {
            const std::uint32_t group = addGroup(ring[s], automaticGroupId);
            addWorld(ring[s], identity4x4(), group, 1);
            DrawCall& call = addDraw(addProjection(ring[s], addView(ring[s], identity4x4())), 1, 1);
            call.geometryMode = c.geometryMode;
            // The lookAt is found through the draw's vertices: its one triangle reads three
            // entries of `faceIndices`, all naming vertex 0, and `lookAtIndices` sends that vertex
            // to lookAt 0. Leaving out one link would leave the draw without a lookAt.
            call.faceIndicesStart = 0;
            ring[s].drawData.faceIndices = {0, 0, 0};
            ring[s].drawData.lookAtIndices = {0};
            ring[s].drawData.rspLookAts = {RSPLookAt {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}}; // equal in both
        }
        const InterpolationMatchResult result = matchPair();
        // The lookAts are equal in both slots, so the result reports that a pair was found and not
        // that something moved.
        EXPECT_EQ(result.lookAtsPaired, c.paired) << c.name;
        EXPECT_EQ(scene.records[1].lookAts[0].matched != 0, c.paired) << c.name;
    }
}

TEST_F(InterpolationTest, FlaggedWorkloadsAreReported) {
    const std::array<std::uint32_t, 1> second = {1};
    scene.build(slots, second);
    EXPECT_FALSE(scene.anyWorkloadFlagged(slots));
    // The flag is set after build and is still seen, so the scene looks at the workload itself at
    // the time of the call rather than at a value stored by build.
    ring[1].extendedState = 1;
    EXPECT_TRUE(scene.anyWorkloadFlagged(slots));
}

// The families on a matched pair of workloads.
class FamilyTest : public InterpolationTest {
protected:
    // Slot 0 → slot 1: a tile scrolled by 8, a lookAt turned, a world
    // transform moved by 10 along x, the view moved by 2.
    void setUpPair() {
        for (std::uint32_t s = 0; s < 2; s++) {
            Workload& w = ring[s];
            const std::uint32_t group = addGroup(w, automaticGroupId);
            w.drawData.transformGroups[group].POS = 1;
            addWorld(w, translation(s == 0 ? 0.0f : 10.0f, 0.0f, 0.0f), group, 1);
            const std::uint32_t view = addView(w, translation(s == 0 ? 0.0f : 2.0f, 0.0f, 0.0f), group);
            DrawCall& call = addDraw(addProjection(w, view), 1, 1);
            call.geometryMode = lightingAndTexGen;
            call.tileCount = 1;
            RDPTile tile;
            // The two values are far apart in size on purpose: next to 0.1 the current value 1e-9
            // is lost in float arithmetic. That lets a test tell a blend at weight 1, which gives
            // 0, from a copy, which would give 1e-9.
            tile.uls = s == 0 ? 0.1f : 1e-9f;
            tile.ult = s == 0 ? 0.0f : 8.0f;
            tile.masks = 32;
            tile.maskt = 32;
            w.drawData.rdpTiles = {tile};
            w.drawData.callTiles.resize(1);
            w.drawData.faceIndices = {0, 0, 0};
            w.drawData.lookAtIndices = {0};
            w.drawData.rspLookAts = {RSPLookAt {{s == 0 ? 1.0f : 0.0f, s == 0 ? 0.0f : 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
        }
    }

    // The context holds pointers to the fixture's scenes, so it sees whatever a test changes in
    // their records after matching. The previous weight is 0, which puts the previous side of the
    // blend at the previous workload.
    InterpolationContext context(float weight, bool withPrevious = true) {
        InterpolationContext c;
        c.workloads = slots;
        c.current = &scene;
        c.previous = withPrevious ? &before : nullptr;
        c.curFrameWeight = weight;
        c.prevFrameWeight = 0.0f;
        return c;
    }

    TileInterpolator tiles;
    LookAtInterpolator lookAts;
    WorldTransformInterpolator worlds;
    ViewProjectionInterpolator viewProjections;
};

TEST_F(FamilyTest, WeightOneComputesTilesAndEqualsTheCurrentLookAts) {
    setUpPair();
    matchPair();
    // The tile's earlier delta is 0, so its previous value is the current
    // one: give the record a previous value as a steady scroll would.
    scene.records[1].tiles[0].previous = {0.1f, 0.0f, 0.0f, 0.0f};
    const InterpolationContext c = context(1.0f);
    tiles.process(c);
    lookAts.process(c);
    worlds.process(c);
    const DrawData& d = ring[1].drawData;
    // (1e-9 − 0.1) × 1 + 0.1 rounds to 0: computed, not copied.
    EXPECT_EQ(d.interpolatedTiles[0].uls, (1e-9f - 0.1f) * 1.0f + 0.1f);
    EXPECT_NE(d.interpolatedTiles[0].uls, d.rdpTiles[0].uls);
    EXPECT_EQ(d.interpolatedLookAts[0].x, d.rspLookAts[0].x);
    expectNear(d.interpolatedWorldTransforms[1], d.worldTransforms[1], 1e-5f);
    // The previous transform is stored with the current workload, in slot 1. At the previous
    // weight 0 it equals slot 0's own transform, at x = 0.
    expectNear(d.prevWorldTransforms[1], ring[0].drawData.worldTransforms[1], 1e-5f);
}

TEST_F(FamilyTest, HalfWeightMovesTransformsAndLookAts) {
    setUpPair();
    matchPair();
    const InterpolationContext c = context(0.5f);
    lookAts.process(c);
    worlds.process(c);
    viewProjections.process(c);
    const DrawData& d = ring[1].drawData;
    // The world transform goes from x = 0 to 10 and is at 5 halfway; the view goes from 0 to 2 and
    // is at 1. The combined matrix equals the view, as the projection is the identity.
    expectNear(d.interpolatedWorldTransforms[1], translation(5.0f, 0.0f, 0.0f), 1e-5f);
    expectNear(d.interpolatedViewTransforms[1], translation(1.0f, 0.0f, 0.0f), 1e-5f);
    expectNear(d.interpolatedViewProjTransforms[1], translation(1.0f, 0.0f, 0.0f), 1e-5f);
    // The axis turns from (1, 0, 0) to (0, 1, 0) and is blended per component without being
    // brought back to unit length, which would give 0.707 instead of 0.5.
    EXPECT_FLOAT_EQ(d.interpolatedLookAts[0].x.x, 0.5f);
    EXPECT_FLOAT_EQ(d.interpolatedLookAts[0].x.y, 0.5f);
}

TEST_F(FamilyTest, WithoutAPairTheCurrentDataIsUploaded) {
    // No previous scene at all, and a previous scene that does not cover the
    // workload (unlinked): both draw the current data.
    for (const bool withPrevious : {false, true}) {
        resetRing();
        setUpPair();
        matchPair();
        if (withPrevious) {
            // The records are left filled by the match and only the link is cut, so a family that
            // looked at the previous scene without checking the link would still blend.
            scene.records[1].linked = false;
        }
        // The family takes ownership through the unique_ptr, so the raw pointer is kept to read
        // the counts. It is good until the next round hands the family another uploader.
        CountingUploader* tileUploads = new CountingUploader;
        tiles.setUploader(std::unique_ptr<BufferUploader>(tileUploads));
        CountingUploader* lookAtUploads = new CountingUploader;
        lookAts.setUploader(std::unique_ptr<BufferUploader>(lookAtUploads));
        CountingUploader* worldUploads = new CountingUploader;
        worlds.setUploader(std::unique_ptr<BufferUploader>(worldUploads));
        const InterpolationContext c = context(0.5f, withPrevious);
        for (InterpolationFamily* family : std::initializer_list<InterpolationFamily*> {&tiles, &lookAts, &worlds}) {
            family->process(c);
            family->upload(c);
        }
        EXPECT_EQ(tileUploads->submits, 0);
        EXPECT_EQ(lookAtUploads->submits, 0);
        // World transforms are uploaded even without a pair, as the test expects the current and
        // previous matrices and the inverse transposes to be filled with current data. Tiles and
        // lookAts submit nothing.
        ASSERT_EQ(worldUploads->submits, 1);
        const DrawData& d = ring[1].drawData;
        expectNear(d.interpolatedWorldTransforms[1], d.worldTransforms[1], 0.0f);
        expectNear(d.prevWorldTransforms[1], d.worldTransforms[1], 0.0f);
        ASSERT_EQ(worldUploads->last.size(), 3u);
        EXPECT_EQ(worldUploads->last[0].target, &ring[1].drawBuffer(DrawBuffer::worldTransforms));
        EXPECT_EQ(worldUploads->last[1].target, &ring[1].drawBuffer(DrawBuffer::prevWorldTransforms));
        EXPECT_EQ(worldUploads->last[2].target, &ring[1].drawBuffer(DrawBuffer::invTWorldTransforms));
        EXPECT_EQ(worldUploads->last[0].end, d.worldTransforms.size());
        // A matrix is 16 floats of 4 bytes, so the stride is 64, and `end` counts matrices, not
        // floats.
        EXPECT_EQ(worldUploads->last[0].stride, 64u);
    }
}

TEST_F(FamilyTest, SingularWorldTransformsGiveFiniteNormals) {
    float4x4 flat = identity4x4();
    // A zero row makes the determinant 0. A plain inverse would divide by it and put infinities or
    // NaNs into the normals, so the function has to give something finite instead.
    flat[2] = {};
    const float4x4 result = inverseTranspose(flat);
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_TRUE(std::isfinite(result[r][c]));
        }
    }
    // The inverse of the translation moves by (-1, -2, -3) in its last row, and transposing brings
    // these values into the w column of the first three rows.
    expectNear(
        inverseTranspose(translation(1.0f, 2.0f, 3.0f)),
        [] {
            float4x4 m = identity4x4();
            m[0].w = -1.0f;
            m[1].w = -2.0f;
            m[2].w = -3.0f;
            return m;
        }(),
        1e-6f);
}

TEST_F(FamilyTest, AspectCorrectionFollowsTheGroupByteTheOriginAndTheScissor) {
    struct Case {
        const char* name;
        std::uint8_t aspect;
        std::uint16_t origin;
        FixedRect scissor;
        bool corrected;
        bool kept; // a null scissor keeps the copied transforms
    };
    const FixedRect full(0, 0, 320 * 4, 240 * 4);
    // Value 0 corrects when the origin is 0x800 and the scissor spans the full width; a left edge
    // of 4, one pixel in, is enough to stop it. Value 2 corrects whatever the origin and the
    // scissor's width, and value 1 does not correct. A null scissor goes before all of these, even
    // value 2.
    const Case cases[] = {
        {"automatic, full width", 0, 0x800, full, true, false},
        {"automatic, anchored origin", 0, 0x7FF, full, false, false},
        {"automatic, narrower scissor", 0, 0x800, FixedRect(4, 0, 320 * 4, 240 * 4), false, false},
        {"never", 1, 0x800, full, false, false},
        {"always", 2, 0x7FF, FixedRect(0, 0, 100, 400), true, false},
        {"null scissor", 2, 0x800, FixedRect(), false, true},
    };
    for (const Case& c : cases) {
        resetRing();
        MatrixGroup group;
        group.id = 0;
        group.ASPECT = c.aspect;
        ring[1].drawData.transformGroups.push_back(group);
        float4x4 projection = identity4x4();
        projection[0].x = 2.0f;
        const std::uint32_t view = addView(ring[1], identity4x4(), 1);
        ring[1].drawData.projTransforms[view] = projection;
        ring[1].drawData.viewProjTransforms[view] = projection;
        ring[1].drawData.viewportOrigins[view] = c.origin;
        Projection& p = addProjection(ring[1], view);
        p.scissor = c.scissor;
        const std::array<std::uint32_t, 1> second = {1};
        scene.build(slots, second);
        scene.match(nullptr, slots, nullptr, nullptr);
        // The array is emptied so that the values checked below must have been written by process,
        // including in the case where the copied transforms are kept.
        ring[1].drawData.interpolatedProjTransforms.clear();
        InterpolationContext context;
        context.workloads = slots;
        context.current = &scene;
        context.aspectScale = (16.0f / 9.0f) / (4.0f / 3.0f);
        viewProjections.process(context);
        const DrawData& d = ring[1].drawData;
        // The scale is (16/9) / (4/3) = 4/3, so a corrected x scale of 2 becomes 1.5. The previous
        // projection is divided in the same way; otherwise the change of aspect would look like a
        // movement between the two.
        const float expected = c.corrected ? 2.0f / context.aspectScale : 2.0f;
        EXPECT_FLOAT_EQ(d.interpolatedProjTransforms[view][0].x, expected) << c.name;
        EXPECT_FLOAT_EQ(d.interpolatedViewProjTransforms[view][0].x, expected) << c.name;
        EXPECT_FLOAT_EQ(d.prevProjTransforms[view][0].x, expected) << c.name;
        if (c.kept) {
            EXPECT_EQ(d.interpolatedViewProjTransforms[view], d.viewProjTransforms[view]) << c.name;
        }
    }
}

// The workload recorder runs the families a frame needs and waits for their
// uploaders in the list's set-up: view-projection for a widened aspect, a
// matched scene, a flagged workload or one with a projection override; world transforms and the world-space
// pass for a matched scene; tiles and lookAts when matching found them; the
// matched vertex deltas' uploader when matching submitted some.
TEST_F(FamilyTest, TheRecorderRunsTheFamiliesTheFrameNeeds) {
    setUpPair();
    matchPair();
    // The pair is not drawn: this test is about what comes before the pairs.
    ring[1].fbPairs[0].drawColorArea = FixedRect();
    struct Case {
        const char* name;
        bool scene;
        bool matched;
        float aspectScale;
        std::uint8_t flagged;
        std::uint32_t forced; // the free camera's projection override
        InterpolationMatchResult found;
        // Names of the uploaders whose copies have to be recorded. The families stand in the order
        // in which the check below collects them, as the two lists are compared element by
        // element.
        std::vector<std::string> submitted;
        bool worldPass;
    };
    const Case cases[] = {
        {"no scene", false, false, 4.0f / 3.0f, 1, 1, {}, {}, false},
        {"unmatched, aspect 1", true, false, 1.0f, 0, 0, {}, {}, false},
        {"unmatched, widened", true, false, 4.0f / 3.0f, 0, 0, {}, {"viewProjection"}, false},
        {"unmatched, flagged", true, false, 1.0f, 1, 0, {}, {"viewProjection"}, false},
        {"unmatched, projection override", true, false, 1.0f, 0, 1, {}, {"viewProjection"}, false},
        {"matched", true, true, 1.0f, 0, 0, {}, {"viewProjection", "world"}, true},
        {"matched, deltas, tiles and lookAts", true, true, 1.0f, 0, 0, {true, true, true},
            {"viewProjection", "world", "tiles", "lookAts", "deltas"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::CallLog log;
        test::RecordingCommandList commands;
        test::FakeRenderWorker worker {log, nullptr, &commands};
        QueueSharedState shared;
        // The recorder is given plain pointers to the worker, the shared state and this uploader,
        // so all three are declared before it and outlive it.
        test::FakeBufferUploader deltas(log, "deltas");
        GPUWorkloadRecorder::References references;
        references.worker = &worker;
        references.shared = &shared;
        // The uploader for the vertex deltas is the second of the three. The others are null, so a
        // frame without drawn pairs has to get by without them.
        references.uploaders = {nullptr, &deltas, nullptr};
        GPUWorkloadRecorder recorder(references);
        recorder.viewProjectionFamily.setUploader(std::make_unique<test::FakeBufferUploader>(log, "viewProjection"));
        recorder.worldFamily.setUploader(std::make_unique<test::FakeBufferUploader>(log, "world"));
        recorder.tileFamily.setUploader(std::make_unique<test::FakeBufferUploader>(log, "tiles"));
        recorder.lookAtFamily.setUploader(std::make_unique<test::FakeBufferUploader>(log, "lookAts"));
        // The pair was matched once before the loop. Each case then switches the scene's validity
        // by hand, so the same records serve both the matched and the unmatched cases.
        scene.valid = c.matched;
        ring[1].extendedState = c.flagged;
        ring[1].projectionOverride.enabled = c.forced;

        WorkloadParameters params;
        params.aspectScale = c.aspectScale;
        WorkloadFrame frame;
        frame.slotIndex = 1;
        frame.parameters = &params;
        frame.weights = {0.0f, 0.5f};
        // Without a scene the frame carries no workloads to interpolate, so the first case expects
        // no family to run although its aspect, flag and override all ask for one.
        if (c.scene) {
            frame.currentScene = &scene;
            frame.previousScene = &before;
            frame.workloads = slots;
        }
        frame.matched = c.found;
        recorder.recordFrame(ring[1], frame);

        std::vector<std::string> copied;
        // The empty pattern is used to get the whole log, from which the lines that record copies
        // are picked out and cut down to the uploader's name.
        for (const std::string& line : log.matching("")) {
            const std::size_t dot = line.find(".recordCopies");
            if (dot != std::string::npos) {
                copied.push_back(line.substr(0, dot));
            }
        }
        std::vector<std::string> expectedCopies = c.submitted;
        std::vector<std::string> familiesSubmitted;
        for (const char* name : {"viewProjection", "world", "tiles", "lookAts"}) {
            if (!log.matching(std::string(name) + ".submit").empty()) {
                familiesSubmitted.push_back(name);
            }
        }
        std::vector<std::string> expectedFamilies(c.submitted.begin(), c.submitted.end());
        // The deltas are submitted while matching, before the recorder runs. The recorder has to
        // record their copies but must not be expected to submit them, so they count for one list
        // and not for the other.
        std::erase(expectedFamilies, "deltas");
        EXPECT_EQ(familiesSubmitted, expectedFamilies);
        // Both lists are sorted because the order in which the copies are recorded is not part of
        // the check; a missing or an extra uploader still shows.
        std::sort(copied.begin(), copied.end());
        std::sort(expectedCopies.begin(), expectedCopies.end());
        EXPECT_EQ(copied, expectedCopies);
        // The scene has one world vertex, which fits in a single group of 64, so this dispatch is
        // the mark of the world-space pass.
        const bool dispatched = std::find(commands.calls.begin(), commands.calls.end(), "dispatch 1 1 1") != commands.calls.end();
        EXPECT_EQ(dispatched, c.worldPass);
    }
}

TEST(WorldVertexPass, DispatchesGroupsOf64BetweenItsBarriers) {
    struct Case {
        std::uint32_t vertices;
        std::uint32_t alreadyProcessed;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {130, 0, {"barriers 3 0", "setPipeline", "dispatch 3 1 1", "barriers 3 0"}},
        {64, 0, {"barriers 3 0", "setPipeline", "dispatch 1 1 1", "barriers 3 0"}},
        {130, 130, {}}, // vertexCount 0: nothing
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        Workload workload;
        workload.reset();
        workload.resetDrawData();
        workload.drawData.worldIndices.assign(c.vertices, 0);
        // The bytes in use tell how far earlier passes got, at 16 bytes per vertex: 130 vertices
        // are 2080 bytes, so the pass starts at vertex 130 and has none left to do.
        workload.outputBuffer(OutputBuffer::worldPositions).used = std::uint64_t {c.alreadyProcessed} * 16;
        WorldVertexProcessor pass(nullptr);
        // bind works out the range and marks the positions as used before anything is recorded, so
        // a second bind on the same workload would find no vertices left. The first weight is the
        // previous frame's and the second the current one's.
        pass.bind(workload, 0.25f, 0.75f);
        EXPECT_EQ(pass.constants.vertexStart, c.alreadyProcessed);
        EXPECT_EQ(pass.constants.vertexCount, c.vertices - c.alreadyProcessed);
        EXPECT_EQ(pass.constants.curFrameWeight, 0.75f);
        EXPECT_EQ(workload.outputBuffer(OutputBuffer::worldPositions).used, std::uint64_t {c.vertices} * 16);
        // The velocities count just the vertices of this pass, while the positions count all up to
        // the end. With 130 of 130 already processed the velocities are 0 bytes and the positions
        // stay at 2080.
        EXPECT_EQ(workload.outputBuffer(OutputBuffer::worldVelocities).used, std::uint64_t {c.vertices - c.alreadyProcessed} * 16);
        test::RecordingCommandList commands;
        test::CallLog log;
        test::FakeRenderWorker worker {log, nullptr, &commands};
        pass.record(&worker, nullptr, workload);
        // The group count is rounded up: 130 vertices need 3 groups of 64, the last with 2
        // vertices, and 64 need exactly 1. With no vertices left even the barriers are omitted.
        EXPECT_EQ(commands.calls, c.expected) << c.vertices << " vertices";
    }
}

} // namespace
} // namespace Ostrel
