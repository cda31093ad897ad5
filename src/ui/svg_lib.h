// librsvg and cairo, loaded the first time an SVG is drawn rather than linked: they bring some
// forty shared libraries (GLib, GIO, Pango, ICU, libxml2) whose loading and initialisers would
// otherwise run before main on every start, although the first SVG is drawn on a worker.
#pragma once
#include <cairo.h>
#include <librsvg/rsvg.h>

namespace qv {

// The functions used.
#define QV_SVG_FUNCTIONS(X) \
    X(rsvg_handle_new_from_data) \
    X(rsvg_handle_new_from_file) \
    X(rsvg_handle_has_sub) \
    X(rsvg_handle_render_layer) \
    X(rsvg_handle_render_document) \
    X(rsvg_handle_get_intrinsic_size_in_pixels) \
    X(g_object_unref) \
    X(g_error_free) \
    X(cairo_create) \
    X(cairo_destroy) \
    X(cairo_image_surface_create) \
    X(cairo_image_surface_create_for_data) \
    X(cairo_image_surface_get_data) \
    X(cairo_image_surface_get_stride) \
    X(cairo_matrix_init) \
    X(cairo_paint) \
    X(cairo_recording_surface_create) \
    X(cairo_recording_surface_ink_extents) \
    X(cairo_scale) \
    X(cairo_set_source_surface) \
    X(cairo_surface_destroy) \
    X(cairo_surface_flush) \
    X(cairo_surface_status) \
    X(cairo_transform)

namespace svg_fn {
#define QV_SVG_TYPE(name) using name = decltype(&::name);
QV_SVG_FUNCTIONS(QV_SVG_TYPE)
#undef QV_SVG_TYPE
}  // namespace svg_fn

// The loaded functions, named as in the libraries.
struct Svg_Lib {
#define QV_SVG_MEMBER(name) svg_fn::name name = nullptr;
    QV_SVG_FUNCTIONS(QV_SVG_MEMBER)
#undef QV_SVG_MEMBER
};

// Loads the libraries once (from any thread; a second caller waits for the first). Null when
// they or one of the functions cannot be found: then no SVG is drawn, and standard error says
// why once.
const Svg_Lib* svg_lib();

}  // namespace qv
