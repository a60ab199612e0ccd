// Texture dumps for pack authors: the TMEM, a PNG of the texture, the RDRAM
// bytes it was loaded from with the load's parameters, its palette and its
// tile, each file named after the texture's hash.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "ostrel/interpreter/rdp.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/texture_manager.h"
#include "ostrel/memory/tmem_decode.h"
#include "platform/platform.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#undef STB_IMAGE_WRITE_IMPLEMENTATION
#undef STB_IMAGE_WRITE_STATIC

namespace Ostrel {

namespace {

// Ends up in every dump's file name: hash 0x1a gives 000000000000001a.v5 plus the extension, so
// dumps made under another value do not overwrite these.
constexpr unsigned dumpHashVersion = 5;

// Creates or empties the file and writes `size` bytes; a file that cannot be
// opened (a link planted at its name included) is skipped.
void writeDumpFile(const std::filesystem::path& path, const void* data, std::size_t size) {
    std::unique_ptr<platform::NewFile> file = platform::NewFile::rewrite(path);
    if (file == nullptr) {
        return;
    }
    // A size of 0 still leaves an empty file behind.
    if (size > 0) {
        file->write(data, size);
    }
    file->close();
}

// Indents by four spaces and, on Windows, turns each line feed into a carriage return and line
// feed before the bytes are written.
void writeDumpJson(const std::filesystem::path& path, const nlohmann::json& json) {
    std::string text = json.dump(4);
#ifdef _WIN32
    std::string crlf;
    // The extra eighth is only an estimate of the number of lines; push_back grows the string if
    // there are more.
    crlf.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n') {
            crlf.push_back('\r');
        }
        crlf.push_back(c);
    }
    text = std::move(crlf);
#endif
    writeDumpFile(path, text.data(), text.size());
}

// RDRAM bytes [start, start + size) as far as they lie in usable RDRAM: none
// when the range starts outside it, clipped at its end.
void writeDumpRDRAM(const std::filesystem::path& path, const State& state, std::uint32_t start, std::uint32_t size) {
    if (state.rdram == nullptr || start >= state.rdramSize) {
        return;
    }
    // The subtraction cannot wrap, since start is below rdramSize here. With 16 bytes left and 64
    // asked for, 16 are written.
    const std::uint64_t count = std::min<std::uint64_t>(size, state.rdramSize - start);
    writeDumpFile(path, state.rdram + start, std::size_t(count));
}

// Each assignment converts its value through the matching to_json overload below.
nlohmann::json loadOperationJson(const LoadOperation& operation) {
    nlohmann::json json;
    json["tile"] = operation.tile;
    json["type"] = operation.type;
    json["texture"] = operation.texImage;
    return json;
}

} // namespace

void to_json(nlohmann::json& json, const LoadTile& tile) {
    json = nlohmann::json {{"fmt", tile.fmt}, {"siz", tile.siz}, {"line", tile.line}, {"tmem", tile.tmem}, {"palette", tile.palette},
        {"cms", tile.cms}, {"cmt", tile.cmt}, {"masks", tile.masks}, {"maskt", tile.maskt}, {"shifts", tile.shifts},
        {"shiftt", tile.shiftt}, {"uls", tile.uls}, {"ult", tile.ult}, {"lrs", tile.lrs}, {"lrt", tile.lrt}};
}

void to_json(nlohmann::json& json, const TextureImage& image) {
    json = nlohmann::json {{"address", image.address}, {"fmt", image.fmt}, {"siz", image.siz}, {"width", image.width}};
}

// Values other than Block and TLUT are written as "Tile".
void to_json(nlohmann::json& json, LoadOperation::Type type) {
    switch (type) {
    case LoadOperation::Type::Block:
        json = "Block";
        break;
    case LoadOperation::Type::TLUT:
        json = "TLUT";
        break;
    default:
        json = "Tile";
        break;
    }
}

void to_json(nlohmann::json& json, TLUTType type) {
    switch (type) {
    case TLUTType::RGBA16:
        json = "RGBA16";
        break;
    case TLUTType::IA16:
        json = "IA16";
        break;
    default:
        json = "None";
        break;
    }
}

