/*
 * Turns display-list words into text, one line per command plus lines for parameters and notices.
 * The describe functions work on a single command: they pick a layout by opcode and family and
 * build the text from small formatters that return strings. Walker drives them over a span or over
 * memory, collecting a command's parameter words first, then writing its lines, updating its state
 * and following calls. The segment table, the enabled extended opcode, the command count and the
 * output belong to the walker and are shared by all nesting levels, so what a called list sets
 * still holds after it returns. Commands must therefore be visited in execution order.
 */
#include "dltext/dltext.h"

#include "dlfields/dlfields.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace dltext {

namespace {

using namespace dlfields;

// `digits` is a minimum width, so a wider value is printed whole and not cut: 0xB with 2 digits
// gives "0x0B", 0x123 gives "0x123". The buffer holds "0x", eight digits and the terminator; a
// `digits` above 13 would not fit.
std::string hex(std::uint32_t v, int digits = 8) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

std::string dec(std::uint32_t v) {
    return std::to_string(v);
}

// A 10.2 fixed-point coordinate in pixels: "319", "0.25", "12.5".
std::string quarter(std::uint32_t q) {
    // The low two bits count quarter pixels and the rest are whole pixels: 1277 is 319 * 4 + 1, so
    // it prints as "319.25".
    static constexpr std::string_view fractions[] = {"", ".25", ".5", ".75"};
    return std::to_string(q >> 2) + std::string(fractions[q & 3]);
}

std::string point(std::uint32_t x, std::uint32_t y) {
    // Appended piece by piece: GCC 12 takes a literal joined to a temporary
    // for an overlapping copy (-Wrestrict).
    std::string out = "(";
    out += quarter(x);
    out += ", ";
    out += quarter(y);
    out += ')';
    return out;
}

template <std::size_t N>
std::string name_or_hex(const Named (&table)[N], std::uint32_t value, int digits = 2) {
    // The whole value must equal a table entry; a combination of bits belongs in flag_names
    // instead.
    if (const auto name = name_of(table, value)) {
        return std::string(*name);
    }
    return hex(value, digits);
}

// Names of the set bits of `bits` from `table`, joined with '|'; bits that
// have no name are shown in hex; no bits at all as "0".
template <std::size_t N>
std::string flag_names(const Named (&table)[N], std::uint32_t bits) {
    std::string out;
    for (const Named& n : table) {
        // An entry with several bits matches only when all of them are set. Zero entries are
        // skipped because they would match any value.
        if ((bits & n.value) == n.value && n.value != 0) {
            if (!out.empty()) {
                out += '|';
            }
            out += n.name;
            // Named bits are removed, so what remains at the end is the unnamed part. Where
            // entries overlap, the earlier one in the table wins.
            bits &= ~n.value;
        }
    }
    if (bits != 0) {
        if (!out.empty()) {
            out += '|';
        }
        out += hex(bits);
    }
    // render_mode compares its result with this exact "0" to tell that no flag was set; change
    // both together.
    return out.empty() ? "0" : out;
}

std::string rgba(std::uint32_t c) {
    // Red sits in the top byte and alpha in the lowest: 0xFF8000FF prints as (255, 128, 0, 255).
    return "rgba=(" + dec(c >> 24) + ", " + dec((c >> 16) & 0xFF) + ", " + dec((c >> 8) & 0xFF) + ", " + dec(c & 0xFF) + ")";
}

std::string matrix_params(std::uint32_t p) {
    // Each of the three low bits is named in both states, so a clear bit shows as MODELVIEW, MUL
    // or NOPUSH: 0x02 gives "MODELVIEW|LOAD|NOPUSH". Bits above them are appended in hex.
    std::string out = (p & mtx::G_MTX_PROJECTION) ? "PROJECTION" : "MODELVIEW";
    out += (p & mtx::G_MTX_LOAD) ? "|LOAD" : "|MUL";
    out += (p & mtx::G_MTX_PUSH) ? "|PUSH" : "|NOPUSH";
    if (const std::uint32_t rest = p & ~0x7u; rest != 0) {
        out += "|" + hex(rest, 2);
    }
    return out;
}

std::string triangle(std::uint32_t w) {
    // `w` holds three index bytes in its low 24 bits, so the caller chooses the word: F3DEX's
    // single triangle passes w1, F3DEX2's passes w0.
    const auto v = tri::indices(w);
    std::string out = "(";
    out += dec(v[0]);
    out += ", ";
    out += dec(v[1]);
    out += ", ";
    out += dec(v[2]);
    out += ')';
    return out;
}

std::string render_mode(std::uint32_t data) {
    using namespace othermode;
    const std::uint32_t low = data & 0xFFFF;
    // Coverage destination and Z mode are multi-bit fields in which zero is a value too, so they
    // are masked out here and looked up by value below. The three lowest bits lie under the render
    // mode field and are reported separately.
    std::string out = flag_names(render_mode_flags, low & ~(render_mode_cvg_dst_mask | render_mode_zmode_mask | 0x7u));
    // Both lookups are dereferenced unchecked, so each table has to name every value its mask can
    // yield. Removing an entry from either table breaks this.
    out = (out == "0" ? "" : out + "|") + std::string(*name_of(render_mode_cvg_dst, low & render_mode_cvg_dst_mask)) + "|" +
        std::string(*name_of(render_mode_zmode, low & render_mode_zmode_mask));
    out += " blend=" + hex(data >> 16, 4);
    if ((data & 0x7u) != 0) {
        out += " low_bits=" + dec(data & 0x7u);
    }
    return out;
}

// One other-mode field set by G_SETOTHERMODE_H or _L; a shift and length that
// match no single field are shown as they are.
template <std::size_t N>
std::string other_mode(const othermode::Field (&fields)[N], std::uint32_t shift, std::uint32_t length, std::uint32_t w1) {
    // Shift and length must both match, since a command may write a range that starts at a known
    // field but covers more or fewer bits.
    for (const othermode::Field& f : fields) {
        if (f.shift != shift || f.length != length) {
            continue;
        }
        std::string out = std::string(f.name) + "=";
        // The render mode is a combination of flags and fields, so it is decoded by render_mode
        // and not looked up as one value.
        if (f.shift == othermode::G_MDSFT_RENDERMODE && f.length == 29) {
            return out + render_mode(w1);
        }
        for (std::size_t i = 0; i < f.value_count; ++i) {
            // Table values are compared with w1 unshifted, so they are stored in place: for text
            // filter at shift 12, G_TF_BILERP is 0x2000, not 2.
            if (f.values[i].value == w1) {
                return out + std::string(f.values[i].name);
            }
        }
        return out + hex(w1);
    }
    return "shift=" + dec(shift) + " length=" + dec(length) + " data=" + hex(w1);
}

std::string combiner_cycle(std::uint32_t w0, std::uint32_t w1, int cycle) {
    using namespace combine;
    // `index` selects an entry of the `inputs` table, which tells where that selector's bits lie
    // in the two words.
    auto in = [&](int index) { return value(inputs[index], w0, w1); };
    // Input indices of a, b, c, d (colour) and Aa, Ab, Ac, Ad (alpha) per cycle.
    const int c_a = cycle == 0 ? 0 : 4, c_b = cycle == 0 ? 6 : 7, c_c = cycle == 0 ? 1 : 5, c_d = cycle == 0 ? 10 : 13;
    // The two cycles together use each input index from 0 to 15 once; keep that true when changing
    // a number here or above.
    const int a_a = cycle == 0 ? 2 : 8, a_b = cycle == 0 ? 11 : 14, a_c = cycle == 0 ? 3 : 9, a_d = cycle == 0 ? 12 : 15;
    auto formula = [](std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
        std::string out = "(";
        out += a;
        out += " - ";
        out += b;
        out += ") * ";
        out += c;
        out += " + ";
        out += d;
        return out;
    };
    const std::string n = std::to_string(cycle);
    // Each cycle prints as (a - b) * c + d for colour, then for alpha. Each colour slot has its
    // own name table because a selector number means different sources in different slots; for
    // alpha, a, b and d share one and c has its own.
    return "c" + n + "=" + formula(source(color_a, in(c_a)), source(color_b, in(c_b)), source(color_c, in(c_c)), source(color_d, in(c_d))) +
        " a" + n + "=" +
        formula(source(alpha_abd, in(a_a)), source(alpha_abd, in(a_b)), source(alpha_c, in(a_c)), source(alpha_abd, in(a_d)));
}

std::string image_fields(std::uint32_t w0, std::uint32_t w1) {
    return name_or_hex(image::formats, image::format(w0)) + " " + name_or_hex(image::sizes, image::size(w0)) +
        " width=" + dec(image::width(w0)) + " addr=" + hex(w1);
}

std::string move_word(std::uint32_t index, std::uint32_t offset, std::uint32_t w1) {
    // Index and offset arrive already extracted, so the F3DEX and F3DEX2 layouts can share this
    // function.
    const auto name = name_of(moveword::names, index);
    if (!name) {
        return "index=" + hex(index, 2) + " offset=" + hex(offset, 4) + " value=" + hex(w1);
    }
    if (index == moveword::G_MW_SEGMENT) {
        // The offset is a byte offset into a table of 4-byte segment entries, so it is divided by
        // 4: offset 0x18 is segment 6. Walker::track uses the same rule.
        return std::string(*name) + " segment=" + dec((offset >> 2) & 0xF) + " base=" + hex(w1);
    }
    return std::string(*name) + " offset=" + hex(offset, 4) + " value=" + hex(w1);
}

// A control command in a family's no-op: its sub-command and argument.
std::string control(std::uint32_t w1) {
    const std::uint32_t sub = ext::control_sub_command(w1);
    const std::uint32_t argument = ext::control_argument(w1);
    std::string out = "CONTROL " + name_or_hex(ext::control_names, sub, 1);
    // The sub-command decides what the argument means: an address for 0, 3 and 4, an opcode in the
    // low byte for 1, nothing for 2. Walker::track acts on 1 (enable) and 2 (disable).
    switch (sub) {
    case 0:
    case 3:
    case 4:
        return out + " addr=" + hex(argument);
    case 1:
        return out + " opcode=" + hex(argument & 0xFF, 2);
    case 2:
        return out;
    default:
        return out + " argument=" + hex(argument);
    }
}

// A no-op: a control command, or its value when it carries one.
std::string no_op(std::uint32_t w0, std::uint32_t w1) {
    // The result brings its own leading space, or is empty for a plain no-op with a zero second
    // word, so callers append it directly.
    if (ext::is_control(w0)) {
        return " " + control(w1);
    }
    return w1 != 0 ? " value=" + hex(w1) : "";
}

std::string triangle_scaled(std::uint32_t w, unsigned byte_hi, std::uint32_t scale) {
    // Reads the byte whose top bit is `byte_hi` and undoes the scaling: with a scale of 10, a
    // stored 20 is vertex 2. The division drops any remainder.
    return dec(field(w, byte_hi, byte_hi - 7) / scale);
}

// F3D's own layouts: vertex loads and indices stored times 10.
std::optional<std::string> f3d_fields(std::uint8_t op, std::uint32_t w0, std::uint32_t w1) {
    using namespace Ostrel;
    // Text is returned without a leading space. An empty optional tells describe_command to fall
    // back on the F3DEX layout.
    switch (op) {
    case F3d::G_VTX:
        // A vertex takes 16 bytes, so a length that differs from 16 times the count is pointed out
        // in the line.
        return "n=" + dec(f3d::vertex_count(w0)) + " v0=" + dec(f3d::vertex_first(w0)) + " addr=" + hex(w1) +
            (f3d::vertex_length(w0) != 16 * f3d::vertex_count(w0) ? " length=" + dec(f3d::vertex_length(w0)) + "(mismatch)" : "");
    case F3d::G_TRI1:
        return "(" + triangle_scaled(w1, 23, f3d::index_scale) + ", " + triangle_scaled(w1, 15, f3d::index_scale) + ", " +
            triangle_scaled(w1, 7, f3d::index_scale) + ")";
    case F3d::G_QUAD:
        return "(" + triangle_scaled(w1, 31, f3d::index_scale) + ", " + triangle_scaled(w1, 23, f3d::index_scale) + ", " +
            triangle_scaled(w1, 15, f3d::index_scale) + ", " + triangle_scaled(w1, 7, f3d::index_scale) + ")";
    default:
        return std::nullopt; // as F3DEX
    }
}

// The 2-D families' own commands.
std::optional<std::string> two_d_fields(Family family, std::uint8_t op, std::uint32_t w0, std::uint32_t w1) {
    using namespace Ostrel;
    // S2DEX and S2DEX2 number these commands differently but lay them out alike, so only the
    // opcode constants are chosen by family.
    const bool second = family == Family::S2DEX2;
    if (op == (second ? S2dex2::G_BG_1CYC : S2dex::G_BG_1CYC) || op == (second ? S2dex2::G_BG_COPY : S2dex::G_BG_COPY)) {
        return "record=" + hex(w1);
    }
    const std::uint8_t firstLoad = second ? S2dex2::G_OBJ_LOADTXTR : S2dex::G_OBJ_LOADTXTR;
    // Relies on the four object load commands having consecutive opcodes, starting with
    // G_OBJ_LOADTXTR.
    if (op >= firstLoad && op <= firstLoad + 3) {
        // The low byte stores the length minus one: 0x17 prints as 24.
        return "record=" + hex(w1) + " length=" + dec(field(w0, 7, 0) + 1);
    }
    if (op == (second ? S2dex2::G_OBJ_RENDERMODE : S2dex::G_OBJ_RENDERMODE)) {
        return "mode=" + hex(w1);
    }
    return std::nullopt;
}

std::string f3dex2_matrix_params(std::uint32_t p) {
    // Kept apart from matrix_params because F3DEX2 has its own bit values for these flags.
    std::string out = (p & f3dex2::G_MTX_PROJECTION) ? "PROJECTION" : "MODELVIEW";
    out += (p & f3dex2::G_MTX_LOAD) ? "|LOAD" : "|MUL";
    out += (p & f3dex2::G_MTX_PUSH) ? "|NOPUSH" : "|PUSH"; // the push bit travels inverted
    if (const std::uint32_t rest = p & ~0x7u; rest != 0) {
        out += "|" + hex(rest, 2);
    }
    return out;
}

// F3DEX2's layouts (also the RSP commands S2DEX2 shares with it).
std::string f3dex2_fields(std::uint8_t op, std::uint32_t w0, std::uint32_t w1) {
    using namespace Ostrel;
    // Unlike f3d_fields and two_d_fields, each non-empty result here starts with a space, so the
    // caller adds none.
    switch (op) {
    case F3dex2::G_SPNOOP: // the control command rides on G_NOOP here
        return w1 != 0 ? " value=" + hex(w1) : "";
    case F3dex2::G_NOOP:
        return no_op(w0, w1);
    case F3dex2::G_VTX: {
        const std::uint32_t n = f3dex2::vertex_count(w0);
        const std::uint32_t end = f3dex2::vertex_end(w0);
        // The command stores the index just past the last vertex, not the first one: end 12 with n
        // 4 means v0=8. An end below n would wrap the unsigned subtraction, so it is shown as text
        // instead.
        return " n=" + dec(n) + " v0=" + (end >= n ? dec(end - n) : "(end " + dec(end) + " below n)") + " addr=" + hex(w1);
    }
    case F3dex2::G_MODIFYVTX:
        // Vertex numbers are stored doubled; reading from bit 1 upwards halves them.
        return " vertex=" + dec(field(w0, 15, 1)) + " where=" + hex(field(w0, 23, 16), 2) + " value=" + hex(w1);
    case F3dex2::G_CULLDL:
        return " first=" + dec(field(w0, 15, 1)) + " last=" + dec(field(w1, 15, 1));
    case F3dex2::G_BRANCH_Z:
        return " vertex=" + dec(field(w0, 11, 1)) + " z=" + hex(w1);
    case F3dex2::G_TRI1:
        return " " + triangle(w0);
    case F3dex2::G_TRI2:
    case F3dex2::G_QUAD:
        return " " + triangle(w0) + " " + triangle(w1);
    case F3dex2::G_LINE3D:
        return " (" + dec(tri::index(w0, 23)) + ", " + dec(tri::index(w0, 15)) + ") width=" + dec(tri::line_width(w0));
    case F3dex2::G_TEXTURE:
        return " on=" + dec(f3dex2::texture_on(w0)) + " tile=" + dec(texture::tile(w0)) + " level=" + dec(texture::level(w0)) +
            " s=" + hex(w1 >> 16, 4) + " t=" + hex(w1 & 0xFFFF, 4);
    case F3dex2::G_POPMTX:
        // The amount to pop is given in bytes, 64 per matrix: 128 prints as count=2.
        return " count=" + dec(w1 / 64);
    case F3dex2::G_GEOMETRYMODE:
        // The low 24 bits of w0 are the mode bits to keep, so they are inverted to list the
        // cleared ones: 0xFFFFFF clears nothing and prints "clear=0".
        return " clear=" + flag_names(f3dex2::geometry_mode_bits, ~w0 & 0xFFFFFF) + " set=" + flag_names(f3dex2::geometry_mode_bits, w1);
    case F3dex2::G_MTX:
        return " " + f3dex2_matrix_params(field(w0, 7, 0)) + " addr=" + hex(w1);
    case F3dex2::G_MOVEWORD:
        return " " + move_word(f3dex2::moveword_index(w0), f3dex2::moveword_offset(w0), w1);
    case F3dex2::G_MOVEMEM:
        return " " + name_or_hex(f3dex2::movemem_names, f3dex2::movemem_index(w0)) + " offset=" + dec(f3dex2::movemem_offset(w0)) +
            " length=" + dec(f3dex2::movemem_length(w0)) + " addr=" + hex(w1);
    case F3dex2::G_LOAD_UCODE:
        return " text=" + hex(w1);
    case F3dex2::G_DL:
        return std::string(f3dex2::dl_branch(w0) ? " BRANCH " : " CALL ") + hex(w1);
    case F3dex2::G_SETOTHERMODE_H:
        // The field tables are the ones F3DEX uses, so the f3dex2 accessors have to yield shift
        // and length in that same convention.
        return " " + other_mode(othermode::high_fields, f3dex2::othermode_shift(w0), f3dex2::othermode_length(w0), w1);
    case F3dex2::G_SETOTHERMODE_L:
        return " " + other_mode(othermode::low_fields, f3dex2::othermode_shift(w0), f3dex2::othermode_length(w0), w1);
    case F3dex2::G_RDPSETOTHERMODE:
        return " high=" + hex(w0 & 0x00FFFFFF, 6) + " low=" + hex(w1);
    case F3dex2::G_ENDDL:
        return "";
    default:
        return " value=" + hex(w1);
    }
}

} // namespace

