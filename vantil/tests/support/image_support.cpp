/*
 * Holds RGBA pictures in memory, moves them to and from PNG files, and compares them for tests.
 * matchesGolden loads the reference and hands both pictures to imagesMatch, which counts the
 * pixels outside the tolerance and builds a diff picture as it goes. Only when they do not match
 * are files written, through outputPath and writePng. File and pixel-access errors are raised as
 * test failures on the spot, so a caller that ignores the returned value still fails.
 */
#include "image_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

// Private copies of the PNG reader and writer: static functions, so that no
// other test helper's copy can clash with them.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace vantil::test {

Image::Image(uint32_t width, uint32_t height, Rgba fill) : width(width), height(height), rgba(size_t(width) * height * 4) {
    // The first pixel, then copies of what is filled so far, each twice as
    // long: a pixel-by-pixel loop was most of what a window grab cost in the
    // unoptimised sanitizer build (a 1600 x 900 picture a tenth of a second).
    if (rgba.empty()) {
        return;
    }
    uint8_t* data = rgba.data();
    std::memcpy(data, fill.data(), fill.size());
    // The filled part doubles until the last copy is cut to fit. A 3 x 1 image has 12 bytes: 4 are
    // set first, then 4 more are copied, then min(8, 4) = 4 finish it. Source and target never
    // overlap, as memcpy requires.
    for (size_t filled = fill.size(); filled < rgba.size(); filled *= 2) {
        std::memcpy(data + filled, data, std::min(filled, rgba.size() - filled));
    }
}

Rgba Image::at(uint32_t x, uint32_t y) const {
    if (x >= width || y >= height) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") outside the " << width << " x " << height << " image";
        return {0, 0, 0, 0};
    }
    // Widening before multiplying keeps large images from overflowing 32 bits. In an image 10
    // wide, pixel (1, 2) starts at byte (2 * 10 + 1) * 4 = 84.
    const size_t offset = (size_t(y) * width + x) * 4;
    return {rgba[offset], rgba[offset + 1], rgba[offset + 2], rgba[offset + 3]};
}

std::array<uint8_t, 3> Image::rgb(uint32_t x, uint32_t y) const {
    const Rgba pixel = at(x, y);
    return {pixel[0], pixel[1], pixel[2]};
}

void Image::set(uint32_t x, uint32_t y, Rgba color) {
    if (x >= width || y >= height) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") outside the " << width << " x " << height << " image";
        return;
    }
    std::copy(color.begin(), color.end(), rgba.begin() + std::ptrdiff_t((size_t(y) * width + x) * 4));
}

void Image::fillRect(uint32_t x, uint32_t y, uint32_t w, uint32_t h, Rgba color) {
    // The sum is taken in 64 bits because x + w could wrap: x = 10 with w = 4294967295 would
    // become 9 and fill nothing, whereas here it clamps to the image's width. A start beyond the
    // edge leaves the loops empty.
    const uint32_t right = uint32_t(std::min<uint64_t>(uint64_t(x) + w, width));
    const uint32_t bottom = uint32_t(std::min<uint64_t>(uint64_t(y) + h, height));
    for (uint32_t row = y; row < bottom; row++) {
        for (uint32_t column = x; column < right; column++) {
            set(column, row, color);
        }
    }
}

std::string outputPath(const std::string& fileName) {
    // TALVEX_TEST_OUTPUT_DIR, when set, keeps the outputs of runs of one
    // program side by side apart (scripts/repeat-tests.sh).
    const char* chosen = std::getenv("TALVEX_TEST_OUTPUT_DIR");
    // A variable that is set but empty counts as unset, so outputs never land in the working
    // directory by accident.
    const std::filesystem::path folder = chosen != nullptr && *chosen != '\0'
        ? std::filesystem::path(chosen)
        : std::filesystem::path(VANTIL_TEST_OUTPUT_DIR) / "test-output";
    std::filesystem::create_directories(folder);
    return (folder / fileName).string();
}

bool writePng(const std::string& path, const Image& image) {
    // The writer takes a bare pointer and trusts the given dimensions, so a vector shorter than
    // width * height * 4 would be read past its end.
    if (image.empty() || image.rgba.size() != size_t(image.width) * image.height * 4) {
        ADD_FAILURE() << "cannot write " << path << ": the image is empty or its pixels do not fit its size";
        return false;
    }
    if (stbi_write_png(path.c_str(), int(image.width), int(image.height), 4, image.rgba.data(), int(image.width * 4)) == 0) {
        ADD_FAILURE() << "cannot write " << path;
        return false;
    }
    return true;
}

Image readPng(const std::string& path) {
    int width = 0, height = 0, channels = 0;
    // The final 4 makes the reader expand any PNG to RGBA; `channels` receives the file's own
    // count, which is not used.
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (pixels == nullptr) {
        ADD_FAILURE() << "cannot read " << path << ": " << stbi_failure_reason();
        return {};
    }
    Image image;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    // The pixels are copied into the vector, so the reader's buffer can be freed straight after.
    image.rgba.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
    stbi_image_free(pixels);
    return image;
}

