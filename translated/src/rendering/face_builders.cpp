// The textured model face builders: every face of a posed model becomes its
// own fragment of three or four freshly written vertices, one vertex load and
// one or two triangles, after whatever state the face needs (its 32 x 32
// colour-indexed texture from the instance's bank and the palette, the texel
// or shade combine and, in the lit builders, its light). State commands are
// emitted only on change, through the shared words textured_combine_flag,
// loaded_texture_index and current_light_index; the palette load is repeated
// for every textured face. The budget is checked once per call.
#include "display_list.h"

#include "translated/game/models.h"
#include "translated/game/palette.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <bit>

using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;
namespace dl = korvalis::dl;
namespace model_face = korvalis::game::models::model_face;
namespace model_resource = korvalis::game::models::model_resource;

namespace {

constexpr std::int32_t budget_refused = -1;
constexpr std::uint32_t texture_bytes = 1024;
constexpr std::uint8_t translucent_light = 254;
constexpr std::int32_t translucent_alpha = 192;
constexpr std::uint8_t normal_alpha = 160;

constexpr dl::Command face_shade_combine {0xFCFFFFFFu, 0xFFFE793Cu}; // shade colour and alpha
constexpr dl::Command texel_combine {0xFCFFFFFFu, 0xFFFCF87Cu};    // texel colour, shade alpha
constexpr dl::Command face_modulate_combine {0xFC127E24u, 0xFFFFF9FCu}; // texel x shade colour, shade alpha
constexpr dl::Command face_pipe_sync {0xE7000000u, 0};
constexpr dl::Command face_translucent_surface {0xB900031Du, 0x005049D8u};
constexpr dl::Command face_opaque_surface {0xB900031Du, 0x00552078u};
constexpr std::uint32_t load_light_1 = 0x03860010u; // G_MOVEMEM: 16 bytes into light 1
constexpr std::uint32_t light_1_colour[] = {0xBC00000Au, 0xBC00040Au};
constexpr std::uint32_t light_2_colour[] = {0xBC00200Au, 0xBC00240Au};
constexpr dl::Command load_three {0x04000C2Fu, 0};
constexpr dl::Command load_four {0x0400103Fu, 0};
constexpr dl::Command triangle_012 {0xBF000000u, 0x00000204u};
constexpr dl::Command triangles_123_130 {0xB1020406u, 0x00020600u};

void emit_command(std::uint8_t* rdram, const dl::Command& c) {
    dl::emit(rdram, c.w0, c.w1);
}

std::uint32_t light_record(std::uint32_t n) {
    return rendering::light_records + rendering::light_record_size * n;
}

enum class Kind { unlit, lit, lit_records };

// One call of a builder: the faces of m in order, the running vertex index
// and the carried selector.
class FaceBuilder {
public:
    FaceBuilder(std::uint8_t* rdram, cpu_context* ctx, Kind kind, std::int32_t base)
        : rdram_(rdram), ctx_(ctx), kind_(kind), next_vertex_(base) {}

    // Every face, then the booking of the vertices written; returns
    // dl_budget_reserve's result.
    std::int32_t build(std::uint32_t m) {
        const std::uint32_t faces = load_u32(rdram_, m + model_resource::faces);
        const std::uint32_t attributes = load_u32(rdram_, m + model_resource::attributes);
        const std::int32_t count = load_s32(rdram_, m + model_resource::face_count);
        std::int32_t written = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            written = add32(written, face(faces + model_face::size * static_cast<std::uint32_t>(i), attributes));
        }
        return call(rdram_, ctx_, dl_budget_reserve, written).v0_s32();
    }

private:
    // One face; returns its vertex count.
    std::int32_t face(std::uint32_t f, std::uint32_t attributes) {
        const std::uint8_t k = load_u8(rdram_, f + model_face::texture);
        const std::uint32_t n = load_u8(rdram_, f + model_face::corners) == model_face::triangle ? 3 : 4;
        store_u32(rdram_, rendering::current_texture_index, k);
        store_u8(rdram_, f + model_face::colour, load_u8(rdram_, f + model_face::colours));
        if (k == model_face::untextured) {
            untextured_state();
        } else {
            selector_ = load_u8(rdram_, f + model_face::selector);
            textured_state(k);
        }
        if (kind_ != Kind::unlit) {
            light(load_u8(rdram_, f + model_face::colour));
        }
        const std::uint32_t first = rendering::vertex_pool + rendering::vertex_size * static_cast<std::uint32_t>(next_vertex_);
        for (std::uint32_t i = 0; i < n; ++i) {
            write_vertex(first + rendering::vertex_size * i, f, i, attributes);
        }
        emit_command(rdram_, {(n == 3 ? load_three : load_four).w0, first});
        emit_command(rdram_, n == 3 ? triangle_012 : triangles_123_130);
        next_vertex_ = add32(next_vertex_, static_cast<std::int32_t>(n));
        return static_cast<std::int32_t>(n);
    }

