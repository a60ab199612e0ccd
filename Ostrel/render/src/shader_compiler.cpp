/*
 * Turns GLSL text into SPIR-V words through shaderc. Compiling derives an argument list from the
 * format and profile, maps the profile's prefix to a shader stage, and translates the arguments
 * that matter into shaderc options. The result is checked, copied out, and its entry point renamed
 * from main to the name the caller asked for. Failures are thrown as std::runtime_error, and the
 * caller's blob is assigned only as the last step, so a throw leaves it as it was.
 */
#include "ostrel/render/shader_compiler.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include <shaderc/shaderc.h>

namespace Ostrel {

namespace {

const std::string errorPrefix = "Shader compilation error: ";

// The noreturn attribute lets stageOfProfile end in a call to this without a return value.
[[noreturn]] void raise(const std::string& message) {
    throw std::runtime_error(errorPrefix + message);
}

// Profiles and entry points are ASCII.
std::string narrow(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        // Anything outside printable ASCII becomes '?', so the output has one char for each
        // wchar_t.
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return out;
}

// The stage a profile's prefix (before its first '_') names.
shaderc_shader_kind stageOfProfile(std::wstring_view profile) {
    // For "vs_6_0" this yields "vs". Without an underscore find returns npos and the whole profile
    // is taken as the prefix, so plain "ps" works too.
    const std::wstring_view prefix = profile.substr(0, profile.find(L'_'));
    struct Stage {
        std::wstring_view prefix;
        shaderc_shader_kind kind;
    };
    static constexpr Stage stages[] = {
        {L"vs", shaderc_vertex_shader},
        {L"ps", shaderc_fragment_shader},
        {L"cs", shaderc_compute_shader},
        {L"gs", shaderc_geometry_shader},
        {L"hs", shaderc_tess_control_shader},
        {L"ds", shaderc_tess_evaluation_shader},
    };
    for (const Stage& stage : stages) {
        if (prefix == stage.prefix) {
            return stage.kind;
        }
    }
    if (prefix == L"lib") {
        raise("GLSL has no shader libraries (profile " + narrow(profile) + ")");
    }
    raise("unknown shader profile " + narrow(profile));
}

// The arguments the compiler has a counterpart for. "-Qstrip_debug" is its
// default (no debug information is generated); "-spirv" is its only output;
// "-fvk-use-dx-layout" and the extension argument have no GLSL meaning. The
// Y inversion is set, but the compiler's front end applies it to HLSL input
// only: a GLSL vertex shader keeps the position it writes (ours are written
// for Vulkan's clip space already).
void applyArguments(const std::vector<std::wstring>& arguments, shaderc_compile_options_t options) {
    for (const std::wstring& argument : arguments) {
        if (argument == L"-fvk-invert-y") {
            shaderc_compile_options_set_invert_y(options, true);
        } else if (argument == L"-fspv-target-env=vulkan1.1spirv1.4") {
            shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_1);
            shaderc_compile_options_set_target_spirv(options, shaderc_spirv_version_1_4);
        }
    }
}

// These deleters let unique_ptr own shaderc's C handles, so they are released even when compile
// leaves by an exception.
struct OptionsRelease {
    void operator()(shaderc_compile_options_t options) const { shaderc_compile_options_release(options); }
};
struct ResultRelease {
    void operator()(shaderc_compilation_result_t result) const { shaderc_result_release(result); }
};

// Words of a SPIR-V literal string (UTF-8, zero-terminated, zero-padded).
std::vector<std::uint32_t> literalString(std::string_view text) {
    // The extra word guarantees a terminating zero byte even when the length is a multiple of 4:
    // "main" takes 4 / 4 + 1 = 2 words, the second all zero, and "VSMain" takes 6 / 4 + 1 = 2.
    std::vector<std::uint32_t> words(text.size() / 4 + 1, 0);
    std::memcpy(words.data(), text.data(), text.size());
    return words;
}

} // namespace

ShaderCompiler::ShaderCompiler() : compiler(shaderc_compiler_initialize()) {
}

ShaderCompiler::~ShaderCompiler() {
    if (compiler != nullptr) {
        shaderc_compiler_release(compiler);
    }
}