std::string describe_command(std::uint32_t w0, std::uint32_t w1) {
    const std::uint8_t op = opcode(w0);
    const auto name = command_name(op);
    // An opcode without a name ends here with no fields; its raw words still appear in the line
    // Walker writes.
    if (!name) {
        return "UNKNOWN " + hex(op, 2);
    }
    std::string out(*name);
    auto add = [&out](const std::string& text) { out += " " + text; };
    switch (op) {
    case G_SPNOOP:
    case G_NOOP:
        // Appended without `add`, because no_op supplies its own space and may be empty, which
        // `add` would turn into a trailing blank.
        out += no_op(w0, w1);
        break;
    case G_MTX:
        add(matrix_params(mtx::params(w0)) + " length=" + dec(mtx::length(w0)) + " addr=" + hex(w1));
        break;
    case G_MOVEMEM:
        add(name_or_hex(movemem::names, movemem::index(w0)) + " length=" + dec(movemem::length(w0)) + " addr=" + hex(w1));
        break;
    case G_VTX: {
        const std::uint32_t n = vtx::count(w0);
        add("n=" + dec(n) + " v0=" + dec(vtx::first(w0)) + " addr=" + hex(w1));
        // The field holds the byte length minus one in 10 bits, hence the modulo. A count of 0
        // wraps around in unsigned arithmetic and expects 1023.
        if (vtx::length(w0) != (vtx::vertex_size * n - 1) % 1024) {
            add("length=" + dec(vtx::length(w0)) + "(mismatch)");
        }
        break;
    }
    case G_DL:
        add(std::string(dl::branch(w0) ? "BRANCH " : "CALL ") + hex(w1));
        break;
    case G_TRI1:
        add(triangle(w1));
        if (const std::uint32_t flag = field(w1, 31, 24); flag != 0) {
            add("flag=" + dec(flag));
        }
        break;
    case G_TRI2:
        add(triangle(w0) + " " + triangle(w1));
        break;
    case G_LINE3D:
        add("(" + dec(tri::index(w1, 23)) + ", " + dec(tri::index(w1, 15)) + ") width=" + dec(tri::line_width(w1)));
        break;
    case G_CLEARGEOMETRYMODE:
    case G_SETGEOMETRYMODE:
        add(flag_names(geometry_mode_bits, w1));
        break;
    case G_SETOTHERMODE_H:
        add(other_mode(othermode::high_fields, othermode::shift(w0), othermode::length(w0), w1));
        break;
    case G_SETOTHERMODE_L:
        add(other_mode(othermode::low_fields, othermode::shift(w0), othermode::length(w0), w1));
        break;
    case G_TEXTURE:
        add("on=" + dec(texture::on(w0)) + " tile=" + dec(texture::tile(w0)) + " level=" + dec(texture::level(w0)) +
            " s=" + hex(w1 >> 16, 4) + " t=" + hex(w1 & 0xFFFF, 4));
        break;
    case G_MOVEWORD:
        add(move_word(moveword::index(w0), moveword::offset(w0), w1));
        break;
    case G_POPMTX:
    case G_RDPHALF_1:
    case G_RDPHALF_2:
        add("value=" + hex(w1));
        break;
    case G_CULLDL:
        // F3DEX stores these vertex numbers times 40, so 80 is vertex 2; F3DEX2 stores them
        // doubled and has its own case.
        add("first=" + dec(field(w0, 15, 0) / 40) + " last=" + dec(field(w1, 15, 0) / 40));
        break;
    case G_BRANCH_Z:
        add("vertex=" + dec(field(w0, 11, 1)) + " z=" + hex(w1));
        break;
    case G_LOAD_UCODE:
        add("text=" + hex(w1));
        break;
    case G_MODIFYVTX:
        add("vertex=" + dec(field(w0, 15, 1)) + " where=" + hex(field(w0, 23, 16), 2) + " value=" + hex(w1));
        break;
    case G_RDPLOADSYNC:
    case G_RDPPIPESYNC:
    case G_RDPTILESYNC:
    case G_RDPFULLSYNC:
        break;
    case G_TEXRECT:
    case G_TEXRECTFLIP:
        // The upper left corner is in w1 and the lower right in w0, so w1 is printed first.
        // G_FILLRECT has the same order, while scissor and tile sizes have the corners the other
        // way round.
        add("tile=" + dec(rect::tile(w1)) + " " + point(rect::high(w1), rect::low(w1)) + "-" + point(rect::high(w0), rect::low(w0)));
        break;
    case G_SETKEYGB:
    case G_SETKEYR:
    case G_SETCONVERT:
    case G_RDPSETOTHERMODE:
        add("high=" + hex(w0 & 0x00FFFFFF, 6) + " low=" + hex(w1));
        break;
    case G_SETSCISSOR:
        add("mode=" + dec(field(w1, 25, 24)) + " " + point(rect::high(w0), rect::low(w0)) + "-" + point(rect::high(w1), rect::low(w1)));
        break;
    case G_SETPRIMDEPTH:
        add("z=" + hex(w1 >> 16, 4) + " dz=" + hex(w1 & 0xFFFF, 4));
        break;
    case G_LOADTLUT:
        add("tile=" + dec(rect::tile(w1)) + " count=" + dec(rect::tlut_count(w1)));
        break;
    case G_SETTILESIZE:
    case G_LOADTILE:
        add("tile=" + dec(rect::tile(w1)) + " " + point(rect::high(w0), rect::low(w0)) + "-" + point(rect::high(w1), rect::low(w1)));
        break;
    case G_LOADBLOCK:
        // The start coordinates print as plain integers, not as pixels with quarters. The last
        // texel index is stored, so one is added: 2047 means 2048 texels.
        add("tile=" + dec(rect::tile(w1)) + " uls=" + dec(rect::high(w0)) + " ult=" + dec(rect::low(w0)) +
            " texels=" + dec(rect::high(w1) + 1) + " dxt=" + hex(rect::low(w1), 3));
        break;
    case G_SETTILE:
        add("tile=" + dec(tile::index(w1)) + " " + name_or_hex(image::formats, tile::format(w0)) + " " +
            name_or_hex(image::sizes, tile::size(w0)) + " line=" + dec(tile::line(w0)) + " tmem=" + hex(tile::tmem(w0), 3) +
            " palette=" + dec(tile::palette(w1)) + " cmt=" + dec(tile::cm_t(w1)) + " maskt=" + dec(tile::mask_t(w1)) +
            " shiftt=" + dec(tile::shift_t(w1)) + " cms=" + dec(tile::cm_s(w1)) + " masks=" + dec(tile::mask_s(w1)) +
            " shifts=" + dec(tile::shift_s(w1)));
        break;
    case G_FILLRECT:
        add(point(rect::high(w1), rect::low(w1)) + "-" + point(rect::high(w0), rect::low(w0)));
        break;
    case G_SETFILLCOLOR:
        add(hex(w1));
        break;
    case G_SETFOGCOLOR:
    case G_SETBLENDCOLOR:
    case G_SETENVCOLOR:
        add(rgba(w1));
        break;
    case G_SETPRIMCOLOR:
        // Minimum level and fraction travel in w0 beside the opcode; the colour fills w1.
        add("minlod=" + dec(field(w0, 12, 8)) + " frac=" + dec(field(w0, 7, 0)) + " " + rgba(w1));
        break;
    case G_SETCOMBINE:
        add(combiner_cycle(w0, w1, 0) + " " + combiner_cycle(w0, w1, 1));
        break;
    case G_SETTIMG:
    case G_SETCIMG:
        add(image_fields(w0, w1));
        break;
    case G_SETZIMG:
        add("addr=" + hex(w1));
        break;
    // Commands that have a name but no fields to show, such as G_ENDDL, end up here and print the
    // name alone.
    default:
        break;
    }
    return out;
}

