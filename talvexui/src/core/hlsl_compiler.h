#pragma once
// The system's HLSL compiler, for the UI's shaders on Direct3D 12: the
// function D3DCompile of "d3dcompiler_47.dll", opened by name at first use
// (the program's folder and the system's, never the working folder) and
// kept for the process. Windows only; elsewhere every compile fails.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvexui {

struct HlslBytecode {
    std::vector<std::uint8_t> bytecode; // DXBC; empty on failure
    std::string messages;               // the compiler's messages, or why there is no compiler
};

// Compiles `source` (named `name` in messages) for the entry point `entry`
// and a target such as "vs_5_0".
HlslBytecode compile_hlsl(std::string_view source, const char* name, const char* entry, const char* target);

} // namespace talvexui
