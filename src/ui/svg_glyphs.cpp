/*
 * Renders SVG glyphs through librsvg and cairo, either for FreeType's hooks or directly through
 * svg_render_glyph. Both routes record the glyph, which gives its ink extents, and replay the
 * recording into BGRA memory. FreeType calls the preset hook first to learn the bitmap size, then
 * the render hook to fill the buffer. Parsed documents sit in one process-wide cache that takes no
 * lock, so calls that reach it must not overlap.
 */
#include "ui/svg_glyphs.h"

#include "ui/svg_lib.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include FT_OTSVG_H
#include FT_MODULE_H

#include "ui/font.h"

namespace qv {
namespace {

// Parsed documents, keyed by where the face keeps the document and a hash of its bytes, so a
// document at an address reused by a later face is never mistaken for an old one.
struct Doc_Key {
    const void* data;
    size_t length;
    uint64_t hash;
    bool operator==(const Doc_Key&) const = default;
};
struct Doc_Key_Hash {
    size_t operator()(const Doc_Key& k) const { return size_t(k.hash ^ (uintptr_t(k.data) >> 4) ^ k.length); }
};

// The map holds one reference to each parsed handle and releases it in clear. A null entry records
// a document that failed to parse.
struct Svg_State {
    std::unordered_map<Doc_Key, RsvgHandle*, Doc_Key_Hash> docs;
    ~Svg_State() { clear(); }
    void clear() {
        if (docs.empty()) return;  // nothing was parsed: the libraries may not be loaded
        const Svg_Lib* L = svg_lib();
        for (auto& [k, h] : docs)
            if (h) L->g_object_unref(h);
        docs.clear();
    }
};

Svg_State& svg_state() {
    static Svg_State s;
    return s;
}

constexpr size_t max_cached_docs = 64;
constexpr int max_glyph_side = 4096;  // pixels

uint64_t fnv(std::string_view s) {
    uint64_t h = 1469598103934665603ull;
    // Bytes are read as unsigned so that values from 128 up are not sign-extended into the hash;
    // the multiplication wraps modulo 2 to the 64.
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// The handle returned is borrowed from the cache: callers must not unref it or keep it past a
// later call, which may clear the cache.
RsvgHandle* document_handle(std::string_view doc) {
    Svg_State& st = svg_state();
    Doc_Key key{doc.data(), doc.size(), fnv(doc)};
    auto it = st.docs.find(key);
    if (it != st.docs.end()) return it->second;
    // A full cache is emptied as a whole: the 65th document drops the 64 before it. This happens
    // before the new handle is stored, so the one returned survives.
    if (st.docs.size() >= max_cached_docs) st.clear();
    const Svg_Lib* L = svg_lib();
    if (!L) return nullptr;
    GError* err = nullptr;
    RsvgHandle* h = L->rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(doc.data()), gsize(doc.size()), &err);
    if (err) L->g_error_free(err);
    // A failed parse is stored as null too, so the same broken document is not parsed again for
    // every glyph.
    st.docs.emplace(key, h);
    return h;
}

// Draws the glyph onto a recording surface in device pixels (y down, baseline at y = 0) and
// reports its ink extents.
cairo_surface_t* record_glyph(std::string_view document, uint32_t glyph_id, uint32_t upem, double x_ppem,
                              double y_ppem, const FT_Matrix& m, const FT_Vector& delta, double ext[4]) {
    // On success the caller owns the returned surface and must destroy it; on failure nothing is
    // left to release.
    RsvgHandle* h = document_handle(document);
    if (!h || upem == 0) return nullptr;
    const Svg_Lib* L = svg_lib();  // loaded: a document was parsed
    std::string id = "#glyph" + std::to_string(glyph_id);
    const char* element = L->rsvg_handle_has_sub(h, id.c_str()) ? id.c_str() : nullptr;

    // Null extents make the recording unbounded, so ink outside the em box is measured as well.
    cairo_surface_t* rec = L->cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t* cr = L->cairo_create(rec);
    // FreeType's matrix works with y up; the SVG coordinate system has y down.
    cairo_matrix_t t;
    // Flipping y on both sides negates the two off-diagonal terms and the y offset. 65536 is 1.0
    // in 16.16 and 64 is one pixel in 26.6, so a delta.y of 64 moves the glyph up by one pixel, to
    // y = -1.
    L->cairo_matrix_init(&t, m.xx / 65536.0, -m.yx / 65536.0, -m.xy / 65536.0, m.yy / 65536.0, delta.x / 64.0,
                      -delta.y / 64.0);
    L->cairo_transform(cr, &t);
    // Set after the transform, so it acts on points first: font units become pixels, then the
    // matrix and offset apply. At 32 pixels per em and 1000 units, the factor is 0.032.
    L->cairo_scale(cr, x_ppem / upem, y_ppem / upem);
    RsvgRectangle viewport{0, 0, double(upem), double(upem)};
    GError* err = nullptr;
    gboolean ok = L->rsvg_handle_render_layer(h, cr, element, &viewport, &err);
    if (err) L->g_error_free(err);
    L->cairo_destroy(cr);
    if (!ok) {
        L->cairo_surface_destroy(rec);
        return nullptr;
    }
    L->cairo_recording_surface_ink_extents(rec, &ext[0], &ext[1], &ext[2], &ext[3]);
    return rec;
}

struct Extent {
    int left, top, width, height;
};
// Rounds outward so that partly covered edge pixels are kept. Ink at x -0.3, y -10.2, sized 8.5 by
// 10.4, gives left -1, top 11, width 10 and height 12. The top is negated because FreeType
// measures it upward from the baseline.
Extent pixel_extent(const double ext[4]) {
    if (ext[2] <= 0 || ext[3] <= 0) return {0, 0, 0, 0};
    int x0 = int(std::floor(ext[0])), y0 = int(std::floor(ext[1]));
    int x1 = int(std::ceil(ext[0] + ext[2])), y1 = int(std::ceil(ext[1] + ext[3]));
    return {x0, -y0, x1 - x0, y1 - y0};
}

// Paints the recording into premultiplied BGRA rows (cairo's ARGB32 on little-endian machines is
// FreeType's premultiplied BGRA byte order).
void paint_recording(cairo_surface_t* rec, const Extent& e, uint8_t* pixels, int pitch) {
    if (e.width <= 0 || e.height <= 0) return;
    const Svg_Lib* L = svg_lib();
    cairo_surface_t* img =
        L->cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, e.width, e.height, pitch);
    cairo_t* cr = L->cairo_create(img);
    // Moves the recorded point (left, -top) to pixel (0, 0): with left -1 and top 11 the shift is
    // (1, 11).
    L->cairo_set_source_surface(cr, rec, -e.left, e.top);
    L->cairo_paint(cr);
    L->cairo_destroy(cr);
    // Drawing must have reached the caller's memory before the surface over it goes away.
    L->cairo_surface_flush(img);
    L->cairo_surface_destroy(img);
}

std::string_view slot_document(FT_GlyphSlot slot, FT_SVG_Document* doc_out) {
    auto doc = static_cast<FT_SVG_Document>(slot->other);
    *doc_out = doc;
    return {reinterpret_cast<const char*>(doc->svg_document), size_t(doc->svg_document_length)};
}

FT_Error hook_init(FT_Pointer* state) {
    *state = &svg_state();
    return FT_Err_Ok;
}

// Empties the cache but leaves it usable: a later svg_render_glyph fills it again.
void hook_free(FT_Pointer* state) {
    svg_state().clear();
    *state = nullptr;
}

FT_Error hook_preset_slot(FT_GlyphSlot slot, FT_Bool cache, FT_Pointer* state) {
    FT_SVG_Document doc;
    std::string_view bytes = slot_document(slot, &doc);
    double ext[4] = {0, 0, 0, 0};
    // Recorded just to be measured and then dropped. The render hook records again, but finds the
    // parsed document in the cache.
    cairo_surface_t* rec = record_glyph(bytes, slot->glyph_index, doc->units_per_EM, doc->metrics.x_ppem,
                                        doc->metrics.y_ppem, doc->transform, doc->delta, ext);
    if (!rec) return FT_Err_Invalid_SVG_Document;
    const Svg_Lib* L = svg_lib();
    L->cairo_surface_destroy(rec);
    Extent e = pixel_extent(ext);
    // A document can draw far outside its em box; FreeType would allocate whatever is asked.
    if (e.width > max_glyph_side || e.height > max_glyph_side) return FT_Err_Invalid_SVG_Document;
    slot->bitmap_left = e.left;
    slot->bitmap_top = e.top;
    slot->bitmap.width = unsigned(e.width);
    slot->bitmap.rows = unsigned(e.height);
    slot->bitmap.pitch = e.width * 4;
    slot->bitmap.pixel_mode = FT_PIXEL_MODE_BGRA;
    slot->bitmap.num_grays = 256;
    // Slot metrics are in 26.6 units, so a width of 10 pixels is stored as 640.
    slot->metrics.width = FT_Pos(e.width) * 64;
    slot->metrics.height = FT_Pos(e.height) * 64;
    slot->metrics.horiBearingX = FT_Pos(e.left) * 64;
    slot->metrics.horiBearingY = FT_Pos(e.top) * 64;
    // Fonts rarely carry vertical metrics for SVG glyphs: estimate them around the ink.
    if (slot->metrics.vertAdvance == 0) slot->metrics.vertAdvance = FT_Pos(doc->metrics.height);
    // Centres the ink across the vertical pen line and within the advance: an advance of 1280 and
    // a height of 768 leave 256, or 4 pixels, above the glyph.
    slot->metrics.vertBearingX = -slot->metrics.width / 2;
    slot->metrics.vertBearingY = (slot->metrics.vertAdvance - slot->metrics.height) / 2;
    return FT_Err_Ok;
}

FT_Error hook_render(FT_GlyphSlot slot, FT_Pointer* state) {
    FT_SVG_Document doc;
    std::string_view bytes = slot_document(slot, &doc);
    double ext[4] = {0, 0, 0, 0};
    cairo_surface_t* rec = record_glyph(bytes, slot->glyph_index, doc->units_per_EM, doc->metrics.x_ppem,
                                        doc->metrics.y_ppem, doc->transform, doc->delta, ext);
    if (!rec) return FT_Err_Invalid_SVG_Document;
    const Svg_Lib* L = svg_lib();
    // Takes the box from the slot, not from the new extents, because the buffer was sized from
    // what the preset hook stored there.
    Extent e{slot->bitmap_left, slot->bitmap_top, int(slot->bitmap.width), int(slot->bitmap.rows)};
    if (slot->bitmap.buffer) {
        // Cairo blends over what is already in the buffer, so it must start fully transparent.
        std::memset(slot->bitmap.buffer, 0, size_t(slot->bitmap.rows) * size_t(slot->bitmap.pitch));
        paint_recording(rec, e, slot->bitmap.buffer, slot->bitmap.pitch);
    }
    L->cairo_surface_destroy(rec);
    slot->bitmap.pixel_mode = FT_PIXEL_MODE_BGRA;
    slot->bitmap.num_grays = 256;
    slot->format = FT_GLYPH_FORMAT_BITMAP;
    return FT_Err_Ok;
}

const SVG_RendererHooks hooks = {hook_init, hook_free, hook_render, hook_preset_slot};

}  // namespace

