#pragma once
// Fixtures of the Direct3D 12 backend's tests, run under Wine on Wine's
// Direct3D 12 over lavapipe: a device (asking for the device version Wine
// offers, see D3D12InterfaceOptions), test shaders compiled from HLSL by the
// system's shader compiler, and a direct queue with one command list and a
// fence for round trips through the GPU.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "d3d12/d3d12_backend.h"

namespace vantil::test::d3d12 {

// The interface options of the tests: the device version Wine's Direct3D 12
// offers (it has none past ID3D12Device).
D3D12InterfaceOptions testInterfaceOptions();

// DXBC byte code of HLSL source for a target such as "vs_5_0"; empty (and a
// test failure with the compiler's messages) when it does not compile.
std::vector<uint8_t> compileHlsl(const std::string& source, const char* entryPoint, const char* target);

class D3D12Test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    D3D12Device& d3d12Device() { return *static_cast<D3D12Device*>(device.get()); }
    std::unique_ptr<RenderShader> createShader(const std::string& source, const char* target);
    std::unique_ptr<RenderBuffer> makeBuffer(uint64_t size, RenderHeapType heapType, RenderBufferFlags flags = RenderBufferFlags::NONE);
    std::unique_ptr<RenderTexture> makeTexture(uint32_t width, uint32_t height, RenderFormat format, RenderTextureFlags flags,
                                               uint32_t mipLevels = 1);
    std::unique_ptr<RenderFramebuffer> makeFramebuffer(const RenderTexture* color, const RenderTexture* depth = nullptr);

    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
};

class D3D12CommandTest : public D3D12Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Records `commands` between begin and end, submits them and waits.
    void run(const std::function<void(RenderCommandList&)>& commands);
    // An upload buffer holding the bytes.
    std::unique_ptr<RenderBuffer> uploadBuffer(const void* bytes, uint64_t size, RenderBufferFlags flags = RenderBufferFlags::NONE);
    // The texels of mip 0 of a 2D texture, rows packed (the row pitch must
    // be a multiple of 256 bytes).
    std::vector<uint8_t> readTexture(RenderTexture* texture, RenderFormat format, uint32_t width, uint32_t height);
    std::vector<uint8_t> readBuffer(RenderBuffer* buffer, uint64_t size);

    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
};

} // namespace vantil::test::d3d12
