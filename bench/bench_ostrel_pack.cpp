// Reading a texture pack archive: every entry of a 200 MB pack (a third
// each stored, DEFLATE and Zstandard) through FileSystemZip::load, beside
// decoding the same payloads from memory with zlib and libzstd directly
// (memcpy for the stored ones). Bytes per second count the decoded output;
// the threaded runs read the whole pack on each thread at once and report
// the combined rate over wall time, so 4 threads / 1 thread is the scaling.
#include "ostrel/memory/file_system_zip.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t packEntries = 300;
// Integer division: 209715200 / 300 gives 699050, so the pack decodes to 209715000 bytes, 200
// short of 200 MB. Since every entry has this one size, a single destination buffer of entryBytes
// fits each of them.
constexpr std::size_t entryBytes = (200u << 20) / packEntries;

// One entry in both forms: stored holds the exact bytes placed in the archive, so the direct
// decoder works on the same input as the file system. For method 0 the two are equal.
struct PackPayload {
    std::string name;
    int method; // 0 stored, 8 DEFLATE, 93 Zstandard
    Bytes content;
    Bytes stored;
};

// Texture-like content: runs of similar texels with noise, which DEFLATE
// and Zstandard shrink to about a third.
Bytes textureLike(std::mt19937& random) {
    Bytes bytes(entryBytes);
    std::uint8_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); i++) {
        // A new base value is drawn for one byte in 16 on average, which sets the run length; the
        // 0 to 3 added below is the noise and wraps past 255.
        if (random() % 16 == 0) {
            value = std::uint8_t(random());
        }
        bytes[i] = std::uint8_t(value + (random() % 4));
    }
    return bytes;
}

