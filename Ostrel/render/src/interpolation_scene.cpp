// The interpolation scene: pairs a workload's transforms, tiles and look-ats
// with those of the workload before it (the contract is in the header).
//
// [SECTIONS] in file order, each opened by a "// ---- Name" line:
//   Matrix maths and scores: vector helpers, the parts of a transform that
//     scoring reads, the match score, the relative trace and rotation flags.
//   Matrix groups and vertex ranges: a transform's group record, whether it
//     is ordered, the vertices a world transform owns.
//   Draw keys and sorting: the draw keys and facts of the candidate walk and
//     the radix sorts of keys, candidates and scores.
//   Scene matcher: SceneMatcher, pairing by group ids, then projection group
//     by projection group by draw keys and transform scores.
//   Interpolation records: setTranslation, setRotation, setPerspective,
//     setDecomposition, interpolateTransform and matchScore.
//   Building and matching a scene: InterpolationScene::build, match and
//     anyWorkloadFlagged.
#include "ostrel/render/interpolation_scene.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include <xxhash.h>

#include "ostrel/interpreter/buffer_uploader.h"
#include "ostrel/interpreter/workload.h"

namespace Ostrel {

namespace {

// ---- Matrix maths and scores --------------------------------------------------------

float interpLength3(const float4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float interpDot3(const float4& a, const float4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float4 interpTranslation(const float4x4& m) {
    return {m[3].x, m[3].y, m[3].z, 0.0f};
}

float interpDeterminant3(const float4x4& m) {
    return m[0].x * (m[1].y * m[2].z - m[1].z * m[2].y) - m[0].y * (m[1].x * m[2].z - m[1].z * m[2].x) +
        m[0].z * (m[1].x * m[2].y - m[1].y * m[2].x);
}

// std::lroundf (halves away from zero) without the library call: tile
// coordinates are rounded eight times per paired tile. Values whose
// magnitude reaches 2^23 (whole numbers already), infinities and NaN go to
// the library.
long interpRound(float v) {
    if (!(std::fabs(v) < 8388608.0f)) {
        return std::lroundf(v);
    }
    const float whole = std::trunc(v);
    const float fraction = v - whole; // exact
    return static_cast<long>(whole) + (fraction >= 0.5f ? 1 : (fraction <= -0.5f ? -1 : 0));
}

InterpolationMode interpMode(std::uint8_t byte) {
    return static_cast<InterpolationMode>(byte);
}

// A point projected by a view-projection, divided by w unless w is tiny.
float4 interpProject(const float4& p, const float4x4& m) {
    float4 r;
    for (int c = 0; c < 4; c++) {
        r[c] = p.x * m[0][c] + p.y * m[1][c] + p.z * m[2][c] + m[3][c];
    }
    if (std::fabs(r.w) >= 1e-6f) {
        r.x /= r.w;
        r.y /= r.w;
        r.z /= r.w;
    }
    return r;
}

float interpDot4(const float4& a, const float4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// What scoring reads of one transform: the sign of its upper 3×3
// determinant, its normalised rows and its translation on the screen. The
// matcher takes them once per transform, not once per candidate pair.
struct ScoreParts {
    float3x4 rows;
    float4 screen;
    bool negative = false;
};

ScoreParts interpScoreParts(const float4x4& world, const float4x4& viewProj) {
    ScoreParts parts;
    parts.negative = interpDeterminant3(world) < 0.0f;
    parts.rows = normalizeRows3(extract3x3(world));
    parts.screen = interpProject(interpTranslation(world), viewProj);
    return parts;
}

TransformScore interpScore(
    const float4x4& currentWorld, const ScoreParts& c, const float4x4& previousWorld, const ScoreParts& p, const float4* offset) {
    TransformScore score;
    if (c.negative != p.negative) {
        return {FLT_MAX, FLT_MAX, FLT_MAX, false};
    }
    const float4 ct = interpTranslation(currentWorld);
    float4 pt = interpTranslation(previousWorld);
    if (offset != nullptr) {
        pt = {pt.x + offset->x, pt.y + offset->y, pt.z + offset->z, 0.0f};
    }
    score.translation = interpLength3({ct.x - pt.x, ct.y - pt.y, ct.z - pt.z, 0.0f});
    for (int r = 0; r < 3; r++) {
        score.rotation += 1.0f - interpDot3(c.rows[r], p.rows[r]);
    }
    score.screen = interpLength3({c.screen.x - p.screen.x, c.screen.y - p.screen.y, c.screen.z - p.screen.z, 0.0f});
    score.valid = true;
    return score;
}

// The trace of inverse(P) × C for two matrices given by their normalised
// upper 3×3 rows (an identity fourth row and column). The inverse is the
// general 4×4 cofactor inverse in double precision worked out for this
// shape: the fourth row and column only add exact zeros, so every element
// comes out as the general inverse gives it (the identity when singular).
// Normalised rows hold no infinities, which that relies on.
float interpRelativeTrace(const float3x4& previous, const float3x4& current) {
    const double a00 = previous[0].x, a01 = previous[0].y, a02 = previous[0].z;
    const double a10 = previous[1].x, a11 = previous[1].y, a12 = previous[1].z;
    const double a20 = previous[2].x, a21 = previous[2].y, a22 = previous[2].z;
    const double s0 = a00 * a11 - a10 * a01;
    const double s1 = a00 * a12 - a10 * a02;
    const double s3 = a01 * a12 - a11 * a02;
    const double det = s0 * a22 - s1 * a21 + s3 * a20;
    float inv[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    if (det != 0.0) {
        const double r = 1.0 / det;
        inv[0][0] = static_cast<float>((a11 * a22 - a12 * a21) * r);
        inv[0][1] = static_cast<float>((-a01 * a22 + a02 * a21) * r);
        inv[0][2] = static_cast<float>(s3 * r);
        inv[1][0] = static_cast<float>((-a10 * a22 + a12 * a20) * r);
        inv[1][1] = static_cast<float>((a00 * a22 - a02 * a20) * r);
        inv[1][2] = static_cast<float>(-s1 * r);
        inv[2][0] = static_cast<float>((a10 * a21 - a11 * a20) * r);
        inv[2][1] = static_cast<float>((-a00 * a21 + a01 * a20) * r);
        inv[2][2] = static_cast<float>(s0 * r);
    }
    // The diagonal of the product, summed as the general product sums it.
    float diagonal[3];
    for (int i = 0; i < 3; i++) {
        float sum = 0.0f;
        for (int k = 0; k < 3; k++) {
            sum += inv[i][k] * current[k][i];
        }
        diagonal[i] = sum;
    }
    return diagonal[0] + diagonal[1] + diagonal[2];
}

// setRotation on the two matrices' normalised rows (read for an Auto
// rotation only).
void interpSetRotation(TransformInterpolation& record, InterpolationMode rotation, InterpolationMode scale, InterpolationMode skew,
    const float3x4& previousRows, const float3x4& currentRows) {
    record.scale = scale == InterpolationMode::Interpolate ? 1 : 0;
    record.skew = skew == InterpolationMode::Interpolate ? 1 : 0;
    if (rotation != InterpolationMode::Auto) {
        record.rotation = rotation == InterpolationMode::Interpolate ? 1 : 0;
        record.rotationAngle = 0.0f;
        return;
    }
    // Rounding near the identity puts the cosine just outside [-1, 1].
    const float cosine = std::clamp((interpRelativeTrace(previousRows, currentRows) - 1.0f) * 0.5f, -1.0f, 1.0f);
    record.rotationAngle = std::acos(cosine);
    record.rotation = 1;
    if (scale == InterpolationMode::Auto) {
        record.scale = 1;
    }
    if (skew == InterpolationMode::Auto) {
        record.skew = 1;
    }
}

// ---- Matrix groups and vertex ranges ------------------------------------------------

// The group record of a transform (the default one when the index is out of range).
const MatrixGroup& interpGroupOf(const DrawData& data, const std::vector<std::uint32_t>& groupIndices, std::uint32_t transform) {
    static const MatrixGroup defaultGroup;
    if (transform >= groupIndices.size()) {
        return defaultGroup;
    }
    const std::uint32_t group = groupIndices[transform];
    return group < data.transformGroups.size() ? data.transformGroups[group] : defaultGroup;
}

bool interpOrderedGroup(const MatrixGroup& group) {
    return group.id == automaticGroupId || (group.id != 0 && group.ORDER == static_cast<std::uint8_t>(InterpolationMode::Interpolate));
}

// The vertices [first, end) that a world transform owns.
std::pair<std::uint32_t, std::uint32_t> interpVertexRange(const DrawData& data, std::uint32_t transform) {
    if (transform >= data.worldVertexStarts.size()) {
        return {0, 0};
    }
    const std::uint32_t vertexCount = static_cast<std::uint32_t>(data.pos.size() / 3);
    const std::uint32_t first = std::min(data.worldVertexStarts[transform], vertexCount);
    std::uint32_t end = transform + 1 < data.worldVertexStarts.size() ? data.worldVertexStarts[transform + 1] : vertexCount;
    end = std::clamp(end, first, vertexCount);
    return {first, end};
}

// ---- Draw keys and sorting ----------------------------------------------------------

struct DrawKeyValue {
    std::uint32_t packed = 0; // projection position (bits 0-9), draw (10-29), ordered (30), tiled (31)
    std::uint32_t facts = 0;  // the draw's DrawFacts index (bits 0-30), tiles interpolated automatically (31)

    std::uint32_t position() const { return packed & 0x3FF; }
    std::uint32_t factsIndex() const { return facts & 0x7FFFFFFF; }
    bool tileAuto() const { return (facts >> 31) & 1; }
    std::uint32_t draw() const { return (packed >> 10) & 0xFFFFF; }
    bool ordered() const { return (packed >> 30) & 1; }
    bool tiled() const { return (packed >> 31) & 1; }
};

// What the candidate walk reads of a draw, copied when its key is made: the
// draw records are large and the walk visits them in key order, not in
// their own.
struct DrawFacts {
    std::uint32_t tileIndex = 0;
    std::uint32_t tileCount = 0;
    std::uint32_t geometryMode = 0;
    std::uint32_t faceIndicesStart = 0;
    std::uint16_t minWorldIndex = 0;
    std::uint16_t maxWorldIndex = 0;
    // The group of the first transform: its id and whether it is matched
    // in order (most draws use one transform).
    std::uint32_t firstGroupId = 0;
    bool firstOrdered = false;
};

// Draw keys with their values, ordered by key once filled (`sortDrawKeys`);
// equal keys stay in insertion order. A sorted vector: its storage is reused
// from workload to workload.
using DrawKeyMap = std::vector<std::pair<std::uint64_t, DrawKeyValue>>;

// Puts `items` in the order of `keyOf(item)` (an unsigned integer below
// 2^bits), equal keys keeping their order, as a stable sort would: a
// least-significant-digit radix sort, 11 bits a pass; a pass in which every
// key has the same digit is skipped. `spare` is scratch.
template <typename T, typename KeyOf>
void interpRadixSort(std::vector<T>& items, std::vector<T>& spare, int bits, KeyOf keyOf) {
    constexpr int digitBits = 11;
    constexpr std::uint64_t digitMask = (1u << digitBits) - 1;
    if (items.size() < 2) {
        return;
    }
    std::array<std::uint32_t, digitMask + 1> counts;
    spare.resize(items.size());
    for (int shift = 0; shift < bits; shift += digitBits) {
        counts.fill(0);
        for (const T& item : items) {
            counts[(keyOf(item) >> shift) & digitMask]++;
        }
        if (counts[(keyOf(items.front()) >> shift) & digitMask] == items.size()) {
            continue;
        }
        std::uint32_t next = 0;
        for (std::uint32_t& count : counts) {
            const std::uint32_t here = count;
            count = next;
            next += here;
        }
        for (const T& item : items) {
            spare[counts[(keyOf(item) >> shift) & digitMask]++] = item;
        }
        items.swap(spare);
    }
}

// Draw keys are hashes, spread evenly over their range: one pass puts them
// in buckets by their top 11 bits (in order within each), then each bucket,
// a handful of keys, is ordered by insertion; a large one by the stable sort.
void sortDrawKeys(DrawKeyMap& map, DrawKeyMap& spare) {
    constexpr int topBits = 11;
    constexpr std::size_t bucketCount = std::size_t {1} << topBits;
    constexpr std::size_t insertionLimit = 32;
    if (map.size() < 2) {
        return;
    }
    const auto bucketOf = [](std::uint64_t key) { return static_cast<std::size_t>(key >> (64 - topBits)); };
    std::array<std::uint32_t, bucketCount + 1> starts {};
    for (const auto& entry : map) {
        starts[bucketOf(entry.first) + 1]++;
    }
    for (std::size_t b = 0; b < bucketCount; b++) {
        starts[b + 1] += starts[b];
    }
    std::array<std::uint32_t, bucketCount> next;
    std::copy(starts.begin(), starts.end() - 1, next.begin());
    spare.resize(map.size());
    for (const auto& entry : map) {
        spare[next[bucketOf(entry.first)]++] = entry;
    }
    const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    for (std::size_t b = 0; b < bucketCount; b++) {
        const std::size_t begin = starts[b];
        const std::size_t end = starts[b + 1];
        if (end - begin > insertionLimit) {
            std::stable_sort(spare.begin() + static_cast<std::ptrdiff_t>(begin), spare.begin() + static_cast<std::ptrdiff_t>(end), byKey);
            continue;
        }
        for (std::size_t i = begin + 1; i < end; i++) {
            const auto entry = spare[i];
            std::size_t j = i;
            for (; j > begin && entry.first < spare[j - 1].first; j--) {
                spare[j] = spare[j - 1];
            }
            spare[j] = entry;
        }
    }
    map.swap(spare);
}

// Index pairs ordered by current then previous index, each once (sorted and
// made unique once filled).
using CandidateSet = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Puts `set` in order and makes it unique, dropping the pairs whose current
// index is `limit` or more (their users skip them). Equal draw keys give many
// pairs over few current indices, so the pairs are bucketed by current index
// in one counting pass and only each bucket's previous indices are sorted;
// a plain sort serves when the pairs are few beside `limit`.
void sortCandidates(CandidateSet& set, std::uint32_t limit, CandidateSet& spare, std::vector<std::uint32_t>& ends) {
    std::erase_if(set, [limit](const auto& pair) { return pair.first >= limit; });
    if (set.size() * 8 < limit) {
        std::sort(set.begin(), set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
        return;
    }
    ends.assign(std::size_t {limit} + 1, 0);
    for (const auto& pair : set) {
        ends[pair.first + 1]++;
    }
    for (std::uint32_t c = 0; c < limit; c++) {
        ends[c + 1] += ends[c];
    }
    spare.resize(set.size());
    for (const auto& pair : set) {
        spare[ends[pair.first]++] = pair;
    }
    // Each bucket now ends where the next began.
    std::size_t out = 0;
    std::size_t begin = 0;
    for (std::uint32_t c = 0; c < limit; c++) {
        const std::size_t end = ends[c];
        if (end - begin > 1) {
            std::sort(spare.begin() + static_cast<std::ptrdiff_t>(begin), spare.begin() + static_cast<std::ptrdiff_t>(end));
        }
        for (std::size_t i = begin; i < end; i++) {
            if (i == begin || spare[i].second != spare[i - 1].second) {
                set[out++] = spare[i];
            }
        }
        begin = end;
    }
    set.resize(out);
}

struct InterpolationScratch {
    DrawKeyMap currentDraws;
    DrawKeyMap previousDraws;
    std::vector<DrawFacts> currentFacts;
    std::vector<DrawFacts> previousFacts;
    CandidateSet transformCandidates;
    CandidateSet lookAtCandidates;
    CandidateSet spareCandidates;
    std::vector<std::uint32_t> candidateEnds;
    // A current draw's tiles with the previous draws of its key, and each
    // current tile it offers (tile, source index).
    struct TileSource {
        std::uint32_t firstTile = 0;
        std::uint32_t tileCount = 0;
        std::uint32_t runBegin = 0; // previous draws [runBegin, runEnd) of the key
        std::uint32_t runEnd = 0;
        bool tileAuto = false;
        // The fitting previous draws' tiles come in increasing order.
        bool ordered = true;
    };
    std::vector<TileSource> tileSources;
    CandidateSet tileJobs;
    std::vector<std::uint32_t> offeredTiles;
    struct Scored {
        std::uint32_t current = 0;
        std::uint32_t previous = 0;
        float score = 0.0f;
    };
    std::vector<Scored> scored;
    std::vector<Scored> spareScored;
    DrawKeyMap spareDraws;
    // Score parts of one side's world transforms, each taken when first
    // asked for.
    struct PartsCache {
        std::vector<ScoreParts> parts;
        std::vector<std::uint8_t> ready;

        void reset(std::size_t count) {
            ready.assign(count, 0);
            if (parts.size() < count) {
                parts.resize(count);
            }
        }
        const ScoreParts& of(const std::vector<float4x4>& transforms, std::uint32_t index, const float4x4& viewProj) {
            if (ready[index] == 0) {
                parts[index] = interpScoreParts(transforms[index], viewProj);
                ready[index] = 1;
            }
            return parts[index];
        }
    };
    PartsCache currentParts;
    PartsCache previousParts;
    // Projection groups by score (matchGroups; `scored` serves the groups'
    // transforms meanwhile) and which of them are paired.
    std::vector<Scored> groupScores;
    std::vector<std::uint8_t> groupUsedCurrent;
    std::vector<std::uint8_t> groupUsedPrevious;
    std::vector<std::uint8_t> vertexNotes; // per slot: bit 0 positions, bit 1 texture coordinates
    std::map<std::uint32_t, std::uint32_t> currentIds;
    std::map<std::uint32_t, std::uint32_t> previousIds;
    std::vector<std::uint32_t> unmatchedIds;
    std::vector<BufferUploader::Upload> uploads;
};

thread_local InterpolationScratch interpScratch;

// By score, ascending; equal scores keep their order (a stable sort gives
// the insertion sort's order without its quadratic cost). Scores are
// ordered by their bits, turned so that unsigned order is numeric order
// (−0 taken as +0, which it equals); a list holding a NaN, which has no
// place in that order, takes the comparison sort.
void interpSortScored(std::vector<InterpolationScratch::Scored>& list, std::vector<InterpolationScratch::Scored>& spare) {
    const auto byScore = [](const InterpolationScratch::Scored& a, const InterpolationScratch::Scored& b) { return a.score < b.score; };
    if (std::any_of(list.begin(), list.end(), [](const InterpolationScratch::Scored& s) { return std::isnan(s.score); })) {
        std::stable_sort(list.begin(), list.end(), byScore);
        return;
    }
    interpRadixSort(list, spare, 32, [](const InterpolationScratch::Scored& s) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(s.score == 0.0f ? 0.0f : s.score);
        return std::uint64_t {(bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u};
    });
}

// ---- Scene matcher ------------------------------------------------------------------

const Projection& interpProjection(std::span<Workload* const> workloads, const ProjectionGroupEntry& e) {
    return workloads[e.slot]->fbPairs[e.pair].projections[e.projection];
}

// The matcher of one scene against its predecessor.
class SceneMatcher {
public:
    SceneMatcher(InterpolationScene& scene, const InterpolationScene& previous, std::span<Workload* const> workloads)
        : scene(scene), previous(previous), workloads(workloads) {}

    void matchIds(std::uint32_t slot);
    void matchGroups(const std::vector<ProjectionGroup>& current, const std::vector<ProjectionGroup>& before);

    InterpolationMatchResult result;

private:
    // The two slots a pair of projection groups comes from.
    struct GroupSides {
        std::uint32_t slot;
        InterpolationScene::SlotRecord& own;
        const InterpolationScene::SlotRecord& earlier;
        const DrawData& cur;
        const DrawData& prev;
    };

    void matchProjectionGroup(const ProjectionGroup& current, const ProjectionGroup& before);
    void matchViewTransforms(const GroupSides& sides, const ProjectionGroup& current, const ProjectionGroup& before);
    void matchWorldTransforms(const GroupSides& sides, const ProjectionGroup& current, const ProjectionGroup& before);
    void matchTiles(const GroupSides& sides);
    void matchLookAts(const GroupSides& sides);
    void keyDraws(const ProjectionGroup& group, std::uint32_t position, DrawKeyMap& map, std::vector<DrawFacts>& facts);
    // `parts`: the current and the previous transform's score parts, when
    // the caller has them.
    void matchTransform(std::uint32_t slot, std::uint32_t a, std::uint32_t b, const MatrixGroup& group,
        const std::pair<const ScoreParts*, const ScoreParts*>& parts = {});
    const TransformInterpolation* previousWorldRecord(std::uint32_t slot, std::uint32_t b) const;

    InterpolationScene& scene;
    const InterpolationScene& previous;
    std::span<Workload* const> workloads;
};

const TransformInterpolation* SceneMatcher::previousWorldRecord(std::uint32_t slot, std::uint32_t b) const {
    const InterpolationScene::SlotRecord& own = scene.records[slot];
    const InterpolationScene::SlotRecord& before = previous.records[own.previousSlot];
    return b < before.worldTransforms.size() ? &before.worldTransforms[b] : nullptr;
}

void SceneMatcher::matchTransform(std::uint32_t slot, std::uint32_t a, std::uint32_t b, const MatrixGroup& group,
    const std::pair<const ScoreParts*, const ScoreParts*>& parts) {
    InterpolationScene::SlotRecord& own = scene.records[slot];
    Workload& current = *workloads[slot];
    const Workload& before = *workloads[own.previousSlot];
    const DrawData& cur = current.drawData;
    const DrawData& prev = before.drawData;
    if (a >= own.worldTransforms.size() || b >= prev.worldTransforms.size()) {
        return;
    }
    TransformInterpolation& record = own.worldTransforms[a];
    if (const TransformInterpolation* earlier = previousWorldRecord(slot, b)) {
        record = *earlier;
    }
    const float4x4& p = prev.worldTransforms[b];
    const float4x4& c = cur.worldTransforms[a];
    setTranslation(record, interpMode(group.POS), p, c);
    if (parts.first != nullptr && parts.second != nullptr) {
        interpSetRotation(
            record, interpMode(group.ROT), interpMode(group.SCA), interpMode(group.SKEW), parts.second->rows, parts.first->rows);
    } else {
        setRotation(record, interpMode(group.ROT), interpMode(group.SCA), interpMode(group.SKEW), p, c);
    }
    setPerspective(record, interpMode(group.PERSP));
    setDecomposition(record, group.key, c);
    record.previousIndex = b;
    record.matched = 1;
    if (b < own.usedWorld.size()) {
        own.usedWorld[b] = 1;
    }

    // Vertices owned by both transforms, compared by digest.
    const auto [curFirst, curEnd] = interpVertexRange(cur, a);
    const auto [prevFirst, prevEnd] = interpVertexRange(prev, b);
    const std::uint32_t count = curEnd - curFirst;
    if (count != prevEnd - prevFirst) {
        return;
    }
    const bool tcAuto = group.TC == static_cast<std::uint8_t>(InterpolationMode::Auto);
    bool positionsChanged = false;
    if (count > 0 && (group.VERT != 0 || tcAuto)) {
        const std::size_t bytes = std::size_t {count} * 3 * sizeof(float);
        positionsChanged =
            XXH3_64bits(&cur.pos[std::size_t {curFirst} * 3], bytes) != XXH3_64bits(&prev.pos[std::size_t {prevFirst} * 3], bytes);
    }
    std::vector<std::uint8_t>& notes = interpScratch.vertexNotes;
    if (group.VERT != 0 && positionsChanged) {
        current.drawData.vel.resize(cur.pos.size(), 0.0f);
        for (std::size_t i = 0; i < std::size_t {count} * 3; i++) {
            current.drawData.vel[std::size_t {curFirst} * 3 + i] =
                cur.pos[std::size_t {curFirst} * 3 + i] - prev.pos[std::size_t {prevFirst} * 3 + i];
        }
        notes[slot] |= 1;
    }
    if (group.TC != 0) {
        const std::size_t tcFloats = std::size_t {count} * 2;
        const bool haveTc = std::size_t {curEnd} * 2 <= cur.tc.size() && std::size_t {prevEnd} * 2 <= prev.tc.size();
        if (count > 0 && haveTc && !(tcAuto && positionsChanged) &&
            XXH3_64bits(&cur.tc[std::size_t {curFirst} * 2], tcFloats * sizeof(float)) !=
                XXH3_64bits(&prev.tc[std::size_t {prevFirst} * 2], tcFloats * sizeof(float))) {
            current.drawData.tcVel.resize(cur.tc.size(), 0.0f);
            for (std::size_t i = 0; i < tcFloats; i++) {
                float delta = cur.tc[std::size_t {curFirst} * 2 + i] - prev.tc[std::size_t {prevFirst} * 2 + i];
                const float period = current.texcoordWrap[i & 1];
                if (period > 0.0f && std::fabs(delta) > period * 0.5f) {
                    delta -= static_cast<float>(std::lroundf(delta / period)) * period;
                }
                current.drawData.tcVel[std::size_t {curFirst} * 2 + i] = delta;
            }
        }
        notes[slot] |= 2;
    }
}

void SceneMatcher::matchIds(std::uint32_t slot) {
    InterpolationScene::SlotRecord& own = scene.records[slot];
    const DrawData& cur = workloads[slot]->drawData;
    std::map<std::uint32_t, std::uint32_t>& currentIds = interpScratch.currentIds;
    std::vector<std::uint32_t>& unmatched = interpScratch.unmatchedIds;
    currentIds.clear();
    unmatched.clear();
    const auto collect = [](const DrawData& data, std::map<std::uint32_t, std::uint32_t>& ids, std::vector<std::uint32_t>* zeroes) {
        for (std::uint32_t t = 0; t < data.worldTransforms.size(); t++) {
            const MatrixGroup& group = interpGroupOf(data, data.worldGroupIndices, t);
            if (group.id == 0) {
                if (zeroes != nullptr) {
                    zeroes->push_back(t);
                }
            } else if (group.id != automaticGroupId && group.ORDER == 0) {
                ids.emplace(group.id, t);
            }
        }
    };
    collect(cur, currentIds, &unmatched);
    if (previous.valid && own.linked) {
        std::map<std::uint32_t, std::uint32_t>& previousIds = interpScratch.previousIds;
        previousIds.clear();
        collect(workloads[own.previousSlot]->drawData, previousIds, nullptr);
        auto c = currentIds.begin();
        auto p = previousIds.begin();
        while (c != currentIds.end() && p != previousIds.end()) {
            if (c->first < p->first) {
                ++c;
            } else if (p->first < c->first) {
                ++p;
            } else {
                matchTransform(slot, c->second, p->second, interpGroupOf(cur, cur.worldGroupIndices, c->second));
                ++c;
                ++p;
            }
        }
    }
    for (std::uint32_t t : unmatched) {
        own.worldTransforms[t].reset();
    }
}

void SceneMatcher::matchGroups(const std::vector<ProjectionGroup>& current, const std::vector<ProjectionGroup>& before) {
    std::vector<InterpolationScratch::Scored>& scored = interpScratch.groupScores;
    scored.clear();
    for (std::uint32_t i = 0; i < current.size(); i++) {
        const ProjectionGroupEntry& c = current[i].front();
        const DrawData& cd = workloads[c.slot]->drawData;
        const std::uint32_t ct = interpProjection(workloads, c).transformIndex;
        for (std::uint32_t j = 0; j < before.size(); j++) {
            const ProjectionGroupEntry& p = before[j].front();
            const DrawData& pd = workloads[p.slot]->drawData;
            const std::uint32_t pt = interpProjection(workloads, p).transformIndex;
            const float score = matrixDifference(cd.viewTransforms[ct], pd.viewTransforms[pt]) +
                matrixDifference(cd.projTransforms[ct], pd.projTransforms[pt]);
            scored.push_back({i, j, score});
        }
    }
    interpSortScored(scored, interpScratch.spareScored);
    std::vector<std::uint8_t>& usedCurrent = interpScratch.groupUsedCurrent;
    std::vector<std::uint8_t>& usedPrevious = interpScratch.groupUsedPrevious;
    usedCurrent.assign(current.size(), 0);
    usedPrevious.assign(before.size(), 0);
    for (const InterpolationScratch::Scored& s : scored) {
        if (usedCurrent[s.current] == 0 && usedPrevious[s.previous] == 0) {
            matchProjectionGroup(current[s.current], before[s.previous]);
            usedCurrent[s.current] = 1;
            usedPrevious[s.previous] = 1;
        }
    }
}

void SceneMatcher::keyDraws(const ProjectionGroup& group, std::uint32_t position, DrawKeyMap& map, std::vector<DrawFacts>& facts) {
    const ProjectionGroupEntry& entry = group[position];
    const Workload& workload = *workloads[entry.slot];
    const DrawData& data = workload.drawData;
    const Projection& projection = interpProjection(workloads, entry);
    for (std::uint32_t d = 0; d < projection.drawCallCount; d++) {
        const DrawCall& call = projection.drawCalls[d];
        std::uint32_t h = 0;
        bool ordered = false;
        bool tiled = false;
        bool tileAuto = false;
        std::uint32_t firstGroupId = 0;
        bool firstOrdered = false;
        for (std::uint32_t t = call.minWorldIndex; t <= call.maxWorldIndex && call.maxWorldIndex >= call.minWorldIndex; t++) {
            const MatrixGroup& g = interpGroupOf(data, data.worldGroupIndices, t);
            if (t == call.minWorldIndex) {
                firstGroupId = g.id;
                firstOrdered = interpOrderedGroup(g);
            }
            h = g.id ^ (h * 33);
            ordered = ordered || interpOrderedGroup(g);
            tiled = tiled || g.TILE != 0;
            tileAuto = tileAuto || g.TILE == static_cast<std::uint8_t>(InterpolationMode::Auto);
        }
        const std::array<std::uint32_t, 7> words = {
            call.combineL, call.combineH, call.otherModeL, call.otherModeH, call.geometryMode, call.triangleCount, h};
        const std::uint64_t key = XXH3_64bits(words.data(), sizeof(words));
        DrawKeyValue value;
        value.packed = (position & 0x3FF) | ((d & 0xFFFFF) << 10) | (ordered ? 1u << 30 : 0u) | (tiled ? 1u << 31 : 0u);
        value.facts = static_cast<std::uint32_t>(facts.size()) | (tileAuto ? 1u << 31 : 0u);
        facts.push_back({call.tileIndex, call.tileCount, call.geometryMode, call.faceIndicesStart, call.minWorldIndex, call.maxWorldIndex,
            firstGroupId, firstOrdered});
        map.emplace_back(key, value);
    }
}

// The lookAt a draw's first vertex uses, or none.
std::int64_t interpLookAtOf(const DrawData& data, const DrawFacts& call) {
    if (call.faceIndicesStart >= data.faceIndices.size()) {
        return -1;
    }
    const std::uint32_t vertex = data.faceIndices[call.faceIndicesStart];
    return vertex < data.lookAtIndices.size() ? std::int64_t {data.lookAtIndices[vertex] >> 2} : -1;
}

// The world transform pairs two draws of one key offer, both matched in
// order: their one transform each (whose groups were noted with the keys),
// or, for equally long runs, each position's pair whose groups agree.
void offerTransformCandidates(const DrawFacts& c, const DrawFacts& p, const DrawKeyValue& cv, const DrawKeyValue& pv, const DrawData& cur,
    const DrawData& prev, CandidateSet& transformCandidates) {
    const std::int32_t cLength = std::int32_t {c.maxWorldIndex} - c.minWorldIndex + 1;
    const std::int32_t pLength = std::int32_t {p.maxWorldIndex} - p.minWorldIndex + 1;
    if (cv.ordered() && pv.ordered() && cLength == 1 && pLength == 1) {
        const std::pair<std::uint32_t, std::uint32_t> pair {c.minWorldIndex, p.minWorldIndex};
        if (c.firstGroupId == p.firstGroupId && c.firstOrdered && (transformCandidates.empty() || transformCandidates.back() != pair)) {
            transformCandidates.push_back(pair);
        }
    } else if (cv.ordered() && pv.ordered() && cLength == pLength && cLength >= 1) {
        for (std::int32_t k = 0; k < cLength; k++) {
            const std::uint32_t ct = c.minWorldIndex + static_cast<std::uint32_t>(k);
            const std::uint32_t pt = p.minWorldIndex + static_cast<std::uint32_t>(k);
            const MatrixGroup& cg = interpGroupOf(cur, cur.worldGroupIndices, ct);
            const MatrixGroup& pg = interpGroupOf(prev, prev.worldGroupIndices, pt);
            // Draws of one transform come in a row: skip the pair just added.
            if (cg.id == pg.id && interpOrderedGroup(cg) &&
                (transformCandidates.empty() || transformCandidates.back() != std::pair {ct, pt})) {
                transformCandidates.emplace_back(ct, pt);
            }
        }
    }
}

// Walks the two sorted key lists together, pairing each run of equal
// current keys with the previous run of that key: the world transform and
// lookAt candidates, and each current draw's tiles with the previous draws
// that offer theirs. Kept inline: as a call of its own it cost the matcher
// half a percent more instructions.
[[gnu::always_inline]] inline void collectCandidates(const DrawData& cur, const DrawData& prev) {
    const DrawKeyMap& currentDraws = interpScratch.currentDraws;
    const DrawKeyMap& previousDraws = interpScratch.previousDraws;
    const std::vector<DrawFacts>& currentFacts = interpScratch.currentFacts;
    const std::vector<DrawFacts>& previousFacts = interpScratch.previousFacts;
    auto& transformCandidates = interpScratch.transformCandidates;
    auto& tileSources = interpScratch.tileSources;
    auto& lookAtCandidates = interpScratch.lookAtCandidates;
    transformCandidates.clear();
    tileSources.clear();
    lookAtCandidates.clear();
    constexpr std::uint32_t lightingAndTexGen = (1u << 17) | (1u << 18);
    auto previousRun = previousDraws.begin();
    for (auto cit = currentDraws.begin(); cit != currentDraws.end(); ++cit) {
        const std::uint64_t key = cit->first;
        const DrawKeyValue& cv = cit->second;
        while (previousRun != previousDraws.end() && previousRun->first < key) {
            ++previousRun;
        }
        const DrawFacts& c = currentFacts[cv.factsIndex()];
        InterpolationScratch::TileSource tileSource;
        tileSource.firstTile = c.tileIndex;
        tileSource.tileCount = c.tileCount;
        tileSource.runBegin = static_cast<std::uint32_t>(previousRun - previousDraws.begin());
        tileSource.tileAuto = cv.tileAuto();
        bool tilesOffered = false;
        std::uint32_t lastPreviousTile = 0;
        auto it = previousRun;
        for (; it != previousDraws.end() && it->first == key; ++it) {
            const DrawKeyValue& pv = it->second;
            const DrawFacts& p = previousFacts[pv.factsIndex()];
            offerTransformCandidates(c, p, cv, pv, cur, prev, transformCandidates);
            if (c.tileCount == p.tileCount && c.tileCount != 0 && cv.tiled() && pv.tiled()) {
                // Noted only: which previous tile a current tile takes is decided later.
                if (tilesOffered && p.tileIndex < lastPreviousTile) {
                    tileSource.ordered = false;
                }
                lastPreviousTile = p.tileIndex;
                tilesOffered = true;
            }
            if ((c.geometryMode & lightingAndTexGen) == lightingAndTexGen && (p.geometryMode & lightingAndTexGen) == lightingAndTexGen) {
                const std::int64_t cl = interpLookAtOf(cur, c);
                const std::int64_t pl = interpLookAtOf(prev, p);
                if (cl >= 0 && pl >= 0) {
                    lookAtCandidates.emplace_back(static_cast<std::uint32_t>(cl), static_cast<std::uint32_t>(pl));
                }
            }
        }
        if (tilesOffered) {
            tileSource.runEnd = static_cast<std::uint32_t>(it - previousDraws.begin());
            tileSources.push_back(tileSource);
        }
    }
}

// The previous tile that previous draw `k` offers current tile `ct` of
// `source`, or none: a draw of another tile count or untiled offers none,
// and neither does one whose tile shows another texture when both sides
// interpolate tiles automatically.
std::int64_t interpTileOffer(const InterpolationScratch::TileSource& source, std::uint32_t k, std::uint32_t ct, const DrawData& cur,
    const DrawData& prev, const DrawKeyMap& previousDraws, const std::vector<DrawFacts>& previousFacts) {
    const DrawKeyValue& pv = previousDraws[k].second;
    const DrawFacts& p = previousFacts[pv.factsIndex()];
    if (p.tileCount != source.tileCount || !pv.tiled()) {
        return -1;
    }
    const std::uint32_t pt = p.tileIndex + (ct - source.firstTile);
    if (source.tileAuto && pv.tileAuto() && ct < cur.callTiles.size() && pt < prev.callTiles.size() &&
        cur.callTiles[ct].texture != prev.callTiles[pt].texture) {
        return -1;
    }
    return pt;
}

void SceneMatcher::matchProjectionGroup(const ProjectionGroup& current, const ProjectionGroup& before) {
    const std::uint32_t slot = current.front().slot;
    const std::uint32_t previousSlot = before.front().slot;
    const GroupSides sides {
        slot, scene.records[slot], previous.records[previousSlot], workloads[slot]->drawData, workloads[previousSlot]->drawData};
    interpScratch.currentDraws.clear();
    interpScratch.previousDraws.clear();
    interpScratch.currentFacts.clear();
    interpScratch.previousFacts.clear();
    for (std::uint32_t g = 0; g < current.size(); g++) {
        keyDraws(current, g, interpScratch.currentDraws, interpScratch.currentFacts);
    }
    matchViewTransforms(sides, current, before);
    for (std::uint32_t g = 0; g < before.size(); g++) {
        keyDraws(before, g, interpScratch.previousDraws, interpScratch.previousFacts);
    }
    sortDrawKeys(interpScratch.currentDraws, interpScratch.spareDraws);
    sortDrawKeys(interpScratch.previousDraws, interpScratch.spareDraws);

    collectCandidates(sides.cur, sides.prev);
    auto& spare = interpScratch.spareCandidates;
    auto& ends = interpScratch.candidateEnds;
    sortCandidates(interpScratch.transformCandidates, static_cast<std::uint32_t>(sides.cur.worldTransforms.size()), spare, ends);
    sortCandidates(interpScratch.lookAtCandidates, static_cast<std::uint32_t>(sides.own.lookAts.size()), spare, ends);

    matchWorldTransforms(sides, current, before);
    matchTiles(sides);
    matchLookAts(sides);
}

// View transforms by position: the first paired one (or one already
// matched) is given to every later position of the group.
void SceneMatcher::matchViewTransforms(const GroupSides& sides, const ProjectionGroup& current, const ProjectionGroup& before) {
    const DrawData& cur = sides.cur;
    const DrawData& prev = sides.prev;
    const TransformInterpolation* taken = nullptr;
    TransformInterpolation takenCopy;
    for (std::uint32_t g = 0; g < current.size(); g++) {
        const std::uint32_t t = interpProjection(workloads, current[g]).transformIndex;
        if (t >= sides.own.viewTransforms.size()) {
            continue;
        }
        TransformInterpolation& record = sides.own.viewTransforms[t];
        if (taken != nullptr) {
            record = *taken;
            continue;
        }
        if (g >= before.size()) {
            continue;
        }
        if (record.matched != 0) {
            takenCopy = record;
            taken = &takenCopy;
            continue;
        }
        const std::uint32_t pt = interpProjection(workloads, before[g]).transformIndex;
        const MatrixGroup& group = interpGroupOf(cur, cur.viewProjGroupIndices, t);
        MatrixGroup use;
        if (group.id == automaticGroupId) {
            use.key = 0;
            use.POS = use.ROT = use.SCA = use.SKEW = static_cast<std::uint8_t>(InterpolationMode::Interpolate);
        } else if (group.id == 0 || interpGroupOf(prev, prev.viewProjGroupIndices, pt).id != group.id) {
            record.reset();
            continue;
        } else {
            use = group;
        }
        if (pt < sides.earlier.viewTransforms.size()) {
            record = sides.earlier.viewTransforms[pt];
        }
        const float4x4& p = prev.viewTransforms[pt];
        const float4x4& c = cur.viewTransforms[t];
        setTranslation(record, interpMode(use.POS), p, c);
        setRotation(record, interpMode(use.ROT), interpMode(use.SCA), interpMode(use.SKEW), p, c);
        setDecomposition(record, use.key, c);
        record.previousIndex = pt;
        record.matched = 1;
        takenCopy = record;
        taken = &takenCopy;
    }
}

// World transforms from the candidates, lowest total score first.
void SceneMatcher::matchWorldTransforms(const GroupSides& sides, const ProjectionGroup& current, const ProjectionGroup& before) {
    const DrawData& cur = sides.cur;
    const DrawData& prev = sides.prev;
    InterpolationScene::SlotRecord& own = sides.own;
    std::vector<InterpolationScratch::Scored>& scored = interpScratch.scored;
    scored.clear();
    const float4x4& currentViewProj = cur.viewProjTransforms[interpProjection(workloads, current.front()).transformIndex];
    const float4x4& previousViewProj = prev.viewProjTransforms[interpProjection(workloads, before.front()).transformIndex];
    InterpolationScratch::PartsCache& currentParts = interpScratch.currentParts;
    InterpolationScratch::PartsCache& previousParts = interpScratch.previousParts;
    currentParts.reset(cur.worldTransforms.size());
    previousParts.reset(prev.worldTransforms.size());
    for (const auto& [ct, pt] : interpScratch.transformCandidates) {
        if (ct >= cur.worldTransforms.size() || pt >= prev.worldTransforms.size()) {
            continue;
        }
        // Paired already (by id or in an earlier projection group): never taken below.
        if (own.worldTransforms[ct].matched != 0 || (pt < own.usedWorld.size() && own.usedWorld[pt] != 0)) {
            continue;
        }
        const TransformInterpolation* offsetRecord =
            pt < sides.earlier.worldTransforms.size() ? &sides.earlier.worldTransforms[pt] : nullptr;
        const TransformScore score = interpScore(cur.worldTransforms[ct], currentParts.of(cur.worldTransforms, ct, currentViewProj),
            prev.worldTransforms[pt], previousParts.of(prev.worldTransforms, pt, previousViewProj),
            offsetRecord != nullptr ? &offsetRecord->translationDelta : nullptr);
        if (!score.valid) {
            continue;
        }
        float total = 0.0f;
        for (float part : {score.translation, score.rotation, score.screen}) {
            if (part < FLT_MAX) {
                total += part;
            }
        }
        scored.push_back({ct, pt, total});
    }
    interpSortScored(scored, interpScratch.spareScored);
    for (const InterpolationScratch::Scored& s : scored) {
        if (own.worldTransforms[s.current].matched == 0 && (s.previous >= own.usedWorld.size() || own.usedWorld[s.previous] == 0)) {
            // Both parts were taken when the pair was scored.
            matchTransform(sides.slot, s.current, s.previous, interpGroupOf(cur, cur.worldGroupIndices, s.current),
                {&currentParts.parts[s.current], &previousParts.parts[s.previous]});
        }
    }
}

// Tiles. Each current tile, in increasing order, takes the lowest previous
// tile its draws offer that is still free and of the same format. The
// offers are tried in increasing order and the first taken ends the search:
// the later ones could never be taken.
void SceneMatcher::matchTiles(const GroupSides& sides) {
    InterpolationScene::SlotRecord& own = sides.own;
    const InterpolationScene::SlotRecord& earlier = sides.earlier;
    const DrawData& cur = sides.cur;
    const DrawData& prev = sides.prev;
    // Pairs current tile `ct` with previous tile `pt` when that one is
    // still free and of the same format, moving each coordinate's delta;
    // false when it cannot be taken.
    const auto takeTile = [&](std::uint32_t ct, std::uint32_t pt) {
        if (pt >= prev.rdpTiles.size() || (pt < own.usedTiles.size() && own.usedTiles[pt] != 0)) {
            return false;
        }
        const RDPTile& c = cur.rdpTiles[ct];
        const RDPTile& p = prev.rdpTiles[pt];
        if (c.fmt != p.fmt || c.siz != p.siz || c.stride != p.stride || c.masks != p.masks || c.maskt != p.maskt || c.cms != p.cms ||
            c.cmt != p.cmt || c.shifts != p.shifts || c.shiftt != p.shiftt) {
            return false;
        }
        TileInterpolation& record = own.tiles[ct];
        if (pt < earlier.tiles.size()) {
            record = earlier.tiles[pt];
        }
        const std::array<float, 4> currentValues = {c.uls, c.ult, c.lrs, c.lrt};
        const std::array<float, 4> previousValues = {p.uls, p.ult, p.lrs, p.lrt};
        for (int k = 0; k < 4; k++) {
            const bool sAxis = (k & 1) == 0;
            const std::uint32_t clampMirror = sAxis ? c.cms : c.cmt;
            const std::uint32_t mask = sAxis ? c.masks : c.maskt;
            record.previous[k] = currentValues[k] - record.delta[k];
            const float d = currentValues[k] - previousValues[k];
            // A movement of twice the mask or more never replaces the delta
            // (with mask 0 none does), so only a smaller one needs the
            // rounded coordinates compared, modulo the wrap period.
            if (std::fabs(d) < 2.0f * static_cast<float>(mask)) {
                bool same = false;
                if (clampMirror == 0) {
                    const long period = 4 * static_cast<long>(mask);
                    const auto wrap = [period](long v) {
                        if (v >= 0 && v < period) {
                            return v;
                        }
                        const long r = v % period;
                        return r < 0 ? r + period : r;
                    };
                    same = wrap(interpRound(currentValues[k])) == wrap(interpRound(previousValues[k] + record.delta[k]));
                }
                if (!same) {
                    record.delta[k] = d;
                }
            }
            if (d != 0.0f) {
                result.tilesMoved = true;
            }
        }
        record.matched = 1;
        if (pt < own.usedTiles.size()) {
            own.usedTiles[pt] = 1;
        }
        return true;
    };
    const DrawKeyMap& previousDraws = interpScratch.previousDraws;
    const std::vector<DrawFacts>& previousFacts = interpScratch.previousFacts;
    const auto& tileSources = interpScratch.tileSources;
    auto& tileJobs = interpScratch.tileJobs;
    tileJobs.clear();
    for (std::uint32_t s = 0; s < tileSources.size(); s++) {
        for (std::uint32_t i = 0; i < tileSources[s].tileCount; i++) {
            tileJobs.emplace_back(tileSources[s].firstTile + i, s);
        }
    }
    sortCandidates(tileJobs, static_cast<std::uint32_t>(own.tiles.size()), interpScratch.spareCandidates, interpScratch.candidateEnds);
    auto& offered = interpScratch.offeredTiles;
    for (std::size_t j = 0; j < tileJobs.size();) {
        const std::uint32_t ct = tileJobs[j].first;
        std::size_t next = j + 1;
        while (next < tileJobs.size() && tileJobs[next].first == ct) {
            next++;
        }
        if (own.tiles[ct].matched == 0) {
            const InterpolationScratch::TileSource& only = tileSources[tileJobs[j].second];
            if (next == j + 1 && only.ordered) {
                // One draw offers this tile, in increasing order.
                for (std::uint32_t k = only.runBegin; k < only.runEnd; k++) {
                    const std::int64_t pt = interpTileOffer(only, k, ct, cur, prev, previousDraws, previousFacts);
                    if (pt >= 0 && takeTile(ct, static_cast<std::uint32_t>(pt))) {
                        break;
                    }
                }
            } else {
                offered.clear();
                for (std::size_t o = j; o < next; o++) {
                    const InterpolationScratch::TileSource& source = tileSources[tileJobs[o].second];
                    for (std::uint32_t k = source.runBegin; k < source.runEnd; k++) {
                        if (const std::int64_t pt = interpTileOffer(source, k, ct, cur, prev, previousDraws, previousFacts); pt >= 0) {
                            offered.push_back(static_cast<std::uint32_t>(pt));
                        }
                    }
                }
                std::sort(offered.begin(), offered.end());
                offered.erase(std::unique(offered.begin(), offered.end()), offered.end());
                for (std::uint32_t pt : offered) {
                    if (takeTile(ct, pt)) {
                        break;
                    }
                }
            }
        }
        j = next;
    }
}

void SceneMatcher::matchLookAts(const GroupSides& sides) {
    InterpolationScene::SlotRecord& own = sides.own;
    for (const auto& [cl, pl] : interpScratch.lookAtCandidates) {
        if (cl >= own.lookAts.size() || pl >= sides.prev.rspLookAts.size() || own.lookAts[cl].matched != 0 ||
            (pl < own.usedLookAts.size() && own.usedLookAts[pl] != 0)) {
            continue;
        }
        const RSPLookAt& c = sides.cur.rspLookAts[cl];
        const RSPLookAt& p = sides.prev.rspLookAts[pl];
        LookAtInterpolation& record = own.lookAts[cl];
        record.xDelta = {c.x.x - p.x.x, c.x.y - p.x.y, c.x.z - p.x.z, 0.0f};
        record.yDelta = {c.y.x - p.y.x, c.y.y - p.y.y, c.y.z - p.y.z, 0.0f};
        record.matched = 1;
        if (pl < own.usedLookAts.size()) {
            own.usedLookAts[pl] = 1;
        }
        result.lookAtsPaired = true;
    }
}

} // namespace

// ---- Interpolation records ----------------------------------------------------------

void setTranslation(TransformInterpolation& record, InterpolationMode mode, const float4x4& previous, const float4x4& current) {
    switch (mode) {
    case InterpolationMode::Auto: {
        const float4 c = interpTranslation(current);
        const float4 p = interpTranslation(previous);
        const float4 change = {c.x - p.x, c.y - p.y, c.z - p.z, 0.0f};
        const float e = std::max(interpLength3(change), 1e-6f);
        const float f = std::max(interpLength3(record.translationDelta), 1e-6f);
        const float4 stored = {record.translationDelta.x / f, record.translationDelta.y / f, record.translationDelta.z / f, 0.0f};
        const float4 moved = {change.x / e, change.y / e, change.z / e, 0.0f};
        const float h = std::max(interpDot3(stored, moved), 1e-6f);
        record.position = (e / h < 5.0f) || ((e / h) / f < 10.0f) ? 1 : 0;
        record.translationDelta = change;
        break;
    }
    case InterpolationMode::Interpolate:
        record.position = 1;
        record.translationDelta = {};
        break;
    default:
        record.position = 0;
        record.translationDelta = {};
        break;
    }
}

void setRotation(TransformInterpolation& record, InterpolationMode rotation, InterpolationMode scale, InterpolationMode skew,
    const float4x4& previous, const float4x4& current) {
    if (rotation != InterpolationMode::Auto) {
        interpSetRotation(record, rotation, scale, skew, identity3x4(), identity3x4());
        return;
    }
    interpSetRotation(record, rotation, scale, skew, normalizeRows3(extract3x3(previous)), normalizeRows3(extract3x3(current)));
}

void setPerspective(TransformInterpolation& record, InterpolationMode perspective) {
    record.perspective = perspective == InterpolationMode::Interpolate ? 1 : 0;
}

void setDecomposition(TransformInterpolation& record, std::uint8_t decompose, const float4x4& current) {
    const std::uint8_t other = record.currentDecomposition == 0 ? 1 : 0;
    record.decompositions[other] = decompose != 0 ? DecomposedTransform(current) : DecomposedTransform();
    record.currentDecomposition = other;
    record.decompose = decompose;
}

float4x4 interpolateTransform(
    const TransformInterpolation& record, float weight, const float4x4& previous, const float4x4& current, bool spherical) {
    const DecomposedTransform& now = record.decompositions[record.currentDecomposition];
    const DecomposedTransform& before = record.decompositions[record.currentDecomposition == 0 ? 1 : 0];
    if (record.decompose != 0 && now.valid && before.valid) {
        DecomposedTransform from = before;
        // Of the two quaternions of the previous rotation, the one nearer the current.
        const float4 negated = {-from.rotation.x, -from.rotation.y, -from.rotation.z, -from.rotation.w};
        if (interpDot4(negated, now.rotation) > interpDot4(from.rotation, now.rotation)) {
            from.rotation = negated;
        }
        LerpDecomposedFlags flags;
        flags.translation = record.position != 0;
        flags.rotation = record.rotation != 0;
        flags.scale = record.scale != 0;
        flags.skew = record.skew != 0;
        flags.perspective = record.perspective != 0;
        flags.spherical = spherical;
        return composeMatrix(lerpDecomposed(from, now, weight, flags));
    }
    return lerpMatrixParts(previous, current, record.position != 0, record.rotation != 0, record.perspective != 0, weight);
}

TransformScore matchScore(const float4x4& currentWorld, const float4x4& currentViewProj, const float4x4& previousWorld,
    const float4x4& previousViewProj, const float4* offset) {
    return interpScore(currentWorld, interpScoreParts(currentWorld, currentViewProj), previousWorld,
        interpScoreParts(previousWorld, previousViewProj), offset);
}

// ---- Building and matching a scene --------------------------------------------------

void InterpolationScene::build(std::span<Workload* const> workloads, std::span<const std::uint32_t> slotList) {
    groups[0].clear();
    groups[1].clear();
    slots.assign(slotList.begin(), slotList.end());
    valid = false;
    const auto accepts = [&](const ProjectionGroupEntry& f, const ProjectionGroupEntry& p) {
        const Workload& fw = *workloads[f.slot];
        const Workload& pw = *workloads[p.slot];
        if (f.slot != p.slot || f.pair != p.pair) {
            const FramebufferPair& fp = fw.fbPairs[f.pair];
            const FramebufferPair& pp = pw.fbPairs[p.pair];
            const bool fDepth = fp.depthRead || fp.depthWrite;
            const bool pDepth = pp.depthRead || pp.depthWrite;
            if (fDepth && pDepth && fp.depthAddress != pp.depthAddress) {
                return false;
            }
            if (fp.colorAddress != pp.colorAddress || fp.colorFmt != pp.colorFmt || fp.colorSiz != pp.colorSiz ||
                fp.colorWidth != pp.colorWidth) {
                return false;
            }
        }
        const std::uint32_t ft = fw.fbPairs[f.pair].projections[f.projection].transformIndex;
        const std::uint32_t pt = pw.fbPairs[p.pair].projections[p.projection].transformIndex;
        return matrixDifference(fw.drawData.viewTransforms[ft], pw.drawData.viewTransforms[pt]) <= 1e-6f &&
            matrixDifference(fw.drawData.projTransforms[ft], pw.drawData.projTransforms[pt]) <= 1e-6f;
    };
    for (std::uint32_t slot : slots) {
        Workload& workload = *workloads[slot];
        for (std::uint32_t pair = 0; pair < workload.fbPairCount; pair++) {
            const FramebufferPair& fbPair = workload.fbPairs[pair];
            for (std::uint32_t index = 0; index < fbPair.projectionCount; index++) {
                const Projection::Type type = fbPair.projections[index].type;
                if (type != Projection::Type::Perspective && type != Projection::Type::Orthographic) {
                    continue;
                }
                std::vector<ProjectionGroup>& list = groups[type == Projection::Type::Perspective ? 0 : 1];
                const ProjectionGroupEntry entry {slot, pair, index};
                auto joined = std::find_if(list.begin(), list.end(), [&](const ProjectionGroup& g) { return accepts(g.front(), entry); });
                if (joined != list.end()) {
                    joined->push_back(entry);
                } else {
                    list.push_back({entry});
                }
            }
        }
    }
    // Perspective projections light with their workload's lights.
    for (const ProjectionGroup& group : groups[0]) {
        for (const ProjectionGroupEntry& e : group) {
            Workload& workload = *workloads[e.slot];
            Projection& projection = workload.fbPairs[e.pair].projections[e.projection];
            projection.lights.resize(projection.lightCount);
            projection.lights.insert(projection.lights.end(), workload.presetLights.begin(), workload.presetLights.end());
            projection.lightCount = static_cast<std::uint32_t>(projection.lights.size());
        }
    }
    for (SlotRecord& record : records) {
        record.previousSlot = 0;
        record.linked = false;
        record.viewTransforms.clear();
        record.worldTransforms.clear();
        record.tiles.clear();
        record.lookAts.clear();
        record.usedWorld.clear();
        record.usedTiles.clear();
        record.usedLookAts.clear();
    }
}

InterpolationMatchResult InterpolationScene::match(
    RenderWorker* worker, std::span<Workload* const> workloads, const InterpolationScene* previous, BufferUploader* uploader) {
    valid = true;
    static const InterpolationScene noScene;
    const InterpolationScene& before = previous != nullptr ? *previous : noScene;
    std::vector<std::uint8_t>& notes = interpScratch.vertexNotes;
    notes.assign(slotCount, 0);
    for (std::size_t position = 0; position < slots.size(); position++) {
        const std::uint32_t slot = slots[position];
        SlotRecord& record = records[slot];
        const DrawData& data = workloads[slot]->drawData;
        record.linked = position < before.slots.size();
        record.previousSlot = record.linked ? before.slots[position] : 0;
        record.viewTransforms.assign(data.viewTransforms.size(), TransformInterpolation());
        record.worldTransforms.assign(data.worldTransforms.size(), TransformInterpolation());
        record.tiles.assign(data.rdpTiles.size(), TileInterpolation());
        record.lookAts.assign(data.rspLookAts.size(), LookAtInterpolation());
        // The used marks are of the previous workload's items.
        const DrawData* earlier = record.linked ? &workloads[record.previousSlot]->drawData : nullptr;
        record.usedWorld.assign(earlier != nullptr ? earlier->worldTransforms.size() : 0, 0);
        record.usedTiles.assign(earlier != nullptr ? earlier->rdpTiles.size() : 0, 0);
        record.usedLookAts.assign(earlier != nullptr ? earlier->rspLookAts.size() : 0, 0);
    }
    SceneMatcher matcher(*this, before, workloads);
    for (std::uint32_t slot : slots) {
        matcher.matchIds(slot);
    }
    if (before.valid) {
        matcher.matchGroups(groups[0], before.groups[0]);
        matcher.matchGroups(groups[1], before.groups[1]);
    }
    InterpolationMatchResult result = matcher.result;
    std::vector<BufferUploader::Upload>& uploads = interpScratch.uploads;
    uploads.clear();
    for (std::uint32_t slot : slots) {
        Workload& workload = *workloads[slot];
        const auto add = [&](std::vector<float>& list, DrawBuffer buffer) {
            if (list.empty()) {
                return;
            }
            BufferUploader::Upload upload;
            upload.data = list.data();
            upload.begin = 0;
            upload.end = list.size();
            upload.stride = sizeof(float);
            upload.bufferFlags = vantil::RenderBufferFlags::FORMATTED;
            upload.viewFormats = {vantil::RenderFormat::R32_FLOAT};
            upload.target = &workload.drawBuffer(buffer);
            uploads.push_back(std::move(upload));
        };
        if ((notes[slot] & 1) != 0) {
            add(workload.drawData.vel, DrawBuffer::vel);
        }
        if ((notes[slot] & 2) != 0) {
            add(workload.drawData.tcVel, DrawBuffer::tcVel);
        }
    }
    if (!uploads.empty() && uploader != nullptr) {
        uploader->submit(worker, uploads);
        result.deltasSubmitted = true;
    }
    return result;
}

bool InterpolationScene::anyWorkloadFlagged(std::span<Workload* const> workloads) const {
    return std::any_of(slots.begin(), slots.end(), [&](std::uint32_t slot) { return workloads[slot]->extendedState != 0; });
}

} // namespace Ostrel
