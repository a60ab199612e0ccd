#version 460
// Writes value * index + offset into every element of a storage buffer.
layout(local_size_x = 64) in;

layout(set = 0, binding = 0) buffer Output {
    uint values[];
} outputBuffer;

layout(push_constant) uniform Constants {
    uint multiplier;
    uint offset;
    uint count;
} constants;

void main() {
    uint index = gl_GlobalInvocationID.x;
    if (index < constants.count) {
        outputBuffer.values[index] = index * constants.multiplier + constants.offset;
    }
}