std::string describe_command(std::uint32_t w0, std::uint32_t w1, Family family) {
    const std::uint8_t op = opcode(w0);
    // A family's own commands are decoded below; anything else is either a shared RDP command or
    // unknown.
    if (family == Family::F3DEX || !is_family_command(family, op)) {
        // The RDP's commands read alike in every family.
        if (family != Family::F3DEX && is_family_command(Family::F3DEX, op)) {
            // The opcode is an RSP command in F3DEX but not in this family, so F3DEX's name would
            // be misleading.
            return "UNKNOWN " + hex(op, 2);
        }
        return describe_command(w0, w1);
    }
    std::string out(*command_name(family, op));
    if (family == Family::S2DEX || family == Family::S2DEX2) {
        // The 2-D commands are tried before the F3DEX2 layouts, because S2DEX2 also uses those for
        // the RSP commands it shares. An empty result falls through to the checks below.
        if (const auto fields = two_d_fields(family, op, w0, w1)) {
            return out + " " + *fields;
        }
    }
    if (f3dex2_style(family)) {
        return out + f3dex2_fields(op, w0, w1);
    }
    if (family == Family::F3D) {
        // When f3d_fields has no layout, `out` is dropped and the F3DEX overload writes both name
        // and fields.
        if (const auto fields = f3d_fields(op, w0, w1)) {
            return out + " " + *fields;
        }
    }
    // The F3D-style families' other commands are laid out as in F3DEX.
    return describe_command(w0, w1);
}

