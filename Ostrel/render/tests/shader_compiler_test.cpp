// The shader compiler wrapper: its argument lists per format and profile,
// GLSL compiled into SPIR-V the validator accepts with the entry point named
// as asked, the compiler's diagnostics behind the error prefix, and what it
// refuses (library profiles, DXIL, linking).
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <spirv-tools/libspirv.hpp>

#include "ostrel/render/shader_compiler.h"

namespace Ostrel {
namespace {

using vantil::RenderShaderFormat;

// A profile that names neither a vertex stage nor a library adds nothing to the SPIR-V base list,
// DXIL ignores the profile, and an unknown format yields an empty list. The comparison is on whole
// vectors, so the order of the arguments counts too.
TEST(ShaderCompilerTest, ArgumentListsPerFormatAndProfile) {
    const std::vector<std::wstring> dxil = {L"-Qstrip_debug", L"-Qstrip_reflect"};
    const std::vector<std::wstring> spirv = {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout"};
    // The list is taken by value, so each call extends its own copy and the two base lists stay as
    // declared for the next row.
    auto with = [](std::vector<std::wstring> list, std::initializer_list<std::wstring> more) {
        list.insert(list.end(), more);
        return list;
    };
    struct Case {
        RenderShaderFormat format;
        std::wstring profile;
        std::vector<std::wstring> expected;
    };
    const Case cases[] = {
        {RenderShaderFormat::SPIRV, L"vs_6_3", with(spirv, {L"-fvk-invert-y"})},
        {RenderShaderFormat::SPIRV, L"lib_6_3",
            with(spirv, {L"-fspv-target-env=vulkan1.1spirv1.4", L"-fspv-extension=SPV_KHR_ray_tracing"})},
        {RenderShaderFormat::SPIRV, L"ps_6_3", spirv},
        // "vs" anywhere in the profile wins over "lib".
        {RenderShaderFormat::SPIRV, L"lib_vs", with(spirv, {L"-fvk-invert-y"})},
        {RenderShaderFormat::DXIL, L"vs_6_3", dxil},
        {RenderShaderFormat::DXIL, L"lib_6_3", dxil},
        {RenderShaderFormat::DXIL, L"ps_6_3", dxil},
        {RenderShaderFormat::UNKNOWN, L"vs_6_3", {}},
    };
    for (const Case& c : cases) {
        // The profiles here are plain ASCII, so narrowing them character by character loses
        // nothing.
        SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(c.format) << " profile "
                                        << std::string(c.profile.begin(), c.profile.end()));
        EXPECT_EQ(ShaderCompiler::arguments(c.format, c.profile), c.expected);
    }
}

// The entry point's execution model and name.
struct ModuleFacts {
    // No execution model has this value, so a module without an entry point fails the comparison
    // with 0 and with 4.
    std::uint32_t executionModel = ~0u;
    std::string entryName;
};

// Walks the instructions after the five-word header. The high half of an instruction's first word
// is its length in words and the low half its opcode. A zero length ends the walk, since it would
// never advance. With several entry points the last one wins.
ModuleFacts moduleFacts(const ShaderBlob& words) {
    constexpr std::uint32_t opEntryPoint = 15;
    ModuleFacts facts;
    for (std::size_t w = 5; w < words.size() && (words[w] >> 16) != 0; w += words[w] >> 16) {
        const std::uint32_t opcode = words[w] & 0xFFFFu;
        if (opcode == opEntryPoint) {
            facts.executionModel = words[w + 1];
            // The words after the opcode are execution model, function id, then the name, packed
            // as a nul-terminated string. Reading it through a char pointer needs a little-endian
            // host.
            facts.entryName = reinterpret_cast<const char*>(&words[w + 3]);
        }
    }
    return facts;
}

// The GLSL defines main, as the language demands, while each case asks for another name, so a
// matching entry name shows that the rename took place.
TEST(ShaderCompilerTest, StageFromTheProfileIntoValidSpirvWithTheEntryPointAskedFor) {
    struct Case {
        const char* text;
        std::wstring entry;
        std::wstring profile;
        std::uint32_t executionModel; // Vertex 0, Fragment 4
    };
    const Case cases[] = {
        {"#version 460\nlayout(location = 0) in vec4 position;\nvoid main() { gl_Position = position; }\n", L"VSMain", L"vs_6_3", 0},
        {"#version 460\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(0.5); }\n", L"PSMain", L"ps_6_3", 4},
    };
    const ShaderCompiler compiler;
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_0);
    std::string errors;
    // The consumer appends to a string shared by all cases, so it is cleared before each
    // validation.
    tools.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t&, const char* message) { errors += message; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ShaderBlob blob;
        compiler.compile(c.text, c.entry, c.profile, RenderShaderFormat::SPIRV, blob);
        // Has to stop the test on failure: the checks below index into the blob, and a bare header
        // is five words.
        ASSERT_GT(blob.size(), 5u);
        EXPECT_EQ(blob[0], 0x07230203u);
        errors.clear();
        EXPECT_TRUE(tools.Validate(blob)) << errors;
        const ModuleFacts facts = moduleFacts(blob);
        EXPECT_EQ(facts.executionModel, c.executionModel);
        EXPECT_EQ(facts.entryName, std::string(c.entry.begin(), c.entry.end()));
    }
}

