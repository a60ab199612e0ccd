#include "dltext/dltext.h"

#include "gbi/gbi.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace dltext {

namespace {

using namespace gbi;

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
    static constexpr std::string_view fractions[] = {"", ".25", ".5", ".75"};
    return std::to_string(q >> 2) + std::string(fractions[q & 3]);
}

std::string point(std::uint32_t x, std::uint32_t y) {
    return "(" + quarter(x) + ", " + quarter(y) + ")";
}

template <std::size_t N>
std::string name_or_hex(const Named (&table)[N], std::uint32_t value, int digits = 2) {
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
        if ((bits & n.value) == n.value && n.value != 0) {
            out += (out.empty() ? "" : "|") + std::string(n.name);
            bits &= ~n.value;
        }
    }
    if (bits != 0) {
        out += (out.empty() ? "" : "|") + hex(bits);
    }
    return out.empty() ? "0" : out;
}

std::string rgba(std::uint32_t c) {
    return "rgba=(" + dec(c >> 24) + ", " + dec((c >> 16) & 0xFF) + ", " + dec((c >> 8) & 0xFF) + ", " + dec(c & 0xFF) + ")";
}

std::string matrix_params(std::uint32_t p) {
    std::string out = (p & mtx::G_MTX_PROJECTION) ? "PROJECTION" : "MODELVIEW";
    out += (p & mtx::G_MTX_LOAD) ? "|LOAD" : "|MUL";
    out += (p & mtx::G_MTX_PUSH) ? "|PUSH" : "|NOPUSH";
    if (const std::uint32_t rest = p & ~0x7u; rest != 0) {
        out += "|" + hex(rest, 2);
    }
    return out;
}

std::string triangle(std::uint32_t w) {
    const auto v = tri::indices(w);
    return "(" + dec(v[0]) + ", " + dec(v[1]) + ", " + dec(v[2]) + ")";
}

