/*
 * Encodes raw triangles and 2-D records into the binary form the renderer reads, and lays command
 * lists out in test memory. The encoders keep no state. The writer keeps a cursor, a table of
 * label addresses and a list of commands waiting for a label: a use is first written with a zero
 * address word, then patched once its label has an address. Segment bases have to be recorded
 * before that patch, which computes the relative address.
 */
#include "display_list.h"

#include <cmath>

namespace Ostrel::test {

namespace encode {

namespace {

// Rounds to signed 16.16: 1.5 becomes 0x00018000. The value has to lie between -32768 and just
// under 32768 to fit.
std::int32_t toFixed16(double value) {
    return static_cast<std::int32_t>(std::lround(value * 65536.0));
}

// Quarter pixels in 14-bit two's complement: -1.0 becomes -4, stored as 0x3FFC. Without the mask a
// negative ym or yh would also set the two bits above its field.
std::uint32_t yField(double pixels) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(pixels * 4.0))) & 0x3FFF;
}

// Eight words of four 16-bit channels: value, d/dx, their fractions, d/de,
// d/dy, their fractions (d/dy is not read by the renderer and stays 0).
void appendBlock(std::vector<DisplayList>& words, const std::vector<RawAttribute>& channels) {
    std::array<std::array<std::uint32_t, 4>, 8> halves = {};
    for (std::size_t k = 0; k < channels.size() && k < 4; k++) {
        // The fraction goes two rows below the integer half. Both are cut from the two's
        // complement bits, so -0.25 is stored as 0xFFFF (-1) and 0xC000 (+0.75). Channels not
        // supplied stay 0.
        const auto split = [&](double value, std::size_t integerWord) {
            const auto fixed = static_cast<std::uint32_t>(toFixed16(value));
            halves[integerWord][k] = fixed >> 16;
            halves[integerWord + 2][k] = fixed & 0xFFFF;
        };
        split(channels[k].value, 0);
        split(channels[k].dx, 1);
        split(channels[k].de, 4);
    }
    for (const auto& word : halves) {
        words.push_back(DisplayList {(word[0] << 16) | word[1], (word[2] << 16) | word[3]});
    }
}

} // namespace

std::vector<DisplayList> rawTriangle(const RawTriangle& triangle) {
    // The added bits announce which blocks follow, so they have to match the appends below. Shade
    // with depth adds 4 + 1 and gives 4 + 8 + 2 = 14 entries.
    const std::uint32_t opcode = Rdp::rawOpcode(Rdp::G_TRI_FILL) | (triangle.shade.empty() ? 0 : 4) | (triangle.texture.empty() ? 0 : 2) |
        (triangle.depth.empty() ? 0 : 1);
    const auto x = [](double value) { return static_cast<std::uint32_t>(toFixed16(value)); };
    std::vector<DisplayList> words = {
        DisplayList {put(opcode, 31, 24) | put(triangle.leftMajor ? 1 : 0, 23, 23) | put(triangle.level, 21, 19) |
                put(triangle.tile, 18, 16) | put(yField(triangle.yl), 13, 0),
            put(yField(triangle.ym), 31, 16) | put(yField(triangle.yh), 15, 0)},
        DisplayList {x(triangle.xl), x(triangle.dxldy)},
        DisplayList {x(triangle.xh), x(triangle.dxhdy)},
        DisplayList {x(triangle.xm), x(triangle.dxmdy)},
    };
    if (!triangle.shade.empty()) {
        appendBlock(words, triangle.shade);
    }
    if (!triangle.texture.empty()) {
        appendBlock(words, triangle.texture);
    }
    if (!triangle.depth.empty()) {
        // No 65536 scale here: z is already in the command's 32-bit units.
        const auto whole = [](double value) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(value))); };
        const RawAttribute& z = triangle.depth.front();
        words.push_back(DisplayList {whole(z.value), whole(z.dx)});
        words.push_back(DisplayList {whole(z.de), 0});
    }
    return words;
}

