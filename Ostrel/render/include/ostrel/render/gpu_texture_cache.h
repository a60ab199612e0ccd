#pragma once
// The texture cache: turns the textures the game loads into TMEM into GPU
// textures and finds their replacements in texture packs.
//
// The State's texture manager hashes each load and queues new hashes here
// (queueGPUUploadTMEM, graphics thread); the "Ostrel Texture" thread takes
// everything queued at one wake-up as one batch: it uploads the raw TMEM
// bytes of each as a 1-D R8_UINT texture on the copy worker, decodes those
// asked for into RGBA32 textures with the textureDecode program on the direct
// worker (the copy submission signals a semaphore the direct one waits on),
// waits, then publishes the batch in the texture map under textureMapMutex and
// only then trims the upload queue, which is what waitForGPUUploads waits
// for. Draws resolve hashes to texture-map slots with useTexture.
//
// Textures leaving the tables wait in the map's evictedTextures until the
// lock count (incrementLock/decrementLock around every workload) drops to 0.
//
// Locks, in the order they nest: batchMutex (held by the upload thread over a
// whole batch, and by the pack operations, so they never overlap a batch) →
// textureMapMutex → uploadQueueMutex. uploadResourcesMutex,
// streamDescQueueMutex and streamPerformanceMutex are taken alone.
//
// Texture packs: loadReplacementDirectories opens a list of packs (the later
// wins), reads their databases and low-mip caches into the replacement map
// and preloads their Preload files. Stream and Preload files are read and
// decoded by the stream threads ("Ostrel Stream", each with its own copy
// queue), newest request first; their textures reach the upload thread
// through streamResultQueue. A single loaded folder can be edited and its
// database saved. Pack files larger than the replacement memory budget are
// refused before anything is allocated for them.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/interpreter/texture_cache.h"
#include "ostrel/memory/rdp_records.h"
#include "ostrel/memory/replacement_map.h"
#include "ostrel/memory/texture.h"
#include "ostrel/memory/texture_map.h"
#include "ostrel/render/descriptor_sets.h"
#include "ostrel/render/render_workers.h"
#include "ostrel/settings/vector_types.h"
#include "vantil/render_interface.h"

namespace Ostrel {

class GPURenderWorker;
class ShaderLibrary;

class GPUTextureCache final : public TextureCache {
public:
    // One queued TMEM upload.
    struct TextureUpload {
        std::uint64_t hash = 0;
        std::uint64_t creationFrame = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t tlut = 0;
        LoadTile loadTile {};
        std::vector<std::uint8_t> bytesTMEM;
        bool decodeTMEM = false;
    };

    using ReplacementCheck = Ostrel::ReplacementCheck;

    // A request to the stream threads.
    struct StreamDescription {
        std::uint32_t directoryIndex = 0;
        std::string relativePath;
        bool fromPreload = false;
    };

    // A replacement texture loaded by a stream thread or by addReplacement
    // (ownership passes to whoever takes it from the queue).
    struct StreamResult {
        Texture* texture = nullptr;
        std::uint32_t directoryIndex = 0;
        std::string relativePath;
        bool fromPreload = false;
    };

    // One stream thread with its own worker on a copy queue.
    struct StreamThread;

    // Starts the upload thread and `streamThreadCount` stream threads.
    GPUTextureCache(GPURenderWorker* directWorker, GPURenderWorker* copyWorker, std::uint32_t streamThreadCount,
        const ShaderLibrary* shaderLibrary);
    GPUTextureCache(const GPUTextureCache&) = delete;
    GPUTextureCache& operator=(const GPUTextureCache&) = delete;
    // Stops the threads, then releases the GPU objects, then the texture map.
    ~GPUTextureCache() override;

