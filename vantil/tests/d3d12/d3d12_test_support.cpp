/*
 * Turns HLSL and raw bytes into shaders and buffers, sends recorded commands to the GPU and brings
 * results back as byte vectors. D3D12Test owns the interface and device, and D3D12CommandTest adds
 * one queue, list and fence, which its helpers share through run(). Since run() waits for the
 * fence, the list is free again and the results are ready when it returns. readTexture relies on
 * this: it copies into a readback buffer inside run() and then passes that buffer to readBuffer.
 */
#include "d3d12_test_support.h"

#include <d3dcompiler.h>

#include <cstring>

namespace vantil::test::d3d12 {

D3D12InterfaceOptions testInterfaceOptions() {
    D3D12InterfaceOptions options;
    // The option holds a pointer to the interface id. __uuidof refers to an object with static
    // lifetime, so the pointer stays good after this function returns.
    options.deviceInterface = &__uuidof(ID3D12Device);
    return options;
}

std::vector<uint8_t> compileHlsl(const std::string& source, const char* entryPoint, const char* target) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT result = D3DCompile(source.data(), source.size(), "test.hlsl", nullptr, nullptr, entryPoint, target, 0, 0, &code, &errors);
    std::vector<uint8_t> bytes;
    if (FAILED(result) || code == nullptr) {
        ADD_FAILURE() << "HLSL for " << target << " does not compile: "
                      << (errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "no messages");
    } else {
        const auto* data = static_cast<const uint8_t*>(code->GetBufferPointer());
        bytes.assign(data, data + code->GetBufferSize());
    }
    // Both blobs are released on both paths, because a compile that succeeds can still return
    // warnings in `errors`.
    releaseCom(code);
    releaseCom(errors);
    return bytes;
}

void D3D12Test::SetUp() {
    renderInterface = createD3D12Interface(testInterfaceOptions());
    // A fatal assertion leaves only this function, so a derived SetUp has to ask HasFatalFailure()
    // before it uses the device.
    ASSERT_NE(renderInterface, nullptr);
    device = renderInterface->createDevice("");
    ASSERT_NE(device, nullptr);
}

void D3D12Test::TearDown() {
    // The device goes before the interface that created it.
    device.reset();
    renderInterface.reset();
}

std::unique_ptr<RenderShader> D3D12Test::createShader(const std::string& source, const char* target) {
    const std::vector<uint8_t> code = compileHlsl(source, "main", target);
    // D3DCompile produces DXBC, which is passed here under the DXIL format value. After a failed
    // compile the vector is empty and the size is 0; the failure has already been recorded.
    return device->createShader(code.data(), code.size(), "main", RenderShaderFormat::DXIL);
}

std::unique_ptr<RenderBuffer> D3D12Test::makeBuffer(uint64_t size, RenderHeapType heapType, RenderBufferFlags flags) {
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = heapType;
    desc.flags = flags;
    auto buffer = device->createBuffer(desc);
    // EXPECT is used because the fatal ASSERT macros need a function returning void. An invalid
    // buffer is therefore still returned to the caller.
    EXPECT_TRUE(buffer->isValid());
    return buffer;
}

std::unique_ptr<RenderTexture> D3D12Test::makeTexture(uint32_t width, uint32_t height, RenderFormat format, RenderTextureFlags flags,
                                                      uint32_t mipLevels) {
    RenderTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.flags = flags;
    desc.mipLevels = mipLevels;
    auto texture = device->createTexture(desc);
    EXPECT_TRUE(texture->isValid());
    return texture;
}

std::unique_ptr<RenderFramebuffer> D3D12Test::makeFramebuffer(const RenderTexture* color, const RenderTexture* depth) {
    RenderFramebufferDesc desc;
    // This is the address of the parameter itself, so the description is good only during this
    // call. A null color gives a count of 0, which makes a depth-only framebuffer.
    desc.colorAttachments = &color;
    desc.colorAttachmentsCount = color != nullptr ? 1 : 0;
    desc.depthAttachment = depth;
    return device->createFramebuffer(desc);
}

void D3D12CommandTest::SetUp() {
    D3D12Test::SetUp();
    if (HasFatalFailure()) {
        return;
    }
    queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    ASSERT_TRUE(queue->isValid());
    list = queue->createCommandList();
    ASSERT_TRUE(list->isValid());
    fence = device->createCommandFence();
    ASSERT_TRUE(fence->isValid());
}

void D3D12CommandTest::TearDown() {
    // Released in reverse order of creation, and all before the base class drops the device they
    // came from.
    fence.reset();
    list.reset();
    queue.reset();
    D3D12Test::TearDown();
}

void D3D12CommandTest::run(const std::function<void(RenderCommandList&)>& commands) {
    list->begin();
    commands(*list);
    list->end();
    const RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    // The single list and fence are used again by the next run(), so the GPU has to finish with
    // them first.
    queue->waitForCommandFence(fence.get());
}

std::unique_ptr<RenderBuffer> D3D12CommandTest::uploadBuffer(const void* bytes, uint64_t size, RenderBufferFlags flags) {
    auto buffer = makeBuffer(size, RenderHeapType::UPLOAD, flags);
    void* data = buffer->map();
    EXPECT_NE(data, nullptr);
    if (data != nullptr) {
        std::memcpy(data, bytes, size);
        buffer->unmap();
    }
    return buffer;
}

std::vector<uint8_t> D3D12CommandTest::readTexture(RenderTexture* texture, RenderFormat format, uint32_t width, uint32_t height) {
    // Widened before multiplying so that large textures do not overflow 32 bits. A 64x4 texture of
    // 4-byte texels needs 64 * 4 * 4 = 1024 bytes.
    const uint64_t size = uint64_t(width) * height * RenderFormatSize(format);
    auto readback = makeBuffer(size, RenderHeapType::READBACK);
    run([&](RenderCommandList& commands) {
        // The copy needs the texture in COPY_SOURCE, and it is left there: a test that draws to it
        // again has to add its own barrier.
        const RenderTextureBarrier toSource{texture, RenderTextureLayout::COPY_SOURCE};
        commands.barriers(RenderBarrierScope::COPY, nullptr, 0, &toSource, 1);
        commands.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), format, width, height, 1, width),
                                   RenderTextureCopyLocation::Subresource(texture));
    });
    return readBuffer(readback.get(), size);
}

std::vector<uint8_t> D3D12CommandTest::readBuffer(RenderBuffer* buffer, uint64_t size) {
    std::vector<uint8_t> bytes(size);
    const RenderRange whole{0, size};
    // The range given to map declares what the CPU will read, and the empty one given to unmap
    // says it wrote nothing. The buffer has to be in a heap the CPU can read, such as READBACK.
    const void* data = buffer->map(0, &whole);
    EXPECT_NE(data, nullptr);
    if (data != nullptr) {
        std::memcpy(bytes.data(), data, size);
        const RenderRange nothing;
        buffer->unmap(0, &nothing);
    }
    return bytes;
}

} // namespace vantil::test::d3d12
