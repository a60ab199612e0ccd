#pragma once
// Font faces, sized instances, glyph rasterisation into atlas textures,
// and shaping with fallback faces.
//
// A face is one font file. An instance is a face at a pixel size and
// weight (variable faces take the weight through their weight axis) and
// possibly slanted when an italic was asked for but the family has none.
// Glyphs are rasterised on first use into shared atlas pages whose
// textures are made through the render interface.

#include "uiengine/types.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;
typedef struct hb_face_t hb_face_t;
typedef struct hb_font_t hb_font_t;
typedef struct hb_blob_t hb_blob_t;

namespace uiengine::detail {

class GlyphAtlas;

struct FontFace {
    std::string path;
    std::string family;
    bool italic = false;
    int weight = 400;
    bool fallback = false;
    bool variable_weight = false;  // has a weight axis
    float weight_min = 400.0f;
    float weight_max = 400.0f;
    std::shared_ptr<std::vector<std::uint8_t>> data;
    FT_Face probe = nullptr;  // unsized face for coverage questions
    hb_blob_t* blob = nullptr;
    hb_face_t* hb = nullptr;

    bool has_codepoint(std::uint32_t cp) const;
};

struct GlyphEntry {
    bool valid = false;  // false: nothing to draw (spaces, failures)
    int page = 0;
    int x = 0, y = 0, width = 0, height = 0;  // atlas pixels
    int bearing_x = 0, bearing_y = 0;         // bitmap left, top (y up) from the pen
};

class FontInstance {
public:
    FontInstance(FT_Library lib, FontFace& face, float size, int weight, bool slant);
    ~FontInstance();
    FontInstance(const FontInstance&) = delete;
    FontInstance& operator=(const FontInstance&) = delete;

    FontFace& face() const { return face_; }
    hb_font_t* hb() const { return hb_; }
    float size() const { return size_; }
    int weight() const { return weight_; }
    float ascent() const { return ascent_; }
    float descent() const { return descent_; }  // positive, below the baseline
    bool ok() const { return ft_ != nullptr; }
    // Rasterises on first use.
    const GlyphEntry& glyph(std::uint32_t id, GlyphAtlas& atlas);

private:
    FontFace& face_;
    float size_;
    int weight_;
    bool slant_;
    FT_Face ft_ = nullptr;
    hb_font_t* hb_ = nullptr;
    float ascent_ = 0.0f;
    float descent_ = 0.0f;
    std::unordered_map<std::uint32_t, GlyphEntry> glyphs_;
};

// One shaped glyph: its font, id, advance and offset in pixels, and the
// byte offset of the character it came from.
struct ShapedGlyph {
    FontInstance* font = nullptr;
    std::uint32_t glyph = 0;
    float advance = 0.0f;
    float x_offset = 0.0f;
    float y_offset = 0.0f;
    std::uint32_t cluster = 0;
};

class GlyphAtlas {
public:
    static constexpr int page_size = 512;
    ~GlyphAtlas();
    // Finds room for a w x h bitmap; false when it cannot fit any page.
    bool allocate(int w, int h, int& page, int& x, int& y);
    // Writes coverage (0-255) as white pixels with that alpha.
    void write(int page, int x, int y, int w, int h, const std::uint8_t* coverage, int pitch);
    // The texture of a page, regenerated through the render interface when
    // glyphs were added since it was last made.
    TextureHandle texture(int page);
    void release_textures();
    // Releases page textures replaced during the previous frame. A texture
    // drawn with earlier in a frame is not released within that frame.
    void begin_frame();

private:
    std::vector<TextureHandle> retired_;
    struct Page {
        std::vector<std::uint8_t> pixels;  // RGBA
        TextureHandle handle = 0;
        bool dirty = true;
        int shelf_y = 0;
        int shelf_height = 0;
        int cursor_x = 0;
    };
    std::vector<Page> pages_;
};

class FontEngine {
public:
    FontEngine();
    ~FontEngine();

    bool load_face(const std::string& path, bool fallback, std::string_view family);
    // The instance for a family list ("A, B"), weight, style and pixel size;
    // null when no face is loaded at all.
    FontInstance* instance(std::string_view families, int weight, bool italic, float size);
    // Shapes UTF-8 text with `primary`, taking characters it lacks from the
    // fallback faces. Letter spacing is added after each character.
    void shape(FontInstance* primary, std::string_view text, float letter_spacing, std::vector<ShapedGlyph>& out);
    GlyphAtlas& atlas() { return atlas_; }
    bool has_faces() const { return !faces_.empty(); }

private:
    FontInstance* instance_for(FontFace& face, float size, int weight, bool slant);
    FontInstance* resolve_instance(std::string_view families, int weight, bool italic, float size);

    FT_Library library_ = nullptr;
    std::vector<std::unique_ptr<FontFace>> faces_;
    std::map<std::tuple<FontFace*, int, int, bool>, std::unique_ptr<FontInstance>> instances_;
    // Resolved (family list, weight, italic, size) lookups.
    std::unordered_map<std::string, FontInstance*> lookups_;
    GlyphAtlas atlas_;
    bool warned_missing_ = false;
};

// The engine's font engine, made on first use, destroyed at shutdown.
FontEngine& fonts();
void destroy_fonts();

}  // namespace uiengine::detail
