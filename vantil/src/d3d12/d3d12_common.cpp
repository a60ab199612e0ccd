// Shared helpers of the Direct3D 12 backend: error lines, names and the
// translation of the render interface's enumerations.
#include "d3d12/d3d12_backend.h"

#include <cstdio>

namespace vantil {

// The value goes through uint32_t first, so a failing HRESULT, which is negative, prints as its
// eight hexadecimal digits, such as 0x80004005 for E_FAIL, even where unsigned long is wider than
// 32 bits.
void printD3D12Error(const char* call, HRESULT result) {
    fprintf(stderr, "%s failed with error code 0x%lX.\n", call, static_cast<unsigned long>(static_cast<uint32_t>(result)));
}

void printD3D12Refusal(const char* operation, const char* reason) {
    fprintf(stderr, "%s refused: %s.\n", operation, reason);
}

// The first conversion call only measures and the second fills the buffer. The length is passed
// explicitly, so no terminator is counted. An empty string returns early because
// MultiByteToWideChar treats a zero length as an error; a failed measurement also gives an empty
// result.
std::wstring toWide(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(count > 0 ? count : 0), L'\0');
    if (count > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), count);
    }
    return wide;
}

// A length of -1 makes the call read up to the terminator, which therefore counts: "abc" measures
// 4, is converted into 4 bytes and is cut back to 3. A count of 1 is an empty string and 0 a
// failure, and both return an empty string.
std::string toUtf8(const wchar_t* wide) {
    const int count = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (count <= 1) {
        return {};
    }
    std::string utf8(size_t(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), count, nullptr, nullptr);
    utf8.resize(size_t(count - 1));
    return utf8;
}

// A null object is skipped, so a caller may pass the result of a creation that failed.
void setObjectName(ID3D12Object* object, const std::string& name) {
    if (object != nullptr) {
        object->SetName(toWide(name).c_str());
    }
}

// A value outside 1 to 8, including 0, becomes NEVER, so an invalid enumerator is not handed to
// the driver.
D3D12_COMPARISON_FUNC toD3D12Comparison(RenderComparisonFunction function) {
    const uint32_t value = uint32_t(function);
    // The render values 1 to 8 are the Direct3D 12 ones.
    return (value >= 1 && value <= 8) ? D3D12_COMPARISON_FUNC(value) : D3D12_COMPARISON_FUNC_NEVER;
}

D3D12_BLEND toD3D12Blend(RenderBlend blend) {
    switch (blend) {
    case RenderBlend::ZERO: return D3D12_BLEND_ZERO;
    case RenderBlend::ONE: return D3D12_BLEND_ONE;
    case RenderBlend::SRC_COLOR: return D3D12_BLEND_SRC_COLOR;
    case RenderBlend::INV_SRC_COLOR: return D3D12_BLEND_INV_SRC_COLOR;
    case RenderBlend::SRC_ALPHA: return D3D12_BLEND_SRC_ALPHA;
    case RenderBlend::INV_SRC_ALPHA: return D3D12_BLEND_INV_SRC_ALPHA;
    case RenderBlend::DEST_ALPHA: return D3D12_BLEND_DEST_ALPHA;
    case RenderBlend::INV_DEST_ALPHA: return D3D12_BLEND_INV_DEST_ALPHA;
    case RenderBlend::DEST_COLOR: return D3D12_BLEND_DEST_COLOR;
    case RenderBlend::INV_DEST_COLOR: return D3D12_BLEND_INV_DEST_COLOR;
    case RenderBlend::SRC_ALPHA_SAT: return D3D12_BLEND_SRC_ALPHA_SAT;
    case RenderBlend::BLEND_FACTOR: return D3D12_BLEND_BLEND_FACTOR;
    case RenderBlend::INV_BLEND_FACTOR: return D3D12_BLEND_INV_BLEND_FACTOR;
    case RenderBlend::SRC1_COLOR: return D3D12_BLEND_SRC1_COLOR;
    case RenderBlend::INV_SRC1_COLOR: return D3D12_BLEND_INV_SRC1_COLOR;
    case RenderBlend::SRC1_ALPHA: return D3D12_BLEND_SRC1_ALPHA;
    case RenderBlend::INV_SRC1_ALPHA: return D3D12_BLEND_INV_SRC1_ALPHA;
    // An unlisted value turns into a factor of zero.
    default: return D3D12_BLEND_ZERO;
    }
}

D3D12_BLEND_OP toD3D12BlendOp(RenderBlendOperation operation) {
    const uint32_t value = uint32_t(operation);
    // Values 1 to 5, ADD to MAX, are cast unchanged; others fall back to ADD.
    return (value >= 1 && value <= 5) ? D3D12_BLEND_OP(value) : D3D12_BLEND_OP_ADD;
}

D3D12_LOGIC_OP toD3D12LogicOp(RenderLogicOperation operation) {
    // The render values are the Direct3D 12 ones plus one.
    const uint32_t value = uint32_t(operation);
    // Direct3D 12 counts from CLEAR at 0, so 1 becomes 0 and 16 becomes 15. The lower bound also
    // keeps 0 from wrapping in the subtraction.
    return (value >= 1 && value <= 16) ? D3D12_LOGIC_OP(value - 1) : D3D12_LOGIC_OP_NOOP;
}

D3D12_STENCIL_OP toD3D12StencilOp(RenderStencilOp operation) {
    const uint32_t value = uint32_t(operation);
    // Values 1 to 8 are shared with Direct3D 12; anything else leaves the stencil value as it is.
    return (value >= 1 && value <= 8) ? D3D12_STENCIL_OP(value) : D3D12_STENCIL_OP_KEEP;
}

// The return value alone can't show a failure, since an unknown type also yields DIRECT. Callers
// have to test supported, which is written on every path.
D3D12_COMMAND_LIST_TYPE toD3D12CommandListType(RenderCommandListType type, bool& supported) {
    supported = true;
    switch (type) {
    case RenderCommandListType::DIRECT: return D3D12_COMMAND_LIST_TYPE_DIRECT;
    case RenderCommandListType::COMPUTE: return D3D12_COMMAND_LIST_TYPE_COMPUTE;
    case RenderCommandListType::COPY: return D3D12_COMMAND_LIST_TYPE_COPY;
    default: supported = false; return D3D12_COMMAND_LIST_TYPE_DIRECT;
    }
}

D3D12_HEAP_TYPE toD3D12HeapType(RenderHeapType type) {
    switch (type) {
    case RenderHeapType::UPLOAD: return D3D12_HEAP_TYPE_UPLOAD;
    case RenderHeapType::READBACK: return D3D12_HEAP_TYPE_READBACK;
    case RenderHeapType::GPU_UPLOAD: return D3D12HeapTypeGpuUpload;
    // Unlisted heap types end up in the default heap along with the ordinary one.
    default: return D3D12_HEAP_TYPE_DEFAULT;
    }
}

} // namespace vantil
