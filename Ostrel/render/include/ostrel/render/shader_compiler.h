#pragma once
// The renderer's shader compiler: shader text compiled for an entry point and
// a target profile ("vs_6_3", "ps_6_3", …), with a fixed argument list per
// output format.
//
// Shader text is GLSL 4.60 and the output SPIR-V: the profile's prefix names
// the stage ("vs" vertex, "ps" pixel, "cs" compute, "gs" geometry, "hs" hull,
// "ds" domain); a library profile ("lib_…") is refused, since GLSL has no
// shader libraries. The GLSL entry function is `main`; the module's entry
// point gets the name asked for. No DXIL can be made in this build: compiling
// for DXIL and linking (which only DXIL libraries do) raise.
//
// Errors are raised as std::runtime_error whose message begins "Shader
// compilation error: ", followed by the compiler's own diagnostic.
//
// One instance may serve several threads at once: `compile` is const and
// makes its options per call.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vantil/render_enums.h"

struct shaderc_compiler;
struct shaderc_compilation_result;

namespace Ostrel {

// A compiled shader: the SPIR-V module's words.
using ShaderBlob = std::vector<std::uint32_t>;

class ShaderCompiler {
public:
    // Prints nothing; a compiler that could not be made raises at `compile`.
    ShaderCompiler();
    ShaderCompiler(const ShaderCompiler&) = delete;
    ShaderCompiler& operator=(const ShaderCompiler&) = delete;
    ~ShaderCompiler();

    // The argument list for `format` and `profile`, in order: always
    // "-Qstrip_debug"; for DXIL "-Qstrip_reflect"; for SPIR-V "-spirv",
    // "-fvk-use-dx-layout", then "-fvk-invert-y" when the profile contains
    // "vs", else the Vulkan 1.1 / SPIR-V 1.4 target and the ray-tracing
    // extension when it contains "lib". Empty for any other format (nothing
    // is compiled for it).
    static std::vector<std::wstring> arguments(vantil::RenderShaderFormat format, std::wstring_view profile);

    // Compiles `text` into `blob` (replaced on success, untouched on
    // failure). The arguments are applied as far as the compiler has them: no
    // debug information and the target environment; the Y inversion is
    // handed on but only acts on HLSL input, and the layout and extension
    // arguments have no GLSL counterpart (the source declares its layouts). Raises on a compile error, a refused profile and
    // for DXIL; any other format leaves `blob` untouched.
    void compile(std::string_view text, std::wstring_view entryPoint, std::wstring_view profile, vantil::RenderShaderFormat format,
        ShaderBlob& blob) const;

    // Links compiled libraries into one shader. Only DXIL has libraries, so
    // this always raises "Shader compilation error: DXIL is not available in
    // this build" and leaves `linked` untouched.
    static void link(std::wstring_view entryPoint, std::wstring_view profile, const ShaderBlob* blobs, const std::wstring* libraryNames,
        std::uint32_t count, ShaderBlob& linked);

    // Raises when `result` is a failed compilation: the prefixed diagnostic,
    // or "Failed to get shader compiler error" when there is none to read (a
    // missing result included).
    static void checkResult(const shaderc_compilation_result* result);

private:
    shaderc_compiler* compiler = nullptr;
};

// `words` with its first entry point renamed `name` (the instruction resized
// as the name needs); returns false, leaving `words` untouched, when the
// module has no entry point.
bool renameSpirvEntryPoint(std::vector<std::uint32_t>& words, std::string_view name);

} // namespace Ostrel