    bool combine_flag() const { return load_s32(rdram_, rendering::textured_combine_flag) == 1; }
    void set_combine_flag(std::uint32_t v) { store_u32(rdram_, rendering::textured_combine_flag, v); }

    void untextured_state() {
        if (!combine_flag()) {
            return;
        }
        set_combine_flag(0);
        switch (kind_) {
        case Kind::unlit:
            emit_command(rdram_, face_shade_combine);
            break;
        case Kind::lit:
            emit_command(rdram_, face_pipe_sync);
            emit_command(rdram_, face_shade_combine);
            break;
        case Kind::lit_records:
            emit_command(rdram_, face_pipe_sync);
            call(rdram_, ctx_, render_preset_default);
            store_u32(rdram_, rendering::loaded_texture_index, 0xFFFFFFFFu);
            break;
        }
    }

    // The texture when it differs from the one loaded last, the palette
    // always, then the texel combine once.
    void textured_state(std::uint8_t k) {
        if (load_s32(rdram_, rendering::loaded_texture_index) != k) {
            store_u32(rdram_, rendering::loaded_texture_index, k);
            call(rdram_, ctx_, by_address::dl_load_texture_ci, load_u32(rdram_, rendering::draw_texture_data) + texture_bytes * k);
        }
        call(rdram_, ctx_, dl_load_tlut, palette::packed_palette);
        if (combine_flag()) {
            return;
        }
        if (kind_ == Kind::lit_records) {
            call(rdram_, ctx_, render_preset_mode14);
            call(rdram_, ctx_, texture_state_begin);
        }
        emit_command(rdram_, kind_ == Kind::unlit ? texel_combine : face_modulate_combine);
        set_combine_flag(1);
    }

    // The face's light when it differs from the one applied last: 254 is the
    // translucent surface with light record 1.
    void light(std::uint8_t l) {
        if (load_s32(rdram_, rendering::current_light_index) == l) {
            return;
        }
        store_u32(rdram_, rendering::current_light_index, l);
        emit_command(rdram_, face_pipe_sync);
        if (l == translucent_light) {
            if (kind_ == Kind::lit_records) {
                emit_command(rdram_, face_shade_combine);
            }
            emit_command(rdram_, face_translucent_surface);
            store_u32(rdram_, rendering::alpha_level, translucent_alpha);
            emit_command(rdram_, {load_light_1, light_record(1)});
            return;
        }
        if (kind_ == Kind::lit_records) {
            call(rdram_, ctx_, render_preset_default);
            emit_command(rdram_, {load_light_1, light_record(l)});
            return;
        }
        emit_command(rdram_, face_opaque_surface);
        const std::uint32_t c = load_u32(rdram_, rendering::colour_table + 4 * std::uint32_t {l});
        for (const std::uint32_t w0 : light_1_colour) {
            dl::emit(rdram_, w0, c);
        }
        const std::uint32_t dim = ((c >> 27) << 24) | (((c >> 19) & 0x1F) << 16) | (((c >> 11) & 0x1F) << 8);
        for (const std::uint32_t w0 : light_2_colour) {
            dl::emit(rdram_, w0, dim);
        }
    }

