// A settings tab's file and its backup, byte by byte (settings_fuzz.h).

#include "settings_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return settings_fuzz::initialize("fuzz_settings");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return settings_fuzz::test_one_input(data, size);
}
