// The "Ostrel Texture" thread: everything queued at one wake-up becomes one
// batch of TMEM textures, decoded textures and attached replacements,
// published in the texture map at once.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "ostrel/render/gpu_texture_cache.h"
#include "ostrel/render/render_workers.h"
#include "ostrel/render/shader_constants.h"
#include "ostrel/render/shader_library.h"

namespace Ostrel {

namespace {

using vantil::RenderTextureBarrier;
using vantil::RenderTextureLayout;

struct Assignment {
    std::uint64_t hash = 0;
    Texture* replacement = nullptr;
    std::uint32_t shift = 0;
    bool referenced = false;
};

// Whether the upload gets a decoded RGBA32 texture: asked for, with the TMEM
// bytes to decode and a size to decode into.
bool decodes(const GPUTextureCache::TextureUpload& upload) {
    return upload.decodeTMEM && !upload.bytesTMEM.empty() && upload.width > 0 && upload.height > 0;
}

} // namespace

void GPUTextureCache::uploadThreadLoop() {
    Thread::setCurrentName("Ostrel Texture");
    std::vector<TextureUpload> uploads;
    std::vector<ReplacementCheck> checks;
    std::vector<StreamResult> results;
    std::vector<std::pair<std::uint64_t, Texture*>> newTextures;
    std::vector<Assignment> assignments;
    std::vector<Texture*> discardedTextures;
    std::vector<RenderTextureBarrier> copyBarriers;
    std::vector<RenderTextureBarrier> readBarriers;
    std::vector<RenderTextureBarrier> finalBarriers;
    std::vector<std::uint8_t> fileBuffer;
    ReplacementMap& replacementMap = textureMap.replacementMap;
    while (uploadThreadRunning) {
        uploads.clear();
        checks.clear();
        results.clear();
        newTextures.clear();
        assignments.clear();
        discardedTextures.clear();
        copyBarriers.clear();
        readBarriers.clear();
        finalBarriers.clear();

        std::unique_lock queueLock(uploadQueueMutex);
        uploadQueueChanged.wait(queueLock, [this] {
            return !uploadThreadRunning || !textureUploadQueue.empty() || !replacementCheckQueue.empty() || !streamResultQueue.empty();
        });
        // The batch lock comes before the queue's: pack operations that hold
        // it while queueing must not wait on this thread.
        queueLock.unlock();
        std::unique_lock batchLock(batchMutex);
        queueLock.lock();
        uploads = textureUploadQueue;
        checks.insert(checks.end(), replacementCheckQueue.begin(), replacementCheckQueue.end());
        replacementCheckQueue.clear();
        results = std::move(streamResultQueue);
        streamResultQueue.clear();
        queueLock.unlock();
        const std::size_t n = uploads.size();

        // Stream results: register them, then bring back the checks that
        // waited for their files.
        if (!results.empty()) {
            {
                std::lock_guard mapLock(textureMapMutex);
                for (StreamResult& result : results) {
                    Texture* kept =
                        replacementMap.addLoadedTexture(result.texture, result.directoryIndex, result.relativePath, !result.fromPreload);
                    if (kept != result.texture) {
                        // Loaded twice (streamed while a check loaded it in
                        // place, or streamed and preloaded): the file keeps
                        // its first texture. The stream thread waited for
                        // this copy's upload, so it can go at once.
                        textureMap.evictedTextures.push_back(result.texture);
                        result.texture = nullptr;
                    } else if (result.fromPreload) {
                        replacementMap.usedMemory += result.texture->memorySize;
                        replacementMap.cachedMemory += result.texture->memorySize;
                    }
                }
            }
            for (const StreamResult& result : results) {
                if (result.texture != nullptr) {
                    finalBarriers.push_back({result.texture->texture.get(), RenderTextureLayout::SHADER_READ});
                }
                if (result.directoryIndex < replacementMap.pendingReplacements.size()) {
                    auto& pending = replacementMap.pendingReplacements[result.directoryIndex];
                    const auto range = pending.equal_range(result.relativePath);
                    for (auto entry = range.first; entry != range.second; ++entry) {
                        checks.push_back(entry->second);
                    }
                    pending.erase(range.first, range.second);
                }
            }
        }
        if (n == 0 && checks.empty() && finalBarriers.empty()) {
            continue;
        }

        // Staging buffers and decode sets only grow.
        {
            std::lock_guard resourcesLock(uploadResourcesMutex);
            while (tmemUploadBuffers.size() < n) {
                vantil::RenderBufferDesc desc;
                desc.size = 4096;
                desc.heapType = vantil::RenderHeapType::UPLOAD;
                tmemUploadBuffers.push_back(uploadPool->createBuffer(desc));
            }
        }
        while (descriptorSets.size() < n) {
            descriptorSets.push_back(std::make_unique<TextureDecodeDescriptorSet>(directWorker->device));
        }

        vantil::RenderCommandList* copyList = copyWorker->commandList.get();
        copyList->begin();
        for (std::size_t i = 0; i < n; i++) {
            const TextureUpload& upload = uploads[i];
            auto* texture = new Texture();
            texture->creationFrame = upload.creationFrame;
            texture->format = vantil::RenderFormat::R8_UINT;
            texture->width = upload.width;
            texture->height = upload.height;
            newTextures.emplace_back(upload.hash, texture);
            vantil::RenderTextureDesc desc;
            desc.dimension = vantil::RenderTextureDimension::TEXTURE_1D;
            desc.width = std::max<std::uint32_t>(1, std::uint32_t(upload.bytesTMEM.size()));
            desc.height = 1;
            desc.format = vantil::RenderFormat::R8_UINT;
            texture->tmem = copyWorker->device->createTexture(desc);
            texture->tmem->setName("Texture Cache TMEM #" + std::to_string(tmemTextureCounter++));
            texture->bytesTMEM = upload.bytesTMEM;
            texture->loadTile = upload.loadTile;
            texture->tlut = upload.tlut;
            texture->decodeTMEM = upload.decodeTMEM;
            if (!upload.bytesTMEM.empty()) {
                void* mapped = tmemUploadBuffers[i]->map();
                std::memcpy(mapped, upload.bytesTMEM.data(), std::min<std::size_t>(upload.bytesTMEM.size(), 4096));
                tmemUploadBuffers[i]->unmap();
            }
            copyBarriers.push_back({texture->tmem.get(), RenderTextureLayout::COPY_DEST});
        }
        copyList->barriers(vantil::RenderBarrierScope::COPY, nullptr, 0, copyBarriers.data(), std::uint32_t(copyBarriers.size()));
        for (std::size_t i = 0; i < n; i++) {
            const TextureUpload& upload = uploads[i];
            Texture* texture = newTextures[i].second;
            if (!upload.bytesTMEM.empty()) {
                const auto size = std::uint32_t(std::min<std::size_t>(upload.bytesTMEM.size(), 4096));
                copyList->copyTextureRegion(vantil::RenderTextureCopyLocation::Subresource(texture->tmem.get()),
                    vantil::RenderTextureCopyLocation::PlacedFootprint(
                        tmemUploadBuffers[i].get(), vantil::RenderFormat::R8_UINT, size, 1, 1, size));
            }
            readBarriers.push_back({texture->tmem.get(), RenderTextureLayout::SHADER_READ});
            if (decodes(upload)) {
                texture->format = vantil::RenderFormat::R8G8B8A8_UNORM;
                vantil::RenderTextureDesc desc;
                desc.dimension = vantil::RenderTextureDimension::TEXTURE_2D;
                desc.width = upload.width;
                desc.height = upload.height;
                desc.format = vantil::RenderFormat::R8G8B8A8_UNORM;
                desc.flags = vantil::RenderTextureFlags::STORAGE | vantil::RenderTextureFlags::UNORDERED_ACCESS;
                texture->texture = directWorker->device->createTexture(desc);
                texture->texture->setName("Texture Cache RGBA32 #" + std::to_string(rgba32TextureCounter++));
                TextureDecodeDescriptorSet& set = *descriptorSets[i];
                set.get()->setTexture(set.TMEM, texture->tmem.get(), RenderTextureLayout::SHADER_READ);
                set.get()->setTexture(set.RGBA32, texture->texture.get(), RenderTextureLayout::GENERAL);
                readBarriers.push_back({texture->texture.get(), RenderTextureLayout::GENERAL});
            }
            checkReplacements(upload.hash, upload.width, upload.height, upload.tlut, upload.loadTile, upload.bytesTMEM, upload.decodeTMEM,
                checks, 0);
        }

        // Replacement checks: a loaded file, a streamed one (with its low-mip
        // stand-in meanwhile), or a file loaded here and now.
        for (const ReplacementCheck& check : checks) {
            const auto operation = ReplacementOperation(check.operation);
            Texture* loaded = nullptr;
            bool loadedIsLruManaged = false;
            Texture* standBy = nullptr;
            {
                std::lock_guard mapLock(textureMapMutex);
                loaded = replacementMap.getFromRelativePath(check.directoryIndex, check.relativePath);
                loadedIsLruManaged = loaded != nullptr && replacementMap.isLruManaged(loaded);
                if (loaded == nullptr && operation == ReplacementOperation::Stream) {
                    const auto lowMip = replacementMap.lowMipCacheTextures.find(check.relativePath);
                    if (lowMip != replacementMap.lowMipCacheTextures.end()) {
                        standBy = lowMip->second.texture;
                        if (!lowMip->second.transitioned) {
                            finalBarriers.push_back({standBy->texture.get(), RenderTextureLayout::SHADER_READ});
                            lowMip->second.transitioned = true;
                        }
                    }
                }
            }
            if (loaded != nullptr) {
                // The texture's own lifetime decides, not this entry's
                // operation: two entries of other operations can name one
                // file, and a slot showing an evictable texture must hold it.
                assignments.push_back({check.hash, loaded, check.shift, loadedIsLruManaged});
                continue;
            }
            const std::uint32_t directory = check.directoryIndex;
            if (operation == ReplacementOperation::Stream) {
                if (directory < replacementMap.streamedPaths.size() && replacementMap.streamedPaths[directory].insert(check.relativePath).second) {
                    {
                        std::lock_guard streamLock(streamDescQueueMutex);
                        streamDescQueue.push_back({directory, check.relativePath, false});
                    }
                    streamDescQueueChanged.notify_all();
                }
                if (directory < replacementMap.pendingReplacements.size()) {
                    replacementMap.pendingReplacements[directory].emplace(check.relativePath, check);
                }
                if (standBy != nullptr) {
                    assignments.push_back({check.hash, standBy, check.shift, false});
                }
                continue;
            }
            if (directory >= replacementMap.fileSystems.size() || replacementMap.fileSystems[directory] == nullptr) {
                continue;
            }
            FileSystem& fileSystem = *replacementMap.fileSystems[directory];
            const std::uint64_t size = fileSystem.getSize(check.relativePath);
            if (size == 0 || !packFileFits(fileSystem, check.relativePath, size)) {
                continue;
            }
            std::unique_ptr<Texture> texture;
            try {
                fileBuffer.resize(size);
                if (!fileSystem.load(check.relativePath, fileBuffer.data(), size)) {
                    continue;
                }
                replacementUploadBuffers.emplace_back();
                texture = loadTextureFromBytes(copyWorker->device, copyList, fileBuffer, replacementUploadBuffers.back());
            } catch (const std::bad_alloc&) {
                std::fprintf(stderr, "Texture pack %s: no memory to load %s; it is not shown.\n", fileSystem.name().c_str(),
                    check.relativePath.c_str());
                fileBuffer = {};
                continue;
            }
            if (texture == nullptr) {
                continue;
            }
            Texture* replacement = texture.release();
            // A preloaded file stays outside the least-recently-released list,
            // so eviction never takes it from the slot that shows it.
            const bool preload = operation == ReplacementOperation::Preload;
            Texture* kept = nullptr;
            bool keptIsLruManaged = false;
            {
                std::lock_guard mapLock(textureMapMutex);
                kept = replacementMap.addLoadedTexture(replacement, directory, check.relativePath, !preload);
                keptIsLruManaged = replacementMap.isLruManaged(kept);
                if (preload && kept == replacement) {
                    replacementMap.usedMemory += replacement->memorySize;
                    replacementMap.cachedMemory += replacement->memorySize;
                }
            }
            if (kept != replacement) {
                // The file was registered meanwhile: this copy's upload is in
                // the copy list, so it is destroyed after the batch.
                discardedTextures.push_back(replacement);
            } else {
                finalBarriers.push_back({replacement->texture.get(), RenderTextureLayout::SHADER_READ});
            }
            assignments.push_back({check.hash, kept, check.shift, keptIsLruManaged});
        }

        copyList->end();
        const vantil::RenderCommandList* copyLists[] = {copyList};
        vantil::RenderCommandSemaphore* semaphores[] = {uploadSemaphore.get()};
        copyWorker->commandQueue->executeCommandLists(copyLists, 1, nullptr, 0, semaphores, 1, nullptr);

        vantil::RenderCommandList* directList = directWorker->commandList.get();
        directList->begin();
        if (!readBarriers.empty()) {
            directList->barriers(vantil::RenderBarrierScope::GRAPHICS | vantil::RenderBarrierScope::COMPUTE, nullptr, 0, readBarriers.data(),
                std::uint32_t(readBarriers.size()));
        }
        for (std::size_t i = 0; i < n; i++) {
            const TextureUpload& upload = uploads[i];
            if (!decodes(upload)) {
                continue;
            }
            directList->setPipeline(shaderLibrary->textureDecode.pipeline.get());
            directList->setComputePipelineLayout(shaderLibrary->textureDecode.pipelineLayout.get());
            TextureDecodeCB constants;
            constants.Resolution[0] = upload.width;
            constants.Resolution[1] = upload.height;
            constants.fmt = upload.loadTile.fmt;
            constants.siz = upload.loadTile.siz;
            constants.address = std::uint32_t(upload.loadTile.tmem) * 8;
            constants.stride = std::uint32_t(upload.loadTile.line) * 8;
            constants.tlut = upload.tlut;
            constants.palette = upload.loadTile.palette;
            directList->setComputePushConstants(0, &constants);
            directList->setComputeDescriptorSet(descriptorSets[i]->get(), 0);
            directList->dispatch((upload.width + 7) / 8, (upload.height + 7) / 8, 1);
            finalBarriers.push_back({newTextures[i].second->texture.get(), RenderTextureLayout::SHADER_READ});
        }
        if (!finalBarriers.empty()) {
            directList->barriers(vantil::RenderBarrierScope::GRAPHICS | vantil::RenderBarrierScope::COMPUTE, nullptr, 0, finalBarriers.data(),
                std::uint32_t(finalBarriers.size()));
        }
        directList->end();
        const vantil::RenderCommandList* directLists[] = {directList};
        directWorker->commandQueue->executeCommandLists(directLists, 1, semaphores, 1, nullptr, 0, directWorker->commandFence.get());
        directWorker->wait();
        replacementUploadBuffers.clear();

        {
            std::lock_guard mapLock(textureMapMutex);
            textureMap.evictedTextures.insert(textureMap.evictedTextures.end(), discardedTextures.begin(), discardedTextures.end());
            for (const auto& [hash, texture] : newTextures) {
                if (textureMap.hashMap.count(hash) > 0) {
                    // Already live (queued twice): the slot keeps its texture.
                    textureMap.evictedTextures.push_back(texture);
                    continue;
                }
                textureMap.add(hash, texture->creationFrame, texture);
            }
            for (const Assignment& assignment : assignments) {
                textureMap.replace(
                    assignment.hash, assignment.replacement, assignment.shift == std::uint32_t(ReplacementShift::Half), assignment.referenced);
            }
            replacementMap.evict(textureMap.evictedTextures);
        }
        {
            std::lock_guard lock(uploadQueueMutex);
            textureUploadQueue.erase(textureUploadQueue.begin(), textureUploadQueue.begin() + std::ptrdiff_t(n));
        }
        uploads.clear();
        uploadQueueFinished.notify_all();
    }
}

} // namespace Ostrel