std::string describe_extended(std::uint32_t w0, std::uint32_t w1) {
    using namespace Ostrel;
    const std::uint32_t index = ext::index(w0);
    const auto name = ext::command_name(index);
    if (!name) {
        // An index without a name is printed in decimal; its w1 appears in the raw words of the
        // walker's line.
        return "G_EX index=" + dec(index) + " (none)";
    }
    std::string out(*name);
    // An origin is a 12-bit field starting at bit `lo`. In w1 = 0x00400000, bit 0 gives 0x000 and
    // bit 12 gives 0x400.
    const auto origin = [](std::uint32_t word, unsigned lo) { return hex(field(word, lo + 11, lo), 3); };
    switch (index) {
    case Extended::G_EX_TEXRECT_ALIGNED:
        // The 3-bit tile number comes first, which moves the two origins up to bits 3 and 15; the
        // scissor's 2-bit mode moves them to 2 and 14.
        return out + " tile=" + dec(field(w1, 2, 0)) + " left=" + origin(w1, 3) + " right=" + origin(w1, 15);
    case Extended::G_EX_SCISSOR_ALIGNED:
        return out + " mode=" + dec(field(w1, 1, 0)) + " left=" + origin(w1, 2) + " right=" + origin(w1, 14);
    case Extended::G_EX_FILLRECT_ALIGNED:
    case Extended::G_EX_RECT_ALIGNMENT:
    case Extended::G_EX_SCISSOR_ALIGNMENT:
        return out + " left=" + origin(w1, 0) + " right=" + origin(w1, 12);
    case Extended::G_EX_VIEWPORT_ALIGNED:
    case Extended::G_EX_VIEWPORT_ALIGNMENT:
        return out + " origin=" + origin(w1, 0);
    default:
        return w1 != 0 ? out + " value=" + hex(w1) : out;
    }
}

