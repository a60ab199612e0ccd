// Vertex loads of the RSP: the three vertex formats into the slots, each
// load recorded into the Workload's per-vertex streams with the transforms,
// lights, fog and lookAt it refers to, and changes of recorded vertices.
#include <algorithm>
#include <bit>
#include <cstring>

#include "ostrel/interpreter/matrix.h"
#include "ostrel/interpreter/rsp_state.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/workload.h"

namespace Ostrel {

namespace {

// Bytes from one record to the next in guest memory. The same strides later turn a load's byte
// offset into a vertex number in applyVertexOverride.
constexpr std::uint32_t standardStride = 16;
constexpr std::uint32_t colorIndexedStride = 12;
constexpr std::uint32_t withPreviousStride = 24;

// A direction multiplied by the basis rotation (x × row 0 + y × row 1 +
// z × row 2).
float3 rotate(const float3x4& rotation, float x, float y, float z) {
    return float3 {x * rotation[0].x + y * rotation[1].x + z * rotation[2].x, x * rotation[0].y + y * rotation[1].y + z * rotation[2].y,
        x * rotation[0].z + y * rotation[1].z + z * rotation[2].z};
}

float3 rotate(const float3x4& rotation, const float3& v) {
    return rotate(rotation, v.x, v.y, v.z);
}

// The point (x, y, z, 1) × m.
float4 transformPoint(const float4x4& m, float x, float y, float z) {
    float4 result;
    for (int c = 0; c < 4; c++) {
        result[c] = x * m[0][c] + y * m[1][c] + z * m[2][c] + m[3][c];
    }
    return result;
}

// A texture coordinate in texels: s10.5 × scale (0.16), as an exact integer
// product scaled in double precision.
float texelCoordinate(std::int16_t coordinate, std::uint16_t scale) {
    // The divisor 2097152 is 32 × 65536, the 5 fraction bits of the coordinate and the 16 of the
    // scale. A coordinate of 64 (2 texels) with scale 0x8000 (one half) gives 64 × 32768 / 2097152
    // = 1.0.
    return static_cast<float>(static_cast<double>(std::int64_t {coordinate} * scale) * (1.0 / 2097152.0));
}

// Appends a copy of entry `index` of a stream of `width` values per vertex.
template <typename T>
void appendCopy(std::vector<T>& stream, std::size_t index, std::size_t width) {
    // Elements are addressed by index and not by a pointer held across the loop, because push_back
    // may move the storage.
    for (std::size_t i = 0; i < width; i++) {
        const T value = stream[index * width + i];
        stream.push_back(value);
    }
}

// Appends `count` values to be written in place and returns the first.
template <typename T>
T* grow(std::vector<T>& stream, std::size_t count) {
    // The returned pointer holds until the same stream grows again, so a caller has to finish
    // writing before the next append to it.
    const std::size_t size = stream.size();
    stream.resize(size + count);
    return stream.data() + size;
}

// Whether a load of `count` vertices from `first` on fits the 256 slots.
bool loadFits(std::uint32_t count, std::uint32_t first) {
    // The sum is taken in 64 bits so that a huge count cannot wrap around to a small one. From
    // slot 250 on, 6 vertices fit and 7 do not; a first slot of 256 is refused even with a count
    // of 0.
    return first < RSP::slotCount && std::uint64_t {first} + count <= RSP::slotCount;
}

} // namespace

bool RSP::slotFilled(std::uint32_t slot) const {
    // A slot counts as filled while its stamp equals the current Workload's recordingId, so moving
    // to another Workload empties the slots without clearing them. The range test comes first
    // because it guards the array index.
    return slot < slotCount && slotRecording[slot] == state->currentWorkload().recordingId;
}

bool RSP::slotVertex(std::uint32_t slot, std::uint32_t& vertex) const {
    if (!slotFilled(slot)) {
        // The output is left untouched when the slot holds no vertex of this Workload.
        return false;
    }
    vertex = slotVertexIndex[slot];
    return true;
}

// A load that does not fit the slots is dropped whole. Otherwise the raw records are put in the
// slots first, because recordVertices reads them from there and not from guest memory.
void RSP::setVertex(std::uint32_t address, std::uint32_t count, std::uint32_t first) {
    if (!loadFits(count, first)) {
        return;
    }
    const std::uint32_t a = fromSegmentedMasked(address);
    for (std::uint32_t i = 0; i < count; i++) {
        vertices[first + i] = RawRecord16::load(state->rdramPointer(a + standardStride * i));
    }
    setVertexCommon(a, first, first + count);
}

void RSP::setVertexColorIndexed(std::uint32_t address, std::uint32_t count, std::uint32_t first) {
    if (!loadFits(count, first)) {
        return;
    }
    const std::uint32_t a = fromSegmentedMasked(address, 0xFFFFFC);
    for (std::uint32_t i = 0; i < count; i++) {
        const std::uint32_t record = a + colorIndexedStride * i;
        RawRecord16& slot = vertices[first + i];
        // The halfword at offset 6 is not copied into the slot; recordVertices does not read it
        // either. Its low byte, at offset 7, is the color index used below.
        for (const std::uint32_t offset : {0u, 2u, 4u, 8u, 10u}) {
            slot.setU16(offset, readU16(record + offset));
        }
        // Guest words are held byte-swapped, so a byte address is XORed with 3. For a record on a
        // multiple of 4, console byte 7 lies at host byte 4.
        const std::uint8_t colorIndex = *state->rdramPointer((record + 7) ^ 3);
        // The four host bytes at the address: the console word r, g, b, a
        // when the index is a multiple of 4.
        slot.words[3] = readWord(vertexColorBase + colorIndex);
    }
    setVertexColorIndexedCommon(a, first, first + count);
}

// Velocities go into the Workload here, ahead of the vertices they belong to. This keeps the
// streams in step only because recordVertices is then told not to append its own zero velocities.
void RSP::setVertexWithPrevious(std::uint32_t address, std::uint32_t count, std::uint32_t first) {
    if (!loadFits(count, first)) {
        return;
    }
    const std::uint32_t a = fromSegmentedMasked(address);
    DrawData& data = state->currentWorkload().drawData;
    for (std::uint32_t i = 0; i < count; i++) {
        const std::uint32_t record = a + withPreviousStride * i;
        const RawRecord16 vertex = RawRecord16::load(state->rdramPointer(record));
        for (std::uint32_t axis = 0; axis < 3; axis++) {
            const auto previous = static_cast<std::int16_t>(readU16(record + 16 + 2 * axis));
            // The difference is taken in int before the conversion, so 32767 - (-32768) gives
            // 65535 and does not wrap at 16 bits.
            data.vel.push_back(static_cast<float>(vertex.s16(2 * axis) - previous));
        }
        // The record carries no previous texture coordinate, but the stream still needs its two
        // values per vertex.
        data.tcVel.insert(data.tcVel.end(), {0.0f, 0.0f});
        vertices[first + i] = vertex;
    }
    setVertexWithPreviousCommon(a, first, first + count);
}

// The slots from first up to, but not including, end must already hold their raw records. The
// address is the resolved one and serves only to place the load within an override buffer.
void RSP::setVertexCommon(std::uint32_t address, std::uint32_t first, std::uint32_t end) {
    recordVertices(address, first, end, standardStride, false);
}

void RSP::setVertexColorIndexedCommon(std::uint32_t address, std::uint32_t first, std::uint32_t end) {
    recordVertices(address, first, end, colorIndexedStride, false);
}

void RSP::setVertexWithPreviousCommon(std::uint32_t address, std::uint32_t first, std::uint32_t end) {
    recordVertices(address, first, end, withPreviousStride, true);
}

void RSP::followWorkload(const Workload& workload) {
    if (workload.recordingId == recording) {
        return;
    }
    // The records the current indices name belong to an earlier Workload:
    // each is recorded again into this one before a vertex refers to it.
    recording = workload.recordingId;
    // Setting a flag records nothing yet: recordVertices appends the fog or lookAt when a load
    // next uses it, so a Workload without fog gets no fog record.
    fogChanged = 1;
    lookAtChanged = 1;
    // recordLights stores a count of at least 1, so 0 means that no lights have been recorded so
    // far and there are none to repeat.
    if (lightRecordCount > 0) {
        lightsChanged = 1;
    }
    if (viewProjIndex != 0) {
        projectionChanged = 1;
    }
    // A negative slot makes the next load call updateProjection even if neither the projection nor
    // the viewport has changed.
    projectionSlot = -1;
    for (MatrixGroupStack* stack : {&modelViewGroups, &projectionGroups}) {
        if (stack->recordIndex != 0) {
            stack->changed = 1;
        }
    }
    // lastWorld is still valid, so recordVertices can append it again without multiplying the
    // matrices anew.
    worldStale = worldIndex != 0;
}

// Common end of the three vertex formats. State records are brought up to date first, because
// their indices are then copied to each vertex of the load. After that each per-vertex stream
// grows by the same count, so one vertex number addresses all of them. Positions must be final
// before the clip positions are computed from them.
void RSP::recordVertices(std::uint32_t address, std::uint32_t first, std::uint32_t end, std::uint32_t stride, bool velocitiesLoaded) {
    Workload& workload = state->currentWorkload();
    followWorkload(workload);
    DrawData& data = workload.drawData;
    const std::uint32_t mode = geometryMode();

    // This has to precede the world transform, which stores recordIndex as its group.
    if (modelViewGroups.changed != 0) {
        modelViewGroups.recordIndex = static_cast<std::uint32_t>(data.transformGroups.size());
        data.transformGroups.push_back(modelViewGroups.top());
        modelViewGroups.changed = 0;
    }

    // The world transform, recorded only when the matrices changed.
    const ModelViewEntry& modelView = modelViewTop();
    bool recordWorld = worldStale;
    // A changed matrix takes precedence over a forced product: the product is computed afresh and
    // mvpForced is dropped with it.
    if (mvpDirty != 0) {
        modelViewProj = multiply(modelView.matrix, projectionTop().viewProj);
        mvpDirty = 0;
        mvpForced = 0;
        lastWorld = multiply(modelView.matrix, combinedBasis);
        recordWorld = true;
    } else if (mvpForced != 0) {
        // Here modelViewProj is kept as it stands and the world is derived from it. Since the
        // product is modelView × viewProj, multiplying by the inverse of viewProj gives the
        // modelView part back.
        mvpForced = 0;
        ProjectionLevel& level = projectionTop();
        // The inverse is stored in the projection level and reused until inverseValid is cleared.
        if (inverseValid == 0) {
            level.viewProjInverse = invertMatrix(level.viewProj);
            inverseValid = 1;
        }
        lastWorld = multiply(multiply(modelViewProj, level.viewProjInverse), combinedBasis);
        recordWorld = true;
    }
    if (recordWorld) {
        worldStale = false;
        worldIndex = static_cast<std::uint16_t>(data.worldTransforms.size());
        data.worldTransforms.push_back(lastWorld);
        // The mapped value is the size of worldGroupIndices before the push that follows, which is
        // the index of this new transform. Swapping the two lines would make it one too high.
        workload.transformAddressMap.emplace(modelView.physicalAddress, static_cast<std::uint32_t>(data.worldGroupIndices.size()));
        data.worldGroupIndices.push_back(modelViewGroups.recordIndex);
        data.worldSegmentedAddresses.push_back(modelView.segmentedAddress);
        data.worldPhysicalAddresses.push_back(modelView.physicalAddress);
        data.worldVertexStarts.push_back(static_cast<std::uint32_t>(data.worldIndices.size()));
    }

    // This has to come before viewProjIndex is copied to the vertices below. The flush goes ahead
    // of the projection update.
    if (projectionSlot < 0 || projectionChanged != 0 || viewportChanged != 0) {
        state->flush();
        updateProjection(projectionType());
    }

    if ((mode & GeometryMode::G_LIGHTING) != 0) {
        // With lighting off the flag stays set, so a change of lights made meanwhile is recorded
        // by the next lit load.
        if (lightsChanged != 0) {
            recordLights(workload, mode);
        }
        lightIndex = static_cast<std::uint16_t>(lightRecordIndex);
        lightCount = static_cast<std::uint8_t>(lightRecordCount);
    } else {
        lightIndex = 0;
        lightCount = 0;
    }

    if ((mode & GeometryMode::G_FOG) != 0) {
        if (fogChanged != 0) {
            fogRecordIndex = static_cast<std::uint32_t>(data.rspFogs.size());
            data.rspFogs.push_back(fog);
            fogChanged = 0;
        }
        // The index is stored one higher so that 0 can mean no fog: record 0 becomes 1.
        fogIndex = static_cast<std::uint16_t>(fogRecordIndex + 1);
    } else {
        fogIndex = 0;
    }

    // Texture generation needs lighting as well; with either bit missing the loaded coordinates
    // are used.
    constexpr std::uint32_t textureGenModes = GeometryMode::G_LIGHTING | GeometryMode::G_TEXTURE_GEN;
    const bool textureGen = (mode & textureGenModes) == textureGenModes;
    if (textureGen) {
        if (lookAtChanged != 0) {
            lookAtRecordIndex = static_cast<std::uint32_t>(data.rspLookAts.size());
            data.rspLookAts.push_back(RSPLookAt {rotate(basisRotation, lookAtX), rotate(basisRotation, lookAtY)});
            lookAtChanged = 0;
        }
        // Bit 0 marks generation as on, bit 1 selects the linear form and the higher bits hold the
        // record number. Record 3 with linear generation gives 12 | 1 | 2 = 15.
        lookAtIndex = static_cast<std::uint16_t>((lookAtRecordIndex << 2) | 1 | ((mode & GeometryMode::G_TEXTURE_GEN_LINEAR) != 0 ? 2 : 0));
    } else {
        lookAtIndex = 0;
    }

    // Taken before worldIndices grows, so it is the number of the load's first vertex.
    const auto firstVertex = static_cast<std::uint32_t>(data.worldIndices.size());
    const std::uint32_t count = end - first;
    // Every stream grows once per load: the per-load values as one fill,
    // the per-vertex ones written in place.
    data.viewProjIndices.insert(data.viewProjIndices.end(), count, viewProjIndex);
    data.worldIndices.insert(data.worldIndices.end(), count, worldIndex);
    data.fogIndices.insert(data.fogIndices.end(), count, fogIndex);
    data.lightIndices.insert(data.lightIndices.end(), count, lightIndex);
    data.lightCounts.insert(data.lightCounts.end(), count, lightCount);
    data.lookAtIndices.insert(data.lookAtIndices.end(), count, lookAtIndex);
    if (!velocitiesLoaded) {
        data.vel.insert(data.vel.end(), 3 * std::size_t {count}, 0.0f);
        data.tcVel.insert(data.tcVel.end(), 2 * std::size_t {count}, 0.0f);
    }
    float* pos = grow(data.pos, 3 * std::size_t {count});
    std::uint8_t* normColor = grow(data.normColor, 4 * std::size_t {count});
    for (std::uint32_t s = first; s < end; s++, pos += 3, normColor += 4) {
        const RawRecord16& vertex = vertices[s];
        pos[0] = static_cast<float>(vertex.s16(0));
        pos[1] = static_cast<float>(vertex.s16(2));
        pos[2] = static_cast<float>(vertex.s16(4));
        for (std::uint32_t k = 0; k < 4; k++) {
            normColor[k] = vertex.u8(12 + k);
        }
        // For a load into slot 4 on with firstVertex 100, slot 6 refers to vertex 102.
        slotVertexIndex[s] = firstVertex + (s - first);
        // No triangle refers to the new vertex yet, so modifyVertex may change it in place.
        slotUsed.reset(s);
        slotRecording[s] = workload.recordingId;
    }

    // Overrides replace positions after the loaded ones are written and before they are
    // transformed, so the clip and screen positions follow the replacement.
    if (count > 0) {
        applyVertexOverride(workload, vertexOverrides[0], false, address, stride, firstVertex, count);
        applyVertexOverride(workload, vertexOverrides[1], true, address, stride, firstVertex, count);
    }

    // Clip and screen positions; no clipping, w may be 0 or negative.
    const RSPViewport& viewport = viewportTop();
    float4* clipOut = grow(data.posTransformed, count);
    float4* screenOut = grow(data.posScreen, count);
    for (std::uint32_t i = 0; i < count; i++) {
        const float* p = &data.pos[3 * std::size_t {firstVertex + i}];
        const float4 clip = transformPoint(modelViewProj, p[0], p[1], p[2]);
        clipOut[i] = clip;
        // The division by w comes before the viewport, and y is negated because screen y runs
        // downward. With clip x 1, w 2 and an x scale and translation of 160, the result is 0.5 ×
        // 160 + 160 = 240.
        screenOut[i] = float4 {clip.x / clip.w * viewport.scale.x + viewport.translate.x,
            -clip.y / clip.w * viewport.scale.y + viewport.translate.y, clip.z / clip.w * viewport.scale.z + viewport.translate.z, 0.0f};
    }

    // Texture coordinates; with texture generation the GPU derives them from
    // the normal, the lookAt and these scales.
    float* tc = grow(data.tc, 2 * std::size_t {count});
    for (std::uint32_t s = first; s < end; s++, tc += 2) {
        if (textureGen) {
            tc[0] = static_cast<float>(textureScaleS);
            tc[1] = static_cast<float>(textureScaleT);
        } else {
            tc[0] = texelCoordinate(vertices[s].s16(8), textureScaleS);
            tc[1] = texelCoordinate(vertices[s].s16(10), textureScaleT);
        }
    }
}

// Appends a whole new block of lights instead of changing the old one, as vertices already
// recorded still refer to that block.
void RSP::recordLights(Workload& workload, std::uint32_t mode) {
    std::vector<RSPLight>& records = workload.drawData.rspLights;
    const bool point = (mode & GeometryMode::G_LIGHTING_POSITIONAL) != 0 && pointLighting;
    lightRecordIndex = static_cast<std::uint32_t>(records.size());
    // The lights and, after them, the ambient light.
    lightRecordCount = std::min(numLights, maxLightCount) + 1;
    // With numLights 2 three records are written, the last being the ambient light.
    for (std::uint32_t k = 0; k < lightRecordCount; k++) {
        const RawRecord16& light = lights[k];
        RSPLight record;
        record.col = float3 {light.u8(0) / 255.0f, light.u8(1) / 255.0f, light.u8(2) / 255.0f};
        record.colc = float3 {light.u8(4) / 255.0f, light.u8(5) / 255.0f, light.u8(6) / 255.0f};
        // In point lighting mode a nonzero byte 3 makes this a point light, and that same byte is
        // its constant factor kc. Its position is stored unrotated, while a directional light has
        // its signed byte direction turned by basisRotation.
        if (point && light.u8(3) != 0) {
            record.posDir = float3 {static_cast<float>(light.s16(8)), static_cast<float>(light.s16(10)), static_cast<float>(light.s16(12))};
            record.kc = light.u8(3);
            record.kl = light.u8(7);
            record.kq = light.u8(14);
        } else {
            record.posDir = rotate(basisRotation, light.s8(8), light.s8(9), light.s8(10));
        }
        records.push_back(record);
    }
    markAttribute(DrawAttribute::Lights);
    lightsChanged = 0;
}

void RSP::applyVertexOverride(Workload& workload, const VertexOverride& override, bool velocities, std::uint32_t address,
    std::uint32_t stride, std::uint32_t firstVertex, std::uint32_t count) {
    if (override.enabled == 0) {
        return;
    }
    const std::uint32_t buffer = fromSegmentedMasked(override.bufferAddress);
    const std::uint32_t base = fromSegmentedMasked(override.vertexBase);
    // Tested before the subtraction below, which is unsigned and would wrap to a huge offset.
    if (address < base) {
        return; // the load lies before the buffer's first vertex
    }
    // The load's place in the original buffer selects the floats. An address 64 bytes past the
    // base with stride 16 is vertex 4, so reading starts at float 12, 48 bytes into the override
    // buffer.
    const std::uint64_t firstFloat = 3 * std::uint64_t {(address - base) / stride};
    const std::uint64_t floats = 3 * std::uint64_t {count};
    // Computed in 64 bits so the end cannot wrap. If even one float would lie outside, the whole
    // load keeps its own values.
    if (buffer + 4 * (firstFloat + floats) > state->rdramSize) {
        return; // the floats would lie outside guest memory
    }
    std::vector<float>& stream = velocities ? workload.drawData.vel : workload.drawData.pos;
    for (std::uint64_t i = 0; i < floats; i++) {
        const auto source = static_cast<std::uint32_t>(buffer + 4 * (firstFloat + i));
        stream[3 * std::size_t {firstVertex} + i] = std::bit_cast<float>(readWord(source));
    }
}

// Changes one recorded vertex through its slot; a slot not filled in this Workload is ignored. The
// value is split or kept whole depending on which field is addressed.
void RSP::modifyVertex(std::uint16_t slot, std::uint16_t where, std::uint32_t value) {
    std::uint32_t v = 0;
    if (!slotVertex(slot, v)) {
        return;
    }
    DrawData& data = state->currentWorkload().drawData;
    if (slotUsed.test(slot)) {
        // A recorded triangle keeps the vertex it has; the slot gets a copy.
        const std::size_t copy = data.worldIndices.size();
        // Each stream that recordVertices fills must be copied here too, or the vertex numbers of
        // the streams would drift apart.
        appendCopy(data.pos, v, 3);
        appendCopy(data.vel, v, 3);
        appendCopy(data.tc, v, 2);
        appendCopy(data.tcVel, v, 2);
        appendCopy(data.normColor, v, 4);
        appendCopy(data.viewProjIndices, v, 1);
        appendCopy(data.worldIndices, v, 1);
        appendCopy(data.fogIndices, v, 1);
        appendCopy(data.lightIndices, v, 1);
        appendCopy(data.lightCounts, v, 1);
        appendCopy(data.lookAtIndices, v, 1);
        appendCopy(data.posTransformed, v, 1);
        appendCopy(data.posScreen, v, 1);
        v = static_cast<std::uint32_t>(copy);
        slotVertexIndex[slot] = v;
        slotUsed.reset(slot);
    }
    const auto high = static_cast<std::int16_t>(value >> 16);
    const auto low = static_cast<std::int16_t>(value);
    switch (where) {
    case 0x10: // colour
        for (std::uint32_t i = 0; i < 4; i++) {
            // The top byte comes first: 0x11223344 is stored as 0x11, 0x22, 0x33, 0x44.
            data.normColor[4 * std::size_t {v} + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        }
        // Clearing fog and lights for this vertex lets the written color stand as the final one.
        data.fogIndices[v] = 0;
        data.lightIndices[v] = 0;
        data.lightCounts[v] = 0;
        break;
    case 0x14: // texture coordinate, s10.5
        // The texture scale is not applied here: a halfword of 64 is 2 texels. Clearing the lookAt
        // index below keeps generation from replacing the coordinate.
        data.tc[2 * std::size_t {v}] = static_cast<float>(high) / 32.0f;
        data.tc[2 * std::size_t {v} + 1] = static_cast<float>(low) / 32.0f;
        data.lookAtIndices[v] = 0;
        break;
    case 0x18: // screen x and y, quarter pixels
        // Entries are pairs of a target index and the raw word. Vertex 5 uses index 10 for x and y
        // together and 11 for z.
        data.modifyPosUints.insert(data.modifyPosUints.end(), {2 * v, value});
        data.posScreen[v].x = static_cast<float>(high) * 0.25f;
        data.posScreen[v].y = static_cast<float>(low) * 0.25f;
        break;
    case 0x1C: // screen z, 16.16
        data.modifyPosUints.insert(data.modifyPosUints.end(), {2 * v + 1, value});
        data.posScreen[v].z = static_cast<float>(value) / 65536.0f;
        break;
    default:
        break;
    }
}

} // namespace Ostrel
