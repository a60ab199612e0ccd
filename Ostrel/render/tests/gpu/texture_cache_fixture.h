#pragma once
// GPU fixture of the texture-cache tests: the shader library's fixture with
// the "Texture Direct" and "Texture Copy" workers and a cache on them, a
// pack held in memory for test-filled replacement maps, and PNG files.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "ostrel/render/gpu_texture_cache.h"
#include "ostrel/render/render_workers.h"

namespace Ostrel::test {

// A PNG of width x height with `channels` 8-bit channels holding `pixels`.
std::vector<std::uint8_t> pngFile(const std::vector<std::uint8_t>& pixels, int width, int height, int channels);

// Holds every file load of a pack until the test opens it, and lets the test
// wait until a load has begun: the upload thread loads a replacement inside
// its batch, so a load waiting here is a batch held in progress.
class LoadGate {
public:
    // Called by the loading thread.
    void pass() {
        std::unique_lock lock(mutex);
        loads++;
        condition.notify_all();
        condition.wait(lock, [&] { return opened; });
    }
    // Returns once a load has begun; false (a failure of the test) when none
    // has within ten seconds.
    bool waitForLoad() {
        std::unique_lock lock(mutex);
        return condition.wait_for(lock, std::chrono::seconds(10), [&] { return loads > 0; });
    }
    void open() {
        {
            std::scoped_lock lock(mutex);
            opened = true;
        }
        condition.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    int loads = 0;
    bool opened = false;
};

// A pack whose files are held in memory; it does not walk. With a gate, each
// load passes it first.
class MemoryFileSystem final : public FileSystem {
public:
    explicit MemoryFileSystem(std::map<std::string, std::vector<std::uint8_t>> files, LoadGate* gate = nullptr)
        : files(std::move(files)), gate(gate) {}
    FileSystemIterator begin() override { return nullptr; }
    FileSystemIterator end() override { return nullptr; }
    bool load(const std::string& path, std::uint8_t* destination, std::uint64_t size) override {
        if (gate != nullptr) {
            gate->pass();
        }
        const auto found = files.find(path);
        if (found == files.end()) {
            return false;
        }
        std::copy_n(found->second.begin(), std::min<std::uint64_t>(size, found->second.size()), destination);
        return true;
    }
    std::uint64_t getSize(const std::string& path) override {
        const auto found = files.find(path);
        return found == files.end() ? 0 : found->second.size();
    }
    bool exists(const std::string& path) override { return files.count(path) > 0; }
    std::string makeCanonical(const std::string& path) override { return exists(path) ? path : std::string(); }

    std::map<std::string, std::vector<std::uint8_t>> files;
    LoadGate* gate;
};

class TextureCacheTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        directWorker = std::make_unique<GPURenderWorker>(device.get(), "Texture Direct", vantil::RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<GPURenderWorker>(device.get(), "Texture Copy", vantil::RenderCommandListType::COPY);
        cache = std::make_unique<GPUTextureCache>(directWorker.get(), copyWorker.get(), 1, library.get());
    }

    void TearDown() override {
        loadGate.open(); // a failed test must not leave the upload thread held
        cache.reset();
        copyWorker.reset();
        directWorker.reset();
        LibraryTest::TearDown();
    }

    static std::vector<std::uint8_t> randomTMEM(unsigned seed) {
        std::mt19937 random(seed);
        std::vector<std::uint8_t> tmem(4096);
        for (std::uint8_t& byte : tmem) {
            byte = std::uint8_t(random());
        }
        return tmem;
    }

    static ReplacementCheck check(std::uint32_t directory, std::uint64_t hash, const std::string& path,
        ReplacementOperation operation = ReplacementOperation::Stall, ReplacementShift shift = ReplacementShift::None) {
        ReplacementCheck result;
        result.directoryIndex = directory;
        result.hash = hash;
        result.relativePath = path;
        result.operation = std::uint32_t(operation);
        result.configuredOperation = std::uint32_t(operation);
        result.shift = std::uint32_t(shift);
        result.configuredShift = std::uint32_t(shift);
        return result;
    }

    // One pack in directory 0 holding `files`, hash version 5, as pack
    // loading would leave it; its loads pass `gate` when one is given.
    void installPack(std::map<std::string, std::vector<std::uint8_t>> files, LoadGate* gate = nullptr) {
        std::lock_guard lock(cache->textureMapMutex);
        ReplacementMap& replacements = cache->textureMap.replacementMap;
        replacements.fileSystems.clear();
        replacements.fileSystems.push_back(std::make_unique<MemoryFileSystem>(std::move(files), gate));
        replacements.lookupMaps.assign(1, {});
        replacements.hashVersions = {5};
        replacements.hashVersionsInUse = {5};
        replacements.streamedPaths.assign(1, {});
        replacements.pendingReplacements.assign(1, {});
        replacements.directories.assign(1, {});
    }

    // The batch that uploads `hash` loads a replacement for it from a pack
    // whose loads pass loadGate: once loadGate.waitForLoad() returns, the
    // upload thread holds that batch (the batch lock, neither the map nor
    // the queue) until loadGate.open().
    void holdTheBatchOf(std::uint64_t hash) {
        installPack({{"held.png", pngFile(randomTexels(4 * 4, 5), 4, 4, 4)}}, &loadGate);
        std::lock_guard lock(cache->textureMapMutex);
        cache->textureMap.replacementMap.lookupMaps[0][hash] = check(0, hash, "held.png");
    }

    std::unique_ptr<GPURenderWorker> directWorker;
    std::unique_ptr<GPURenderWorker> copyWorker;
    std::unique_ptr<GPUTextureCache> cache;
    LoadGate loadGate;
};

} // namespace Ostrel::test
