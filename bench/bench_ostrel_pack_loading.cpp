// Loading texture packs into the texture cache on a Vulkan device
// (lavapipe where nothing else is installed).
//
// pack_load: a pack of 10 000 Stream replacements (tiny PNG files, nothing
// preloaded), as a folder and as an ".osz" archive, through
// loadReplacementDirectories; the peer reads and parses its "ostrel.json"
// and walks its files once (the least any load must do). Goal: at most 3x.
//
// preload: 1 000 PNG replacements of 256 x 256 marked Preload, loaded by the
// stream threads and the loading thread (read, decoded, uploaded) before
// loading returns. The peer (listed last) reads and decodes the same files
// with stb_image on as many normal threads as there are stream threads.
// Items per second are textures; the goal is at least 0.8 x the peer's (a
// time ratio of at most 1.25). Beside them, as information: the same
// decoding on the threads a preload has, scheduled the same way (as many as
// there are stream threads at their priority and the calling thread at its
// own), which is the most the priorities leave the preload on a loaded
// machine, and on one thread. Under scripts/bench.sh --instructions the
// stream threads and the same decoding as scheduled count their
// instructions per texture, every thread's, the Vulkan driver's left out.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zip.h>

#include "instruction_count.h"
#include "ostrel/memory/file_system_directory.h"
#include "ostrel/memory/replacement_database.h"
#include "ostrel/render/gpu_texture_cache.h"
#include "ostrel/render/render_workers.h"
#include "ostrel/render/shader_library.h"
#include "vantil/vulkan/vulkan_interface.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path benchFolder() {
    static const fs::path folder = fs::temp_directory_path() / "bench_ostrel_pack_loading";
    return folder;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The whole file in one read, as the pack's file system reads it.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Bytes bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

Bytes png(int side, unsigned seed) {
    std::mt19937 random(seed);
    Bytes pixels(std::size_t(side) * side * 4);
    std::uint8_t value = 0;
    for (std::size_t i = 0; i < pixels.size(); i++) {
        if (random() % 16 == 0) {
            value = std::uint8_t(random());
        }
        pixels[i] = value;
    }
    int length = 0;
    unsigned char* encoded = stbi_write_png_to_mem(pixels.data(), side * 4, side, side, 4, &length);
    Bytes bytes(encoded, encoded + length);
    free(encoded);
    return bytes;
}

