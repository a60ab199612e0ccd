// The renderer's extended display-list commands. They share one opcode the
// display list chooses at run time through the control command hidden in the
// family's no-op; the dispatcher runs the command whose index w0[23:0] names.
// Commands that read following commands advance the cursor over them.
#include "gbi_handlers.h"
#include "ostrel/interpreter/interpreter.h"

namespace Ostrel {

namespace {

// w0[23:0] of a no-op that carries a control command.
constexpr std::uint32_t extControlMagic = Extended::controlMagic;

// The values are the top four bits of the control command's w1, so they must stay within 0 to 15.
// The values without a name fall to the default case of extendedControl and have no effect.
enum class ExtControl : std::uint32_t { Detect = 0, Enable = 1, Disable = 2, Call = 3, Branch = 4 };

// The address of a guest word, its segmented address resolved.
std::uint32_t extResolved(State& state, std::uint32_t segmented) {
    // The segment table belongs to the RSP and lists change it as they run, so an address has to
    // be resolved when its command runs, not earlier or later.
    return state.rsp->fromSegmentedMasked(segmented);
}

// Sign-extended 16-bit halves.
std::int16_t extHigh(std::uint32_t word) {
    // The cast back to 16 bits is what restores the sign: for 0xFFF80010 this gives -8, and extLow
    // gives 16.
    return static_cast<std::int16_t>(word >> 16);
}
std::int16_t extLow(std::uint32_t word) {
    return static_cast<std::int16_t>(word & 0xFFFF);
}

// The command `n` after the cursor, which then stands on it; null (the walk
// ends) when it lies outside usable RDRAM.
const DisplayList* extFollowing(State& state, const DisplayList** cursor, std::uint32_t n) {
    // The count is n + 1 because the command under the cursor is checked together with the n that
    // follow it. All of them must fit before the cursor moves, so a handler never sees part of its
    // operands.
    if (!commandsInside(state, *cursor, n + 1)) {
        *cursor = nullptr;
        // Callers test for null and return at once. By then the cursor is null as well, so they
        // must not read through it again.
        return nullptr;
    }
    // The result points at the first of the n following commands, while the cursor ends on the
    // last. With n = 2 the result is the old cursor + 1 and the cursor is the old cursor + 2. The
    // walk's own advance then steps past the last operand, so none of them is run as a command.
    const DisplayList* following = *cursor + 1;
    *cursor += n;
    return following;
}

// Turns an RSP method without arguments into a table entry. The method is a template argument
// because a GBIFunction is a plain function pointer with no room for a captured value; each
// instantiation is a function of its own. Both command words are ignored apart from the index that
// selected the entry.
template <void (RSP::*Operation)()>
void extRSP(State& state, const DisplayList**) {
    ((*state.rsp).*Operation)();
}

// The same adapter for RDP methods. It is separate because the member pointer's type names the
// class it belongs to.
template <void (RDP::*Operation)()>
void extRDP(State& state, const DisplayList**) {
    ((*state.rdp).*Operation)();
}

// Leaves the cursor alone, so the walk simply goes on to the next command.
void extNoOp(State&, const DisplayList**) {
}

void extFillRectAligned(State& state, const DisplayList** cursor) {
    // w1 is copied before extFollowing, which moves the cursor off this command or sets it to
    // null. The other handlers with operands keep the same order.
    const std::uint32_t w1 = (*cursor)->w1;
    const DisplayList* rect = extFollowing(state, cursor, 1);
    if (rect == nullptr) {
        return;
    }
    AlignRecord align;
    // Bits 11-0 are the left origin and bits 23-12 the right one: w1 = 0x00400800 gives left 0x800
    // and right 0x400.
    align.leftOrigin = static_cast<std::uint16_t>(w1 & 0xFFF);
    align.rightOrigin = static_cast<std::uint16_t>((w1 >> 12) & 0xFFF);
    // The following command is pure data here: its w0 holds the first two signed coordinates and
    // its w1 the last two, with no opcode byte in between.
    state.rdp->fillRectAligned(extHigh(rect->w0), extLow(rect->w0), extHigh(rect->w1), extLow(rect->w1), align);
}

// The two origins of an alignment: 12 bits each at `leftShift` and
// `rightShift` of the word.
AlignRecord extOrigins(std::uint32_t word, unsigned leftShift, unsigned rightShift) {
    // The caller gives the shifts because commands with a small field in the low bits of w1 pack
    // the origins above it. The right origin then starts 12 bits above the left one.
    AlignRecord align;
    align.leftOrigin = static_cast<std::uint16_t>((word >> leftShift) & 0xFFF);
    align.rightOrigin = static_cast<std::uint16_t>((word >> rightShift) & 0xFFF);
    return align;
}

// Corner offsets from a following command.
void extOffsets(AlignRecord& align, const DisplayList& offsets) {
    // Only the offsets are written, so origins already stored in the record by extOrigins are
    // kept.
    align.offsetUlx = extHigh(offsets.w0);
    align.offsetUly = extLow(offsets.w0);
    align.offsetLrx = extHigh(offsets.w1);
    align.offsetLry = extLow(offsets.w1);
}

// The flip flag sits at w1 bit 7, inside the left origin's field.
void extTexRectAligned(State& state, const DisplayList** cursor) {
    const std::uint32_t w1 = (*cursor)->w1;
    // Two operands are consumed: the rectangle's corners, then the texture coordinates. Asking for
    // fewer would leave the second to be run as a command.
    const DisplayList* rect = extFollowing(state, cursor, 2);
    if (rect == nullptr) {
        return;
    }
    // This is the command the cursor now stands on, and extFollowing has already checked that it
    // is inside usable RDRAM.
    const DisplayList& texture = rect[1];
    state.rdp->texRectAligned(extHigh(rect->w0), extLow(rect->w0), extHigh(rect->w1), extLow(rect->w1), static_cast<std::uint8_t>(w1 & 7),
        extHigh(texture.w0), extLow(texture.w0), extHigh(texture.w1), extLow(texture.w1), (w1 & 0x80) != 0, extOrigins(w1, 3, 15));
}

void extViewportAligned(State& state, const DisplayList** cursor) {
    const std::uint32_t origin = (*cursor)->w1 & 0xFFF;
    const DisplayList* viewport = extFollowing(state, cursor, 1);
    // An unreadable record only drops this command: the cursor is already past the operand and the
    // walk continues. A missing operand is different, since extFollowing then ends the walk. The
    // address is checked here but handed on in segmented form.
    if (viewport != nullptr && segmentedRangeReadable(state, viewport->w1, 16)) {
        state.rsp->setViewportAligned(viewport->w1, static_cast<std::uint16_t>(origin), 0, 0);
    }
}

void extScissorAligned(State& state, const DisplayList** cursor) {
    const std::uint32_t w1 = (*cursor)->w1;
    const DisplayList* rect = extFollowing(state, cursor, 1);
    if (rect != nullptr) {
        // The low two bits of w1 are a separate field, so the origins sit at bits 13-2 and 25-14
        // instead of 11-0 and 23-12.
        state.rdp->setScissorAligned(static_cast<std::uint8_t>(w1 & 3), extHigh(rect->w0), extLow(rect->w0), extHigh(rect->w1),
            extLow(rect->w1), extOrigins(w1, 2, 14));
    }
}

void extRectAlign(State& state, const DisplayList** cursor) {
    // The origins come from this command's own w1 and have to be taken before the cursor moves on
    // to the offsets.
    AlignRecord align = extOrigins((*cursor)->w1, 0, 12);
    const DisplayList* offsets = extFollowing(state, cursor, 1);
    if (offsets != nullptr) {
        extOffsets(align, *offsets);
        state.rdp->setRectAlign(align);
    }
}

void extViewportAlign(State& state, const DisplayList** cursor) {
    const std::uint32_t origin = (*cursor)->w1 & 0xFFF;
    const DisplayList* offsets = extFollowing(state, cursor, 1);
    if (offsets != nullptr) {
        // Only w0 of the operand is used, as this alignment has one origin and one pair of
        // offsets.
        state.rsp->setViewportAlign(static_cast<std::uint16_t>(origin), extHigh(offsets->w0), extLow(offsets->w0));
    }
}

// Offsets from the first following command, unsigned 16-bit bounds from the
// second.
void extScissorAlign(State& state, const DisplayList** cursor) {
    AlignRecord align = extOrigins((*cursor)->w1, 0, 12);
    const DisplayList* offsets = extFollowing(state, cursor, 2);
    if (offsets == nullptr) {
        return;
    }
    extOffsets(align, offsets[0]);
    // The bounds are shifted and masked by hand because extHigh and extLow would sign-extend them:
    // 0xFFFF has to become 65535 here, not -1.
    align.minX = static_cast<std::int32_t>(offsets[1].w0 >> 16);
    align.minY = static_cast<std::int32_t>(offsets[1].w0 & 0xFFFF);
    align.maxX = static_cast<std::int32_t>(offsets[1].w1 >> 16);
    align.maxY = static_cast<std::int32_t>(offsets[1].w1 & 0xFFFF);
    state.rdp->setScissorAlign(align);
}

// Size of one vertex record for this command, against 16 bytes for the vertices of the ordinary
// vertex commands.
constexpr std::uint32_t extWithPreviousBytes = 24;
// Sixteen elements of four bytes, shared by the basis commands and the float matrix.
constexpr std::uint32_t extMatrixBytes = 64;

void extVertexWithPrevious(State& state, const DisplayList** cursor) {
    const std::uint32_t w1 = (*cursor)->w1;
    const DisplayList* source = extFollowing(state, cursor, 1);
    const std::uint32_t count = (w1 >> 8) & 0xFF;
    // The whole array is checked before the RSP reads any of it. For w1 = 0x2005 the count is 0x20
    // = 32, so 768 bytes must be readable, and the low byte 5 is passed on with the count.
    if (source != nullptr && segmentedRangeReadable(state, source->w1, std::uint64_t {count} * extWithPreviousBytes)) {
        state.rsp->setVertexWithPrevious(source->w1, count, w1 & 0xFF);
    }
}

template <void (RSP::*Setter)(std::uint32_t)>
void extBasis(State& state, const DisplayList** cursor) {
    // The address is in this command's own w1, so nothing follows it and the cursor stays put,
    // which is why w1 can still be read through it after the check.
    if (segmentedRangeReadable(state, (*cursor)->w1, extMatrixBytes)) {
        ((*state.rsp).*Setter)((*cursor)->w1);
    }
}

// Parameters with the family's push bit inverted (it means "no push" only
// in F3DEX2-style families).
void extMatrixFloat(State& state, const DisplayList** cursor) {
    // The exclusive or flips just the push bit and leaves the other parameters as they are. If
    // that bit were 0x04, parameters of 0x00 would become 0x04 and 0x04 would become 0x00. The bit
    // is taken from the RSP, so the result follows the active family.
    const std::uint32_t params = ((*cursor)->w1 & 0xFF) ^ state.rsp->matrixPushBit;
    const DisplayList* source = extFollowing(state, cursor, 1);
    if (source != nullptr && segmentedRangeReadable(state, source->w1, extMatrixBytes)) {
        state.rsp->matrixFloat(source->w1, params);
    }
}

// Two override buffers exist; a higher number is ignored.
void extVertexOverride(State& state, const DisplayList** cursor) {
    const std::uint32_t w1 = (*cursor)->w1;
    const DisplayList* addresses = extFollowing(state, cursor, 1);
    // Bit 0 is the on/off flag and bits 4-1 the buffer number: w1 = 3 turns on buffer 1, while w1
    // = 5 names buffer 2 and is ignored. The operand is consumed in both cases.
    const std::uint32_t buffer = (w1 >> 1) & 0xF;
    if (addresses != nullptr && buffer <= 1) {
        state.rsp->setVertexOverride((w1 & 1) != 0, static_cast<std::uint8_t>(buffer), addresses->w0, addresses->w1);
    }
}

// Push, projection, the record's key flag and the interpolation components.
MatrixGroup extMatrixGroup(std::uint32_t id, std::uint32_t fields) {
    // Extracts `bits` bits starting at `shift`. The fields below follow one another without gaps
    // from bit 2 to bit 25, so widening one means moving all those above it. With fields = 0x68,
    // POS is 1 and ROT is 3.
    const auto field = [fields](
                           unsigned shift, unsigned bits) { return static_cast<std::uint8_t>((fields >> shift) & ((1u << bits) - 1)); };
    MatrixGroup group;
    group.id = id;
    group.key = field(2, 1);
    group.POS = field(3, 2);
    group.ROT = field(5, 2);
    group.SCA = field(7, 2);
    group.SKEW = field(9, 2);
    group.PERSP = field(11, 2);
    group.VERT = field(13, 2);
    group.TILE = field(15, 2);
    group.ORDER = field(17, 2);
    group.EDIT = field(19, 1);
    group.ASPECT = field(20, 2);
    group.TC = field(22, 2);
    group.LOOKAT = field(24, 2);
    return group;
}

// Two table entries share this body and differ only in the last argument given to setMatrixGroup.
template <bool EditByAddress>
void extSetMatrixGroup(State& state, const DisplayList** cursor) {
    const std::uint32_t id = (*cursor)->w1;
    const DisplayList* fields = extFollowing(state, cursor, 1);
    if (fields != nullptr) {
        // Bits 0 and 1 are the push and projection flags. They are passed separately because
        // MatrixGroup has no place for them; extMatrixGroup starts at bit 2.
        state.rsp->setMatrixGroup(extMatrixGroup(id, fields->w0), (fields->w0 & 1) != 0, (fields->w0 & 2) != 0, EditByAddress);
    }
}

void extPopMatrixGroup(State& state, const DisplayList** cursor) {
    state.rsp->popMatrixGroup(static_cast<std::uint8_t>((*cursor)->w1 & 0xFF), (*cursor)->bitsW0(8, 1) != 0);
}

void extRefreshRate(State& state, const DisplayList** cursor) {
    state.setRefreshRate(static_cast<std::uint16_t>((*cursor)->w1 & 0xFFFF));
}

void extVertexTestZ(State& state, const DisplayList** cursor) {
    state.rsp->vertexTestZ(static_cast<std::uint8_t>((*cursor)->w1 & 0xFF));
}

void extFlag0(State& state, const DisplayList** cursor) {
    state.rdp->setExtendedFlagBit0((*cursor)->w1 & 1);
}
void extFlags1To2(State& state, const DisplayList** cursor) {
    state.rdp->setExtendedFlagBits1To2((*cursor)->w1 & 3);
}
void extFlag3(State& state, const DisplayList** cursor) {
    state.rdp->setExtendedFlagBit3((*cursor)->w1 & 1);
}
void extForceBranch(State& state, const DisplayList** cursor) {
    state.rsp->setForceBranch(((*cursor)->w1 & 1) != 0);
}
void extRenderToRAM(State& state, const DisplayList** cursor) {
    state.setRenderToRAM(static_cast<std::uint8_t>((*cursor)->w1 & 1));
}
void extDitherNoise(State& state, const DisplayList** cursor) {
    // The strength is fixed point with ten fraction bits: 1024 means 1.0 and 512 means 0.5. The
    // 16-bit mask keeps it below 64.
    state.setDitherNoiseStrength(static_cast<float>((*cursor)->w1 & 0xFFFF) / 1024.0f);
}
void extExtendedRDRAM(State& state, const DisplayList** cursor) {
    state.setExtendedRDRAM(((*cursor)->w1 & 1) != 0);
}
void extNearClipping(State& state, const DisplayList** cursor) {
    // The sense is reversed: the command says whether near clipping is on, while the RSP stores
    // whether it is off. Bit 0 set therefore passes false.
    state.rsp->setNoN(((*cursor)->w1 & 1) == 0);
}
void extWrapPeriod(State& state, const DisplayList** cursor) {
    // The two periods are packed in one word, the first argument in the upper half and the second
    // in the lower.
    state.setTexcoordWrapPeriod(static_cast<std::uint16_t>((*cursor)->w1 >> 16), static_cast<std::uint16_t>((*cursor)->w1 & 0xFFFF));
}
void extRectRenderMode(State& state, const DisplayList** cursor) {
    state.rdp->setRectRenderMode(static_cast<std::uint8_t>((*cursor)->w1 & 3));
}
void extVertexRenderMode(State& state, const DisplayList** cursor) {
    state.rdp->setVertexRenderMode(static_cast<std::uint8_t>((*cursor)->w1 & 3));
}

} // namespace

void extendedControl(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    // The no-op can also appear as an ordinary command, so one whose low 24 bits are not the magic
    // number must change nothing.
    if (c.bitsW0(0, 24) != extControlMagic) {
        return;
    }
    // The top four bits of w1 choose the operation and the other 28 are its argument: 0x10000064
    // is Enable with opcode 0x64. A segmented address still fits, since its segment number lies in
    // bits 27-24.
    const std::uint32_t argument = c.w1 & 0x0FFFFFFF;
    switch (static_cast<ExtControl>(c.w1 >> 28)) {
    case ExtControl::Detect: {
        // Only an aligned word inside usable RDRAM is written.
        const std::uint32_t address = extResolved(state, argument) & ~3u;
        // The address was rounded down to a multiple of four first, so the four bytes checked are
        // exactly the four bytes written. If they are out of range the command does nothing and
        // the walk goes on.
        if (guestRangeReadable(state, address, 4)) {
            const std::uint32_t one = 1;
            std::memcpy(state.rdramPointer(address), &one, sizeof one);
        }
        break;
    }
    case ExtControl::Enable:
        // An argument whose low byte is 0 has the same effect as Disable.
        state.setExtendedOpCode(static_cast<std::uint8_t>(argument & 0xFF));
        break;
    case ExtControl::Disable:
        state.setExtendedOpCode(0);
        break;
    case ExtControl::Call:
        // The depth is checked before the push, so the stack never grows past the limit here.
        // Going over it ends the whole walk, because skipping only the call would run the list
        // without its callee.
        if (state.returnStack.size() >= Interpreter::maxCallDepth) {
            *cursor = nullptr;
            return;
        }
        // The call command itself is pushed, and this must happen before Branch overwrites the
        // cursor. After the return, the walk's advance moves on to the command behind the call.
        state.pushReturnAddress(*cursor);
        [[fallthrough]];
    case ExtControl::Branch:
        // One command before the target: the walk's own advance lands on it.
        *cursor = reinterpret_cast<const DisplayList*>(state.rdramPointer(extResolved(state, argument))) - 1;
        break;
    default: // 5-15: nothing
        break;
    }
}

void dispatchExtended(State& state, const DisplayList** cursor) {
    Interpreter* interpreter = state.ext.interpreter;
    // The index is a full 24-bit value taken from the display list, so it has to be compared with
    // the table size before it is used.
    const std::uint32_t index = (*cursor)->bitsW0(0, 24);
    if (interpreter == nullptr || index >= GBIManager::extendedFunctionCount) {
        return;
    }
    // An entry without a handler is passed over, and only that one command: the cursor does not
    // move, so operands behind it would be walked as commands.
    if (const GBIFunction function = interpreter->gbiManager.extendedFunctions[index]) {
        function(state, cursor);
    }
}

void fillExtendedFunctions(std::array<GBIFunction, GBIManager::extendedFunctionCount>& functions) {
    // Each constant is the index a list puts in w0[23:0] and must be below extendedFunctionCount,
    // as the array's operator[] does no range check. An index not assigned here keeps its incoming
    // value, and dispatchExtended calls whatever is not null, so the caller has to pass an array
    // filled with null.
    functions[Extended::G_EX_NOOP] = extNoOp;
    functions[Extended::G_EX_RESERVED] = extNoOp;
    functions[Extended::G_EX_TEXRECT_ALIGNED] = extTexRectAligned;
    functions[Extended::G_EX_FILLRECT_ALIGNED] = extFillRectAligned;
    functions[Extended::G_EX_VIEWPORT_ALIGNED] = extViewportAligned;
    functions[Extended::G_EX_SCISSOR_ALIGNED] = extScissorAligned;
    functions[Extended::G_EX_RECT_ALIGNMENT] = extRectAlign;
    functions[Extended::G_EX_VIEWPORT_ALIGNMENT] = extViewportAlign;
    functions[Extended::G_EX_SCISSOR_ALIGNMENT] = extScissorAlign;
    functions[Extended::G_EX_REFRESH_RATE] = extRefreshRate;
    functions[Extended::G_EX_VERTEX_DEPTH_TEST] = extVertexTestZ;
    functions[Extended::G_EX_END_VERTEX_DEPTH_TEST] = extRSP<&RSP::endVertexTestZ>;
    // The other instantiation, with true, is entered under G_EX_EDIT_GROUP_BY_ADDRESS below.
    functions[Extended::G_EX_MATRIX_GROUP] = extSetMatrixGroup<false>;
    functions[Extended::G_EX_POP_MATRIX_GROUP] = extPopMatrixGroup;
    functions[Extended::G_EX_FLAG_0] = extFlag0;
    functions[Extended::G_EX_FLAGS_1_2] = extFlags1To2;
    functions[Extended::G_EX_FLAG_3] = extFlag3;
    functions[Extended::G_EX_FORCE_BRANCH] = extForceBranch;
    functions[Extended::G_EX_RENDER_TO_RAM] = extRenderToRAM;
    functions[Extended::G_EX_EDIT_GROUP_BY_ADDRESS] = extSetMatrixGroup<true>;
    functions[Extended::G_EX_VERTEX_WITH_PREVIOUS] = extVertexWithPrevious;
    functions[Extended::G_EX_PUSH_VIEWPORT] = extRSP<&RSP::pushViewport>;
    functions[Extended::G_EX_POP_VIEWPORT] = extRSP<&RSP::popViewport>;
    functions[Extended::G_EX_PUSH_SCISSOR] = extRDP<&RDP::pushScissor>;
    functions[Extended::G_EX_POP_SCISSOR] = extRDP<&RDP::popScissor>;
    functions[Extended::G_EX_PUSH_OTHER_MODE] = extRSP<&RSP::pushOtherMode>;
    functions[Extended::G_EX_POP_OTHER_MODE] = extRSP<&RSP::popOtherMode>;
    functions[Extended::G_EX_PUSH_COMBINE] = extRDP<&RDP::pushCombine>;
    functions[Extended::G_EX_POP_COMBINE] = extRDP<&RDP::popCombine>;
    functions[Extended::G_EX_PUSH_PROJECTION] = extRSP<&RSP::pushProjectionMatrix>;
    functions[Extended::G_EX_POP_PROJECTION] = extRSP<&RSP::popProjectionMatrix>;
    functions[Extended::G_EX_PUSH_ENV_COLOR] = extRDP<&RDP::pushEnvColor>;
    functions[Extended::G_EX_POP_ENV_COLOR] = extRDP<&RDP::popEnvColor>;
    functions[Extended::G_EX_PUSH_BLEND_COLOR] = extRDP<&RDP::pushBlendColor>;
    functions[Extended::G_EX_POP_BLEND_COLOR] = extRDP<&RDP::popBlendColor>;
    functions[Extended::G_EX_PUSH_FOG_COLOR] = extRDP<&RDP::pushFogColor>;
    functions[Extended::G_EX_POP_FOG_COLOR] = extRDP<&RDP::popFogColor>;
    functions[Extended::G_EX_PUSH_FILL_COLOR] = extRDP<&RDP::pushFillColor>;
    functions[Extended::G_EX_POP_FILL_COLOR] = extRDP<&RDP::popFillColor>;
    functions[Extended::G_EX_PUSH_PRIM_COLOR] = extRDP<&RDP::pushPrimColor>;
    functions[Extended::G_EX_POP_PRIM_COLOR] = extRDP<&RDP::popPrimColor>;
    functions[Extended::G_EX_PUSH_GEOMETRY_MODE] = extRSP<&RSP::pushGeometryMode>;
    functions[Extended::G_EX_POP_GEOMETRY_MODE] = extRSP<&RSP::popGeometryMode>;
    functions[Extended::G_EX_DITHER_NOISE] = extDitherNoise;
    functions[Extended::G_EX_EXTENDED_RDRAM] = extExtendedRDRAM;
    // Both basis commands use one body, so the readability check on the matrix is the same for
    // each.
    functions[Extended::G_EX_PROJECTION_BASIS] = extBasis<&RSP::setProjectionBasis>;
    functions[Extended::G_EX_VIEW_BASIS] = extBasis<&RSP::setViewBasis>;
    functions[Extended::G_EX_NEAR_CLIPPING] = extNearClipping;
    functions[Extended::G_EX_MATRIX_FLOAT] = extMatrixFloat;
    functions[Extended::G_EX_VERTEX_OVERRIDE] = extVertexOverride;
    functions[Extended::G_EX_TEXCOORD_WRAP] = extWrapPeriod;
    functions[Extended::G_EX_RECT_RENDER_MODE] = extRectRenderMode;
    functions[Extended::G_EX_VERTEX_RENDER_MODE] = extVertexRenderMode;
}

} // namespace Ostrel
