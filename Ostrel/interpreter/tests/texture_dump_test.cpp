// Texture dumps: the files each hash gets, their names and contents, what a
// dump reads of RDRAM, and the dumps of the first picture (DL-A) against
// their goldens in Ostrel/tests/goldens/dl_a_dump/.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "first_picture.h"
#include "interpreter_fixture.h"
#include "ostrel/interpreter/texture_manager.h"
#include "ostrel/memory/tmem_decode.h"
#include "platform_testing.h"
#include "recording_fixture.h"
#include "workload_dump.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#undef STB_IMAGE_IMPLEMENTATION
#undef STB_IMAGE_STATIC

namespace Ostrel::test {
namespace {

namespace fs = std::filesystem;

// A path that cannot be opened gives an empty vector and no error, so a missing dump shows up in
// the tests as a content mismatch.
std::vector<std::uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string fileText(const fs::path& path) {
    const std::vector<std::uint8_t> bytes = fileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A JSON file the dump wrote in text mode, its line ends as this system
// writes them ("\r\n" on Windows) turned back into "\n".
std::string dumpedText(const fs::path& path) {
    // The line end is asked for, not assumed. Where text mode changes nothing it is "\n" and the
    // loop copies the text as it is.
    const std::string text = fileText(path);
    const std::string lineEnd = platform_testing::written_as_text("\n");
    std::string plain;
    for (std::size_t i = 0; i < text.size();) {
        // The whole line end is matched at i, so "{\r\n}" becomes "{\n}" while a "\r" without its
        // "\n" is kept as it stands.
        if (text.compare(i, lineEnd.size(), lineEnd) == 0) {
            plain += '\n';
            i += lineEnd.size();
        } else {
            plain += text[i++];
        }
    }
    return plain;
}

// Directory iteration has no fixed order, so the names go into a sorted set. Comparing whole sets
// makes an unexpected extra name fail a test just as a missing one does.
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The process id keeps test processes that run at the same time apart. What an earlier call left
// under this name is removed first, so a test can rely on an empty folder.
fs::path freshDumpFolder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("ostrel_dump_tests_" + std::to_string(::getpid())) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Fills TMEM and RDRAM with known patterns and gives each test its own folder. Tests set
// textureDumpPath themselves, which lets them also check what happens while no dump is asked for.
class TextureDumpTest : public RecordingTest {
protected:
    TextureDumpTest() {
        for (std::uint32_t i = 0; i < 4096; i++) {
            // Modulo 256 this takes 256 different values before it repeats, so bytes that are
            // shifted or swapped within such a run do not compare equal.
            rdp().tmem[i] = static_cast<std::uint8_t>(i * 5 + 3);
        }
        for (std::uint32_t i = 0; i < 0x1000; i++) {
            memory.writeU8(textureAddress + i, static_cast<std::uint8_t>(i));
        }
    }
    // Removes the parent of the folders, so second folders such as "HashOneAgain" go too, also
    // after a failed assertion has ended the test early.
    ~TextureDumpTest() override { fs::remove_all(fs::temp_directory_path() / ("ostrel_dump_tests_" + std::to_string(::getpid()))); }

    TextureManager& manager() { return state.textureManager; }

    // A load tile of a 16-bit texture 8 texels wide, rows 2 to 5, from
    // textureAddress, into TMEM word 0.
    void tileLoad(LoadOperation::Type type = LoadOperation::Type::Tile, std::uint32_t address = textureAddress) {
        LoadOperation& load = rdp().tmemLoads[0];
        load.type = type;
        // 8 texels of 16 bits make image rows of 16 bytes, the row size behind the byte ranges the
        // tests expect.
        load.texImage = {address, 0, 2, 8};
        load.tile = {};
        load.tile.siz = 2;
        load.tile.line = 2;
        // Tile coordinates carry two fraction bits, hence the shifts: column 1 is stored as 4.
        // Starting at column 1 and row 2 moves the first byte 2 + 2 × 16 = 34 bytes past the image
        // address.
        load.tile.uls = 1 << 2;
        load.tile.ult = 2 << 2;
        load.tile.lrs = 7 << 2;
        load.tile.lrt = 5 << 2;
    }

    // The tile the texture is drawn with, separate from the tile in the load record: the first
    // gives the decoding and the JSON's tile members, the second the RDRAM range.
    static LoadTile drawnTile(std::uint8_t siz = 2) {
        LoadTile tile;
        tile.siz = siz;
        tile.line = 2;
        return tile;
    }

    static constexpr std::uint32_t textureAddress = 0x100000;
    // Initialised before the constructor's body runs, and named after the running test, so tests
    // of one process do not share a folder.
    const fs::path folder = freshDumpFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(TextureDumpTest, HashOneGetsItsFilesOnceWhateverTheFolder) {
    tileLoad();
    state.textureDumpPath = folder;
    manager().dumpTexture(1, state, drawnTile(), 8, 4, 0, true);
    // With tlut 0 there are no palette names in the set.
    EXPECT_EQ(filesIn(folder),
        (std::set<std::string> {"0000000000000001.v5.tmem", "0000000000000001.v5.png", "0000000000000001.v5.rice.rdram",
            "0000000000000001.v5.rice.json", "0000000000000001.v5.tile.json"}));
    EXPECT_EQ(fileBytes(folder / "0000000000000001.v5.tmem"), std::vector<std::uint8_t>(rdp().tmem.begin(), rdp().tmem.end()));
    // A tile load of rows 2 to 5, 16 bytes a row, from column 1.
    const std::uint32_t start = textureAddress + 2 + 2 * 16;
    // The expected bytes come straight from host memory, so the dump keeps RDRAM in host byte
    // order. Whole image rows are counted: 4 × 16 = 64 bytes from column 1 of row 2, the last 2 of
    // them lying in row 6.
    EXPECT_EQ(fileBytes(folder / "0000000000000001.v5.rice.rdram"),
        std::vector<std::uint8_t>(memory.data() + start, memory.data() + start + 4 * 16));
    // Met again, in another folder too: nothing.
    const fs::path other = freshDumpFolder("HashOneAgain");
    // The manager remembers dumped hashes, not paths, so changing the folder does not make a known
    // hash new.
    state.textureDumpPath = other;
    manager().dumpTexture(1, state, drawnTile(), 8, 4, 0, true);
    EXPECT_TRUE(filesIn(other).empty());
}

TEST_F(TextureDumpTest, TheJsonFilesListTheirMembersSortedWithTheTlutsName) {
    tileLoad(LoadOperation::Type::Block);
    state.textureDumpPath = folder;
    struct Case {
        std::uint64_t hash;
        std::uint32_t tlut;
        const char* name;
    };
    // Each case needs a hash of its own, since a hash is dumped once. The values show that 0x8000
    // switches the palette on and 0x4000 only chooses its format: alone it still gives "None".
    for (const Case& c :
        {Case {0x10, 0, "None"}, Case {0x11, 0x4000, "None"}, Case {0x12, 0x8000, "RGBA16"}, Case {0x13, 0xC000, "IA16"}}) {
        manager().dumpTexture(c.hash, state, drawnTile(), 8, 4, c.tlut, false);
        char name[64];
        std::snprintf(name, sizeof(name), "%016llx.v5.tile.json", static_cast<unsigned long long>(c.hash));
        // The text is compared byte for byte, so four-space indents, sorted members and the lack
        // of a final line end are all part of the format.
        const std::string expected = std::string("{\n    \"height\": 4,\n    \"tile\": {\n        \"cms\": 0,\n        \"cmt\": 0,\n") +
            "        \"fmt\": 0,\n        \"line\": 2,\n        \"lrs\": 0,\n        \"lrt\": 0,\n        \"masks\": 0,\n" +
            "        \"maskt\": 0,\n        \"palette\": 0,\n        \"shifts\": 0,\n        \"shiftt\": 0,\n        \"siz\": 2,\n" +
            "        \"tmem\": 0,\n        \"uls\": 0,\n        \"ult\": 0\n    },\n    \"tlut\": \"" + c.name + "\",\n    \"width\": 8\n}";
        EXPECT_EQ(fileText(folder / name), platform_testing::written_as_text(expected)) << c.tlut;
    }
    const std::string rice = dumpedText(folder / "0000000000000010.v5.rice.json");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // 1048576 is textureAddress, 0x100000, in decimal.
    EXPECT_EQ(rice.rfind("{\n    \"texture\": {\n        \"address\": 1048576,\n", 0), 0u) << rice;
    EXPECT_NE(rice.find("    },\n    \"type\": \"Block\"\n}"), std::string::npos) << rice;
}

TEST_F(TextureDumpTest, RawTMEMDumpsHaveNoPictureAndTilesDoOnlyWhileDumping) {
    tileLoad();
    const LoadTile tile = drawnTile();
    // Runs before a dump path is set. The hash must not be marked as dumped here, or a dump turned
    // on later would leave this texture out.
    manager().uploadTile(state, tile, nullptr, 0, 8, 4, 0);
    EXPECT_TRUE(manager().dumpedHashes.empty());
    state.textureDumpPath = folder;
    // No texture cache is passed in this test, so hashing and dumping have to work without one.
    const std::uint64_t raw = manager().uploadRawTMEM(state, tile, nullptr, 0, 0, 512, 8, 4, 0);
    // 64 bytes are all the texels of the 8 x 4 tile, 4 rows of 16 bytes. Without the change the
    // next uploadTile would get the hash of the first one again.
    for (std::uint32_t i = 0; i < 64; i++) {
        rdp().tmem[i] ^= 0xFF; // another texture
    }
    const std::uint64_t drawn = manager().uploadTile(state, tile, nullptr, 0, 8, 4, 0);
    char name[64];
    std::snprintf(name, sizeof(name), "%016llx.v5", static_cast<unsigned long long>(raw));
    EXPECT_FALSE(fs::exists(folder / (std::string(name) + ".png")));
    EXPECT_TRUE(fs::exists(folder / (std::string(name) + ".tmem")));
    std::snprintf(name, sizeof(name), "%016llx.v5", static_cast<unsigned long long>(drawn));
    const std::vector<std::uint8_t> png = fileBytes(folder / (std::string(name) + ".png"));
    int width = 0;
    int height = 0;
    int channels = 0;
    // The final 4 asks for RGBA whatever the PNG stores; channels receives the PNG's own count. An
    // absent PNG gives no bytes and so a null result, caught by the assertion below.
    stbi_uc* pixels = stbi_load_from_memory(png.data(), int(png.size()), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    std::vector<std::uint32_t> expected;
    // TMEM has not changed since the upload, so decoding it now gives the picture the dump should
    // hold.
    decodeTMEM(rdp().tmem.data(), tile, 8, 4, 0, expected);
    EXPECT_EQ(std::vector<std::uint8_t>(pixels, pixels + 8 * 4 * 4),
        std::vector<std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(expected.data()), reinterpret_cast<const std::uint8_t*>(expected.data()) + 8 * 4 * 4));
    stbi_image_free(pixels);
}

TEST_F(TextureDumpTest, ATextureWhoseLastLoadWasAPaletteTakesTheDrawnSizeFromTheImageAddress) {
    tileLoad(LoadOperation::Type::TLUT);
    state.textureDumpPath = folder;
    // 8-bit texels drawn 24 wide: 24 bytes a row beat the image's 16.
    manager().dumpTexture(0x20, state, drawnTile(1), 24, 3, 0, false);
    // The range starts at the image address itself, not 34 bytes in as for a tile load: the
    // rectangle of a palette load says nothing about the texture's texels. 24 × 3 = 72 bytes.
    EXPECT_EQ(fileBytes(folder / "0000000000000020.v5.rice.rdram"),
        std::vector<std::uint8_t>(memory.data() + textureAddress, memory.data() + textureAddress + 24 * 3));
}

TEST_F(TextureDumpTest, PaletteFilesFollowThePaletteLoad) {
    tileLoad();
    // Loads are looked up by TMEM word. Palettes start at word 256 and a 4-bit texture's palette
    // takes 16 words, one per entry, so palette 3 is at 256 + 48 = 304.
    LoadOperation& palette = rdp().tmemLoads[256 + 3 * 16];
    palette.type = LoadOperation::Type::TLUT;
    palette.texImage = {textureAddress + 0x200, 0, 2, 16};
    palette.tile.uls = 2 << 2;
    palette.tile.lrs = 5 << 2; // four entries from entry 2
    state.textureDumpPath = folder;
    LoadTile ci4 = drawnTile(0);
    ci4.palette = 3;
    manager().dumpTexture(0x30, state, ci4, 8, 4, 0x8000, false);
    // Entry 2 of a 16-bit image lies 4 bytes in, hence 0x204. The length counts 8 bytes an entry,
    // as entries lie in TMEM: (5 - 2) × 8 + 8 = 32.
    EXPECT_EQ(fileBytes(folder / "0000000000000030.v5.rice.palette.rdram"),
        std::vector<std::uint8_t>(memory.data() + textureAddress + 0x204, memory.data() + textureAddress + 0x204 + 32));
    EXPECT_NE(dumpedText(folder / "0000000000000030.v5.rice.palette.json").find("\"type\": \"TLUT\""), std::string::npos);
    // An 8-bit texture's palette is the load at 256; one of length 0 gets
    // its JSON alone. With tlut 0 no palette file at all.
    LoadOperation& whole = rdp().tmemLoads[256];
    whole = palette;
    whole.tile.uls = 2 << 2;
    whole.tile.lrs = 1 << 2; // (1 - 2) * 8 + 8 = 0
    manager().dumpTexture(0x31, state, drawnTile(1), 8, 4, 0xC000, false);
    EXPECT_TRUE(fs::exists(folder / "0000000000000031.v5.rice.palette.json"));
    EXPECT_FALSE(fs::exists(folder / "0000000000000031.v5.rice.palette.rdram"));
    // The load at 256 is still recorded, so it is tlut alone that decides whether palette files
    // are written.
    manager().dumpTexture(0x32, state, drawnTile(1), 8, 4, 0, false);
    EXPECT_FALSE(fs::exists(folder / "0000000000000032.v5.rice.palette.json"));
}

TEST_F(TextureDumpTest, RDRAMOutsideUsableMemoryIsNeverRead) {
    state.textureDumpPath = folder;
    // Starting at the end of usable RDRAM: no bytes file, the load's JSON
    // still written.
    tileLoad(LoadOperation::Type::Tile, std::uint32_t(state.rdramSize));
    manager().dumpTexture(0x40, state, drawnTile(), 8, 4, 0, false);
    EXPECT_FALSE(fs::exists(folder / "0000000000000040.v5.rice.rdram"));
    EXPECT_TRUE(fs::exists(folder / "0000000000000040.v5.rice.json"));
    // Running past the end: clipped there.
    tileLoad(LoadOperation::Type::Tile, std::uint32_t(state.rdramSize) - 40);
    manager().dumpTexture(0x41, state, drawnTile(), 8, 4, 0, false);
    // The load begins 34 bytes into the last 40, which leaves 6 of its 64 bytes.
    EXPECT_EQ(fileBytes(folder / "0000000000000041.v5.rice.rdram").size(), 40u - 2 - 32);
    // Rows above the first make the size negative, about 4 GiB unsigned:
    // clipped to what lies before the end of RDRAM.
    tileLoad();
    // Rows 9 to 2 count as 2 - 9 + 1 = -6, so the size is -6 × 16 = -96 bytes, or 4294967200 as an
    // unsigned 32-bit number. The start still follows ult: 2 + 9 × 16 = 146 bytes past the image
    // address.
    rdp().tmemLoads[0].tile.ult = 9 << 2;
    rdp().tmemLoads[0].tile.lrt = 2 << 2;
    manager().dumpTexture(0x42, state, drawnTile(), 8, 4, 0, false);
    EXPECT_EQ(fileBytes(folder / "0000000000000042.v5.rice.rdram").size(), state.rdramSize - (textureAddress + 2 + 9 * 16));
}

TEST_F(TextureDumpTest, ALinkAtADumpFilesNameIsNotWrittenThrough) {
    tileLoad();
    // The link's target lies outside the dump folder but under the same parent, so the fixture's
    // destructor removes it as well.
    const fs::path outside = freshDumpFolder("ALinkOutside") / "victim";
    { std::ofstream(outside) << "keep"; }
    std::error_code linkError;
    // The overload with an error code does not throw, which lets the test skip where links are not
    // supported and fail on any other error.
    fs::create_symlink(outside, folder / "0000000000000050.v5.tmem", linkError);
    if (linkError == std::errc::function_not_supported) {
        // Windows makes symbolic links only with a privilege (Wine not at all).
        GTEST_SKIP() << "this system makes no symbolic links here: " << linkError.message();
    }
    ASSERT_FALSE(linkError) << linkError.message();
    state.textureDumpPath = folder;
    manager().dumpTexture(0x50, state, drawnTile(), 8, 4, 0, true);
    EXPECT_EQ(fileText(outside), "keep");
    // The link is neither followed nor replaced by a regular file, and the checks below show that
    // one refused name does not stop the other files.
    EXPECT_TRUE(fs::is_symlink(folder / "0000000000000050.v5.tmem"));
    EXPECT_TRUE(fs::exists(folder / "0000000000000050.v5.png"));
    EXPECT_TRUE(fs::exists(folder / "0000000000000050.v5.tile.json"));
}

// Runs a whole display list through the interpreter, where TextureDumpTest calls the manager
// directly, so loads, tile and hash come from real commands.
class FirstPictureDumpTest : public InterpreterTest {
protected:
    ~FirstPictureDumpTest() override { fs::remove_all(fs::temp_directory_path() / ("ostrel_dump_tests_" + std::to_string(::getpid()))); }
};

TEST_F(FirstPictureDumpTest, TheDumpsMatchTheirGoldens) {
    const fs::path folder = freshDumpFolder("FirstPictureDump");
    // Has to be set before the list runs, since textures are dumped as they are met.
    state.textureDumpPath = folder;
    DisplayListWriter list(memory, listAddress);
    FirstPicture::write(memory, list);
    startTask();
    run(list);
    // Stops the test when nothing was dumped, because the next line dereferences the first
    // element.
    ASSERT_EQ(state.textureManager.dumpedHashes.size(), 1u);
    const std::uint64_t hash = *state.textureManager.dumpedHashes.begin();
    char base[64];
    std::snprintf(base, sizeof(base), "%016llx.v5", static_cast<unsigned long long>(hash));
    EXPECT_EQ(filesIn(folder),
        (std::set<std::string> {std::string(base) + ".tmem", std::string(base) + ".png", std::string(base) + ".rice.rdram",
            std::string(base) + ".rice.json", std::string(base) + ".tile.json"}));
    const fs::path goldens = fs::path(OSTREL_GOLDEN_DIR) / "dl_a_dump";
    // The dump's name contains the hash but the golden's does not, so a change of hash alone needs
    // no renamed golden.
    expectGolden(dumpedText(folder / (std::string(base) + ".tile.json")), goldens / "tile.json");
    expectGolden(dumpedText(folder / (std::string(base) + ".rice.json")), goldens / "rice.json");
    const std::vector<std::uint8_t> tmem = fileBytes(folder / (std::string(base) + ".tmem"));
    // Compares with TMEM as it is after the run, which matches only while the list loads nothing
    // different after its texture was dumped.
    EXPECT_EQ(tmem, std::vector<std::uint8_t>(state.rdp->tmem.begin(), state.rdp->tmem.end()));

    // The picture is the TMEM decoded as the texture is drawn: 16 x 16
    // RGBA16, which is the first picture's texture.
    const std::vector<std::uint8_t> png = fileBytes(folder / (std::string(base) + ".png"));
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(png.data(), int(png.size()), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    // The size is asserted, not just expected, because the loops below index 16 x 16 pixels of 4
    // bytes and would read past a smaller picture.
    ASSERT_EQ(width, 16);
    ASSERT_EQ(height, 16);
    for (std::uint32_t t = 0; t < 16; t++) {
        for (std::uint32_t s = 0; s < 16; s++) {
            const std::uint16_t texel = FirstPicture::texel(s, t);
            const stbi_uc* p = pixels + (t * 16 + s) * 4;
            // Repeats the top three bits below the five, so the full range is reached: 31 gives
            // 248 | 7 = 255, 16 gives 128 | 4 = 132 and 0 stays 0.
            const auto widen = [](std::uint32_t v) { return std::uint8_t((v << 3) | (v >> 2)); };
            EXPECT_EQ(p[0], widen((texel >> 11) & 31)) << s << "," << t;
            EXPECT_EQ(p[1], widen((texel >> 6) & 31)) << s << "," << t;
            EXPECT_EQ(p[2], widen((texel >> 1) & 31)) << s << "," << t;
            // Alpha is the single lowest bit of the texel, so it is either fully opaque or fully
            // transparent.
            EXPECT_EQ(p[3], (texel & 1) != 0 ? 255 : 0) << s << "," << t;
        }
    }
    stbi_image_free(pixels);
}

} // namespace
} // namespace Ostrel::test