// A folder pack of `count` files "t/<i>.png" and its database; an archive
// of the same when asked.
void writePack(const fs::path& folder, int count, int side, const char* operation, const fs::path& archive = {}) {
    if (fs::exists(folder / "ostrel.json")) {
        return;
    }
    nlohmann::json textures = nlohmann::json::array();
    std::vector<Bytes> files;
    for (int i = 0; i < count; i++) {
        const std::string path = "t/" + std::to_string(i) + ".png";
        files.push_back(png(side, unsigned(i) % 16));
        writeFile(folder / path, files.back());
        textures.push_back({{"path", path}, {"hashes", {{"ostrel", Ostrel::hashToString(0x100000 + i)}}}});
    }
    const std::string database =
        nlohmann::json {{"configuration", {{"hashVersion", 5}, {"defaultOperation", operation}}}, {"textures", textures}}.dump(4);
    writeFile(folder / "ostrel.json", Bytes(database.begin(), database.end()));
    if (archive.empty()) {
        return;
    }
    int error = 0;
    zip_t* zip = zip_open(archive.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_source_t* source = zip_source_buffer(zip, database.data(), database.size(), 0);
    zip_file_add(zip, "ostrel.json", source, ZIP_FL_OVERWRITE);
    for (int i = 0; i < count; i++) {
        const std::string path = "t/" + std::to_string(i) + ".png";
        source = zip_source_buffer(zip, files[std::size_t(i)].data(), files[std::size_t(i)].size(), 0);
        const zip_int64_t index = zip_file_add(zip, path.c_str(), source, ZIP_FL_OVERWRITE);
        zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    zip_close(zip);
}

// One device, shader library and texture cache for the whole program.
struct CacheOnDevice {
    CacheOnDevice() {
        renderInterface = vantil::createVulkanInterface();
        device = renderInterface != nullptr ? renderInterface->createDevice("") : nullptr;
        if (device == nullptr) {
            return;
        }
        library = std::make_unique<Ostrel::ShaderLibrary>(false, true);
        library->setupCommonShaders(renderInterface.get(), device.get());
        direct = std::make_unique<Ostrel::GPURenderWorker>(device.get(), "Texture Direct", vantil::RenderCommandListType::DIRECT);
        copy = std::make_unique<Ostrel::GPURenderWorker>(device.get(), "Texture Copy", vantil::RenderCommandListType::COPY);
        streamThreads = Ostrel::GPUTextureCache::streamThreadCountFor(std::thread::hardware_concurrency());
        cache = std::make_unique<Ostrel::GPUTextureCache>(direct.get(), copy.get(), streamThreads, library.get());
        cache->setReplacementMemoryBudget(std::uint64_t(4) << 30);
    }
    ~CacheOnDevice() {
        cache.reset();
        copy.reset();
        direct.reset();
        library.reset();
        device.reset();
    }

    std::unique_ptr<vantil::RenderInterface> renderInterface;
    std::unique_ptr<vantil::RenderDevice> device;
    std::unique_ptr<Ostrel::ShaderLibrary> library;
    std::unique_ptr<Ostrel::GPURenderWorker> direct;
    std::unique_ptr<Ostrel::GPURenderWorker> copy;
    std::unique_ptr<Ostrel::GPUTextureCache> cache;
    std::uint32_t streamThreads = 1;
};

CacheOnDevice& cacheOnDevice() {
    static CacheOnDevice shared;
    return shared;
}

constexpr int loadCount = 10000;
constexpr int preloadCount = 1000;

void loadPack(benchmark::State& state, bool archive) {
    const fs::path folder = benchFolder() / "stream";
    const fs::path zip = benchFolder() / "stream.osz";
    writePack(folder, loadCount, 4, "stream", zip);
    CacheOnDevice& shared = cacheOnDevice();
    if (shared.cache == nullptr) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const Ostrel::ReplacementDirectory directory {(archive ? zip : folder).wstring(), ""};
    // Untimed once first, as the peer is: the process's first load also
    // grows the heap and faults its pages in.
    shared.cache->loadReplacementDirectories({directory});
    for (auto _ : state) {
        if (!shared.cache->loadReplacementDirectories({directory})) {
            state.SkipWithError("the pack did not load");
            return;
        }
    }
    shared.cache->clearReplacements();
    state.SetItemsProcessed(state.iterations() * loadCount);
}

void BM_PackLoadFolder(benchmark::State& state) {
    loadPack(state, false);
}
void BM_PackLoadArchive(benchmark::State& state) {
    loadPack(state, true);
}

// The peer: the database read and parsed, and one walk of the pack's files.
void BM_PackLoadParseAndWalk(benchmark::State& state) {
    const fs::path folder = benchFolder() / "stream";
    writePack(folder, loadCount, 4, "stream", benchFolder() / "stream.osz");
    const auto parseAndWalk = [&folder] {
        const Bytes bytes = readFile(folder / "ostrel.json");
        nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end());
        benchmark::DoNotOptimize(document);
        std::size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            files += entry.is_regular_file() ? 1 : 0;
        }
        benchmark::DoNotOptimize(files);
    };
    parseAndWalk(); // untimed once first, as the loads are
    for (auto _ : state) {
        parseAndWalk();
    }
    state.SetItemsProcessed(state.iterations() * loadCount);
}

// Under counting (scripts/bench.sh --instructions): the instructions of
// every thread per texture, the driver's left out, beside the time.
void countPerTexture(benchmark::State& state, bench_instructions::Count& count) {
    if (const auto instructions = count.end(state.iterations() * preloadCount)) {
        state.counters["instructions_per_texture"] = *instructions;
    }
}

