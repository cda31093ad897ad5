// The texture halves of the resource code: SVG rasterising over librsvg and cairo (loaded on
// first use), and the uploads through the renderer's texture code.
#include "ui/svg_lib.h"

#include <GLFW/glfw3.h>

#include "app/resources.h"
#include "ui/glyph_atlas_gl.h"
#include "ui/render_gl.h"

namespace qv {

// Draws a named SVG into a CPU raster and returns it as tightly packed rows, which
// load_svg_resource uploads as a texture of the same size; make_grain_texture uploads generated
// pixels the same way. Rasterising needs no GL context, so only the two texture functions ask for
// one. A non-positive size, an unresolved name, an absent library or a failed render gives an
// empty vector, which the loader turns into an empty Texture.
std::vector<uint8_t> svg_resource_pixels(std::string_view name, int32_t width, int32_t height) {
    std::vector<uint8_t> out;
    if (width <= 0 || height <= 0) return out;
    std::string path = resolve_resource(name);
    if (path.empty()) return out;
    const Svg_Lib* L = svg_lib();
    if (!L) return out;
    GError* err = nullptr;
    RsvgHandle* handle = L->rsvg_handle_new_from_file(path.c_str(), &err);
    if (!handle) {
        if (err) L->g_error_free(err);
        return out;
    }
    cairo_surface_t* surface = L->cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (L->cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        L->cairo_surface_destroy(surface);
        L->g_object_unref(handle);
        return out;
    }
    cairo_t* cr = L->cairo_create(surface);
    // The whole document scaled to the raster, as for an icon drawn at that size.
    gdouble dw = 0, dh = 0;
    bool ok = true;
    if (L->rsvg_handle_get_intrinsic_size_in_pixels(handle, &dw, &dh) && dw > 0 && dh > 0) {
        // Each axis scales on its own, so a 24x24 document on a 48x96 raster is stretched by 2 and
        // 4. The viewport below stays in document units because this scale already applies.
        L->cairo_scale(cr, double(width) / dw, double(height) / dh);
        RsvgRectangle vp{0, 0, dw, dh};
        ok = L->rsvg_handle_render_document(handle, cr, &vp, &err);
    } else {
        RsvgRectangle vp{0, 0, double(width), double(height)};
        ok = L->rsvg_handle_render_document(handle, cr, &vp, &err);
    }
    if (err) L->g_error_free(err);
    L->cairo_destroy(cr);
    // Pending drawing must reach the image memory before the pixels are read directly.
    L->cairo_surface_flush(surface);
    if (ok) {
        // Cairo keeps premultiplied native-endian ARGB; textures take straight RGBA bytes.
        const uint8_t* data = L->cairo_image_surface_get_data(surface);
        int stride = L->cairo_image_surface_get_stride(surface);
        out.resize(size_t(width) * size_t(height) * 4);
        for (int y = 0; y < height; ++y) {
            // Source rows step by stride, which may exceed width * 4; output rows have no padding.
            const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
            uint8_t* dst = out.data() + size_t(y) * size_t(width) * 4;
            for (int x = 0; x < width; ++x) {
                uint32_t px = row[x];
                uint32_t a = px >> 24, r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
                // Alpha 0 would divide by zero, and 255 needs no change. Otherwise a / 2 rounds to
                // nearest: r 64 at alpha 128 gives 16384 / 128 = 128.
                if (a != 0 && a != 255) {
                    r = (r * 255 + a / 2) / a;
                    g = (g * 255 + a / 2) / a;
                    b = (b * 255 + a / 2) / a;
                }
                // A colour above its alpha would exceed 255 and wrap in the cast.
                dst[x * 4 + 0] = uint8_t(r > 255 ? 255 : r);
                dst[x * 4 + 1] = uint8_t(g > 255 ? 255 : g);
                dst[x * 4 + 2] = uint8_t(b > 255 ? 255 : b);
                dst[x * 4 + 3] = uint8_t(a);
            }
        }
    }
    L->cairo_surface_destroy(surface);
    L->g_object_unref(handle);
    return out;
}

static bool texture_context_current() {
    // A context that is already current stays; the atlas is asked only when there is none.
    return glfwGetCurrentContext() != nullptr || glyph_atlas_make_current();
}

Texture load_svg_resource(std::string_view name, int32_t width, int32_t height) {
    // An unknown name returns before the current context can change.
    if (resolve_resource(name).empty()) return {};
    if (!texture_context_current()) return {};
    std::vector<uint8_t> px = svg_resource_pixels(name, width, height);
    if (px.empty()) return {};
    return texture_create_rgba(px.data(), width, height);
}

Texture make_grain_texture() {
    std::vector<uint8_t> px = grain_pixels();
    if (!texture_context_current()) return {};
    // The upload takes grain_size in both directions, so grain_pixels must return that many RGBA
    // pixels.
    return texture_create_rgba(px.data(), grain_size, grain_size);
}

}  // namespace qv
