// Every committed input of the "ostrel.json" fuzz target, through the
// target's own entry point: the corpus is a regression suite in every build.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(OstrelConfigFuzzCorpus, EveryInputHoldsTheInvariants) {
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(OSTREL_CONFIG_CORPUS)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        testing::internal::CaptureStderr();
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << entry.path();
        testing::internal::GetCapturedStderr();
        inputs++;
    }
    EXPECT_GE(inputs, 6);
}

} // namespace
