// A texture-pack archive (".osz") as the zip file system opens it from a
// file: every listed entry is read. Invariants beyond the sanitizers':
// - listed names hold no backslash, and each exists;
// - a read into a buffer of exactly the entry's size either fails or fills
//   it (the buffer is a heap block of that size, so a write past it is
//   caught), and a buffer one byte smaller is refused unwritten;
// - a second read of an entry gives the same bytes.

#include "fuzz_work_folder.h"

#include "ostrel/memory/file_system_zip.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
    fuzz_support::fail("fuzz_ostrel_pack_zip", what);
}

// Entries claiming more are checked only against a smaller buffer.
constexpr std::uint64_t largestRead = 8u << 20;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::make_work_folder("fuzz_ostrel_pack_zip");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = fuzz_support::work_folder() / "pack.osz";
    fuzz_support::write_input(path, data, size);
    const std::unique_ptr<Ostrel::FileSystemZip> pack = Ostrel::FileSystemZip::create(path, "");
    if (pack == nullptr) {
        return 0;
    }
    const Ostrel::FileSystemIterator end = pack->end();
    for (Ostrel::FileSystemIterator it = pack->begin(); !it->equals(*end); it->increment()) {
        const std::string name = it->value();
        if (name.find('\\') != std::string::npos) {
            fail("a listed name holds a backslash");
        }
        if (!pack->exists(name)) {
            fail("a listed name does not exist");
        }
        const std::uint64_t entrySize = pack->getSize(name);
        if (entrySize > 0) {
            std::vector<std::uint8_t> smaller(std::size_t(std::min(entrySize - 1, largestRead)), 0xA5);
            if (pack->load(name, smaller.data(), entrySize - 1)) {
                fail("a buffer smaller than the entry was accepted");
            }
            if (std::any_of(smaller.begin(), smaller.end(), [](std::uint8_t b) { return b != 0xA5; })) {
                fail("a refused read wrote into the buffer");
            }
        }
        if (entrySize > largestRead) {
            continue;
        }
        std::unique_ptr<std::uint8_t[]> first(new std::uint8_t[std::size_t(entrySize)]);
        std::unique_ptr<std::uint8_t[]> second(new std::uint8_t[std::size_t(entrySize)]);
        const bool read = pack->load(name, first.get(), entrySize);
        if (read != pack->load(name, second.get(), entrySize)) {
            fail("two reads of an entry disagree");
        }
        if (read && !std::equal(first.get(), first.get() + entrySize, second.get())) {
            fail("two reads of an entry gave different bytes");
        }
    }
    return 0;
}
