// Whole named files in heap blocks, the model fix-up and the 16-bit order of
// the wave data files.
#include "base/rom_fixture.h"

#include "translated/game/heap.h"
#include "translated/game/models.h"
#include "translated/game/routines.h"

#include <string>

namespace {

using namespace rom_test;
using namespace korvalis::game::models;

// Each model test builds its file here, so the addresses expected after relocation are this value
// plus an offset.
constexpr std::uint32_t model_address = 0x80470000u;

// Four signed halves, 8 bytes in the file. The fix-up scales the first three and leaves extra as
// it is.
struct Vertex {
    std::int16_t x, y, z, extra;
};
// The leading 12 bytes of a 100-byte node record, the part that the fix-up rewrites.
struct Node {
    std::int32_t x, y, z;
};

class FileHelpersTest : public RomTest {
protected:
    void SetUp() override {
        RomTest::SetUp();
        // fix_model_file takes its report format from game memory, so the text has to be there
        // before a model with too many vertices is tried. The base set-up has already run and
        // cannot overwrite it.
        image.string(too_many_vertices_message, "too many vertices at %x, max %d");
    }

    // A model file at `model`: header, vertex table after it (at 0x28), node
    // table after that; the three other tables are only offsets.
    void write_model(const std::vector<Vertex>& vertices, const std::vector<Node>& nodes, std::int16_t scale,
        std::int32_t root, std::int32_t vertex_count = -1) {
        // Both offsets count from the start of the file. With two vertices the node table lands at
        // 0x28 + 2 * 8 = 0x38; with none it shares offset 0x28 with the empty vertex table.
        const std::uint32_t vertex_table = model_resource::size;
        const std::uint32_t node_table = vertex_table + model_vertex::size * static_cast<std::uint32_t>(vertices.size());
        // +0x00 .. +0x18: vertices, vertex count, attributes, their count, faces, their count, parts.
        image.words(model_address,
            {vertex_table, static_cast<std::uint32_t>(vertex_count < 0 ? std::int32_t(vertices.size()) : vertex_count), 0x1000, 0xAAAA0001u,
                0x1100, 0xAAAA0002u, node_table});
        image.half(model_address + model_resource::part_count, static_cast<std::uint16_t>(nodes.size()));
        image.half(model_address + model_resource::scale, static_cast<std::uint16_t>(scale));
        image.word(model_address + model_resource::root_part, static_cast<std::uint32_t>(root));
        image.word(model_address + model_resource::mesh_commands, 0x1200);
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            const Vertex& v = vertices[i];
            const std::uint16_t h[4] = {std::uint16_t(v.x), std::uint16_t(v.y), std::uint16_t(v.z), std::uint16_t(v.extra)};
            image.halves(model_address + vertex_table + 8 * std::uint32_t(i), h);
        }
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const std::uint32_t n = model_address + node_table + 100 * std::uint32_t(i);
            image.words(n, {std::uint32_t(nodes[i].x), std::uint32_t(nodes[i].y), std::uint32_t(nodes[i].z)});
            // Fills the other 88 bytes of the node with a pattern, so that a write outside the
            // position shows up.
            image.fill(n + 12, 88, 0x5A);
        }
    }
    // Goes through the table address in the header, so it gives the right vertex only after
    // fix_model_file has turned the offset into an address.
    Vertex vertex(std::uint32_t i) {
        const std::uint32_t v = image.read_word(model_address) + 8 * i;
        return {std::int16_t(image.read_half(v)), std::int16_t(image.read_half(v + 2)), std::int16_t(image.read_half(v + 4)),
            std::int16_t(image.read_half(v + 6))};
    }
    Node node(std::uint32_t i) {
        const std::uint32_t n = image.read_word(model_address + 0x18) + 100 * i;
        return {image.read_s32(n), image.read_s32(n + 4), image.read_s32(n + 8)};
    }
};

