// A texture pack stored as a zip archive, read in place: the central
// directory is read once from the mapped bytes; every read then takes the
// entry's bytes straight from the mapping, copied, inflated (zlib) or
// decompressed (libzstd) into the caller's buffer. Those reads are guarded:
// an archive cut short while it is open fails the reads it no longer holds.

#include "ostrel/memory/file_system_zip.h"

#include <cstring>
#include <string_view>
#include <vector>

#include <zlib.h>
#include <zstd.h>

namespace Ostrel {

namespace {

constexpr std::uint32_t zipMethodStored = 0;
constexpr std::uint32_t zipMethodDeflate = 8;
constexpr std::uint32_t zipMethodZstandard = 93;

// Inflates a raw DEFLATE stream with `stream`, which the caller has made
// ready for it (and ends); true only when the stream ends having produced
// exactly `size` bytes.
bool inflateExactly(z_stream& stream, const std::uint8_t* source, std::uint64_t sourceSize, std::uint8_t* destination, std::uint64_t size) {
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
    return status == Z_STREAM_END && produced - stream.avail_out == size;
}

// One Zstandard decoder per thread, kept between reads.
std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)>& zstandardDecoder() {
    thread_local std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), &ZSTD_freeDCtx);
    return context;
}

bool decompressZstandardExactly(const std::uint8_t* source, std::uint64_t sourceSize, std::uint8_t* destination, std::uint64_t size) {
    ZSTD_DCtx* context = zstandardDecoder().get();
    if (context == nullptr) {
        return false;
    }
    const std::size_t result = ZSTD_decompressDCtx(context, destination, std::size_t(size), source, std::size_t(sourceSize));
    return !ZSTD_isError(result) && result == size;
}

std::uint64_t readLE(const std::uint8_t* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; i--) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// One central-directory record as written: the raw name and what reading
// the entry needs.
struct CentralRecord {
    std::string_view rawName;
    std::uint32_t flags = 0;
    std::uint32_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
};

// The sizes and offset a record leaves at their 32-bit maximum are in its
// zip64 extra field, in this order, each present only when needed.
bool readZip64Fields(const std::uint8_t* extra, std::uint64_t extraLength, CentralRecord& entry) {
    std::uint64_t* const fields[] = {&entry.uncompressedSize, &entry.compressedSize, &entry.localHeaderOffset};
    const std::uint8_t* const extraEnd = extra + extraLength;
    while (extraEnd - extra >= 4) {
        const std::uint64_t id = readLE(extra, 2);
        const std::uint64_t length = readLE(extra + 2, 2);
        if (std::uint64_t(extraEnd - extra - 4) < length) {
            return false;
        }
        if (id == 0x0001) {
            std::uint64_t at = 0;
            for (std::uint64_t* field : fields) {
                if (*field == 0xFFFFFFFFu) {
                    if (at + 8 > length) {
                        return false;
                    }
                    *field = readLE(extra + 4 + at, 8);
                    at += 8;
                }
            }
            return true;
        }
        extra += 4 + length;
    }
    return false;
}

// The archive's central directory, record by record in its order. Every
// step is bounded by the archive's bytes: the end record must be found, the
// archive must be on one disk, and the directory with all its records must
// lie before the end record. False on anything it cannot follow.
bool readCentralDirectory(const std::uint8_t* data, std::uint64_t size, std::vector<CentralRecord>& records) {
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
    std::uint64_t disk = readLE(data + end + 4, 2);
    std::uint64_t directoryDisk = readLE(data + end + 6, 2);
    std::uint64_t countOnDisk = readLE(data + end + 8, 2);
    std::uint64_t count = readLE(data + end + 10, 2);
    std::uint64_t directorySize = readLE(data + end + 12, 4);
    std::uint64_t offset = readLE(data + end + 16, 4);
    std::uint64_t directoryLimit = end;
    // A zip64 end record, found through its locator just before.
    if (end >= 20 && readLE(data + end - 20, 4) == 0x07064B50u) {
        const std::uint64_t end64 = readLE(data + end - 12, 8);
        if (end64 > end - 20 || end - 20 - end64 < 56 || readLE(data + end64, 4) != 0x06064B50u) {
            return false;
        }
        disk = readLE(data + end64 + 16, 4);
        directoryDisk = readLE(data + end64 + 20, 4);
        countOnDisk = readLE(data + end64 + 24, 8);
        count = readLE(data + end64 + 32, 8);
        directorySize = readLE(data + end64 + 40, 8);
        offset = readLE(data + end64 + 48, 8);
        directoryLimit = end64;
    }
    if (disk != 0 || directoryDisk != 0 || countOnDisk != count) {
        return false;
    }
    if (offset > directoryLimit || directoryLimit - offset < directorySize) {
        return false;
    }
    const std::uint64_t directoryEnd = offset + directorySize;
    // Each record takes at least 46 bytes.
    if (count > directorySize / 46) {
        return false;
    }
    records.clear();
    records.reserve(std::size_t(count));
    for (std::uint64_t i = 0; i < count; i++) {
        if (directoryEnd - offset < 46 || readLE(data + offset, 4) != 0x02014B50u) {
            return false;
        }
        const std::uint8_t* record = data + offset;
        const std::uint64_t nameLength = readLE(record + 28, 2);
        const std::uint64_t extraLength = readLE(record + 30, 2);
        const std::uint64_t commentLength = readLE(record + 32, 2);
        if (directoryEnd - offset - 46 < nameLength + extraLength + commentLength) {
            return false;
        }
        CentralRecord entry;
        entry.rawName = std::string_view(reinterpret_cast<const char*>(record + 46), nameLength);
        entry.flags = std::uint32_t(readLE(record + 8, 2));
        entry.method = std::uint32_t(readLE(record + 10, 2));
        entry.crc32 = std::uint32_t(readLE(record + 16, 4));
        entry.compressedSize = readLE(record + 20, 4);
        entry.uncompressedSize = readLE(record + 24, 4);
        entry.localHeaderOffset = readLE(record + 42, 4);
        if ((entry.compressedSize == 0xFFFFFFFFu || entry.uncompressedSize == 0xFFFFFFFFu || entry.localHeaderOffset == 0xFFFFFFFFu) &&
            !readZip64Fields(record + 46 + nameLength, extraLength, entry)) {
            return false;
        }
        records.push_back(entry);
        offset += 46 + nameLength + extraLength + commentLength;
    }
    return true;
}

