// A texture pack stored as a zip archive, read in place: the zip library
// (over the mapped bytes) reads the central directory once; every read then
// takes the entry's bytes straight from the mapping, copied, inflated (zlib)
// or decompressed (libzstd) into the caller's buffer.

#include "ostrel/file_system_zip.h"

#include <cstring>
#include <string_view>
#include <vector>

#include <zip.h>
#include <zlib.h>
#include <zstd.h>

namespace Ostrel {

namespace {

constexpr zip_uint16_t zipMethodStored = 0;
constexpr zip_uint16_t zipMethodDeflate = 8;
constexpr zip_uint16_t zipMethodZstandard = 93;

// Inflates a raw DEFLATE stream; true only when it ends having produced
// exactly `size` bytes.
bool inflateExactly(const std::uint8_t* source, std::uint64_t sourceSize, std::uint8_t* destination, std::uint64_t size) {
    z_stream stream {};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return false;
    }
    constexpr std::uint64_t step = 1u << 30; // zlib counts in 32 bits
    std::uint64_t consumed = 0;
    std::uint64_t produced = 0;
    // zlib refuses a null output even when nothing is to be written.
    std::uint8_t none = 0;
    stream.next_out = size == 0 ? &none : destination;
    int status = Z_OK;
    while (status == Z_OK) {
        if (stream.avail_in == 0 && consumed < sourceSize) {
            stream.next_in = const_cast<Bytef*>(source + consumed);
            stream.avail_in = uInt(std::min(step, sourceSize - consumed));
            consumed += stream.avail_in;
        }
        if (stream.avail_out == 0 && produced < size) {
            stream.next_out = destination + produced;
            stream.avail_out = uInt(std::min(step, size - produced));
            produced += stream.avail_out;
        }
        status = inflate(&stream, Z_NO_FLUSH);
    }
    const bool exact = status == Z_STREAM_END && produced - stream.avail_out == size;
    inflateEnd(&stream);
    return exact;
}

bool decompressZstandardExactly(const std::uint8_t* source, std::uint64_t sourceSize, std::uint8_t* destination, std::uint64_t size) {
    // One decoder per thread, kept between reads.
    thread_local std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), &ZSTD_freeDCtx);
    if (context == nullptr) {
        return false;
    }
    const std::size_t result = ZSTD_decompressDCtx(context.get(), destination, std::size_t(size), source, std::size_t(sourceSize));
    return !ZSTD_isError(result) && result == size;
}

std::uint64_t readLE(const std::uint8_t* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; i--) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// The central directory's records as written: each entry's raw name and
// local header offset, in directory order. The zip library reads the
// directory but hands out no offsets; this walk is bounded by the archive's
// bytes at every step and fails on anything it cannot follow.
struct CentralRecord {
    std::string_view rawName;
    std::uint64_t localHeaderOffset = 0;
};

bool walkCentralDirectory(const std::uint8_t* data, std::uint64_t size, std::vector<CentralRecord>& records) {
    constexpr std::uint64_t endRecordSize = 22;
    if (size < endRecordSize) {
        return false;
    }
    // The end record: the last signature whose comment fits the archive.
    std::uint64_t end = size - endRecordSize;
    const std::uint64_t lowest = size > endRecordSize + 0xFFFF ? size - endRecordSize - 0xFFFF : 0;
    while (readLE(data + end, 4) != 0x06054B50u || end + endRecordSize + readLE(data + end + 20, 2) > size) {
        if (end == lowest) {
            return false;
        }
        end--;
    }
    std::uint64_t count = readLE(data + end + 10, 2);
    std::uint64_t offset = readLE(data + end + 16, 4);
    // A zip64 end record, found through its locator just before.
    if (end >= 20 && readLE(data + end - 20, 4) == 0x07064B50u) {
        const std::uint64_t end64 = readLE(data + end - 12, 8);
        if (end64 > size || size - end64 < 56 || readLE(data + end64, 4) != 0x06064B50u) {
            return false;
        }
        count = readLE(data + end64 + 32, 8);
        offset = readLE(data + end64 + 48, 8);
    }
    records.clear();
    for (std::uint64_t i = 0; i < count; i++) {
        if (offset > size || size - offset < 46 || readLE(data + offset, 4) != 0x02014B50u) {
            return false;
        }
        const std::uint8_t* record = data + offset;
        const std::uint64_t nameLength = readLE(record + 28, 2);
        const std::uint64_t extraLength = readLE(record + 30, 2);
        const std::uint64_t commentLength = readLE(record + 32, 2);
        if (size - offset - 46 < nameLength + extraLength + commentLength) {
            return false;
        }
        CentralRecord entry;
        entry.rawName = std::string_view(reinterpret_cast<const char*>(record + 46), nameLength);
        entry.localHeaderOffset = readLE(record + 42, 4);
        if (entry.localHeaderOffset == 0xFFFFFFFFu) {
            // The zip64 field holds the sizes that overflowed, then the offset.
            const std::uint8_t* extra = record + 46 + nameLength;
            const std::uint8_t* extraEnd = extra + extraLength;
            bool found = false;
            while (extraEnd - extra >= 4) {
                const std::uint64_t id = readLE(extra, 2);
                const std::uint64_t length = readLE(extra + 2, 2);
                if (std::uint64_t(extraEnd - extra - 4) < length) {
                    break;
                }
                if (id == 0x0001) {
                    std::uint64_t at = 0;
                    at += readLE(record + 24, 4) == 0xFFFFFFFFu ? 8 : 0;
                    at += readLE(record + 20, 4) == 0xFFFFFFFFu ? 8 : 0;
                    if (at + 8 <= length) {
                        entry.localHeaderOffset = readLE(extra + 4 + at, 8);
                        found = true;
                    }
                    break;
                }
                extra += 4 + length;
            }
            if (!found) {
                return false;
            }
        }
        records.push_back(entry);
        offset += 46 + nameLength + extraLength + commentLength;
    }
    return true;
}

} // namespace

