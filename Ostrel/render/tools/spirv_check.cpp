// Build step: parses each SPIR-V module named on the command line the way
// the raster shader cache will, so that a module the specialiser cannot take
// fails the build with the parser's message.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "ostrel/render/spirv_shader.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        std::ifstream file(argv[i], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
            return 1;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::vector<std::uint32_t> words((bytes.size() + 3) / 4);
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(words.data()));
        Ostrel::SpirvShader shader;
        if (!shader.parse(words.data(), bytes.size())) {
            std::fprintf(stderr, "%s: the SPIR-V specialiser cannot parse this module (message above)\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