void writeBackground(RDRAMFixture& memory, std::uint32_t address, const Background& bg) {
    // Each axis takes four halfwords, image before frame; the casts keep the bits of negative
    // frame positions.
    const std::uint16_t halves[] = {bg.imageX, bg.imageW, static_cast<std::uint16_t>(bg.frameX), bg.frameW, bg.imageY, bg.imageH,
        static_cast<std::uint16_t>(bg.frameY), bg.frameH};
    for (std::uint32_t i = 0; i < 8; i++) {
        memory.writeU16(address + 2 * i, halves[i]);
    }
    memory.writeU32(address + 16, bg.imageAddress);
    memory.writeU16(address + 20, bg.imageLoad);
    memory.writeU8(address + 22, bg.fmt);
    memory.writeU8(address + 23, bg.siz);
    memory.writeU16(address + 24, bg.palette);
    memory.writeU16(address + 26, bg.flip);
    memory.writeU16(address + 28, bg.scaleW);
    memory.writeU16(address + 30, bg.scaleH);
    memory.writeU32(address + 32, static_cast<std::uint32_t>(bg.imageYOrigin));
}

void writeObjectTexture(RDRAMFixture& memory, std::uint32_t address, const ObjectTexture& record) {
    memory.writeU32(address, record.type);
    memory.writeU32(address + 4, record.image);
    memory.writeU16(address + 8, record.tmem);
    memory.writeU16(address + 10, record.size);
    memory.writeU16(address + 12, record.line);
    memory.writeU16(address + 14, record.statusId);
    memory.writeU32(address + 16, record.flag);
    memory.writeU32(address + 20, record.mask);
}

} // namespace encode

DisplayListWriter::~DisplayListWriter() {
    // Each entry left is a command whose address word is still the placeholder 0. A label without
    // uses may stay unbound.
    EXPECT_TRUE(pending.empty()) << "a display list names a label that was never bound";
}

DisplayListWriter& DisplayListWriter::add(const DisplayList& c) {
    memory.writeU32(next, c.w0);
    memory.writeU32(next + 4, c.w1);
    next += sizeof(DisplayList);
    return *this;
}

DisplayListWriter& DisplayListWriter::add(const std::vector<DisplayList>& commands) {
    for (const DisplayList& c : commands) {
        add(c);
    }
    return *this;
}

DisplayListWriter& DisplayListWriter::add(std::initializer_list<DisplayList> commands) {
    for (const DisplayList& c : commands) {
        add(c);
    }
    return *this;
}

DisplayListWriter::Label DisplayListWriter::label() {
    labels.push_back(unbound);
    return Label {labels.size() - 1};
}

void DisplayListWriter::bind(Label target) {
    // Set before the pending uses are walked, since complete() reads it from the table. Binding
    // again affects later uses only; those already patched keep the old address.
    labels.at(target.id) = next;
    std::erase_if(pending, [&](const Use& use) {
        if (use.label != target.id) {
            return false;
        }
        complete(use);
        return true;
    });
}

std::uint32_t DisplayListWriter::address(Label target) const {
    return labels.at(target.id);
}

DisplayListWriter& DisplayListWriter::callList(Label target, std::int32_t segment) {
    return addUse(encode::callList(0), target, segment);
}

DisplayListWriter& DisplayListWriter::branchList(Label target, std::int32_t segment) {
    return addUse(encode::branchList(0), target, segment);
}

DisplayListWriter& DisplayListWriter::rdpHalf1(Label target, std::int32_t segment) {
    return addUse(encode::rdpHalf1(0), target, segment);
}

DisplayListWriter& DisplayListWriter::addUse(const DisplayList& c, Label target, std::int32_t segment) {
    // Takes the command's address before add() moves the cursor. Patching has to follow add(),
    // which would overwrite it with the placeholder.
    const Use use {next, target.id, segment};
    add(c);
    if (labels.at(target.id) == unbound) {
        pending.push_back(use);
    } else {
        complete(use);
    }
    return *this;
}

void DisplayListWriter::complete(const Use& use) {
    const std::uint32_t target = labels.at(use.label);
    // A negative segment means a plain address. With segment 6 based at 0x100000, a target of
    // 0x100040 becomes 0x06000040. Only the low 24 bits of the difference are kept.
    const std::uint32_t w1 = use.segment < 0
        ? target
        : segmented(static_cast<std::uint32_t>(use.segment), target - segmentBases.at(static_cast<std::size_t>(use.segment)));
    memory.writeU32(use.commandAddress + 4, w1);
}

} // namespace Ostrel::test
