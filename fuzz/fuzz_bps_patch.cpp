// "patch.bps" applied to a ROM image as the load sequence does. The input is a
// 16-bit little-endian source length, that many bytes of source image, and
// the patch after them. A rejected patch must leave the output alone; an
// accepted one must stay within the caps, apply the same way again, and be
// rebuilt from the source by the fixture encoder's own patch.

#include "talvex/mods/bps_patch.h"

#include "fuzz_work_folder.h"
#include "modtools/bps.h"
#include "two_files_input.h"

#include <cstdint>
#include <span>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
    fuzz_support::fail("fuzz_bps_patch", what);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [source_bytes, patch] = fuzz_support::split_two_files<std::uint16_t>(data, size);
    const std::vector<std::uint8_t> source(source_bytes.begin(), source_bytes.end());

    const std::vector<std::uint8_t> sentinel = {0xDE, 0xAD};
    std::vector<std::uint8_t> target = sentinel;
    const talvex::BpsResult result = talvex::apply_bps_patch(source, patch, target);
    if (result != talvex::BpsResult::Good) {
        if (target != sentinel) {
            fail("a rejected patch changed the output");
        }
        return 0;
    }
    if (target.size() > talvex::max_bps_target_size) {
        fail("the target outgrew the cap");
    }
    std::vector<std::uint8_t> again;
    if (talvex::apply_bps_patch(source, patch, again) != result || again != target) {
        fail("the patch applied differently the second time");
    }
    if (target.size() <= 65536) {
        std::vector<std::uint8_t> rebuilt;
        if (talvex::apply_bps_patch(source, modtools::bps_encode(source, target), rebuilt) != talvex::BpsResult::Good ||
            rebuilt != target) {
            fail("the encoder's patch does not rebuild the target");
        }
    }
    return 0;
}