namespace {

std::string describe(const Rgba& pixel) {
    std::ostringstream text;
    // Without the casts, the stream would print uint8_t values as characters.
    text << "(" << int(pixel[0]) << ", " << int(pixel[1]) << ", " << int(pixel[2]) << ", " << int(pixel[3]) << ")";
    return text.str();
}

// Writes the three files of a mismatch and returns the sentence naming them.
std::string keepEvidence(const Image& actual, const Image& expected, const Image* diff, const std::string& name) {
    std::string files = outputPath(name + ".actual.png") + ", " + outputPath(name + ".expected.png");
    writePng(outputPath(name + ".actual.png"), actual);
    writePng(outputPath(name + ".expected.png"), expected);
    if (diff != nullptr) {
        writePng(outputPath(name + ".diff.png"), *diff);
        files += ", " + outputPath(name + ".diff.png");
    }
    return "; wrote " + files;
}

} // namespace

::testing::AssertionResult imagesMatch(const Image& actual, const Image& expected, const std::string& name, const ImageCompare& options) {
    // Sizes must agree before the loop, which uses one offset for both pictures. No diff is made
    // for a size mismatch, and an empty picture skips the files altogether because writePng would
    // add a second failure.
    if (actual.width != expected.width || actual.height != expected.height) {
        return ::testing::AssertionFailure() << name << ": the image is " << actual.width << " x " << actual.height << ", expected "
                                             << expected.width << " x " << expected.height
                                             << (actual.empty() || expected.empty() ? "" : keepEvidence(actual, expected, nullptr, name));
    }
    // The mask is read at the same offsets as the pictures, so it needs the same size.
    if (options.ignore != nullptr && (options.ignore->width != expected.width || options.ignore->height != expected.height)) {
        return ::testing::AssertionFailure() << name << ": the ignore mask is " << options.ignore->width << " x " << options.ignore->height
                                             << ", the images " << expected.width << " x " << expected.height;
    }
    const int channels = options.compareAlpha ? 4 : 3;
    Image diff(expected.width, expected.height);
    uint64_t differing = 0;
    int largest = 0;
    uint32_t firstX = 0, firstY = 0;
    for (uint32_t y = 0; y < expected.height; y++) {
        for (uint32_t x = 0; x < expected.width; x++) {
            const size_t offset = (size_t(y) * expected.width + x) * 4;
            const uint8_t* a = &actual.rgba[offset];
            const uint8_t* e = &expected.rgba[offset];
            // The mask is consulted first, so an ignored pixel is painted blue and adds nothing to
            // the count or the largest difference.
            if (options.ignore != nullptr && options.ignore->rgba[offset + 3] != 0) {
                diff.set(x, y, {0, 0, 255, 255});
                continue;
            }
            int difference = 0;
            for (int c = 0; c < channels; c++) {
                // A pixel's difference is its worst channel, not a sum: (10, 20, 30) against (12,
                // 20, 25) gives 5. That passes with a tolerance of 5, since only larger
                // differences count.
                difference = std::max(difference, std::abs(int(a[c]) - int(e[c])));
            }
            if (difference > options.tolerance) {
                if (differing == 0) {
                    firstX = x;
                    firstY = y;
                }
                differing++;
                largest = std::max(largest, difference);
                diff.set(x, y, {255, 0, 0, 255});
            } else {
                // The weights 3, 6 and 1 add up to 10, so dividing by 40 leaves a quarter of the
                // brightness: white becomes 2550 / 40 = 63. Red and blue marks stand out against
                // it.
                const auto grey = uint8_t((int(e[0]) * 3 + int(e[1]) * 6 + int(e[2])) / 40);
                diff.set(x, y, {grey, grey, grey, 255});
            }
        }
    }
    if (differing == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << name << ": " << differing << " of " << uint64_t(expected.width) * expected.height
                                         << " pixels differ by more than " << int(options.tolerance) << " (largest difference " << largest
                                         << "); first at (" << firstX << ", " << firstY << "): " << describe(actual.at(firstX, firstY))
                                         << ", expected " << describe(expected.at(firstX, firstY)) << keepEvidence(actual, expected, &diff, name);
}

::testing::AssertionResult matchesGolden(
    const Image& picture, const std::string& goldenPath, const std::string& name, const ImageCompare& options) {
    if (const char* capture = std::getenv("TALVEX_CAPTURE_DIR"); capture != nullptr && *capture != '\0') {
        std::filesystem::create_directories(capture);
        writePng((std::filesystem::path(capture) / (name + ".png")).string(), picture);
    }
    const char* update = std::getenv("TALVEX_UPDATE_GOLDEN");
    // Only the exact value "1" turns updating on. Success is returned without comparing, yet a
    // failed write still fails the test through writePng.
    if (update != nullptr && std::string(update) == "1") {
        writePng(goldenPath, picture);
        return ::testing::AssertionSuccess();
    }
    // Checked before reading, so a missing golden gets its own message and leaves the picture
    // ready to inspect.
    if (!std::filesystem::exists(goldenPath)) {
        writePng(outputPath(name + ".png"), picture);
        return ::testing::AssertionFailure() << "golden picture " << goldenPath << " is missing; the grab is " << outputPath(name + ".png")
                                             << " (TALVEX_UPDATE_GOLDEN=1 writes it)";
    }
    // If the golden exists but cannot be read, readPng raises a failure and returns an empty
    // image, which a non-empty picture then fails to match on size.
    return imagesMatch(picture, readPng(goldenPath), name, options);
}

} // namespace vantil::test
