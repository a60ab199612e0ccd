// Every committed input of one fuzz target, through the target's own entry
// points, in the regular test build: a regression input fails CI. The build
// names the corpus folder (FUZZ_CORPUS) and the test suite (FUZZ_SUITE), and
// links the target's source.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(FUZZ_SUITE, EveryInputHoldsTheTargetsInvariants) {
    int argc = 0;
    char** argv = nullptr;
    ASSERT_EQ(LLVMFuzzerInitialize(&argc, &argv), 0);
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        testing::internal::CaptureStderr();
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << entry.path();
        testing::internal::GetCapturedStderr();
        ++inputs;
    }
    EXPECT_GE(inputs, 4) << "the seeds are missing";
}

} // namespace