std::string render_mode(std::uint32_t data) {
    using namespace othermode;
    const std::uint32_t low = data & 0xFFFF;
    std::string out = flag_names(render_mode_flags, low & ~(render_mode_cvg_dst_mask | render_mode_zmode_mask | 0x7u));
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
std::string other_mode(const othermode::Field (&fields)[N], std::uint32_t w0, std::uint32_t w1) {
    const std::uint32_t shift = othermode::shift(w0);
    const std::uint32_t length = othermode::length(w0);
    for (const othermode::Field& f : fields) {
        if (f.shift != shift || f.length != length) {
            continue;
        }
        std::string out = std::string(f.name) + "=";
        if (f.shift == othermode::G_MDSFT_RENDERMODE && f.length == 29) {
            return out + render_mode(w1);
        }
        for (std::size_t i = 0; i < f.value_count; ++i) {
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
    auto in = [&](int index) { return value(inputs[index], w0, w1); };
    // Input indices of a, b, c, d (colour) and Aa, Ab, Ac, Ad (alpha) per cycle.
    const int c_a = cycle == 0 ? 0 : 4, c_b = cycle == 0 ? 6 : 7, c_c = cycle == 0 ? 1 : 5, c_d = cycle == 0 ? 10 : 13;
    const int a_a = cycle == 0 ? 2 : 8, a_b = cycle == 0 ? 11 : 14, a_c = cycle == 0 ? 3 : 9, a_d = cycle == 0 ? 12 : 15;
    auto formula = [](std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
        return "(" + std::string(a) + " - " + std::string(b) + ") * " + std::string(c) + " + " + std::string(d);
    };
    const std::string n = std::to_string(cycle);
    return "c" + n + "=" + formula(source(color_a, in(c_a)), source(color_b, in(c_b)), source(color_c, in(c_c)), source(color_d, in(c_d))) +
        " a" + n + "=" +
        formula(source(alpha_abd, in(a_a)), source(alpha_abd, in(a_b)), source(alpha_c, in(a_c)), source(alpha_abd, in(a_d)));
}

std::string image_fields(std::uint32_t w0, std::uint32_t w1) {
    return name_or_hex(image::formats, image::format(w0)) + " " + name_or_hex(image::sizes, image::size(w0)) +
        " width=" + dec(image::width(w0)) + " addr=" + hex(w1);
}

std::string move_word(std::uint32_t w0, std::uint32_t w1) {
    const std::uint32_t index = moveword::index(w0);
    const std::uint32_t offset = moveword::offset(w0);
    const auto name = name_of(moveword::names, index);
    if (!name) {
        return "index=" + hex(index, 2) + " offset=" + hex(offset, 4) + " value=" + hex(w1);
    }
    if (index == moveword::G_MW_SEGMENT) {
        return std::string(*name) + " segment=" + dec(moveword::segment(w0)) + " base=" + hex(w1);
    }
    return std::string(*name) + " offset=" + hex(offset, 4) + " value=" + hex(w1);
}

} // namespace

std::string describe_command(std::uint32_t w0, std::uint32_t w1) {
    const std::uint8_t op = opcode(w0);
    const auto name = command_name(op);
    if (!name) {
        return "UNKNOWN " + hex(op, 2);
    }
    std::string out(*name);
    auto add = [&out](const std::string& text) { out += " " + text; };
    switch (op) {
    case G_SPNOOP:
    case G_NOOP:
        if (w1 != 0) {
            add("value=" + hex(w1));
        }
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
        add(other_mode(othermode::high_fields, w0, w1));
        break;
    case G_SETOTHERMODE_L:
        add(other_mode(othermode::low_fields, w0, w1));
        break;
    case G_TEXTURE:
        add("on=" + dec(texture::on(w0)) + " tile=" + dec(texture::tile(w0)) + " level=" + dec(texture::level(w0)) +
            " s=" + hex(w1 >> 16, 4) + " t=" + hex(w1 & 0xFFFF, 4));
        break;
    case G_MOVEWORD:
        add(move_word(w0, w1));
        break;
    case G_POPMTX:
    case G_RDPHALF_1:
    case G_RDPHALF_2:
        add("value=" + hex(w1));
        break;
    case G_CULLDL:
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
    default:
        break;
    }
    return out;
}

namespace {

// Walks commands, from a word span or through the reader, and writes the lines.
class Walker {
public:
    Walker(const Options& options, const WordReader& read) : options_(options), read_(read) {}

    // Lines of the words of a span; called lists through the reader.
    void span(std::span<const std::uint32_t> words) {
        std::size_t i = 0;
        for (; i + 1 < words.size(); i += 2) {
            std::optional<std::pair<std::uint32_t, std::uint32_t>> extra[2];
            const bool texrect = is_texrect(words[i]);
            if (texrect) {
                for (int k = 0; k < 2; ++k) {
                    const std::size_t at = i + 2 + 2 * static_cast<std::size_t>(k);
                    if (at + 1 < words.size()) {
                        extra[k] = std::pair {words[at], words[at + 1]};
                    }
                }
            }
            if (!command(words[i], words[i + 1], 0, extra)) {
                return;
            }
            if (texrect) {
                i += 4;
            }
        }
        if (i < words.size()) {
            out_ += hex8(words[i]) + "           (cut off)\n";
        }
    }

    // Lines of the list at a segmented address, through its G_ENDDL.
    void list(std::uint32_t address, int depth) {
        for (std::uint32_t at = resolve(address);; at += 8) {
            const auto w0 = read_(at);
            const auto w1 = read_(at + 4);
            if (!w0 || !w1) {
                line(depth, "(list at " + hex(at) + " cannot be read)");
                return;
            }
            std::optional<std::pair<std::uint32_t, std::uint32_t>> extra[2];
            if (is_texrect(*w0)) {
                for (int k = 0; k < 2; ++k) {
                    at += 8;
                    const auto p0 = read_(at);
                    const auto p1 = read_(at + 4);
                    if (p0 && p1) {
                        extra[k] = std::pair {*p0, *p1};
                    }
                }
            }
            if (!command(*w0, *w1, depth, extra) || opcode(*w0) == G_ENDDL || (opcode(*w0) == G_DL && dl::branch(*w0) != 0)) {
                return;
            }
        }
    }

    std::string take() { return std::move(out_); }

private:
    static bool is_texrect(std::uint32_t w0) { return opcode(w0) == G_TEXRECT || opcode(w0) == G_TEXRECTFLIP; }
    static std::string hex8(std::uint32_t v) {
        char buf[12];
        std::snprintf(buf, sizeof buf, "%08X", v);
        return buf;
    }
    void line(int depth, const std::string& text) { out_ += std::string(2 * static_cast<std::size_t>(depth), ' ') + text + "\n"; }

    std::uint32_t resolve(std::uint32_t segmented) const { return segments_[(segmented >> 24) & 0xF] + (segmented & 0x00FFFFFF); }

    // Writes one command (and the two parameter commands of a texture
    // rectangle); follows a G_DL. False once the walk must stop.
    bool command(std::uint32_t w0, std::uint32_t w1, int depth, const std::optional<std::pair<std::uint32_t, std::uint32_t>> (&extra)[2]) {
        if (++count_ > options_.max_commands) {
            if (count_ == options_.max_commands + 1) {
                line(depth, "(stopped after " + std::to_string(options_.max_commands) + " commands)");
            }
            return false;
        }
        line(depth, hex8(w0) + " " + hex8(w1) + "  " + describe_command(w0, w1));
        if (is_texrect(w0)) {
            static constexpr std::string_view labels[2] = {"s=", "dsdx="};
            static constexpr std::string_view labels_low[2] = {" t=", " dtdy="};
            for (int k = 0; k < 2; ++k) {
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
        if (opcode(w0) == G_MOVEWORD && moveword::index(w0) == moveword::G_MW_SEGMENT) {
            segments_[moveword::segment(w0)] = w1 & 0x00FFFFFF;
        }
        if (opcode(w0) == G_DL && options_.follow_dl && read_) {
            if (depth + 1 > options_.max_depth) {
                line(depth + 1, "(not followed: deeper than " + std::to_string(options_.max_depth) + " lists)");
            } else {
                list(w1, depth + 1);
            }
        }
        return count_ <= options_.max_commands;
    }

    const Options& options_;
    const WordReader& read_;
    std::array<std::uint32_t, 16> segments_ {};
    std::size_t count_ = 0;
    std::string out_;
};

} // namespace

std::string describe(std::span<const std::uint32_t> words, const Options& options, const WordReader& read) {
    Walker walker(options, read);
    walker.span(words);
    return walker.take();
}

std::string describe_list(const WordReader& read, std::uint32_t address, const Options& options) {
    Walker walker(options, read);
    walker.list(address, 0);
    return walker.take();
}

} // namespace dltext
