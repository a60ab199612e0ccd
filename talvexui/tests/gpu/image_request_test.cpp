// Image requests: queued from any thread, registered by name at the next
// load, decoded (PNG) or uploaded (RGBA32) on the UI thread.

#include <string>
#include <thread>

#include "talvexui/image_upload.h"
#include "ui_gpu_fixture.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace talvexui::test {
namespace {

using ImageRequestTest = UiGpuTest;

// The braces become a vector, four bytes to a pixel in R, G, B, A order. Constants outside 0 to
// 255 do not compile here, since list initialisation forbids narrowing.
std::vector<std::uint8_t> rgba(std::initializer_list<std::uint8_t> bytes) {
    return bytes;
}

// Four threads read this at once in RequestsFromManyThreadsAllArrive without a lock, so it has to
// stay const.
const std::vector<std::uint8_t> red_pixel = rgba({255, 0, 0, 255});
const std::vector<std::uint8_t> green_pixel = rgba({0, 255, 0, 255});

// Makes the PNG bytes in memory through stb's callback writer, so the tests need no image files.
// `pixels` must hold width * height * 4 bytes with no padding between rows, as the stride passed
// is width * 4.
std::vector<std::uint8_t> encode_png(const std::vector<std::uint8_t>& pixels, int width, int height) {
    std::vector<std::uint8_t> file;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            // The writer takes a plain function pointer, so the lambda cannot capture; the output
            // vector arrives through the context argument instead.
            auto* out = static_cast<std::vector<std::uint8_t>*>(context);
            // Appending keeps the file whole however many pieces the writer hands over.
            out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &file, width, height, 4, pixels.data(), width * 4);
    return file;
}

TEST_F(ImageRequestTest, TwoByTwoRowsKeepTheirOrder) {
    createUi();
    // Top row red, green; bottom row blue, white. Four different colours make a flipped, mirrored
    // or transposed upload show up.
    ui->queue_image_from_bytes_rgba32("?/test/quads", rgba({255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}), 2, 2);
    uiengine::TextureHandle handle = 0;
    uiengine::Vector2i size;
    ASSERT_TRUE(ui->load_texture(handle, size, "?/test/quads"));
    // Pictures of their own get handles from 2 upwards, and a fresh interface starts there.
    EXPECT_EQ(handle, 2u);
    EXPECT_EQ(size, (uiengine::Vector2i {2, 2}));
    frame([&] { Quad(0, 0, 40, 40).draw(*ui, handle); });
    // The quad gives each texel 20 pixels. Pixel centre 2.5 lies at 0.125 texels and 37.5 at
    // 1.875, both outside the stretch from 0.5 to 1.5 where linear filtering would mix the two
    // texels.
    EXPECT_TRUE(near(pixel(2, 2), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixel(37, 2), {0, 255, 0, 255}));
    EXPECT_TRUE(near(pixel(2, 37), {0, 0, 255, 255}));
    EXPECT_TRUE(near(pixel(37, 37), {255, 255, 255, 255}));
}

TEST_F(ImageRequestTest, ANameQueuedAfterItsFirstLoadStaysTransparentUntilReloaded) {
    createUi();
    uiengine::TextureHandle handle = 0;
    uiengine::Vector2i size;
    ASSERT_TRUE(ui->load_texture(handle, size, "?/mods/late/thumb"));
    // An unknown name is no failure: the load returns true with the shared 1 x 1 missing image,
    // unlike a name whose bytes cannot be decoded, which makes the load return false.
    EXPECT_EQ(handle, RmlRenderInterface_Ostrel_impl::handle_missing);
    EXPECT_EQ(size, (uiengine::Vector2i {1, 1}));
    // Queueing does not reach back into handles already given out, so the draw below still uses
    // the missing image and leaves the game's colour.
    ui->queue_image_from_bytes_rgba32("?/mods/late/thumb", red_pixel, 1, 1);
    frame([&] { Quad(0, 0, 16, 16).draw(*ui, handle); });
    EXPECT_TRUE(near(pixel(8, 8), game_rgba));

    // Released (a no-op for the shared handle) and asked again: the picture.
    ui->release_texture(handle);
    ASSERT_TRUE(ui->load_texture(handle, size, "?/mods/late/thumb"));
    // This load registers the waiting request. That the handle is 2 also shows that the earlier
    // load of the missing image used up no handle.
    EXPECT_EQ(handle, 2u);
    frame([&] { Quad(0, 0, 16, 16).draw(*ui, handle); });
    EXPECT_TRUE(near(pixel(8, 8), {255, 0, 0, 255}));
}