    // The stream threads the application asks for: max(1, n / 4) for n
    // hardware threads (0 counts as 1).
    static std::uint32_t streamThreadCountFor(std::uint32_t hardwareThreads);
    // The priority each stream thread sets for itself.
    static constexpr Thread::Priority streamThreadPriority = Thread::Low;
    // The replacement budget the application sets: max(512 MiB, 2/3 of the
    // dedicated video memory).
    static std::uint64_t replacementMemoryBudgetFor(std::uint64_t dedicatedVideoMemory);

    // A DDS or PNG file image as a texture whose upload is recorded into the
    // open `commandList`; null for anything else or a refused file.
    static std::unique_ptr<Texture> loadTextureFromBytes(vantil::RenderDevice* device, vantil::RenderCommandList* commandList,
        const std::vector<std::uint8_t>& fileBytes, std::unique_ptr<vantil::RenderBuffer>& uploadBuffer);

    // TextureCache.
    void queueGPUUploadTMEM(std::uint64_t hash, std::uint64_t creationFrame, const std::uint8_t* tmemBytes, std::uint32_t byteCount,
        std::uint32_t width, std::uint32_t height, std::uint32_t tlut, const LoadTile& loadTile, bool decodeTMEM) override;
    void waitForGPUUploads() override;
    bool useTexture(std::uint64_t hash, std::uint64_t frame, std::uint32_t& textureIndex) override;
    bool hasReplacement(std::uint64_t hash) override;
    bool hasTexture(std::uint64_t hash) override;
    bool evict(std::uint64_t frame, std::vector<std::uint64_t>& evictedHashes) override;
    void incrementLock() override;
    void decrementLock() override;

    // The slot of the hash with what the framebuffer renderer samples.
    bool useTexture(std::uint64_t hash, std::uint64_t frame, std::uint32_t& textureIndex, float2& textureScale, float3& textureDimensions,
        bool& textureReplaced, bool& hasMipmaps, bool& shifted);
    // Appends at most one check: the replacement of the last directory whose
    // lookup map holds the texture's hash in that directory's hash version.
    // The caller keeps the directories from changing.
    void checkReplacements(std::uint64_t hash, std::uint32_t width, std::uint32_t height, std::uint32_t tlut, const LoadTile& loadTile,
        const std::vector<std::uint8_t>& bytesTMEM, bool decodeTMEM, std::vector<ReplacementCheck>& out, std::uint64_t filterHash);
    // Queues the checks of every live slot again. The caller holds
    // textureMapMutex.
    void refreshReplacements(bool clearPending, std::uint64_t filterHash);
    // Adds a replacement file of the single loaded pack folder; false when no
    // single folder is loaded or the file cannot be read or decoded.
    bool addReplacement(std::uint64_t hash, const std::string& relativePath, ReplacementShift shift);
    void clearReplacements();
    // Loads one pack, as a list of one.
    bool loadReplacementDirectory(const ReplacementDirectory& directory);
    // Replaces every loaded pack by the list's, the later winning; true when
    // every element opened (a failure leaves no packs). Returns once the
    // Preload files are loaded.
    bool loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories);
    // Writes the single loaded folder's database ("ostrel.json", the
    // previous one kept as "ostrel.json.old"); false when no single folder is
    // loaded or writing fails.
    bool saveReplacementDatabase();
    // Edits of the single loaded folder's database; nothing otherwise.
    void setReplacementDefaultShift(ReplacementShift shift);
    void setReplacementDefaultOperation(ReplacementOperation operation);
    void setReplacementShift(std::uint64_t hash, ReplacementShift shift);
    void setReplacementOperation(std::uint64_t hash, ReplacementOperation operation);
    void pruneReplacementDatabase();
    // Puts `entry` in the database and refreshes the hash's slots. The
    // caller holds textureMapMutex.
    void updateReplacement(std::uint64_t hash, const ReplacementTexture& entry);
    void setReplacementMemoryBudget(std::uint64_t bytes);
    void getReplacementMemoryStats(std::uint64_t& used, std::uint64_t& cached, std::uint64_t& budget);
    // The texture of a slot index useTexture gave.
    Texture* getTexture(std::uint32_t index);
    // Waits until every stream thread waits for work, optionally dropping the
    // requests not yet taken.
    void waitForAllStreamThreads(bool clearQueue);
    // Mean file-load time of the stream threads in microseconds.
    std::uint64_t getAverageStreamTime();