void BM_PreloadStreamThreads(benchmark::State& state) {
    const fs::path folder = benchFolder() / "preload";
    writePack(folder, preloadCount, 256, "preload");
    CacheOnDevice& shared = cacheOnDevice();
    if (shared.cache == nullptr) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    state.counters["stream_threads"] = shared.streamThreads;
    bench_instructions::Count count("preload/stream_threads");
    for (auto _ : state) {
        shared.cache->loadReplacementDirectories({{folder.wstring(), ""}});
        state.PauseTiming();
        count.pause();
        shared.cache->clearReplacements();
        count.resume();
        state.ResumeTiming();
    }
    countPerTexture(state, count);
    state.SetItemsProcessed(state.iterations() * preloadCount);
}

// Reads and decodes preload file `index`, keeping nothing.
void decodePreloadFile(const fs::path& folder, int index) {
    const Bytes bytes = readFile(folder / ("t/" + std::to_string(index) + ".png"));
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 4);
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
}

// The files shared out over as many threads as the cache has stream threads.
void BM_PreloadStbImageStreamThreadCount(benchmark::State& state) {
    const fs::path folder = benchFolder() / "preload";
    writePack(folder, preloadCount, 256, "preload");
    const std::uint32_t threadCount = Ostrel::GPUTextureCache::streamThreadCountFor(std::thread::hardware_concurrency());
    state.counters["threads"] = threadCount;
    for (auto _ : state) {
        std::atomic<int> next {0};
        std::vector<std::thread> threads;
        for (std::uint32_t t = 0; t < threadCount; t++) {
            threads.emplace_back([&] {
                for (int i = next++; i < preloadCount; i = next++) {
                    decodePreloadFile(folder, i);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    state.SetItemsProcessed(state.iterations() * preloadCount);
}

// The same files on the threads a preload has at work, scheduled as they
// are: as many threads as the cache has stream threads, each at the stream
// threads' priority, and the calling thread, which serves requests beside
// them while a pack load waits, at its own.
void BM_PreloadStbImageAsScheduled(benchmark::State& state) {
    const fs::path folder = benchFolder() / "preload";
    writePack(folder, preloadCount, 256, "preload");
    const std::uint32_t threadCount = Ostrel::GPUTextureCache::streamThreadCountFor(std::thread::hardware_concurrency());
    state.counters["threads"] = threadCount + 1;
    bench_instructions::Count count("preload/stb_image_as_scheduled");
    for (auto _ : state) {
        std::atomic<int> next {0};
        const auto decodeShare = [&] {
            for (int i = next++; i < preloadCount; i = next++) {
                decodePreloadFile(folder, i);
            }
        };
        std::vector<std::thread> threads;
        for (std::uint32_t t = 0; t < threadCount; t++) {
            threads.emplace_back([&] {
                Ostrel::Thread::setCurrentPriority(Ostrel::GPUTextureCache::streamThreadPriority);
                decodeShare();
            });
        }
        decodeShare();
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    countPerTexture(state, count);
    state.SetItemsProcessed(state.iterations() * preloadCount);
}

void BM_PreloadStbImageOneThread(benchmark::State& state) {
    const fs::path folder = benchFolder() / "preload";
    writePack(folder, preloadCount, 256, "preload");
    for (auto _ : state) {
        for (int i = 0; i < preloadCount; i++) {
            decodePreloadFile(folder, i);
        }
    }
    state.SetItemsProcessed(state.iterations() * preloadCount);
}

} // namespace

// Each group lists its peer last (the ratio's denominator).
BENCHMARK(BM_PackLoadFolder)->Name("pack_load/folder")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PackLoadArchive)->Name("pack_load/osz")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PackLoadParseAndWalk)->Name("pack_load/parse_and_walk")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PreloadStreamThreads)
    ->Name("preload/stream_threads")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_instructions::iterations(2, 1))
    ->UseRealTime();
BENCHMARK(BM_PreloadStbImageOneThread)->Name("preload/stb_image_one_thread")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_PreloadStbImageAsScheduled)
    ->Name("preload/stb_image_as_scheduled")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_instructions::iterations(2, 1))
    ->UseRealTime();
BENCHMARK(BM_PreloadStbImageStreamThreadCount)
    ->Name("preload/stb_image_stream_thread_count")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