// Reads `entry` from the archive's bytes into `destination`. The local
// header, its name and extra field and the data behind them must all lie
// inside the archive.
bool loadFromArchive(const std::uint8_t* archive, std::uint64_t archiveSize, const FileSystemZipEntry& entry, z_stream& inflater,
    std::uint8_t* destination) {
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
        return inflateExactly(inflater, archive + data, entry.compressedSize, destination, entry.uncompressedSize);
    default:
        return decompressZstandardExactly(archive + data, entry.compressedSize, destination, entry.uncompressedSize);
    }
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
    // The mapping is read in guarded passes that allocate nothing of their
    // own: the records, then every raw name copied into one string made
    // beforehand, from which the table is built.
    std::vector<CentralRecord> records;
    bool read = false;
    if (!mapping.read_guarded([&] { read = readCentralDirectory(mapping.data(), mapping.size(), records); }) || !read) {
        return false;
    }
    std::size_t nameBytes = 0;
    for (const CentralRecord& record : records) {
        nameBytes += record.rawName.size();
    }
    std::string names(nameBytes, '\0');
    const bool namesRead = mapping.read_guarded([&] {
        char* at = names.data();
        for (const CentralRecord& record : records) {
            std::memcpy(at, record.rawName.data(), record.rawName.size());
            at += record.rawName.size();
        }
    });
    if (!namesRead) {
        return false;
    }
    if (!basePath.empty()) {
        basePrefix = basePath + "/";
    }
    entries.reserve(records.size());
    std::size_t nameAt = 0;
    for (const CentralRecord& record : records) {
        std::string name = names.substr(nameAt, record.rawName.size());
        nameAt += record.rawName.size();
        if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
            continue; // a folder
        }
        // Encrypted bytes cannot be decoded.
        if ((record.flags & 1) != 0) {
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
        switch (record.method) {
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
        entry.localHeaderOffset = record.localHeaderOffset;
        entry.compressedSize = record.compressedSize;
        entry.uncompressedSize = record.uncompressedSize;
        entry.crc32 = record.crc32;
        entries.insert_or_assign(std::move(name), entry);
    }
    endIterator = std::make_shared<FileSystemZipIterator>(entries.cend());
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
    // Every byte below comes from the mapping, which another program may
    // cut short while the pack is open (POSIX lets it): a read of bytes the
    // file no longer holds stops there and fails the load. What the read
    // needs released afterwards (the inflater) is made outside the guard.
    z_stream inflater {};
    if (entry.method == FileSystemZipEntry::Deflate && inflateInit2(&inflater, -MAX_WBITS) != Z_OK) {
        return false;
    }
    bool loaded = false;
    const bool read = mapping.read_guarded([&] { loaded = loadFromArchive(mapping.data(), mapping.size(), entry, inflater, destination); });
    if (entry.method == FileSystemZipEntry::Deflate) {
        inflateEnd(&inflater);
    } else if (!read && entry.method == FileSystemZipEntry::Zstandard) {
        zstandardDecoder().reset(ZSTD_createDCtx()); // stopped midway: start afresh
    }
    return read && loaded;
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