TEST_F(ImageRequestTest, AForgottenNameHasNoPictureWaitingRequestsIncluded) {
    createUi();
    ui->queue_image_from_bytes_rgba32("?/mod_api/0", red_pixel, 1, 1);
    ui->queue_image_from_bytes_rgba32("?/mod_api/1", green_pixel, 1, 1);
    uiengine::TextureHandle handle = 0;
    uiengine::Vector2i size;
    // The load registers what is waiting, so from here name 0 is known by registration, while name
    // 2, queued further down, is known only to the queue. forget_image has to clear both places.
    ASSERT_TRUE(ui->load_texture(handle, size, "?/mod_api/0"));
    EXPECT_NE(handle, RmlRenderInterface_Ostrel_impl::handle_missing);
    ui->release_texture(handle);
    ui->queue_image_from_bytes_rgba32("?/mod_api/2", red_pixel, 1, 1); // still waiting in the queue
    for (const char* name : {"?/mod_api/0", "?/mod_api/2"}) {
        ui->forget_image(name);
        ASSERT_TRUE(ui->load_texture(handle, size, name));
        EXPECT_EQ(handle, RmlRenderInterface_Ostrel_impl::handle_missing) << name;
    }
    // Forgetting goes by exact name: a neighbour queued together with a forgotten one still has
    // its picture.
    ASSERT_TRUE(ui->load_texture(handle, size, "?/mod_api/1"));
    EXPECT_NE(handle, RmlRenderInterface_Ostrel_impl::handle_missing);
}

TEST_F(ImageRequestTest, TheFirstRequestOfANameWins) {
    createUi();
    ui->queue_image_from_bytes_rgba32("?/mod_api/1", red_pixel, 1, 1);
    // Both requests are still waiting here, so the duplicate has to lose inside the queue or while
    // it is being registered.
    ui->queue_image_from_bytes_rgba32("?/mod_api/1", green_pixel, 1, 1);
    uiengine::TextureHandle handle = 0;
    uiengine::Vector2i size;
    ASSERT_TRUE(ui->load_texture(handle, size, "?/mod_api/1"));
    // Also after the first one has been registered.
    ui->queue_image_from_bytes_file("?/mod_api/1", encode_png(green_pixel, 1, 1));
    // Releasing first makes the next load build the picture again from the bytes kept under the
    // name. Had the later PNG replaced them, the quad would now be green.
    ui->release_texture(handle);
    ASSERT_TRUE(ui->load_texture(handle, size, "?/mod_api/1"));
    frame([&] { Quad(0, 0, 16, 16).draw(*ui, handle); });
    EXPECT_TRUE(near(pixel(8, 8), {255, 0, 0, 255}));
}

// Releasing a texture drops the handle but keeps the image's bytes under its name, which is why
// the second load works without a new request. The released handle is not given out again for it,
// so a stale copy cannot pass for the new picture.
TEST_F(ImageRequestTest, ReleaseAndReloadGiveANewHandleWithTheSamePicture) {
    createUi();
    // Blue, yellow, and cyan at alpha 128. Over the game's 32, 64, 128 the last one leaves 32 x
    // 0.498 = 16 red, 128 + 64 x 0.498 = 160 green and 128 + 128 x 0.498 = 191 blue, the values
    // checked at the end.
    const std::vector<std::uint8_t> pixels = rgba({0, 0, 255, 255, 255, 255, 0, 255, 0, 255, 255, 128});
    ui->queue_image_from_bytes_file("?/game/k64/thumb", encode_png(pixels, 3, 1));
    uiengine::TextureHandle first = 0;
    uiengine::Vector2i size;
    ASSERT_TRUE(ui->load_texture(first, size, "?/game/k64/thumb"));
    EXPECT_EQ(size, (uiengine::Vector2i {3, 1}));
    ui->release_texture(first);
    EXPECT_FALSE(ui->has_texture(first));
    uiengine::TextureHandle second = 0;
    ASSERT_TRUE(ui->load_texture(second, size, "?/game/k64/thumb"));
    EXPECT_NE(second, first);
    // 21 pixels per texel: the pixels at the texel centres show each texel
    // unfiltered.
    frame([&] { Quad(0, 0, 63, 21).draw(*ui, second); });
    EXPECT_TRUE(near(pixel(10, 10), {0, 0, 255, 255}));
    EXPECT_TRUE(near(pixel(31, 10), {255, 255, 0, 255}));
    // The last texel is half transparent: blended over the frame.
    EXPECT_TRUE(near(pixel(52, 10), {16, 160, 191, 255}, 3));
}

