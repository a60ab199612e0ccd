/*
 * Appends 8-byte commands to a list in guest memory, and fills in the 64-byte task record that
 * points at such a list.
 */
#include "audiotools/command_list.h"

#include "talvex/guest_memory.h"

namespace audiotools {

AudioCommandList& AudioCommandList::word(std::uint32_t w0, std::uint32_t w1) {
    const std::uint32_t at = address_ + 8 * count_;
    talvex::store_u32(rdram_, at, w0);
    talvex::store_u32(rdram_, at + 4, w1);
    ++count_;
    return *this;
}

const nucleon::OSTask* write_audio_task(std::uint8_t* rdram, std::uint32_t record, const AudioTask& task) {
    // The whole record is cleared first, so a reused one keeps no old values in the fields that
    // are not set below.
    for (std::uint32_t offset = 0; offset < 64; offset += 4) {
        talvex::store_u32(rdram, record + offset, 0);
    }
    talvex::store_u32(rdram, record + 0x00, 2);
    talvex::store_u32(rdram, record + 0x10, task.ucode);
    talvex::store_u32(rdram, record + 0x18, task.ucode_data);
    talvex::store_u32(rdram, record + 0x30, task.list);
    talvex::store_u32(rdram, record + 0x34, task.list_bytes);
    return reinterpret_cast<const nucleon::OSTask*>(talvex::host_ptr(rdram, record));
}

} // namespace audiotools
