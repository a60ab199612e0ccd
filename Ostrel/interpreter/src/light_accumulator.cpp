/*
 * Gathers light records into an ambient sum and a list of directional entries with one entry per
 * direction. reset() empties both; until then each add call accumulates, with colours scaled from
 * bytes to 0..1.
 */
#include "ostrel/interpreter/light_accumulator.h"

namespace Ostrel {

namespace {

float4 colorOf(const RawRecord16& light) {
    return float4{light.u8(0) / 255.0f, light.u8(1) / 255.0f, light.u8(2) / 255.0f, 0.0f};
}

} // namespace

void LightAccumulator::reset() {
    directional.clear();
    ambientSum = float4{};
    ambientCount = 0;
}

void LightAccumulator::addAmbient(const RawRecord16& light) {
    const float4 color = colorOf(light);
    ambientSum.x += color.x;
    ambientSum.y += color.y;
    ambientSum.z += color.z;
    ambientCount++;
}

void LightAccumulator::addDirectional(const RawRecord16& light, bool skipPointLights) {
    if (skipPointLights && light.u8(3) != 0) {
        return;
    }
    const float4 color = colorOf(light);
    // The squared length of the colour: red 255 alone gives 1, red 51 gives 0.04, so bright lights
    // dominate colorSum / weight.
    const float weight = color.x * color.x + color.y * color.y + color.z * color.z;
    const float4 direction{light.s8(8) / 127.0f, light.s8(9) / 127.0f, light.s8(10) / 127.0f, 0.0f};
    const float4 weighted{color.x * weight, color.y * weight, color.z * weight, 0.0f};
    for (Directional& entry : directional) {
        // Exact comparison is enough: equal signed bytes divided by 127 give equal floats.
        if (entry.direction.x == direction.x && entry.direction.y == direction.y && entry.direction.z == direction.z) {
            entry.colorSum.x += weighted.x;
            entry.colorSum.y += weighted.y;
            entry.colorSum.z += weighted.z;
            entry.weight += weight;
            return;
        }
    }
    directional.push_back(Directional{direction, weighted, weight});
}

} // namespace Ostrel