Bytes deflateRawBench(const Bytes& content) {
    z_stream stream {};
    // Negative window bits select raw DEFLATE without the zlib header and checksum, the form a ZIP
    // entry holds. The decoder must pass the same negative value.
    deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound is taken from the initialised stream, so it covers these settings and one Z_FINISH
    // call can write everything.
    Bytes out(deflateBound(&stream, uLong(content.size())));
    stream.next_in = const_cast<Bytef*>(content.data());
    stream.avail_in = uInt(content.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Appends the low bytes of value, least significant first, as ZIP fields are laid out: 0x04034B50
// in 4 bytes becomes 50 4B 03 04.
void put(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++) {
        out.push_back(std::uint8_t(value >> (8 * i)));
    }
}

struct BenchPack {
    std::vector<PackPayload> payloads;
    std::filesystem::path path;
    std::unique_ptr<Ostrel::FileSystemZip> fileSystem;
    std::uint64_t totalBytes = 0;
};

// Builds the pack on the first call and shares it afterwards. Initialising a function-local static
// is thread-safe, so benchmark threads that arrive together wait for one build, and it finishes
// before their timed loops.
const BenchPack& benchPack() {
    static const BenchPack pack = [] {
        BenchPack made;
        std::mt19937 random(77);
        Bytes archive;
        Bytes central;
        for (std::size_t i = 0; i < packEntries; i++) {
            PackPayload payload;
            payload.method = i % 3 == 0 ? 0 : (i % 3 == 1 ? 8 : 93);
            payload.name = "textures/" + std::to_string(i) + ".dds";
            payload.content = textureLike(random);
            if (payload.method == 8) {
                payload.stored = deflateRawBench(payload.content);
            } else if (payload.method == 93) {
                payload.stored.resize(ZSTD_compressBound(payload.content.size()));
                // The buffer must have its worst-case size before compression; the returned length
                // then trims it.
                payload.stored.resize(
                    ZSTD_compress(payload.stored.data(), payload.stored.size(), payload.content.data(), payload.content.size(), 3));
            } else {
                payload.stored = payload.content;
            }
            const auto crc = std::uint32_t(crc32(0, payload.content.data(), uInt(payload.content.size())));
            // Taken before the local header is appended, because the central record must point at
            // the start of that header.
            const auto offset = std::uint32_t(archive.size());
            // Both headers share their middle fields, so one loop writes both: 30 bytes plus the
            // name for the local header, 46 plus the name for the central one, which adds a
            // version in front and its offset at the end.
            for (Bytes* record : {&archive, &central}) {
                const bool local = record == &archive;
                put(*record, local ? 0x04034B50u : 0x02014B50u, 4);
                if (!local) {
                    put(*record, 20, 2);
                }
                put(*record, 20, 2);
                put(*record, 0, 2);
                put(*record, std::uint64_t(payload.method), 2);
                put(*record, 0, 4);
                put(*record, crc, 4);
                put(*record, payload.stored.size(), 4);
                put(*record, payload.content.size(), 4);
                put(*record, payload.name.size(), 2);
                put(*record, 0, 2);
                if (!local) {
                    put(*record, 0, 6); // comment length, disk, internal attributes
                    put(*record, 0, 4);
                    put(*record, offset, 4);
                }
                record->insert(record->end(), payload.name.begin(), payload.name.end());
            }
            archive.insert(archive.end(), payload.stored.begin(), payload.stored.end());
            made.totalBytes += payload.content.size();
            made.payloads.push_back(std::move(payload));
        }
        // The central directory begins where the last entry ends, so its offset is read before it
        // is appended. The 22-byte end record follows, with no comment.
        const auto centralOffset = std::uint32_t(archive.size());
        archive.insert(archive.end(), central.begin(), central.end());
        put(archive, 0x06054B50u, 4);
        put(archive, 0, 4);
        put(archive, packEntries, 2);
        put(archive, packEntries, 2);
        put(archive, central.size(), 4);
        put(archive, centralOffset, 4);
        put(archive, 0, 2);
        made.path = std::filesystem::temp_directory_path() / ("bench_ostrel_pack_" + std::to_string(std::random_device()()) + ".osz");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before create opens it.
        std::ofstream(made.path, std::ios::binary).write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
        made.fileSystem = Ostrel::FileSystemZip::create(made.path, "");
        // The mapping stays open; the name can go at once on POSIX.
        std::error_code error;
        std::filesystem::remove(made.path, error);
        return made;
    }();
    return pack;
}

// All threads read through the same FileSystemZip, each into its own destination.
void BM_PackLoad(benchmark::State& state) {
    const BenchPack& pack = benchPack();
    if (pack.fileSystem == nullptr) {
        state.SkipWithError("the pack did not open");
        return;
    }
    Bytes destination(entryBytes);
    for (auto _ : state) {
        for (const PackPayload& payload : pack.payloads) {
            if (!pack.fileSystem->load(payload.name, destination.data(), destination.size())) {
                state.SkipWithError("an entry did not load");
                return;
            }
        }
        benchmark::DoNotOptimize(destination.data());
    }
    // Iterations are counted per thread and the library sums the bytes over threads, so with real
    // time the rate is the combined one.
    state.SetBytesProcessed(std::int64_t(state.iterations() * pack.totalBytes));
}
BENCHMARK(BM_PackLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);

void BM_DirectDecode(benchmark::State& state) {
    const BenchPack& pack = benchPack();
    Bytes destination(entryBytes);
    // One context per thread, reused for every Zstandard entry, since a context cannot serve two
    // threads at once.
    ZSTD_DCtx* context = ZSTD_createDCtx();
    for (auto _ : state) {
        for (const PackPayload& payload : pack.payloads) {
            if (payload.method == 0) {
                std::memcpy(destination.data(), payload.stored.data(), payload.stored.size());
            } else if (payload.method == 8) {
                z_stream stream {};
                inflateInit2(&stream, -MAX_WBITS);
                stream.next_in = const_cast<Bytef*>(payload.stored.data());
                stream.avail_in = uInt(payload.stored.size());
                stream.next_out = destination.data();
                stream.avail_out = uInt(destination.size());
                // The destination holds the whole entry, so a single Z_FINISH call can decode it.
                inflate(&stream, Z_FINISH);
                inflateEnd(&stream);
            } else {
                ZSTD_decompressDCtx(context, destination.data(), destination.size(), payload.stored.data(), payload.stored.size());
            }
        }
        benchmark::DoNotOptimize(destination.data());
    }
    ZSTD_freeDCtx(context);
    state.SetBytesProcessed(std::int64_t(state.iterations() * pack.totalBytes));
}
BENCHMARK(BM_DirectDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);

} // namespace