std::vector<std::wstring> ShaderCompiler::arguments(vantil::RenderShaderFormat format, std::wstring_view profile) {
    std::vector<std::wstring> arguments;
    switch (format) {
    case vantil::RenderShaderFormat::DXIL:
        arguments = {L"-Qstrip_debug", L"-Qstrip_reflect"};
        break;
    case vantil::RenderShaderFormat::SPIRV:
        arguments = {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout"};
        // Matches anywhere in the profile, whereas stageOfProfile compares the exact prefix.
        if (profile.find(L"vs") != std::wstring_view::npos) {
            arguments.emplace_back(L"-fvk-invert-y");
        } else if (profile.find(L"lib") != std::wstring_view::npos) {
            arguments.emplace_back(L"-fspv-target-env=vulkan1.1spirv1.4");
            arguments.emplace_back(L"-fspv-extension=SPV_KHR_ray_tracing");
        }
        break;
    default:
        break;
    }
    return arguments;
}

void ShaderCompiler::compile(std::string_view text, std::wstring_view entryPoint, std::wstring_view profile,
    vantil::RenderShaderFormat format, ShaderBlob& blob) const {
    if (format == vantil::RenderShaderFormat::DXIL) {
        raise("DXIL is not available in this build");
    }
    const std::vector<std::wstring> args = arguments(format, profile);
    // A format other than DXIL and SPIRV has no arguments; compile then returns without an error
    // and leaves blob untouched.
    if (args.empty()) {
        return;
    }
    const shaderc_shader_kind stage = stageOfProfile(profile);
    if (compiler == nullptr) {
        raise("the shader compiler could not be created");
    }
    const std::unique_ptr<shaderc_compile_options, OptionsRelease> options(shaderc_compile_options_initialize());
    if (options == nullptr) {
        raise("the compile options could not be created");
    }
    shaderc_compile_options_set_source_language(options.get(), shaderc_source_language_glsl);
    // Forces GLSL 460 whatever #version directive the text carries.
    shaderc_compile_options_set_forced_version_profile(options.get(), 460, shaderc_profile_none);
    applyArguments(args, options.get());
    // The entry point also names the source in diagnostics ("VSMain:3:
    // error: …"); the compiler needs a name there to report errors at all.
    const std::string entry = narrow(entryPoint);
    const std::string source(text);
    const std::unique_ptr<shaderc_compilation_result, ResultRelease> result(
        shaderc_compile_into_spv(compiler, source.data(), source.size(), stage, entry.c_str(), entry.c_str(), options.get()));
    checkResult(result.get());
    // The length is in bytes. The words are copied because shaderc owns the returned memory and
    // frees it with the result.
    const std::size_t size = shaderc_result_get_length(result.get());
    ShaderBlob words(size / 4);
    std::memcpy(words.data(), shaderc_result_get_bytes(result.get()), words.size() * 4);
    // A GLSL entry function is always `main`; the module's entry point takes
    // the name the caller creates its shader with.
    renameSpirvEntryPoint(words, entry);
    blob = std::move(words);
}

void ShaderCompiler::link(std::wstring_view, std::wstring_view, const ShaderBlob*, const std::wstring*, std::uint32_t, ShaderBlob&) {
    raise("DXIL is not available in this build");
}

// Returns only on success and throws otherwise, a null result included.
void ShaderCompiler::checkResult(const shaderc_compilation_result* result) {
    // shaderc's accessors take a non-const handle; the result is only read here.
    auto* r = const_cast<shaderc_compilation_result*>(result);
    if (r != nullptr && shaderc_result_get_compilation_status(r) == shaderc_compilation_status_success) {
        return;
    }
    const char* message = r != nullptr ? shaderc_result_get_error_message(r) : nullptr;
    if (message == nullptr) {
        throw std::runtime_error("Failed to get shader compiler error");
    }
    raise(message);
}

// Replaces the name in the first OpEntryPoint and returns true. If there is none, or an
// instruction is malformed, it returns false with words unchanged.
bool renameSpirvEntryPoint(std::vector<std::uint32_t>& words, std::string_view name) {
    constexpr std::uint32_t opEntryPoint = 15;
    // Instructions start after the five-word SPIR-V header.
    for (std::size_t w = 5; w < words.size();) {
        const std::uint32_t count = words[w] >> 16;
        // A zero count would keep the loop on the same word forever, and a count past the end
        // would read outside the vector.
        if (count == 0 || w + count > words.size()) {
            return false;
        }
        if ((words[w] & 0xFFFFu) == opEntryPoint && count >= 4) {
            // Execution model, entry id, the name, then the interface ids.
            std::size_t nameEnd = w + 3;
            // The name ends in the first word whose top byte is zero, as characters are packed
            // from the low byte up.
            while (nameEnd < w + count && (words[nameEnd] & 0xFF000000u) != 0) {
                nameEnd++;
            }
            if (nameEnd == w + count) {
                return false;
            }
            nameEnd++;
            std::vector<std::uint32_t> instruction(
                words.begin() + static_cast<std::ptrdiff_t>(w), words.begin() + static_cast<std::ptrdiff_t>(w + 3));
            const std::vector<std::uint32_t> literal = literalString(name);
            instruction.insert(instruction.end(), literal.begin(), literal.end());
            instruction.insert(instruction.end(), words.begin() + static_cast<std::ptrdiff_t>(nameEnd),
                words.begin() + static_cast<std::ptrdiff_t>(w + count));
            // The new name may need a different number of words, so the count is rebuilt. With two
            // interface ids, "main" gives 3 + 2 + 2 = 7 words, while a ten-character name gives 3
            // + 3 + 2 = 8, or 0x0008000F.
            instruction[0] = (static_cast<std::uint32_t>(instruction.size()) << 16) | opEntryPoint;
            // Later instructions may shift, which is harmless because SPIR-V refers to results by
            // id, not by offset.
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(w), words.begin() + static_cast<std::ptrdiff_t>(w + count));
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(w), instruction.begin(), instruction.end());
            return true;
        }
        w += count;
    }
    return false;
}

} // namespace Ostrel
