/* Small C kernels, compiled for the R4300 (translated live in the tests and
   benchmarks) and for the host (the benchmarks' native peer). Plain C with
   32-bit types, as game code is; nothing here calls a library. */

typedef unsigned int u32;
typedef int s32;
typedef unsigned char u8;
typedef unsigned long long u64;

/* The reflected CRC-32 (polynomial 0xEDB88320) with a 256-entry table. */
void kernel_crc32_table(u32* table) {
    for (u32 i = 0; i < 256; i++) {
        u32 c = i;
        for (int k = 0; k < 8; k++) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
}

u32 kernel_crc32(const u32* table, const u8* data, u32 size) {
    u32 crc = 0xFFFFFFFFu;
    for (u32 i = 0; i < size; i++) {
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

void kernel_copy(u8* dst, const u8* src, u32 size) {
    for (u32 i = 0; i < size; i++) {
        dst[i] = src[i];
    }
}

void kernel_fill(u8* dst, int value, u32 size) {
    for (u32 i = 0; i < size; i++) {
        dst[i] = (u8)value;
    }
}

void kernel_insertion_sort(s32* values, u32 count) {
    for (u32 i = 1; i < count; i++) {
        s32 v = values[i];
        u32 j = i;
        while (j > 0 && values[j - 1] > v) {
            values[j] = values[j - 1];
            j--;
        }
        values[j] = v;
    }
}

/* A dense switch whose cases compute: a jump table. */
s32 kernel_classify(s32 x, s32 y) {
    switch (x) {
    case 0: return y + 17;
    case 1: return y * 3 + 1;
    case 2: return y - 5;
    case 3: return y << 4;
    case 4: return y ^ 99;
    case 5: return y >> 2;
    case 6: return y | 1234;
    case 7: return y & 0x55;
    default: return -1;
    }
}

/* Calls, a loop and a jump table together. */
s32 kernel_classify_all(const s32* values, s32* out, u32 count) {
    s32 sum = 0;
    for (u32 i = 0; i < count; i++) {
        out[i] = kernel_classify(values[i], (s32)i);
        sum += out[i];
    }
    return sum;
}

/* Divisions, remainders and 64-bit products (HI/LO). */
s32 kernel_divide(s32 a, s32 b) {
    return a / b + a % b;
}

u32 kernel_divide_unsigned(u32 a, u32 b) {
    return a / b ^ a % b;
}

u64 kernel_multiply_wide(u32 a, u32 b) {
    return (u64)a * b + ((u64)a << 7);
}

/* Floats and doubles, with conversions both ways. */
float kernel_dot(const float* a, const float* b, s32 n) {
    float sum = 0.0f;
    for (s32 i = 0; i < n; i++) {
        sum += a[i] * b[i];
    }
    return sum;
}

double kernel_mix(double x, s32 k) {
    double r = x * (double)k;
    if (r > 100.0) {
        r = r / 3.0 - (double)(s32)x;
    }
    return r + (float)k * 0.5f;
}

s32 kernel_to_int(float x) {
    return (s32)(x * 10.0f);
}

/* Unaligned fields: lwl/lwr and swl/swr. */
struct __attribute__((packed)) Packed {
    u8 tag;
    u32 value;
    u8 more[3];
    u32 second;
};

u32 kernel_packed(struct Packed* p, u32 add) {
    u32 old = p->value;
    p->value = old + add;
    p->second = old ^ p->second;
    return old + p->tag;
}