// Each coordinate becomes value * scale / 8, rounded toward zero. With scale 2, a vertex x of 13
// gives 26 / 8 = 3 and a node x of -9 gives -18 / 8 = -2. Node 1 is named as the root, so its
// position is cleared instead of scaled.
TEST_F(FileHelpersTest, TheFixUpRelocatesScalesAndPutsTheRootAtTheOrigin) {
    write_model({{13, -5, 7, 77}, {-13, 100, 0, -1}}, {{800, -800, 12}, {4000, 5000, 6000}, {-9, 9, 0x30000000}}, 2, 1);
    call(fix_model_file, harness::Args().arg(model_address));

    // Pairs of header field and original offset. 0x38 is the node table behind two vertices;
    // 0x1000, 0x1100 and 0x1200 are bare offsets with no data behind them, which is enough because
    // the test checks just the addition.
    const std::uint32_t relocated[][2] = {{0x00, 0x28}, {0x08, 0x1000}, {0x10, 0x1100}, {0x18, 0x38}, {0x24, 0x1200}};
    for (const auto& [field, offset] : relocated) {
        EXPECT_EQ(image.read_word(model_address + field), model_address + offset) << "field +" << field;
    }
    EXPECT_EQ(image.read_word(model_address + 0x0C), 0xAAAA0001u);
    EXPECT_EQ(image.read_word(model_address + 0x14), 0xAAAA0002u);

    const Vertex v0 = vertex(0);
    EXPECT_EQ(v0.x, 3);  // 26 / 8
    EXPECT_EQ(v0.y, -1); // -10 / 8 truncated toward zero
    EXPECT_EQ(v0.z, 1);
    EXPECT_EQ(v0.extra, 77);
    const Vertex v1 = vertex(1);
    EXPECT_EQ(v1.x, -3);
    EXPECT_EQ(v1.y, 25);
    EXPECT_EQ(v1.extra, -1);

    EXPECT_EQ(node(0).x, 200);
    EXPECT_EQ(node(0).y, -200);
    EXPECT_EQ(node(0).z, 3);
    EXPECT_EQ(node(1).x, 0) << "the root node sits at the origin";
    EXPECT_EQ(node(1).y, 0);
    EXPECT_EQ(node(1).z, 0);
    EXPECT_EQ(node(2).x, -2);
    EXPECT_EQ(node(2).z, 0x0C000000);
    EXPECT_TRUE(untouched(image.read_word(model_address + 0x18) + 12, 88, 0x5A)) << "the rest of a node stays";
}

TEST_F(FileHelpersTest, AScaleBelowOneCountsAndIsWrittenBackAsOne) {
    // The model is written anew for each scale because the fix-up changes the file in place: its
    // offsets are addresses afterwards. With the scale taken as 1, the vertex (-5, 8, 16) becomes
    // (0, 1, 2).
    for (std::int16_t scale : {0, -3}) {
        SCOPED_TRACE(scale);
        write_model({{-5, 8, 16, 0}}, {{0, 0, 0}}, scale, 0);
        call(fix_model_file, harness::Args().arg(model_address));
        EXPECT_EQ(image.read_half(model_address + 0x1E), 1u);
        EXPECT_EQ(vertex(0).x, 0);
        EXPECT_EQ(vertex(0).y, 1);
        EXPECT_EQ(vertex(0).z, 2);
    }
}

TEST_F(FileHelpersTest, NodePositionsWrapIn32Bits) {
    // The root is node 1, so that node 0 keeps its scaled position and can be examined. Its y is
    // the mirror case: -0x30000000 * 3 wraps to 0x70000000, and an eighth of that is 234881024.
    write_model({}, {{0x30000000, -0x30000000, 8}, {0, 0, 0}}, 3, 1);
    call(fix_model_file, harness::Args().arg(model_address));
    EXPECT_EQ(node(0).x, -234881024) << "0x30000000 * 3 wraps to 0x90000000, then / 8";
    EXPECT_EQ(node(0).y, 234881024);
    EXPECT_EQ(node(0).z, 3);
}

TEST_F(FileHelpersTest, At950VerticesTheFixUpGoesOnAndBeyondItStops) {
    write_model(std::vector<Vertex>(950, {8, 8, 8, 0}), {{0, 0, 0}}, 1, 0);
    call(fix_model_file, harness::Args().arg(model_address));
    EXPECT_EQ(vertex(949).x, 1);

    // Just the header says 951; one vertex is stored. The stop must therefore come from the count.
    // The address in the report is the relocated vertex table, 0x80470000 + 0x28.
    write_model({{8, 8, 8, 0}}, {{0, 0, 0}}, 1, 0, 951);
    const std::string report = expect_fatal_stop([&] { call(fix_model_file, harness::Args().arg(model_address)); });
    EXPECT_EQ(report, "too many vertices at 80470028, max 950");
}

TEST_F(FileHelpersTest, AModelWhoseTablesLieOutsideMemoryStops) {
    write_model({{8, 8, 8, 0}}, {{0, 0, 0}}, 1, 0);
    image.word(model_address + 0x18, 0x20000000u); // the node table 512 MiB further on
    const std::string report = expect_fatal_stop([&] { call(fix_model_file, harness::Args().arg(model_address)); });
    EXPECT_NE(report.find("fix_model_file: model file at 0x80470000 has tables outside memory"), std::string::npos)
        << report;

    // Nodes are 100 bytes apart, so index 0x01000000 lies 1,677,721,600 bytes on. The model is
    // written again first, which also restores the node table offset spoiled above.
    write_model({{8, 8, 8, 0}}, {{0, 0, 0}}, 1, 0x01000000); // 1.6 GB past the node table
    EXPECT_FALSE(expect_fatal_stop([&] { call(fix_model_file, harness::Args().arg(model_address)); }).empty())
        << "a root node index far out of range";
    EXPECT_FALSE(expect_fatal_stop([&] { call(fix_model_file, harness::Args().arg(0u)); }).empty())
        << "a model at address 0";
}