void TextureManager::dumpTexture(
    std::uint64_t hash, State& state, const LoadTile& loadTile, std::uint16_t width, std::uint16_t height, std::uint32_t tlut, bool png) {
    // The hash is marked before anything is written, so each texture is tried once: a file that
    // could not be opened is not tried again on a later call.
    if (!dumpedHashes.insert(hash).second) {
        return;
    }
    char baseName[64];
    std::snprintf(baseName, sizeof(baseName), "%016llx.v%u", static_cast<unsigned long long>(hash), dumpHashVersion);
    const std::filesystem::path base = state.textureDumpPath / baseName;
    const auto named = [&](const char* extension) {
        std::filesystem::path path = base;
        // Appending keeps the ".v5" part of the name, which replace_extension would cut off as if
        // it were the extension.
        path += extension;
        return path;
    };
    const RDP& rdp = *state.rdp;
    writeDumpFile(named(".tmem"), rdp.tmem.data(), rdp.tmem.size());

    if (png) {
        const std::filesystem::path pngPath = named(".png");
        std::unique_ptr<platform::NewFile> file = platform::NewFile::rewrite(pngPath);
        if (file != nullptr) {
            // Decoding is put off until the file is open. The result is rows of width * 4 bytes
            // without padding, which is the stride handed to the encoder.
            decodeTMEM(rdp.tmem.data(), loadTile, width, height, tlut, decodeBuffer);
            int length = 0;
            unsigned char* encoded = stbi_write_png_to_mem(
                reinterpret_cast<const unsigned char*>(decodeBuffer.data()), int(width) * 4, int(width), int(height), 4, &length);
            if (encoded != nullptr) {
                file->write(encoded, std::size_t(length));
                // The encoder returns a buffer from malloc that the caller owns. When it returns
                // null, the PNG stays empty.
                std::free(encoded);
            }
            file->close();
        }
    }

    // Where the texture came from, in the 32-bit arithmetic of the RDP's
    // registers (wrapping as they do; usable RDRAM bounds the read).
    const LoadOperation& load = rdp.tmemLoads[loadTile.tmem & 511];
    const TextureImage& image = load.texImage;
    // Sums are formed in 64 bits and cut to the low 32 here, which gives the wrap without
    // overflowing a signed 32-bit value.
    const auto wrap = [](std::int64_t value) { return std::int32_t(std::uint32_t(std::uint64_t(value))); };
    // Bytes per image row: a siz of 0, 1, 2 or 3 means half, one, two or four bytes per texel. A
    // width of 64 with siz 2 gives (64 << 2) >> 1 = 128.
    const std::int32_t stride = wrap((std::int64_t(image.width) << (image.siz & 3)) >> 1);
    const std::int32_t column = wrap((std::int64_t(load.tile.uls >> 2) << (image.siz & 3)) >> 1);
    std::int32_t loadSize = 0;
    std::uint32_t start = image.address;
    std::int32_t rowBytes = stride;
    if (load.type == LoadOperation::Type::Tile) {
        // Tile coordinates carry two fraction bits, and lrt is inclusive. With ult 0, lrt 124 and
        // a stride of 128 this is (31 - 0 + 1) * 128 = 4096 bytes.
        loadSize = wrap((std::int64_t(load.tile.lrt >> 2) - std::int64_t(load.tile.ult >> 2) + 1) * stride);
        start = std::uint32_t(image.address + std::uint32_t(column) + std::uint32_t(wrap(std::int64_t(load.tile.ult >> 2) * stride)));
    } else if (load.type == LoadOperation::Type::Block) {
        // A block is counted in 8-byte words, the last one included. For siz 2 a word holds four
        // texels, so lrs - uls = 1023 gives (1023 >> 2) * 8 + 8 = 2048 bytes.
        loadSize = wrap(((std::int64_t(load.tile.lrs) - std::int64_t(load.tile.uls)) >> (4 - (load.tile.siz & 3))) * 8 + 8);
        start = std::uint32_t(image.address + std::uint32_t(column) + std::uint32_t(wrap(std::int64_t(load.tile.ult) * stride)));
        // The line field counts 8-byte words. The larger of the two row lengths is kept so that
        // the drawn size below covers either layout.
        rowBytes = std::max(stride, std::int32_t(load.tile.line) * 8);
    }
    const std::int32_t drawRowBytes = wrap((std::int64_t(width) << (loadTile.siz & 3)) >> 1);
    const std::uint32_t drawn = std::uint32_t(wrap(std::int64_t(std::max(drawRowBytes, rowBytes)) * height));
    // The draw may span more than the load did, so the larger size wins. A TLUT load leaves
    // loadSize at 0 and depends on the drawn size alone. A negative loadSize turns into a huge
    // count, which writeDumpRDRAM clips.
    const std::uint32_t n = std::max(std::uint32_t(loadSize), drawn);
    if (n != 0) {
        writeDumpRDRAM(named(".rice.rdram"), state, start, n);
        writeDumpJson(named(".rice.json"), loadOperationJson(load));
    }

    if (tlut != 0) {
        // Palettes start at TMEM word 256. Only 4-bit textures (siz 0) choose among sixteen of
        // them, 16 words apart: palette 3 is looked up at 256 + 48 = 304.
        const LoadOperation& palette = rdp.tmemLoads[loadTile.siz != 0 ? 256 : 256 + (loadTile.palette & 15) * 16];
        const TextureImage& paletteImage = palette.texImage;
        const std::int32_t paletteStride = wrap((std::int64_t(paletteImage.width) << (paletteImage.siz & 3)) >> 1);
        const std::int32_t length = wrap(std::int64_t(paletteStride) * (std::int64_t(palette.tile.lrt >> 2) - (palette.tile.ult >> 2)) +
            (std::int64_t(palette.tile.lrs >> 2) - (palette.tile.uls >> 2)) * 8 + 8);
        if (length != 0) {
            const std::uint32_t paletteStart = std::uint32_t(paletteImage.address +
                std::uint32_t(wrap((std::int64_t(palette.tile.uls >> 2) << (paletteImage.siz & 3)) >> 1)) +
                std::uint32_t(wrap(std::int64_t(paletteStride) * (palette.tile.ult >> 2))));
            writeDumpRDRAM(named(".rice.palette.rdram"), state, paletteStart, std::uint32_t(length));
        }
        // Written even when the length is 0 and there are no palette bytes to go with it.
        writeDumpJson(named(".rice.palette.json"), loadOperationJson(palette));
    }

    nlohmann::json tile;
    tile["tile"] = loadTile;
    tile["width"] = width;
    tile["height"] = height;
    // Any value other than the two known modes is recorded as "None".
    tile["tlut"] = tlut == OtherMode::G_TT_IA16 ? TLUTType::IA16 : (tlut == OtherMode::G_TT_RGBA16 ? TLUTType::RGBA16 : TLUTType::None);
    writeDumpJson(named(".tile.json"), tile);
}

} // namespace Ostrel