// The message of what `call` raises, or "" when it raises nothing.
template <typename Call>
std::string raisedMessage(Call&& call) {
    // Only std::runtime_error is turned into a message. Another exception type passes through and
    // fails the calling test.
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

// One blob goes through every failing call, so a single comparison at the end covers them all.
TEST(ShaderCompilerTest, ErrorsCarryThePrefixAndLeaveTheBlobUntouched) {
    const ShaderCompiler compiler;
    const ShaderBlob before = {1, 2, 3};
    ShaderBlob blob = before;
    const std::string syntax = raisedMessage([&] {
        compiler.compile("#version 460\nvoid main() { gl_Position = vec4(1.0) }\n", L"VSMain", L"vs_6_3", RenderShaderFormat::SPIRV, blob);
    });
    EXPECT_EQ(syntax.rfind("Shader compilation error: VSMain:2: error: ", 0), 0u) << syntax;
    EXPECT_NE(syntax.find("syntax error"), std::string::npos) << syntax;
    EXPECT_EQ(blob, before);

    const std::string vertex = "#version 460\nvoid main() { gl_Position = vec4(1.0); }\n";
    EXPECT_EQ(raisedMessage([&] { compiler.compile(vertex, L"VSMain", L"lib_6_3", RenderShaderFormat::SPIRV, blob); }),
        "Shader compilation error: GLSL has no shader libraries (profile lib_6_3)");
    EXPECT_EQ(raisedMessage([&] { compiler.compile(vertex, L"VSMain", L"xs_6_3", RenderShaderFormat::SPIRV, blob); }),
        "Shader compilation error: unknown shader profile xs_6_3");
    // The same library profile gives the DXIL message here, so the format is refused before the
    // profile is looked at.
    EXPECT_EQ(raisedMessage([&] { compiler.compile(vertex, L"VSMain", L"lib_6_3", RenderShaderFormat::DXIL, blob); }),
        "Shader compilation error: DXIL is not available in this build");
    EXPECT_EQ(raisedMessage([&] {
        const std::wstring names[1] = {L"RasterVSEntry"};
        ShaderCompiler::link(L"VSMain", L"vs_6_3", &before, names, 1, blob);
    }),
        "Shader compilation error: DXIL is not available in this build");
    EXPECT_EQ(raisedMessage([&] { ShaderCompiler::checkResult(nullptr); }), "Failed to get shader compiler error");
    // Any other format compiles nothing.
    EXPECT_EQ(raisedMessage([&] { compiler.compile(vertex, L"VSMain", L"vs_6_3", RenderShaderFormat::UNKNOWN, blob); }), "");
    EXPECT_EQ(blob, before);
}

TEST(ShaderCompilerTest, RenamingTheEntryPointResizesItsInstruction) {
    const ShaderCompiler compiler;
    ShaderBlob blob;
    compiler.compile("#version 460\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(1.0); }\n", L"main", L"ps_6_3",
        RenderShaderFormat::SPIRV, blob);
    ASSERT_EQ(moduleFacts(blob).entryName, "main");
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_0);
    // "main" takes two words with its terminator, the longer name three, a
    // four-character one again two.
    for (const std::string name : {"AVeryLongEntryName", "PSMa", "x"}) {
        // Each name starts again from the module with "main", which the size formula below relies
        // on.
        ShaderBlob renamed = blob;
        ASSERT_TRUE(renameSpirvEntryPoint(renamed, name));
        EXPECT_EQ(moduleFacts(renamed).entryName, name);
        // A name of n characters plus its terminator takes n / 4 + 1 words. The 18 characters of
        // the first name need 5, so the module grows by 3; "x" needs 1, so it shrinks by 1.
        EXPECT_EQ(renamed.size(), blob.size() - 2 + (name.size() / 4 + 1));
        EXPECT_TRUE(tools.Validate(renamed)) << name;
    }
    // Five words are the header alone: there is no entry point to rename, and the function has to
    // report that.
    ShaderBlob headerOnly(blob.begin(), blob.begin() + 5);
    EXPECT_FALSE(renameSpirvEntryPoint(headerOnly, "PSMain"));
}

} // namespace
} // namespace Ostrel