TEST_F(FileHelpersTest, ANamedFileLivesInAHeapBlockUntilReleased) {
    const Bytes data {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xAB};
    use_rom(romtools::RomBuilder().file("DATA.BIN", data));
    // The four dots reserve a word for the size that load_named_file writes back, and being
    // nonzero they cannot pass for a stored size.
    const std::uint32_t size_word = put_string("....");
    const std::uint32_t block = call(load_named_file, harness::Args().arg(put_string("data.bin")).arg(size_word)).v0_u32();
    ASSERT_NE(block, 0u);
    EXPECT_GE(block, korvalis::game::heap::start);
    EXPECT_EQ(image.read_word(size_word), data.size());
    EXPECT_EQ(image.read_bytes(block, static_cast<std::uint32_t>(data.size())), data);

    const std::uint32_t free_before = call(heap_free_bytes).v0_u32();
    call(release_file, harness::Args().arg(block));
    EXPECT_EQ(call(heap_free_bytes).v0_u32(), free_before + 12) << "the block of 11 bytes rounded to 12 is free";
    // Releasing address 0 is accepted and leaves the free count as it was.
    call(release_file, harness::Args().arg(0u));
    EXPECT_EQ(call(heap_free_bytes).v0_u32(), free_before + 12);
}

TEST_F(FileHelpersTest, ANamedFileLargerThanTheHeapIsNotRead) {
    // The directory lists 2 MiB while the file holds 16 bytes, so the refusal rests on the listed
    // size. The caller still gets that size in its word, along with a zero block address.
    use_rom(romtools::RomBuilder().file("BIG", Bytes(16, 1), {.listed_size = 0x00200000u}));
    call(asset_size, harness::Args().arg(put_string("BIG"))); // the directory takes its block first
    const std::uint32_t free_before = call(heap_free_bytes).v0_u32();
    const std::uint32_t size_word = put_string("....");
    EXPECT_EQ(call(load_named_file, harness::Args().arg(put_string("BIG")).arg(size_word)).v0_u32(), 0u);
    EXPECT_EQ(image.read_word(size_word), 0x00200000u);
    EXPECT_EQ(call(heap_free_bytes).v0_u32(), free_before);
}

TEST_F(FileHelpersTest, ReplaceExtensionCutsAtTheFirstDot) {
    const struct {
        const char* name;
        const char* extension;
        const char* result;
    } cases[] = {{"ship.mdl", ".ani", "ship.ani"}, {"ship", ".ani", "ship.ani"}, {"a.b.c", ".x", "a.x"}, {"", ".x", ".x"}};
    for (const auto& c : cases) {
        // The extension is written in place, so the string needs room to grow: "ship" becomes four
        // characters longer. The 16 zero bytes provide it.
        const std::uint32_t s = put_string(std::string(c.name) + std::string(16, '\0'));
        call(replace_extension, harness::Args().arg(s).arg(put_string(c.extension)));
        EXPECT_EQ(image.read_string(s), c.result);
    }
}

TEST_F(FileHelpersTest, WaveDataWordsHaveTheirHalvesExchanged) {
    const std::uint32_t d = 0x80480000u;
    // The pattern makes a write outside the exchanged words visible.
    image.fill(d, 0xD00, 0x77);
    image.bytes(d + 0x48, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // Records are 12 bytes long and start at 0x48. Index 255 puts this one at 0xC3C, and its first
    // two words have their halves exchanged.
    const std::uint32_t last_record = d + 0x48 + 12 * 255;
    image.bytes(last_record, {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4});
    // Word 24 of a second run of words starting at 0xC54. It is the last one exchanged, as the
    // bytes from 0xC54 + 100 on must keep the pattern.
    image.bytes(d + 0xC54 + 4 * 24, {0xC1, 0xC2, 0xC3, 0xC4});
    call(data_file_byteswap, harness::Args().arg(d));
    EXPECT_EQ(image.read_bytes(d + 0x48, 12), (Bytes {3, 4, 1, 2, 7, 8, 5, 6, 9, 10, 11, 12}));
    EXPECT_EQ(image.read_bytes(last_record, 8), (Bytes {0xA3, 0xA4, 0xA1, 0xA2, 0xB3, 0xB4, 0xB1, 0xB2}));
    EXPECT_EQ(image.read_bytes(d + 0xC54 + 4 * 24, 4), (Bytes {0xC3, 0xC4, 0xC1, 0xC2}));
    EXPECT_TRUE(untouched(d, 0x48, 0x77));
    EXPECT_TRUE(untouched(d + 0xC54 + 100, 0xD00 - 0xC54 - 100, 0x77));
    EXPECT_TRUE(untouched(last_record + 8, 4, 0x77)) << "the third word of a record stays";
}

} // namespace
