/*
 * Collects waves, regions, programs and extra words, and turns them into a sound bank file. The
 * add methods return the index or offset under which later records refer to an item, so waves come
 * before the regions that name them. layout() works out where the tables start, data() writes them
 * at those places, and file() adds the header and, if asked, compresses the data. Sample bytes are
 * gathered in a block of their own that neither data() nor file() includes; the wave records hold
 * offsets into it.
 */
#include "audiotools/sound_bank.h"

#include "audiotools/driver_data.h"
#include "romtools/deflate.h"

#include "translated/game/audio.h"

#include <algorithm>
#include <stdexcept>

namespace audiotools {

namespace {

constexpr std::uint32_t align8(std::uint32_t x) {
    return (x + 7u) & ~7u;
}

// Writes into a buffer that already has its final size. The at() call throws if a record would run
// past the end, so a wrong layout fails here and does not corrupt memory.
struct BigEndian {
    std::vector<std::uint8_t>& out;
    void u8(std::uint32_t at, std::uint32_t v) { out.at(at) = static_cast<std::uint8_t>(v); }
    void u16(std::uint32_t at, std::uint32_t v) {
        u8(at, v >> 8);
        u8(at + 1, v);
    }
    void u32(std::uint32_t at, std::uint32_t v) {
        u16(at, v >> 16);
        u16(at + 2, v);
    }
};

} // namespace

std::uint32_t SoundBankBuilder::add_samples(std::span<const std::uint8_t> bytes) {
    // Pads the earlier samples, not the new ones, so the returned offset is a multiple of 8: after
    // a first wave of 10 bytes the next starts at 16. The padding is not part of a wave's recorded
    // length.
    samples_.resize(align8(static_cast<std::uint32_t>(samples_.size())), 0);
    const std::uint32_t at = static_cast<std::uint32_t>(samples_.size());
    samples_.insert(samples_.end(), bytes.begin(), bytes.end());
    return at;
}

int SoundBankBuilder::raw_wave(std::span<const std::int16_t> samples, std::optional<BankLoop> loop, std::int32_t tuning) {
    std::vector<std::uint8_t> bytes;
    for (const std::int16_t s : samples) {
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
        bytes.push_back(static_cast<std::uint8_t>(s));
    }
    Wave w {add_samples(bytes), static_cast<std::uint32_t>(bytes.size()), 1, tuning, -1, {}};
    if (loop) {
        // Raw and ADPCM loops are numbered separately, so this index has meaning only together
        // with the wave's type; -1 stands for no loop.
        w.loop = static_cast<std::int32_t>(raw_loops_.size());
        raw_loops_.push_back({*loop, {}});
    }
    waves_.push_back(std::move(w));
    return static_cast<int>(waves_.size()) - 1;
}

int SoundBankBuilder::adpcm_wave(
    std::span<const std::int16_t> samples, std::optional<BankLoop> loop, std::int32_t tuning, const AdpcmEncoder& encoder) {
    const AdpcmEncoding e = encoder.encode(samples);
    // The limit is 8 sets of 2 rows of 8 values, 128 in total, which is what data() has room for
    // in a book slot. The test comes before add_samples(), so a rejected book leaves no samples
    // behind.
    if (e.codebook.size() > 2 * 8 * 8) {
        throw std::invalid_argument("SoundBankBuilder: an ADPCM book holds at most 8 predictor sets");
    }
    Wave w {add_samples(e.frames), static_cast<std::uint32_t>(e.frames.size()), 0, tuning, -1, e.codebook};
    if (loop) {
        w.loop = static_cast<std::int32_t>(adpcm_loops_.size());
        // Rounds down to the start of the 16-sample frame that holds the loop start: 100 gives 96,
        // so samples 96 to 111 are kept as state.
        const std::size_t frame = loop->start / 16 * 16;
        Loop l {*loop, {}};
        for (std::size_t i = 0; i < 16; ++i) {
            // Takes decoded samples, not the input, because ADPCM is lossy and a decoder resumes
            // from its own output. Positions past the end are filled with zero.
            l.state.push_back(frame + i < e.reconstruction.size() ? e.reconstruction[frame + i] : std::int16_t {0});
        }
        adpcm_loops_.push_back(std::move(l));
    }
    waves_.push_back(std::move(w));
    return static_cast<int>(waves_.size()) - 1;
}

// Appends the regions as one run and stores a 4-byte record: the count, a zero and the index of
// the first region, high byte first. If 300 regions came before, that index is written as 01 2C.
// The count has one byte, so a program can hold at most 255 regions.
int SoundBankBuilder::program(const std::vector<BankRegion>& regions) {
    const std::uint32_t first = static_cast<std::uint32_t>(regions_.size());
    regions_.insert(regions_.end(), regions.begin(), regions.end());
    programs_.push_back(static_cast<std::uint8_t>(regions.size()));
    programs_.push_back(0);
    programs_.push_back(static_cast<std::uint8_t>(first >> 8));
    programs_.push_back(static_cast<std::uint8_t>(first));
    return static_cast<int>(programs_.size() / program_size) - 1;
}

SoundBankBuilder& SoundBankBuilder::word(std::uint32_t value) {
    words_.push_back(value);
    return *this;
}

// Computes table offsets from the current counts, so it must run again after anything is added.
// The tables up to the loop header start on multiples of 8, so three programs (12 bytes) put the
// regions at 16. The loop header is present even when there are no loops.
SoundBankBuilder::Layout SoundBankBuilder::layout() const {
    Layout l {};
    l.programs = 0;
    l.regions = align8(static_cast<std::uint32_t>(programs_.size()));
    l.waves = align8(l.regions + region_size * static_cast<std::uint32_t>(regions_.size()));
    l.words = align8(l.waves + wave_size * static_cast<std::uint32_t>(waves_.size()));
    l.loop_header = align8(l.words + 4 * static_cast<std::uint32_t>(words_.size()));
    l.raw_loops = l.loop_header + 8;
    l.adpcm_loops = l.raw_loops + raw_loop_size * static_cast<std::uint32_t>(raw_loops_.size());
    l.books = l.adpcm_loops + adpcm_loop_size * static_cast<std::uint32_t>(adpcm_loops_.size());
    // Reserves a book slot for raw waves too, so that a wave's book is found from its index alone.
    l.end = l.books + book_size * static_cast<std::uint32_t>(waves_.size());
    return l;
}

std::vector<std::uint8_t> SoundBankBuilder::data() const {
    const Layout l = layout();
    // The buffer starts as zeros, so bytes that no field covers, such as offset 0x03 of a region,
    // need no write.
    std::vector<std::uint8_t> out(l.end, 0);
    BigEndian be {out};
    for (std::size_t i = 0; i < programs_.size(); ++i) {
        be.u8(static_cast<std::uint32_t>(i), programs_[i]);
    }
    for (std::size_t i = 0; i < regions_.size(); ++i) {
        const BankRegion& r = regions_[i];
        const std::uint32_t at = l.regions + region_size * static_cast<std::uint32_t>(i);
        be.u8(at + 0x00, r.priority);
        be.u8(at + 0x01, r.volume);
        be.u8(at + 0x02, static_cast<std::uint8_t>(r.pan));
        be.u8(at + 0x04, r.root_key);
        be.u8(at + 0x05, static_cast<std::uint8_t>(r.fine_tune));
        be.u8(at + 0x06, r.low_key);
        be.u8(at + 0x07, r.high_key);
        be.u8(at + 0x08, static_cast<std::uint8_t>(r.bend_down));
        be.u8(at + 0x09, static_cast<std::uint8_t>(r.bend_up));
        be.u16(at + 0x0A, static_cast<std::uint16_t>(r.wave));
        be.u16(at + 0x0C, r.attack_ms);
        be.u16(at + 0x0E, r.decay_ms);
        be.u16(at + 0x10, r.release_ms);
        be.u8(at + 0x12, r.attack_level);
        be.u8(at + 0x13, r.decay_level);
    }
    for (std::size_t i = 0; i < waves_.size(); ++i) {
        const Wave& w = waves_[i];
        const std::uint32_t at = l.waves + wave_size * static_cast<std::uint32_t>(i);
        be.u32(at + 0x00, w.sample_offset);
        be.u32(at + 0x04, w.length);
        be.u8(at + 0x08, w.type);
        be.u32(at + 0x0C, static_cast<std::uint32_t>(w.tuning));
        // A wave without a loop is stored as 0xFFFFFFFF.
        be.u32(at + 0x10, static_cast<std::uint32_t>(w.loop));
        const std::uint32_t book = l.books + book_size * static_cast<std::uint32_t>(i);
        if (!w.book.empty()) {
            be.u32(book + 0x00, 2);
            // The book opens with the order, 2, and the number of sets; a set takes 16 values, so
            // 128 values give 8. A raw wave's slot stays zero.
            be.u32(book + 0x04, static_cast<std::uint32_t>(w.book.size() / 16));
            for (std::size_t k = 0; k < w.book.size(); ++k) {
                be.u16(book + 8 + 2 * static_cast<std::uint32_t>(k), static_cast<std::uint16_t>(w.book[k]));
            }
        }
    }
    for (std::size_t i = 0; i < words_.size(); ++i) {
        be.u32(l.words + 4 * static_cast<std::uint32_t>(i), words_[i]);
    }
    be.u16(l.loop_header + 0x02, static_cast<std::uint32_t>(raw_loops_.size()));
    be.u16(l.loop_header + 0x04, static_cast<std::uint32_t>(adpcm_loops_.size()));
    const auto write_loop = [&](std::uint32_t at, const Loop& loop) {
        be.u32(at + 0x00, loop.loop.start);
        be.u32(at + 0x04, loop.loop.end);
        be.u32(at + 0x08, static_cast<std::uint32_t>(loop.loop.count));
        // Raw loops have an empty state and end after 12 bytes; ADPCM loops go on with 16
        // halfwords, up to offset 0x2C.
        for (std::size_t k = 0; k < loop.state.size(); ++k) {
            be.u16(at + 0x0C + 2 * static_cast<std::uint32_t>(k), static_cast<std::uint16_t>(loop.state[k]));
        }
    };
    for (std::size_t i = 0; i < raw_loops_.size(); ++i) {
        write_loop(l.raw_loops + raw_loop_size * static_cast<std::uint32_t>(i), raw_loops_[i]);
    }
    for (std::size_t i = 0; i < adpcm_loops_.size(); ++i) {
        write_loop(l.adpcm_loops + adpcm_loop_size * static_cast<std::uint32_t>(i), adpcm_loops_[i]);
    }
    return out;
}

std::vector<std::uint8_t> SoundBankBuilder::file(std::uint8_t compression, std::uint32_t magic) const {
    namespace ga = korvalis::game::audio;
    const std::vector<std::uint8_t> bytes = data();
    // A compression value other than stored selects raw deflate, and the value itself goes into
    // the header unchanged.
    const std::vector<std::uint8_t> stored_bytes = compression == stored ? bytes : romtools::deflate_raw(bytes);
    // Sized whole and the data copied in: GCC 12 takes an insert at the end
    // of the header for a copy past its bounds (-Warray-bounds).
    std::vector<std::uint8_t> out(ga::bank_info::file_data_offset + stored_bytes.size(), 0);
    BigEndian be {out};
    be.u32(ga::bank_header::magic, magic != 0 ? magic : sound_bank_magic);
    be.u32(ga::bank_header::version, ga::bank_version);
    be.u8(ga::bank_header::compression, compression);
    // The length as it stands in the file; data_length below is the size after decompression, and
    // the two agree for stored data.
    be.u32(ga::bank_header::stored_length, static_cast<std::uint32_t>(stored_bytes.size()));
    be.u32(ga::bank_header::data_length, static_cast<std::uint32_t>(bytes.size()));
    const std::uint32_t info = ga::bank_header::size;
    // programs_ holds bytes, not records, hence the division.
    be.u16(info + ga::bank_info::program_count, static_cast<std::uint32_t>(programs_.size() / program_size));
    be.u16(info + ga::bank_info::region_count, static_cast<std::uint32_t>(regions_.size()));
    be.u16(info + ga::bank_info::wave_count, static_cast<std::uint32_t>(waves_.size()));
    be.u16(info + ga::bank_info::word_count, static_cast<std::uint32_t>(words_.size()));
    std::copy(stored_bytes.begin(), stored_bytes.end(), out.begin() + ga::bank_info::file_data_offset);
    return out;
}

} // namespace audiotools