std::unique_ptr<FileSystemZip> FileSystemZip::create(const std::filesystem::path& archivePath, const std::string& basePath) {
    std::unique_ptr<FileSystemZip> fileSystem(new FileSystemZip());
    if (!fileSystem->open(archivePath, basePath)) {
        return nullptr;
    }
    return fileSystem;
}

bool FileSystemZip::open(const std::filesystem::path& path, const std::string& basePath) {
    archivePath = path;
    if (!mapping.open(path)) {
        return false;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_t* archive = nullptr;
    zip_source_t* source = zip_source_buffer_create(mapping.data(), mapping.size(), 0, &error);
    if (source != nullptr) {
        archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (archive == nullptr) {
            zip_source_free(source);
        }
    }
    zip_error_fini(&error);
    if (archive == nullptr) {
        return false;
    }
    const bool usable = readTable(archive, basePath);
    zip_discard(archive);
    endIterator = std::make_shared<FileSystemZipIterator>(entries.cend());
    return usable;
}

bool FileSystemZip::readTable(zip_t* archive, const std::string& basePath) {
    std::vector<CentralRecord> records;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (!walkCentralDirectory(mapping.data(), mapping.size(), records) || count < 0 || records.size() != std::uint64_t(count)) {
        return false;
    }
    if (!basePath.empty()) {
        basePrefix = basePath + "/";
    }
    for (zip_int64_t i = 0; i < count; i++) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0) {
            return false;
        }
        constexpr zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
        if ((stat.valid & needed) != needed || stat.name == nullptr) {
            return false;
        }
        // The walk and the library must agree on which record this is.
        const char* rawName = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (rawName == nullptr || records[std::size_t(i)].rawName != rawName) {
            return false;
        }
        std::string name = stat.name;
        if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
            continue; // a folder
        }
        // Encrypted bytes cannot be decoded.
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
            continue;
        }
        for (char& c : name) {
            if (c == '\\') {
                c = '/';
            }
        }
        if (!basePrefix.empty()) {
            if (name.compare(0, basePrefix.size(), basePrefix) != 0) {
                continue;
            }
            name.erase(0, basePrefix.size());
        }
        FileSystemZipEntry entry;
        switch (stat.comp_method) {
        case zipMethodStored:
            entry.method = FileSystemZipEntry::Stored;
            break;
        case zipMethodDeflate:
            entry.method = FileSystemZipEntry::Deflate;
            break;
        case zipMethodZstandard:
            entry.method = FileSystemZipEntry::Zstandard;
            break;
        default:
            continue;
        }
        entry.localHeaderOffset = records[std::size_t(i)].localHeaderOffset;
        entry.compressedSize = stat.comp_size;
        entry.uncompressedSize = stat.size;
        entry.crc32 = stat.crc;
        entries[name] = entry;
    }
    return true;
}

FileSystemZip::~FileSystemZip() {
    mapping.close();
}

FileSystemIterator FileSystemZip::begin() {
    return std::make_shared<FileSystemZipIterator>(entries.cbegin());
}

FileSystemIterator FileSystemZip::end() {
    return endIterator;
}

bool FileSystemZip::load(const std::string& path, std::uint8_t* destination, std::uint64_t size) {
    const auto found = entries.find(path);
    if (found == entries.end()) {
        return false;
    }
    const FileSystemZipEntry& entry = found->second;
    if (size < entry.uncompressedSize) {
        return false;
    }
    // The local header, its name and extra field and the data behind them
    // must all lie inside the archive.
    const std::uint8_t* archive = mapping.data();
    const std::uint64_t archiveSize = mapping.size();
    const std::uint64_t header = entry.localHeaderOffset;
    if (header > archiveSize || archiveSize - header < 30 || readLE(archive + header, 4) != 0x04034B50u) {
        return false;
    }
    const std::uint64_t data = header + 30 + readLE(archive + header + 26, 2) + readLE(archive + header + 28, 2);
    if (data > archiveSize || archiveSize - data < entry.compressedSize) {
        return false;
    }
    switch (entry.method) {
    case FileSystemZipEntry::Stored:
        if (entry.compressedSize != entry.uncompressedSize) {
            return false;
        }
        if (entry.uncompressedSize > 0) {
            std::memcpy(destination, archive + data, std::size_t(entry.uncompressedSize));
        }
        return true;
    case FileSystemZipEntry::Deflate:
        return inflateExactly(archive + data, entry.compressedSize, destination, entry.uncompressedSize);
    default:
        return decompressZstandardExactly(archive + data, entry.compressedSize, destination, entry.uncompressedSize);
    }
}

std::uint64_t FileSystemZip::getSize(const std::string& path) {
    const auto found = entries.find(path);
    return found == entries.end() ? 0 : found->second.uncompressedSize;
}

bool FileSystemZip::exists(const std::string& path) {
    return entries.count(path) > 0;
}

std::string FileSystemZip::name() const {
    const std::string archive = pathToUtf8(archivePath);
    return basePrefix.empty() ? archive : archive + " (" + basePrefix.substr(0, basePrefix.size() - 1) + ")";
}

} // namespace Ostrel