TEST_F(ImageRequestTest, DataThatIsNoImageFailsTheLoad) {
    createUi();
    const std::vector<std::uint8_t> broken_png = [] {
        std::vector<std::uint8_t> file = encode_png(rgba({1, 2, 3, 4}), 1, 1);
        // Twenty bytes keep the 8-byte PNG signature but end inside the header chunk, so the data
        // is recognisable as PNG and still cannot be decoded.
        file.resize(20);
        return file;
    }();
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"?/junk", rgba({1, 2, 3, 4, 5, 6, 7, 8})},
        {"?/short", rgba({0x89, 'P', 'N'})},
        {"?/empty", {}},
        {"?/truncated", broken_png},
    };
    for (const auto& c : cases) {
        ui->queue_image_from_bytes_file(c.name, c.bytes);
        // A value no load here would hand out: finding it unchanged shows that a failed load does
        // not write the handle.
        uiengine::TextureHandle handle = 77;
        uiengine::Vector2i size {5, 5};
        EXPECT_FALSE(ui->load_texture(handle, size, c.name)) << c.name;
        EXPECT_EQ(handle, 77u) << c.name;
    }
    // None of the four failures may leave an entry behind in the texture table.
    EXPECT_EQ(ui->texture_table_size(), 0u);
}

TEST_F(ImageRequestTest, DDSFilesDecodeThroughTheRenderersDecoding) {
    createUi();
    // A 2 x 1 legacy DDS with 32-bit RGBA bit masks: red, then blue.
    std::vector<std::uint8_t> dds(128, 0);
    // Writes the value lowest byte first, the byte order of DDS fields, whatever the byte order of
    // the machine.
    const auto put = [&](std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            dds[offset + std::size_t(i)] = std::uint8_t(value >> (8 * i));
        }
    };
    // Stored lowest byte first, this is 0x44 0x44 0x53 0x20, the letters "DDS" and a space that
    // open such a file.
    put(0, 0x20534444);
    put(4, 124);
    put(12, 1);
    put(16, 2);
    put(28, 1);
    put(76, 32);
    put(80, 0x41); // RGB with alpha
    put(88, 32);
    // The masks apply to a pixel read as a little-endian number, so 0xFF selects its first byte,
    // red, and 0xFF000000 its fourth, alpha. The bytes 255, 0, 0, 255 are therefore opaque red.
    put(92, 0xFF);
    put(96, 0xFF00);
    put(100, 0xFF0000);
    put(104, 0xFF000000);
    // The pixel data follows directly after the 128 header bytes: two pixels of four bytes.
    for (std::uint8_t byte : {255, 0, 0, 255, 0, 0, 255, 255}) {
        dds.push_back(byte);
    }
    ui->queue_image_from_bytes_file("?/dds", dds);
    uiengine::TextureHandle handle = 0;
    uiengine::Vector2i size;
    ASSERT_TRUE(ui->load_texture(handle, size, "?/dds"));
    EXPECT_EQ(size, (uiengine::Vector2i {2, 1}));
}

