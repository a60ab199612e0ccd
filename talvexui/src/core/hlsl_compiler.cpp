// D3DCompile reached through the platform layer's dynamic libraries.

#include "hlsl_compiler.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <d3dcompiler.h>

#include <cstdio>
#include <memory>

#include "platform/platform.h"
#endif

namespace talvexui {

#ifdef _WIN32

namespace {

// Compiles HLSL source to bytecode through D3DCompile, found by name in a library opened at run
// time. system_compiler does the loading once and keeps either the function or the reason it is
// unavailable. compile_hlsl calls that function, copies code and messages out of the returned
// blobs and releases them. Failure shows as empty bytecode with an explanation in messages.
struct Compiler {
    // Kept beside the function pointer because the pointer is usable only while the library stays
    // loaded.
    std::unique_ptr<platform::DynamicLibrary> library;
    pD3DCompile compile = nullptr;
    std::string failure;
};

const Compiler& system_compiler() {
    // Initialisation of a local static runs once, even when several threads arrive together. A
    // failed load is kept as well and is not tried again.
    static const Compiler compiler = [] {
        Compiler loaded;
        std::string error;
        loaded.library = platform::DynamicLibrary::open("d3dcompiler_47.dll", &error);
        if (loaded.library == nullptr) {
            loaded.failure = "d3dcompiler_47.dll could not be loaded: " + error;
            return loaded;
        }
        loaded.compile = reinterpret_cast<pD3DCompile>(loaded.library->symbol("D3DCompile"));
        if (loaded.compile == nullptr) {
            loaded.failure = "d3dcompiler_47.dll has no D3DCompile";
        }
        return loaded;
    }();
    return compiler;
}

std::string blob_text(ID3DBlob* blob) {
    if (blob == nullptr) {
        return {};
    }
    std::string text(static_cast<const char*>(blob->GetBufferPointer()), blob->GetBufferSize());
    // The blob's size can count a closing null and line break, so "error\n\0" becomes "error".
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

} // namespace

HlslBytecode compile_hlsl(std::string_view source, const char* name, const char* entry, const char* target) {
    HlslBytecode result;
    const Compiler& compiler = system_compiler();
    if (compiler.compile == nullptr) {
        result.messages = compiler.failure;
        return result;
    }
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT status = compiler.compile(
        source.data(), source.size(), name, nullptr, nullptr, entry, target, D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
    // Read before the outcome is examined, so warnings from a successful compile are kept too.
    result.messages = blob_text(errors);
    if (SUCCEEDED(status) && code != nullptr && code->GetBufferSize() > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(code->GetBufferPointer());
        result.bytecode.assign(bytes, bytes + code->GetBufferSize());
    } else if (result.messages.empty()) {
        // Also reached when the status is a success but the code is missing or empty. The longest
        // text takes 34 bytes: 25 characters, 8 hex digits and the null.
        char text[64];
        snprintf(text, sizeof(text), "D3DCompile failed with 0x%08lx", static_cast<unsigned long>(status));
        result.messages = text;
    }
    if (code != nullptr) {
        code->Release();
    }
    if (errors != nullptr) {
        errors->Release();
    }
    return result;
}

#else

HlslBytecode compile_hlsl(std::string_view, const char*, const char*, const char*) {
    return HlslBytecode {{}, "no HLSL compiler on this system"};
}

#endif

} // namespace talvexui