// The output is reset first, so a failure leaves an empty bitmap. A glyph without ink succeeds
// with zero width and height and no pixels.
bool svg_render_glyph(std::string_view document, uint32_t glyph_id, uint32_t units_per_em, double x_ppem,
                      double y_ppem, const FT_Matrix& transform, const FT_Vector& delta, Svg_Glyph_Bitmap& out) {
    out = Svg_Glyph_Bitmap();
    double ext[4] = {0, 0, 0, 0};
    cairo_surface_t* rec = record_glyph(document, glyph_id, units_per_em, x_ppem, y_ppem, transform, delta, ext);
    if (!rec) return false;
    const Svg_Lib* L = svg_lib();
    Extent e = pixel_extent(ext);
    if (e.width > max_glyph_side || e.height > max_glyph_side) {
        L->cairo_surface_destroy(rec);
        return false;
    }
    out.left = e.left;
    out.top = e.top;
    out.width = e.width;
    out.height = e.height;
    out.pixels.assign(size_t(e.width) * size_t(e.height) * 4, 0);
    paint_recording(rec, e, out.pixels.data(), e.width * 4);
    L->cairo_surface_destroy(rec);
    return true;
}

size_t svg_document_cache_size() { return svg_state().docs.size(); }

// Returns FreeType's error when the library has no ot-svg module to take the hooks.
FT_Error register_svg_hooks(FT_Library lib) { return FT_Property_Set(lib, "ot-svg", "svg-hooks", &hooks); }

}  // namespace qv