namespace {

// Walks commands, from a word span or through the reader, and writes the lines.
class Walker {
public:
    using Words = std::pair<std::uint32_t, std::uint32_t>;

    Walker(const Options& options, const WordReader& read) : options_(options), read_(read) {}

    // Lines of the words of a span; called lists through the reader.
    void span(std::span<const std::uint32_t> words) {
        std::size_t i = 0;
        // Needs a full pair of words, so a single last word is left for the check after the loop.
        for (; i + 1 < words.size(); i += 2) {
            const std::uint32_t count = parameter_count(words[i]);
            // Slots start empty, and those whose words lie beyond the span stay so; command() then
            // reports the parameters as cut off.
            std::vector<std::optional<Words>> extra(count);
            for (std::uint32_t k = 0; k < count; ++k) {
                const std::size_t at = i + 2 + 2 * std::size_t {k};
                if (at + 1 < words.size()) {
                    extra[k] = Words {words[at], words[at + 1]};
                }
            }
            if (!command(words[i], words[i + 1], 0, extra)) {
                return;
            }
            // Steps over the parameters so they are not decoded as commands. This can carry `i`
            // past the end, in which case the cut-off check below does nothing.
            i += 2 * std::size_t {count};
        }
        if (i < words.size()) {
            out_ += hex8(words[i]) + "           (cut off)\n";
        }
    }

