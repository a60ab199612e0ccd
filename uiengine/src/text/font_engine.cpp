// FreeType faces and rasterisation, HarfBuzz shaping, the glyph atlas.

#include "text/font_engine.h"

#include "core/engine_state.h"
#include "core/utf8.h"
#include "style/property_table.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace uiengine::detail {

namespace {

// Turns font files into shaped, drawable glyphs. load_face opens the same bytes in FreeType and
// HarfBuzz; instance resolves a family list, weight, style and size to a FontInstance and
// remembers the answer; shape splits text into runs by font and lets HarfBuzz place the glyphs.
// Rasterising happens apart from shaping, when glyph is asked for an id, and its coverage goes
// into GlyphAtlas pages that texture uploads on demand. Faces own the font bytes that instances
// read, so instances must be destroyed before faces, and faces before the FreeType library.
constexpr FT_ULong tag_wght = FT_MAKE_TAG('w', 'g', 'h', 't');

// Returns the names trimmed and lowercased, in list order, which is also the order of preference
// in resolve_instance. Empty entries are dropped: "Serif, , Mono" gives "serif" and "mono".
std::vector<std::string> split_families(std::string_view list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Runs one step past the end so that the last name, which has no comma after it, is closed by
    // the same branch.
    for (std::size_t i = 0; i <= list.size(); ++i) {
        if (i == list.size() || list[i] == ',') {
            const std::string_view f = trim(list.substr(start, i - start));
            if (!f.empty()) {
                out.push_back(to_lower(f));
            }
            start = i + 1;
        }
    }
    return out;
}

// Distance of a face from a requested weight (0 inside a variable range).
float weight_distance(const FontFace& f, int weight) {
    if (f.variable_weight) {
        const float w = static_cast<float>(weight);
        if (w < f.weight_min) {
            return f.weight_min - w;
        }
        if (w > f.weight_max) {
            return w - f.weight_max;
        }
        return 0.0f;
    }
    return std::fabs(static_cast<float>(f.weight - weight));
}

}  // namespace

// Glyph index 0 is FreeType's answer for a character the face does not map. The probe needs no
// size for this, so fallback faces can be asked before an instance of them exists.
bool FontFace::has_codepoint(std::uint32_t cp) const { return probe && FT_Get_Char_Index(probe, cp) != 0; }

// ---- Glyph atlas -------------------------------------------------------------------

GlyphAtlas::~GlyphAtlas() = default;

// Packs bitmaps left to right on shelves, trying the pages in order. For 30 x 20 bitmaps a cell is
// 31 x 21, so sixteen fill 496 pixels of a shelf; the next would reach 527, past 512, and starts a
// new shelf at y = 21.
bool GlyphAtlas::allocate(int w, int h, int& page, int& x, int& y) {
    // One spare pixel to the right and below keeps neighbouring glyphs from touching, so that
    // filtered sampling does not pick up the next glyph's edge. It also makes 511 the largest
    // width or height that fits.
    const int pw = w + 1;
    const int ph = h + 1;
    if (pw > page_size || ph > page_size) {
        return false;
    }
    // Needs no end condition: the size check above guarantees that the bitmap fits a fresh page,
    // so the loop stops there at the latest.
    for (std::size_t i = 0;; ++i) {
        if (i == pages_.size()) {
            Page p;
            p.pixels.assign(static_cast<std::size_t>(page_size) * page_size * 4, 0);
            // Colour is white from the start and alpha zero, because write touches nothing but the
            // alpha byte.
            for (std::size_t k = 0; k < p.pixels.size(); k += 4) {
                p.pixels[k] = p.pixels[k + 1] = p.pixels[k + 2] = 255;
            }
            pages_.push_back(std::move(p));
        }
        Page& p = pages_[i];
        if (p.cursor_x + pw > page_size) {
            p.shelf_y += p.shelf_height;
            p.shelf_height = 0;
            p.cursor_x = 0;
        }
        if (p.shelf_y + ph <= page_size) {
            page = static_cast<int>(i);
            x = p.cursor_x;
            y = p.shelf_y;
            // The shelf may still grow taller here without overlapping anything, since the next
            // shelf's y is not fixed until this one is closed.
            p.cursor_x += pw;
            p.shelf_height = std::max(p.shelf_height, ph);
            return true;
        }
    }
}