    // Corner i of face f at vertex v: position, texture coordinates of the
    // selector's next code, then its colour (unlit) or normal.
    void write_vertex(std::uint32_t v, std::uint32_t f, std::uint32_t i, std::uint32_t attributes) {
        const std::uint32_t point = models::transformed_vertices +
            models::transformed_vertex_size * static_cast<std::uint32_t>(load_s16(rdram_, f + model_face::vertices + 2 * i));
        for (std::uint32_t c = 0; c < 3; ++c) {
            store_u16(rdram_, v + 2 * c, static_cast<std::uint16_t>(load_u32(rdram_, point + 4 * c)));
        }
        const std::uint32_t uv = models::model_uv_corner_table + 4 * (selector_ & 3);
        selector_ >>= 2;
        store_u16(rdram_, v + 8, load_u16(rdram_, uv));
        store_u16(rdram_, v + 10, load_u16(rdram_, uv + 2));
        if (kind_ == Kind::unlit) {
            const std::uint32_t index = load_u8(rdram_, f + model_face::colours + 4 * i);
            store_u32(rdram_, v + 12, load_u32(rdram_, rendering::colour_table + 4 * index));
            return;
        }
        const std::uint32_t a =
            attributes + models::model_attribute::size * static_cast<std::uint32_t>(load_s16(rdram_, f + model_face::attributes + 2 * i));
        for (std::uint32_t c = 0; c < 3; ++c) {
            store_u8(rdram_, v + 12 + c, static_cast<std::uint8_t>(load_s16(rdram_, a + 2 * c) >> 8));
        }
        store_u8(rdram_, v + 15, normal_alpha);
    }

    std::uint8_t* rdram_;
    cpu_context* ctx_;
    Kind kind_;
    std::int32_t next_vertex_;
    // The corner codes of the last textured face, two bits per corner. An
    // untextured face takes its (unused) coordinates from what is left; the
    // first faces of a call, before any textured one, take code 0.
    std::uint32_t selector_ = 0;
};

std::int32_t budget(std::uint8_t* rdram, cpu_context* ctx) {
    return call(rdram, ctx, dl_budget_check).v0_s32();
}

// The lit builders: the budget first (1 when refused, nothing emitted), then
// the mode, the flag and light reset, the shade combine of the one that
// emits it, the faces; 0.
void build_lit(std::uint8_t* rdram, cpu_context* ctx, Kind kind, std::uint32_t mode) {
    const std::uint32_t m = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t base = budget(rdram, ctx);
    if (base == budget_refused) {
        ret_s32(ctx, 1);
        return;
    }
    call(rdram, ctx, set_render_mode, mode);
    store_u32(rdram, rendering::textured_combine_flag, 0);
    store_u32(rdram, rendering::current_light_index, 0xFFFFFFFFu);
    if (kind == Kind::lit) {
        emit_command(rdram, face_shade_combine);
    }
    FaceBuilder(rdram, ctx, kind, base).build(m);
    ret_s32(ctx, 0);
}

} // namespace

// model_faces_unlit(m): render mode 16, per-corner colours from the colour
// table. 1 when the budget refused (after the mode and combine were
// emitted), else the new vertex total.
TALVEX_ROUTINE(model_faces_unlit) {
    const std::uint32_t m = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, set_render_mode, 16);
    store_u32(rdram, rendering::textured_combine_flag, 0);
    emit_command(rdram, face_shade_combine);
    const std::int32_t base = budget(rdram, ctx);
    if (base == budget_refused) {
        ret_s32(ctx, 1);
        return;
    }
    ret_s32(ctx, FaceBuilder(rdram, ctx, Kind::unlit, base).build(m));
}

// model_faces_lit(m): render mode 14, per-corner normals, the face's light
// colour. 1 when the budget refused, else 0.
TALVEX_ROUTINE(model_faces_lit) {
    build_lit(rdram, ctx, Kind::lit, 14);
}

// model_faces_lit_records(m): render mode 4, the face's light record and the
// render presets. 1 when the budget refused, else 0.
TALVEX_ROUTINE(model_faces_lit_records) {
    build_lit(rdram, ctx, Kind::lit_records, 4);
}

// float_approach(target in f12, current in f14, step as float bits in a2):
// current moved toward target by at most the step.
TALVEX_ROUTINE(float_approach) {
    const float target = f12(ctx);
    const float current = f14(ctx);
    const float step = std::bit_cast<float>(a2(ctx));
    float d = target - current;
    float sign = 1.0f;
    if (target < current) {
        sign = -1.0f;
        d = -d;
    }
    if (d > step) {
        d = step;
    }
    ret_f32(ctx, current + sign * d);
}