    // Lines of the list at a segmented address, through its end command.
    void list(std::uint32_t address, int depth) {
        // The address is resolved once, so a segment command inside the list affects later calls
        // but not where this list is read. The loop has no condition of its own; it ends at an
        // unreadable word, an end or branch command, or when command() returns false.
        for (std::uint32_t at = resolve(address);; at += 8) {
            const auto w0 = read_(at);
            const auto w1 = read_(at + 4);
            if (!w0 || !w1) {
                line(depth, "(list at " + hex(at) + " cannot be read)");
                return;
            }
            // Taken before command() runs, since that call can change the enabled opcode, either
            // through track or through a list it follows.
            const bool extended = is_extended(*w0);
            const std::uint32_t count = parameter_count(*w0);
            std::vector<std::optional<Words>> extra(count);
            for (std::uint32_t k = 0; k < count; ++k) {
                // Moves `at` over the parameter pairs, so the loop's own step lands on the next
                // command. An unreadable pair leaves its slot empty.
                at += 8;
                const auto p0 = read_(at);
                const auto p1 = read_(at + 4);
                if (p0 && p1) {
                    extra[k] = Words {*p0, *p1};
                }
            }
            // A branch does not return, so nothing after it belongs to this list; its target has
            // already been written by command() if calls are followed. An extended command is
            // exempt, because its opcode may equal the end or call opcode.
            if (!command(*w0, *w1, depth, extra) || (!extended && (is_end(*w0) || is_branch(*w0)))) {
                return;
            }
        }
    }