    // The upload thread's body.
    void uploadThreadLoop();
    // A stream thread's body.
    void streamThreadLoop(StreamThread* streamThread);
    // One stream request served on the calling thread with `worker` (a
    // worker on a copy queue of its own): the file read through its pack's
    // file system and counted, decoded into a texture, its upload waited
    // for, the result queued for the upload thread.
    void serveStreamRequest(const StreamDescription& request, GPURenderWorker* worker,
        std::unique_ptr<vantil::RenderBuffer>& uploadResource, std::vector<std::uint8_t>& fileBytes);
    // A pack load's wait for its Preload files: the calling thread serves
    // queued requests itself, beside the stream threads, on a worker of its
    // own, and returns once the queue is empty and every stream thread waits.
    void serveStreamRequestsWhileWaiting();
    // Whether a pack file of `size` bytes may be read: not above a set
    // (non-zero) replacement memory budget. Prints one line naming the pack
    // and the file when it may not.
    bool packFileFits(const FileSystem& fileSystem, const std::string& relativePath, std::uint64_t size) const;

    const ShaderLibrary* shaderLibrary = nullptr;
    std::vector<TextureUpload> textureUploadQueue;
    std::vector<ReplacementCheck> replacementCheckQueue;
    std::vector<StreamResult> streamResultQueue;
    std::vector<std::unique_ptr<vantil::RenderBuffer>> tmemUploadBuffers;
    std::vector<std::unique_ptr<vantil::RenderBuffer>> replacementUploadBuffers;
    std::vector<std::unique_ptr<TextureDecodeDescriptorSet>> descriptorSets;
    std::mutex uploadQueueMutex;
    std::condition_variable uploadQueueChanged;
    std::condition_variable uploadQueueFinished;
    std::unique_ptr<std::thread> uploadThread;
    std::atomic<bool> uploadThreadRunning {false};
    std::deque<StreamDescription> streamDescQueue;
    std::mutex streamDescQueueMutex;
    std::condition_variable streamDescQueueChanged;
    std::int32_t streamThreadsActive = 0;
    std::list<std::unique_ptr<StreamThread>> streamThreads;
    // The loading thread's own copy worker and staging buffer, made at its
    // first Preload (serveStreamRequestsWhileWaiting).
    std::unique_ptr<GPURenderWorker> preloadWorker;
    std::unique_ptr<vantil::RenderBuffer> preloadUploadResource;
    std::mutex streamPerformanceMutex;
    std::uint64_t streamLoadMicroseconds = 0;
    std::uint64_t streamLoadCount = 0;
    // The replacement memory budget, readable without textureMapMutex by the
    // threads that check file sizes against it.
    std::atomic<std::uint64_t> packFileSizeLimit {0};
    TextureMap textureMap;
    std::mutex textureMapMutex;
    GPURenderWorker* directWorker = nullptr;
    GPURenderWorker* copyWorker = nullptr;
    std::unique_ptr<vantil::RenderCommandList> loaderCommandList;
    std::unique_ptr<vantil::RenderCommandFence> loaderFence;
    std::unique_ptr<vantil::RenderCommandSemaphore> uploadSemaphore;
    std::unique_ptr<vantil::RenderPool> uploadPool;
    std::mutex uploadResourcesMutex;
    std::int32_t lockCounter = 0;
    // Held by the upload thread from taking a batch to trimming the queue,
    // and by the pack operations.
    std::mutex batchMutex;
    // Debug-name counters of the upload thread ("Texture Cache TMEM #n",
    // "Texture Cache RGBA32 #n"), from 0.
    std::uint32_t tmemTextureCounter = 0;
    std::uint32_t rgba32TextureCounter = 0;
};

} // namespace Ostrel