void GlyphAtlas::write(int page, int x, int y, int w, int h, const std::uint8_t* coverage, int pitch) {
    Page& p = pages_[static_cast<std::size_t>(page)];
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            // Four bytes per pixel, alpha last: the pixel at x = 3, y = 2 has its alpha at (2 *
            // 512 + 3) * 4 + 3 = 4111.
            p.pixels[(static_cast<std::size_t>(y + row) * page_size + static_cast<std::size_t>(x + col)) * 4 + 3] =
                coverage[row * pitch + col];
        }
    }
    p.dirty = true;
}

TextureHandle GlyphAtlas::texture(int page) {
    Page& p = pages_[static_cast<std::size_t>(page)];
    if (p.dirty) {
        RenderInterface* ri = engine().render;
        // The page stays dirty without a render interface, so a later call can still make the
        // texture.
        if (!ri) {
            return 0;
        }
        if (p.handle) {
            // Geometry already submitted this frame may refer to the old handle, so it is parked
            // until begin_frame instead of being released here.
            retired_.push_back(p.handle);
            p.handle = 0;
        }
        TextureHandle h = 0;
        if (ri->generate_texture(h, p.pixels.data(), {page_size, page_size})) {
            p.handle = h;
        }
        p.dirty = false;
    }
    return p.handle;
}

void GlyphAtlas::begin_frame() {
    RenderInterface* ri = engine().render;
    for (TextureHandle h : retired_) {
        if (ri) {
            ri->release_texture(h);
        }
    }
    retired_.clear();
}

// Pixels and glyph positions are kept and pages marked dirty, so texture can rebuild them later
// without rasterising again. The retired handles go first, through begin_frame.
void GlyphAtlas::release_textures() {
    begin_frame();
    RenderInterface* ri = engine().render;
    for (auto& p : pages_) {
        if (p.handle && ri) {
            ri->release_texture(p.handle);
        }
        p.handle = 0;
        p.dirty = true;
    }
}

// ---- Instances ---------------------------------------------------------------------

FontInstance::FontInstance(FT_Library lib, FontFace& face, float size, int weight, bool slant)
    : face_(face), size_(size), weight_(weight), slant_(slant) {
    // FreeType reads from this memory without copying it, so face.data must outlive the instance.
    // On failure hb_ stays null too, ok() is false and instance_for hands out null.
    if (FT_New_Memory_Face(lib, face.data->data(), static_cast<FT_Long>(face.data->size()), 0, &ft_) != 0) {
        ft_ = nullptr;
        return;
    }
    // Sizes are in 1/64 units, and at 72 dpi a point equals a pixel: 13.3 becomes 851. HarfBuzz
    // gets the same scale below, so its positions divided by 64 are pixels that match the
    // rasterised outlines.
    FT_Set_Char_Size(ft_, 0, static_cast<FT_F26Dot6>(std::lround(size * 64.0f)), 72, 72);
    hb_ = hb_font_create(face.hb);
    const int scale = static_cast<int>(std::lround(size * 64.0f));
    hb_font_set_scale(hb_, scale, scale);
    if (face.variable_weight) {
        const float w = std::clamp(static_cast<float>(weight), face.weight_min, face.weight_max);
        const hb_variation_t v{HB_TAG('w', 'g', 'h', 't'), w};
        // The weight has to be set in both libraries: HarfBuzz takes advances from it and FreeType
        // the outlines. Setting one alone would space glyphs for a different weight than the one
        // drawn.
        hb_font_set_variations(hb_, &v, 1);
        FT_MM_Var* mm = nullptr;
        if (FT_Get_MM_Var(ft_, &mm) == 0) {
            // FreeType expects a coordinate per axis in the font's axis order, as 16.16 fixed
            // point, so axes other than weight are passed their defaults.
            std::vector<FT_Fixed> coords(mm->num_axis);
            for (FT_UInt a = 0; a < mm->num_axis; ++a) {
                coords[a] = mm->axis[a].tag == tag_wght ? static_cast<FT_Fixed>(std::lround(w * 65536.0f))
                                                        : mm->axis[a].def;
            }
            FT_Set_Var_Design_Coordinates(ft_, mm->num_axis, coords.data());
            FT_Done_MM_Var(lib, mm);
        }
    }
    if (slant_) {
        // Shifts x by 0.2 of the height above the baseline: a point 10 pixels up moves 2 to the
        // right. The transform acts on FreeType's outlines, so HarfBuzz advances stay those of the
        // upright face.
        FT_Matrix shear{0x10000, static_cast<FT_Fixed>(0.2 * 65536.0), 0, 0x10000};
        FT_Set_Transform(ft_, &shear, nullptr);
    }
    hb_font_extents_t ext{};
    if (hb_font_get_h_extents(hb_, &ext)) {
        ascent_ = static_cast<float>(ext.ascender) / 64.0f;
        // Font descenders are normally negative below the baseline; the sign is flipped to give a
        // positive descent.
        descent_ = static_cast<float>(-ext.descender) / 64.0f;
    } else {
        ascent_ = static_cast<float>(ft_->size->metrics.ascender) / 64.0f;
        descent_ = static_cast<float>(-ft_->size->metrics.descender) / 64.0f;
    }
}