    // Moves the text out, so call it once, when the walk is done.
    std::string take() { return std::move(out_); }

private:
    static bool is_texrect(std::uint32_t w0) { return opcode(w0) == G_TEXRECT || opcode(w0) == G_TEXRECTFLIP; }
    static std::string hex8(std::uint32_t v) {
        char buf[12];
        std::snprintf(buf, sizeof buf, "%08X", v);
        return buf;
    }
    void line(int depth, const std::string& text) { out_ += std::string(2 * static_cast<std::size_t>(depth), ' ') + text + "\n"; }

    // Adds the segment's base to the low 24 bits: with segment 1 at 0x00100000, 0x01000040 becomes
    // 0x00100040. Bits above 27 are ignored, so 0x8007CB58 uses segment 0.
    std::uint32_t resolve(std::uint32_t segmented) const { return segments_[(segmented >> 24) & 0xF] + (segmented & 0x00FFFFFF); }

    // The family's numbering of the commands the walk follows.
    bool second_style() const { return f3dex2_style(options_.family); }
    bool is_extended(std::uint32_t w0) const { return enabled_ != 0 && opcode(w0) == enabled_; }
    bool is_no_op(std::uint32_t w0) const { return opcode(w0) == (second_style() ? Ostrel::F3dex2::G_NOOP : Ostrel::F3dex::G_SPNOOP); }
    bool is_end(std::uint32_t w0) const { return opcode(w0) == (second_style() ? Ostrel::F3dex2::G_ENDDL : Ostrel::F3dex::G_ENDDL); }
    bool is_call_or_branch(std::uint32_t w0) const { return opcode(w0) == (second_style() ? Ostrel::F3dex2::G_DL : Ostrel::F3dex::G_DL); }
    bool is_branch(std::uint32_t w0) const {
        return is_call_or_branch(w0) && (second_style() ? f3dex2::dl_branch(w0) : dl::branch(w0)) != 0;
    }
    // The commands read as parameters of this one: the extended commands'
    // (the enabled opcode comes first), a texture rectangle's two.
    std::uint32_t parameter_count(std::uint32_t w0) const {
        // Tested first because the enabled opcode may be one that otherwise means something else,
        // and its meaning as an extended command takes over.
        if (is_extended(w0)) {
            return ext::following_commands(ext::index(w0));
        }
        return is_texrect(w0) ? 2 : 0;
    }
    // Segments, and the extended opcode the control commands enable (the
    // full sync turns it off, as it ends the frame).
    void track(std::uint32_t w0, std::uint32_t w1) {
        const std::uint8_t op = opcode(w0);
        if (second_style() ? op == Ostrel::F3dex2::G_MOVEWORD && f3dex2::moveword_index(w0) == moveword::G_MW_SEGMENT
                           : op == G_MOVEWORD && moveword::index(w0) == moveword::G_MW_SEGMENT) {
            const std::uint32_t offset = second_style() ? f3dex2::moveword_offset(w0) : moveword::offset(w0);
            // The base is cut to 24 bits so that a 0x80 prefix does not end up in physical
            // addresses: 0x80100000 is kept as 0x00100000.
            segments_[(offset >> 2) & 0xF] = w1 & 0x00FFFFFF;
        }
        if (is_no_op(w0) && ext::is_control(w0)) {
            const std::uint32_t sub = ext::control_sub_command(w1);
            // Other sub-commands leave the state alone. Enabling opcode 0 equals disabling, as 0
            // stands for none.
            if (sub == 1 || sub == 2) {
                enabled_ = sub == 1 ? static_cast<std::uint8_t>(ext::control_argument(w1) & 0xFF) : 0;
            }
        }
        if (op == G_RDPFULLSYNC) {
            enabled_ = 0;
        }
    }

