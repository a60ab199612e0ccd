// Settings, transfers and whole-buffer commands.
#include "asp_test_support.h"

namespace asp_test {
namespace {

class BufferCommandsTest : public AspTest {};

// d = sat16((2*k*d + 0x8000 + 2*gain*s) >> 16): rounded half up, saturated
// once, the destination weighted by k rather than simply added to.
TEST_F(BufferCommandsTest, MixRoundsAndSaturates) {
    const struct {
        std::int16_t k, dst, src, gain, expected;
    } cases[] = {
        {0x7FFF, 0, 0x4000, 0x4000, 0x2000},
        {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF},
        {0x7FFF, 1, 0, 0, 1},           // 1.49997 rounds down
        {0x7FFF, -1, 0, 0, -1},         // -0.49997 rounds down
        {0x7FFF, 0x4000, 0, 0, 0x4000}, // 16383.5 rounds up
        {0x7FFF, -32768, -32768, 0x7FFF, -32768},
        {0x7FFF, 1000, 1000, -32768, 0},         // 999.97 - 1000
        {-32768, -32768, -32768, -32768, 32767}, // 2^31 before the shift
        {0, 12345, 0x2000, 0x7FFF, 0x2000},
    };
    // One sample per case, all in the same mix.
    const std::uint32_t n = sizeof cases / sizeof cases[0];
    for (std::uint32_t i = 0; i < n; ++i) {
        new_list();
        data.set_u16(0x00C, static_cast<std::uint16_t>(cases[i].k));
        list().cmd_set_buffers(0, 0, 2).cmd_mix(cases[i].gain, 0x000, 0x100);
        load();
        set_dmem_u16(buffer(0x000), static_cast<std::uint16_t>(cases[i].src));
        set_dmem_u16(buffer(0x100), static_cast<std::uint16_t>(cases[i].dst));
        ASSERT_EQ(execute(), rsp::exit_list_done);
        EXPECT_EQ(dmem_s16(buffer(0x100)), cases[i].expected) << "case " << i;
    }
}

// Counts round up to whole blocks: 32 bytes per mix step, 16 per clear,
// move and interleave block; a count of 0 touches nothing.
TEST_F(BufferCommandsTest, BlockCounts) {
    const struct {
        const char* name;
        std::uint16_t count;
        std::uint32_t touched; // bytes written from the destination
    } cases[] = {
        {"clear", 0, 0},
        {"clear", 1, 16},
        {"clear", 17, 32},
        {"move", 0, 0},
        {"move", 1, 16},
        {"move", 33, 48},
        {"mix", 0, 0},
        {"mix", 16, 32},
        {"mix", 33, 64},
        {"interleave", 0, 0},
        {"interleave", 8, 32},
        {"interleave", 17, 64},
    };
    for (const auto& c : cases) {
        new_list();
        const std::string name = c.name;
        if (name == "clear") {
            list().cmd_clear_buffer(0x200, c.count);
        } else if (name == "move") {
            list().cmd_move_buffer(0x000, 0x200, c.count);
        } else if (name == "mix") {
            list().cmd_set_buffers(0, 0, c.count).cmd_mix(0x7FFF, 0x000, 0x200);
        } else {
            list().cmd_set_buffers(0, 0x200, c.count).cmd_interleave(0x000, 0x000);
        }
        load();
        for (std::uint32_t i = 0; i < 0x100; i += 2) {
            set_dmem_u16(buffer(0x000 + i), 0x1000);
            set_dmem_u16(buffer(0x200 + i), 0x0123);
        }
        ASSERT_EQ(execute(), rsp::exit_list_done);
        std::uint32_t written = 0;
        while (written < 0x100 && dmem_u16(buffer(0x200 + written)) != 0x0123) {
            written += 2;
        }
        EXPECT_EQ(written, c.touched) << c.name << " " << c.count;
        for (std::uint32_t i = written; i < 0x100; i += 2) {
            ASSERT_EQ(dmem_u16(buffer(0x200 + i)), 0x0123) << c.name << " " << c.count << " wrote past at " << i;
        }
    }
}

// Blocks are copied front to back, each read whole before it is written, so
// an overlapping move forward repeats the first block's tail.
TEST_F(BufferCommandsTest, MoveCopiesBlockByBlock) {
    list().cmd_move_buffer(0x000, 0x008, 32);
    load();
    for (std::uint32_t i = 0; i < 48; ++i) {
        set_dmem_u8(buffer(i), static_cast<std::uint8_t>(i));
    }
    ASSERT_EQ(execute(), rsp::exit_list_done);
    // Block 0 (bytes 0-15) lands at 8-23; block 1 is then read from 16-31,
    // which now holds bytes 8-15 and 24-31, and lands at 24-39.
    std::vector<std::uint8_t> expected;
    for (std::uint32_t i = 0; i < 8; ++i)
        expected.push_back(static_cast<std::uint8_t>(i));
    for (std::uint32_t i = 0; i < 16; ++i)
        expected.push_back(static_cast<std::uint8_t>(i));
    for (std::uint32_t i = 8; i < 16; ++i)
        expected.push_back(static_cast<std::uint8_t>(i));
    for (std::uint32_t i = 24; i < 32; ++i)
        expected.push_back(static_cast<std::uint8_t>(i));
    for (std::uint32_t i = 40; i < 48; ++i)
        expected.push_back(static_cast<std::uint8_t>(i));
    for (std::uint32_t i = 0; i < 48; ++i) {
        EXPECT_EQ(dmem_u8(buffer(i)), expected[i]) << "byte " << i;
    }
}

TEST_F(BufferCommandsTest, InterleaveWritesPairs) {
    list().cmd_set_buffers(0, 0x101, 16).cmd_interleave(0x000, 0x020); // odd output address: byte exact
    load();
    for (std::int16_t i = 0; i < 8; ++i) {
        set_dmem_u16(buffer(2 * i), static_cast<std::uint16_t>(100 + i));
        set_dmem_u16(buffer(0x20 + 2 * i), static_cast<std::uint16_t>(-200 - i));
    }
    ASSERT_EQ(execute(), rsp::exit_list_done);
    for (std::int16_t i = 0; i < 8; ++i) {
        EXPECT_EQ(dmem_s16(buffer(0x101 + 4 * i)), 100 + i);
        EXPECT_EQ(dmem_s16(buffer(0x103 + 4 * i)), -200 - i);
    }
}

// cmd_set_volume tests aux, then volume (with left or not), then left, then
// none; every other field stays.
TEST_F(BufferCommandsTest, SetVolumeFlagOrder) {
    struct Field {
        std::uint32_t address;
        std::uint16_t value;
    };
    const struct {
        std::uint8_t flags;
        std::vector<Field> changed;
    } cases[] = {
        {flag_aux | flag_volume | flag_left, {{0x37C, 0xABCD}, {0x37E, 0x5678}}}, {flag_volume | flag_left, {{0x366, 0xABCD}}},
        {flag_volume, {{0x368, 0xABCD}}}, {flag_left, {{0x370, 0xABCD}, {0x372, 0x1234}, {0x374, 0x5678}}},
        {0, {{0x376, 0xABCD}, {0x378, 0x1234}, {0x37A, 0x5678}}},
        {0xF0, {{0x376, 0xABCD}, {0x378, 0x1234}, {0x37A, 0x5678}}}, // unknown bits are ignored
    };
    for (const auto& c : cases) {
        new_list();
        list().cmd_set_volume(c.flags, 0xABCD, 0x12345678);
        load();
        for (std::uint32_t a = 0x360; a < 0x380; a += 2) {
            set_dmem_u16(a, 0xEEEE);
        }
        ASSERT_EQ(execute(), rsp::exit_list_done);
        for (std::uint32_t a = 0x360; a < 0x380; a += 2) {
            std::uint16_t expected = 0xEEEE;
            for (const Field& f : c.changed) {
                if (f.address == a) {
                    expected = f.value;
                }
            }
            EXPECT_EQ(dmem_u16(a), expected) << "flags " << int(c.flags) << " at 0x" << std::hex << a;
        }
    }
}

TEST_F(BufferCommandsTest, SetBuffersMainAndAuxForms) {
    list().cmd_set_buffers(0xFA50, 0x0010, 0x0123).cmd_set_aux_buffers(0x0100, 0x0200, 0x0300);
    ASSERT_EQ(run(), rsp::exit_list_done);
    EXPECT_EQ(dmem_u16(0x360), 0x0010u) << "16-bit addition wraps";
    EXPECT_EQ(dmem_u16(0x362), 0x05D0u);
    EXPECT_EQ(dmem_u16(0x364), 0x0123u) << "the count has no offset";
    EXPECT_EQ(dmem_u16(0x36A), 0x06C0u);
    EXPECT_EQ(dmem_u16(0x36C), 0x07C0u);
    EXPECT_EQ(dmem_u16(0x36E), 0x08C0u);
}

// A move at any addresses gives what copying each 16-byte block byte by
// byte, read whole before written, gives: odd addresses, overlaps forward
// and back, and blocks that run past 0xFFF and go on at 0x000.
TEST_F(BufferCommandsTest, MoveAtAnyAddressCopiesAsBytesDo) {
    struct Case {
        std::uint32_t src, dst, count; // offsets from the sample area
    };
    constexpr std::uint32_t to_end = 0xFF8 - dmem_sample_area; // 8 bytes before the end
    const Case cases[] = {
        {0x001, 0x100, 32},
        {0x000, 0x101, 32},
        {0x001, 0x009, 40},
        {0x002, 0x00A, 48},
        {0x00A, 0x002, 48},
        {0x006, 0x200, 17},
        {to_end, 0x100, 32},
        {0x100, to_end, 32},
    };
    for (const Case& c : cases) {
        new_list();
        list().cmd_move_buffer(c.src, c.dst, c.count);
        load();
        for (std::uint32_t i = 0; i < 0x300; ++i) {
            set_dmem_u8(buffer(i), static_cast<std::uint8_t>(i * 7 + 3));
        }
        for (std::uint32_t a = 0xFF8; a < 0x1000; ++a) {
            set_dmem_u8(a, static_cast<std::uint8_t>(a * 5 + 1));
        }
        std::vector<std::uint8_t> model(0x1000);
        for (std::uint32_t a = 0; a < 0x1000; ++a) {
            model[a] = dmem_u8(a);
        }
        const std::uint32_t blocks = (c.count + 15) / 16;
        for (std::uint32_t b = 0; b < blocks; ++b) {
            std::uint8_t block[16];
            for (std::uint32_t i = 0; i < 16; ++i) {
                block[i] = model[(buffer(c.src) + 16 * b + i) & 0xFFF];
            }
            for (std::uint32_t i = 0; i < 16; ++i) {
                model[(buffer(c.dst) + 16 * b + i) & 0xFFF] = block[i];
            }
        }
        ASSERT_EQ(execute(), rsp::exit_list_done);
        // The destination and one byte on each side.
        for (std::uint32_t i = 0; i < 16 * blocks + 2; ++i) {
            const std::uint32_t a = (buffer(c.dst) + i - 1) & 0xFFF;
            EXPECT_EQ(dmem_u8(a), model[a]) << "move " << c.src << " -> " << c.dst << ", byte " << i - 1;
        }
    }
}

// Transfers move exactly the byte count (none for 0) from the guest address
// with its low three bits dropped, and wrap in DMEM at 4096.
TEST_F(BufferCommandsTest, TransfersMoveExactlyTheCount) {
    std::vector<std::uint8_t> source(64);
    for (std::uint32_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<std::uint8_t>(0x40 + i);
    }
    put_bytes(0x80100000u, source);
    const struct {
        std::uint16_t count;
        std::uint32_t source;
    } cases[] = {{0, 0x100000}, {7, 0x100000}, {13, 0x100005}, {64, 0x100007}};
    for (const auto& c : cases) {
        new_list();
        list().cmd_set_buffers(0x101, 0x101, c.count).cmd_load_buffer(c.source).cmd_save_buffer(0x180000);
        load();
        for (std::uint32_t i = 0; i < 80; ++i) {
            set_dmem_u8(buffer(0x101 + i), 0xEE);
        }
        std::vector<std::uint8_t> before(80, 0xDD);
        put_bytes(0x80180000u, before);
        ASSERT_EQ(execute(), rsp::exit_list_done);
        const std::vector<std::uint8_t> saved = bytes_at(0x80180000u, 80);
        for (std::uint32_t i = 0; i < 80; ++i) {
            EXPECT_EQ(dmem_u8(buffer(0x101 + i)), i < c.count ? source[i] : 0xEE) << c.count << " byte " << i;
            EXPECT_EQ(saved[i], i < c.count ? source[i] : 0xDD) << c.count << " byte " << i;
        }
    }

    // A load that runs past 0xFFF continues at 0x000.
    new_list();
    list().cmd_set_buffers(0xFF8 - dmem_sample_area, 0, 16).cmd_load_buffer(0x100000);
    ASSERT_EQ(run(), rsp::exit_list_done);
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(dmem_u8(0xFF8 + i), source[i]) << i;
    }
}

TEST_F(BufferCommandsTest, LoadCodebookTakesItsOwnCount) {
    std::vector<std::uint8_t> source(40, 0x5A);
    put_bytes(0x80100000u, source);
    list().cmd_load_codebook(33, 0x100000);
    load();
    for (std::uint32_t i = 0; i < 40; ++i) {
        set_dmem_u8(0x4C0 + i, 0);
    }
    ASSERT_EQ(execute(), rsp::exit_list_done);
    for (std::uint32_t i = 0; i < 40; ++i) {
        EXPECT_EQ(dmem_u8(0x4C0 + i), i < 33 ? 0x5A : 0) << i;
    }
}

} // namespace
} // namespace asp_test