FontInstance::~FontInstance() {
    if (hb_) {
        hb_font_destroy(hb_);
    }
    if (ft_) {
        FT_Done_Face(ft_);
    }
}

// The entry is inserted before any work, so a glyph that is empty, fails to load or finds no room
// is remembered as not valid and not tried again. References into the map survive later
// insertions.
const GlyphEntry& FontInstance::glyph(std::uint32_t id, GlyphAtlas& atlas) {
    auto [it, inserted] = glyphs_.try_emplace(id);
    GlyphEntry& g = it->second;
    if (!inserted || !ft_) {
        return g;
    }
    if (FT_Load_Glyph(ft_, id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        FT_Render_Glyph(ft_->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        return g;
    }
    const FT_Bitmap& bm = ft_->glyph->bitmap;
    const int w = static_cast<int>(bm.width);
    const int h = static_cast<int>(bm.rows);
    if (w == 0 || h == 0) {
        return g;
    }
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int row = 0; row < h; ++row) {
        const unsigned char* src = bm.buffer + row * bm.pitch;
        for (int col = 0; col < w; ++col) {
            std::uint8_t v;
            switch (bm.pixel_mode) {
            // One bit per pixel, highest bit first: column 10 is byte 1, mask 0x20. The branches
            // bring each pixel format to one coverage byte.
            case FT_PIXEL_MODE_MONO: v = (src[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0; break;
            case FT_PIXEL_MODE_BGRA: v = src[col * 4 + 3]; break;
            default: v = src[col]; break;
            }
            coverage[static_cast<std::size_t>(row * w + col)] = v;
        }
    }
    int page, x, y;
    if (!atlas.allocate(w, h, page, x, y)) {
        return g;
    }
    atlas.write(page, x, y, w, h, coverage.data(), w);
    g.valid = true;
    g.page = page;
    g.x = x;
    g.y = y;
    g.width = w;
    g.height = h;
    g.bearing_x = ft_->glyph->bitmap_left;
    g.bearing_y = ft_->glyph->bitmap_top;
    return g;
}

// ---- Engine ------------------------------------------------------------------------

FontEngine::FontEngine() {
    if (FT_Init_FreeType(&library_) != 0) {
        library_ = nullptr;
        log_message(LogType::Error, "FreeType could not be initialised; text will not be drawn");
    }
}

FontEngine::~FontEngine() {
    // Needs engine().render to be still set, or the page textures are forgotten without being
    // released.
    atlas_.release_textures();
    // Instances hold references to the faces and FreeType faces of their own, so they go before
    // both faces_ and the library.
    instances_.clear();
    for (auto& f : faces_) {
        if (f->hb) {
            hb_face_destroy(f->hb);
        }
        if (f->blob) {
            hb_blob_destroy(f->blob);
        }
        if (f->probe) {
            FT_Done_Face(f->probe);
        }
    }
    faces_.clear();
    if (library_) {
        FT_Done_FreeType(library_);
    }
}

bool FontEngine::load_face(const std::string& path, bool fallback, std::string_view family) {
    if (!library_) {
        return false;
    }
    std::string bytes;
    if (!read_file(path, bytes) || bytes.empty()) {
        log_message(LogType::Error, "font face '" + path + "' cannot be read");
        return false;
    }
    auto data = std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    auto face = std::make_unique<FontFace>();
    face->path = path;
    face->data = data;
    face->fallback = fallback;
    if (FT_New_Memory_Face(library_, data->data(), static_cast<FT_Long>(data->size()), 0, &face->probe) != 0) {
        log_message(LogType::Error, "font face '" + path + "' is not a font FreeType can read");
        return false;
    }
    FT_Face ft = face->probe;
    // A caller's family name overrides the one in the file, which lets several files be grouped
    // under one name.
    face->family = family.empty() ? std::string(ft->family_name ? ft->family_name : "") : std::string(family);
    face->italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    face->weight = (ft->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
    // The style flag can tell just bold from not bold; the OS/2 table gives the finer value, such
    // as 300 for a light face, and wins when it lies in 1 to 1000.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2)); os2 && os2->usWeightClass >= 1 &&
                                                                             os2->usWeightClass <= 1000) {
        face->weight = os2->usWeightClass;
    }
    FT_MM_Var* mm = nullptr;
    if ((ft->face_flags & FT_FACE_FLAG_MULTIPLE_MASTERS) && FT_Get_MM_Var(ft, &mm) == 0) {
        for (FT_UInt a = 0; a < mm->num_axis; ++a) {
            if (mm->axis[a].tag == tag_wght) {
                face->variable_weight = true;
                face->weight_min = static_cast<float>(mm->axis[a].minimum) / 65536.0f;
                face->weight_max = static_cast<float>(mm->axis[a].maximum) / 65536.0f;
            }
        }
        FT_Done_MM_Var(library_, mm);
    }
    // The blob borrows the bytes without a copy or a destroy callback, so FontFace::data has to
    // live as long as blob and hb.
    face->blob = hb_blob_create(reinterpret_cast<const char*>(data->data()), static_cast<unsigned>(data->size()),
                                HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face->hb = hb_face_create(face->blob, 0);
    faces_.push_back(std::move(face));
    lookups_.clear();  // a new face may match earlier requests better
    return true;
}

FontInstance* FontEngine::instance_for(FontFace& face, float size, int weight, bool slant) {
    const int size_key = static_cast<int>(std::lround(size * 64.0f));
    // A static face cannot change weight, so requests for 500 and 700 share one instance keyed by
    // the face's own weight.
    const int weight_key = face.variable_weight ? weight : face.weight;
    auto key = std::make_tuple(&face, size_key, weight_key, slant);
    auto it = instances_.find(key);
    if (it == instances_.end()) {
        it = instances_.emplace(key, std::make_unique<FontInstance>(library_, face, size, weight_key, slant)).first;
    }
    // An instance that failed to open stays in the map, so the face is not opened again for that
    // key.
    return it->second->ok() ? it->second.get() : nullptr;
}

FontInstance* FontEngine::instance(std::string_view families, int weight, bool italic, float size) {
    // Glyphs larger than an atlas page cannot be drawn anyway.
    size = std::min(size, static_cast<float>(GlyphAtlas::page_size));
    // Written as a negation so that a NaN size is turned away along with zero and negative ones.
    if (faces_.empty() || !(size > 0.0f)) {
        if (faces_.empty() && !warned_missing_) {
            warned_missing_ = true;
            log_message(LogType::Warning, "no font face is loaded; text is not drawn");
        }
        return nullptr;
    }
    std::string key(families);
    // Weight 700, italic, 16 pixels for "serif" gives "serif|700i|1024". Size is rounded to 1/64
    // pixel as in instance_for, so nearly equal sizes share an entry.
    key += '|' + std::to_string(weight) + (italic ? "i|" : "n|") + std::to_string(std::lround(size * 64.0f));
    if (auto it = lookups_.find(key); it != lookups_.end()) {
        return it->second;
    }
    FontInstance* found = resolve_instance(families, weight, italic, size);
    // Null results are stored as well. The pointers stay good because instances are not removed
    // before the engine is destroyed.
    lookups_.emplace(std::move(key), found);
    return found;
}

FontInstance* FontEngine::resolve_instance(std::string_view families, int weight, bool italic, float size) {
    std::vector<FontFace*> candidates;
    for (const std::string& fam : split_families(families)) {
        for (const auto& f : faces_) {
            if (to_lower(f->family) == fam) {
                candidates.push_back(f.get());
            }
        }
        // The first listed family with a loaded face decides, even if a later family has a closer
        // weight.
        if (!candidates.empty()) {
            break;
        }
    }
    if (candidates.empty()) {
        // No family matches: the first face that is not only a fallback.
        const FontFace* first = nullptr;
        for (const auto& f : faces_) {
            if (!f->fallback) {
                first = f.get();
                break;
            }
        }
        if (!first) {
            // Relies on faces_ not being empty, which instance has checked. The loop below then
            // finds at least this face, so best cannot be null.
            first = faces_.front().get();
        }
        for (const auto& f : faces_) {
            if (to_lower(f->family) == to_lower(first->family)) {
                candidates.push_back(f.get());
            }
        }
    }
    FontFace* best = nullptr;
    float best_score = 0.0f;
    for (FontFace* f : candidates) {
        // The penalty outweighs differences between ordinary weights, so style comes before
        // weight: for 700 italic, a 400 italic face scores 300 and a 700 upright one 10000. On a
        // tie the face loaded first stays.
        const float score = weight_distance(*f, weight) + (f->italic != italic ? 10000.0f : 0.0f);
        if (!best || score < best_score) {
            best = f;
            best_score = score;
        }
    }
    // Slanting is synthesised for an italic request answered by an upright face; an italic face
    // picked for upright text is used as it is.
    return instance_for(*best, size, weight, italic && !best->italic);
}

void FontEngine::shape(FontInstance* primary, std::string_view text, float letter_spacing,
                       std::vector<ShapedGlyph>& out) {
    out.clear();
    if (!primary || text.empty()) {
        return;
    }
    // Split into runs of characters that one face (primary first, then the
    // fallback faces in load order) can show.
    struct Run {
        std::size_t start, end;
        FontInstance* font;
    };
    std::vector<Run> runs;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const std::uint32_t cp = next_codepoint(text, i);
        FontInstance* font = primary;
        // Control characters stay with the primary font, so a tab or newline it has no glyph for
        // does not split the run.
        if (!primary->face().has_codepoint(cp) && cp >= 0x20) {
            for (const auto& f : faces_) {
                if (f->fallback && f.get() != &primary->face() && f->has_codepoint(cp)) {
                    if (FontInstance* fi = instance_for(*f, primary->size(), primary->weight(), false)) {
                        font = fi;
                    }
                    // The search ends at the first fallback that has the character, even if no
                    // instance of it can be made; the primary font then shapes it.
                    break;
                }
            }
        }
        if (!runs.empty() && runs.back().font == font && runs.back().end == start) {
            runs.back().end = i;
        } else {
            runs.push_back({start, i, font});
        }
    }
    hb_buffer_t* buffer = hb_buffer_create();
    for (const Run& r : runs) {
        hb_buffer_clear_contents(buffer);
        // HarfBuzz gets the whole text plus the run's range, so it sees the characters around the
        // run, and clusters come out as byte offsets into the full text instead of into the run.
        hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(r.start),
                           static_cast<int>(r.end - r.start));
        // Clearing the buffer resets its properties, so direction is set again per run. The guess
        // that follows fills in script and language but keeps a direction already set.
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(r.font->hb(), buffer, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
        for (unsigned k = 0; k < n; ++k) {
            ShapedGlyph g;
            g.font = r.font;
            g.glyph = info[k].codepoint;
            g.cluster = info[k].cluster;
            g.advance = static_cast<float>(pos[k].x_advance) / 64.0f;
            g.x_offset = static_cast<float>(pos[k].x_offset) / 64.0f;
            g.y_offset = static_cast<float>(pos[k].y_offset) / 64.0f;
            // Letter spacing after the last glyph of each character.
            if (k + 1 == n || info[k + 1].cluster != info[k].cluster) {
                g.advance += letter_spacing;
            }
            out.push_back(g);
        }
    }
    hb_buffer_destroy(buffer);
}

FontEngine& fonts() {
    std::unique_ptr<FontEngine>& engine_fonts = engine().fonts;
    if (!engine_fonts) {
        engine_fonts = std::make_unique<FontEngine>();
    }
    return *engine_fonts;
}

// A later call to fonts() would build a new, empty engine. FontInstance pointers and glyph
// references obtained earlier are dead after this.
void destroy_fonts() {
    engine().fonts.reset();
}

}  // namespace uiengine::detail