    // Writes one command (and the commands it reads as parameters); follows
    // a call. False once the walk must stop.
    bool command(std::uint32_t w0, std::uint32_t w1, int depth, const std::vector<std::optional<Words>>& extra) {
        if (++count_ > options_.max_commands) {
            // The notice is written just for the first command over the limit; enclosing lists
            // that unwind afterwards do not repeat it. Parameter pairs are not counted as
            // commands.
            if (count_ == options_.max_commands + 1) {
                line(depth, "(stopped after " + std::to_string(options_.max_commands) + " commands)");
            }
            return false;
        }
        // Returns before track and the call handling, so an extended command whose opcode matches
        // a segment, control or call command does not act as one.
        if (is_extended(w0)) {
            line(depth, hex8(w0) + " " + hex8(w1) + "  " + describe_extended(w0, w1));
            for (const std::optional<Words>& words : extra) {
                if (!words) {
                    line(depth, "(extended command parameters cut off)");
                    break;
                }
                line(depth, hex8(words->first) + " " + hex8(words->second) + "    (parameters)");
            }
            return true;
        }
        line(depth, hex8(w0) + " " + hex8(w1) + "  " + describe_command(w0, w1, options_.family));
        if (is_texrect(w0)) {
            static constexpr std::string_view labels[2] = {"s=", "dsdx="};
            static constexpr std::string_view labels_low[2] = {" t=", " dtdy="};
            // `extra` has two entries here, as parameter_count gives a texture rectangle, which
            // matches the size of the label arrays. The first pair holds s and t, the second the
            // steps, each in half a word.
            for (std::size_t k = 0; k < extra.size(); ++k) {
                if (!extra[k]) {
                    line(depth, "(texture rectangle parameters cut off)");
                    break;
                }
                const auto [p0, p1] = *extra[k];
                line(depth,
                    hex8(p0) + " " + hex8(p1) + "    " + std::string(labels[k]) + hex(p1 >> 16, 4) + std::string(labels_low[k]) +
                        hex(p1 & 0xFFFF, 4));
            }
        }
        // Runs before a call is followed, and the called list uses the same tables, so segment
        // bases set so far apply inside it.
        track(w0, w1);
        // Without a reader, a call is shown as its own line and nothing more, even with follow_dl
        // set.
        if (is_call_or_branch(w0) && options_.follow_dl && read_) {
            // The top list has depth 0, so a max_depth of 10 follows lists down to depth 10, and 0
            // follows none. This also bounds a list that calls itself.
            if (depth + 1 > options_.max_depth) {
                line(depth + 1, "(not followed: deeper than " + std::to_string(options_.max_depth) + " lists)");
            } else {
                list(w1, depth + 1);
            }
        }
        // A followed list may have used up the limit, so the count is checked again to stop the
        // outer lists as well.
        return count_ <= options_.max_commands;
    }

    // Options and reader are held by reference and have to outlive the walker, which they do in
    // describe and describe_list.
    const Options& options_;
    const WordReader& read_;
    // Physical base of each segment; all are zero until a segment command sets one, so addresses
    // then resolve to their low 24 bits.
    std::array<std::uint32_t, 16> segments_ {};
    // Opcode currently read as an extended command, or 0 when none is enabled.
    std::uint8_t enabled_ = 0;
    // Counts commands over all nesting levels, so max_commands limits the whole walk and not each
    // list.
    std::size_t count_ = 0;
    std::string out_;
};

} // namespace

std::string describe(std::span<const std::uint32_t> words, const Options& options, const WordReader& read) {
    // Each call gets a new walker, so segments and the enabled opcode do not carry over from one
    // call to the next.
    Walker walker(options, read);
    walker.span(words);
    return walker.take();
}

std::string describe_list(const WordReader& read, std::uint32_t address, const Options& options) {
    Walker walker(options, read);
    // Unlike describe, this needs a callable `read`: list() calls it unconditionally, and an empty
    // std::function throws std::bad_function_call.
    walker.list(address, 0);
    return walker.take();
}

} // namespace dltext