// The size is judged before the byte count. The case of -2 x -2 needs that: its product is 4
// pixels, or 16 bytes, exactly what is given, so a check of the product alone would let it
// through.
TEST_F(ImageRequestTest, RgbaRequestsWithoutEnoughPixelsAreRefusedWhenQueued) {
    createUi();
    const struct {
        const char* name;
        std::size_t bytes;
        std::int32_t width, height;
        std::string message;
    } cases[] = {
        {"?/short", 15, 2, 2, "RGBA32 image \"?/short\" refused: 2 x 2 pixels need 16 bytes, 15 were given.\n"},
        {"?/flat", 16, 4, 0, "RGBA32 image \"?/flat\" refused: its size is 4 x 0.\n"},
        {"?/negative", 16, -2, -2, "RGBA32 image \"?/negative\" refused: its size is -2 x -2.\n"},
        {"?/nothing", 0, 0, 0, "RGBA32 image \"?/nothing\" refused: its size is 0 x 0.\n"},
    };
    for (const auto& c : cases) {
        // The capture encloses the queue call only, so the message must come from queueing and not
        // from the later load.
        testing::internal::CaptureStderr();
        ui->queue_image_from_bytes_rgba32(c.name, std::vector<std::uint8_t>(c.bytes, 200), c.width, c.height);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        // Never registered: the name loads as the missing image.
        uiengine::TextureHandle handle = 0;
        uiengine::Vector2i size;
        EXPECT_TRUE(ui->load_texture(handle, size, c.name));
        EXPECT_EQ(handle, RmlRenderInterface_Ostrel_impl::handle_missing) << c.name;
    }
    // More bytes than needed are fine; the rest is not read.
    ui->queue_image_from_bytes_rgba32("?/long", rgba({255, 0, 0, 255, 9, 9}), 1, 1);
    uiengine::TextureHandle handle = 0;
    uiengine::Vector2i size;
    ASSERT_TRUE(ui->load_texture(handle, size, "?/long"));
    EXPECT_EQ(size, (uiengine::Vector2i {1, 1}));
}

TEST_F(ImageRequestTest, RequestsFromManyThreadsAllArrive) {
    createUi();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop changes it while the threads run.
        threads.emplace_back([this, t] {
            for (int i = 0; i < 8; ++i) {
                ui->queue_image_from_bytes_rgba32("?/t" + std::to_string(t) + "/" + std::to_string(i), red_pixel, 1, 1);
            }
        });
    }
    // Joining before the first load makes sure all 32 requests are in the queue, and leaves the
    // loads to the test's own thread.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 8; ++i) {
            uiengine::TextureHandle handle = 0;
            uiengine::Vector2i size;
            ASSERT_TRUE(ui->load_texture(handle, size, "?/t" + std::to_string(t) + "/" + std::to_string(i)));
            EXPECT_GE(handle, 2u);
        }
    }
    // 4 threads times 8 names: each request has a texture of its own, none lost or merged.
    EXPECT_EQ(ui->texture_table_size(), 32u);
}

// The renderer's own uploader replaces the stand-in.
class CountingUploader : public ImageUploader {
public:
    int files = 0;
    int pixels = 0;
    // Counts the call and reports failure, so the load that led here returns false and no texture
    // has to be made.
    std::optional<UploadedTexture> loadTextureFromBytes(vantil::RenderDevice*, vantil::RenderCommandList*, const std::vector<std::uint8_t>&,
        std::unique_ptr<vantil::RenderBuffer>&) override {
        ++files;
        return std::nullopt;
    }
    std::optional<UploadedTexture> setRGBA32(vantil::RenderDevice*, vantil::RenderCommandList*, const std::uint8_t*, std::size_t byteCount,
        std::uint32_t width, std::uint32_t height, std::uint32_t rowPitch, std::unique_ptr<vantil::RenderBuffer>&) override {
        // Pixels arrive tightly packed: the 2 x 1 image of the test below comes as 8 bytes with a
        // row pitch of 8.
        EXPECT_EQ(byteCount, 4u * width * height);
        EXPECT_EQ(rowPitch, 4u * width);
        ++pixels;
        return std::nullopt;
    }
};

TEST_F(ImageRequestTest, AnInstalledUploaderDoesTheDecoding) {
    createUi();
    CountingUploader uploader;
    // Installed as a bare pointer to a local, so it has to be taken out again before the test
    // returns. The checks in between are EXPECT, not ASSERT, so that a failing one cannot skip
    // that step.
    set_image_uploader(&uploader);
    ui->queue_image_from_bytes_file("?/file", encode_png(red_pixel, 1, 1));
    ui->queue_image_from_bytes_rgba32("?/pixels", rgba({1, 2, 3, 4, 5, 6, 7, 8}), 2, 1);
    uiengine::TextureHandle handle = 0;
    uiengine::Vector2i size;
    EXPECT_FALSE(ui->load_texture(handle, size, "?/file"));
    EXPECT_FALSE(ui->load_texture(handle, size, "?/pixels"));
    // Null brings back the default uploader.
    set_image_uploader(nullptr);
    EXPECT_EQ(uploader.files, 1);
    EXPECT_EQ(uploader.pixels, 1);
    // The failed load did not use up the request: the name still has its bytes, and the default
    // uploader decodes them now.
    EXPECT_TRUE(ui->load_texture(handle, size, "?/file"));
}

} // namespace
} // namespace talvexui::test
