// The GL half of the renderer: the shared program and white texture, per-window buffers,
// uploading the batches built by render.h and drawing them, and the per-screen render pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/frame_damage.h"
#include "ui/render.h"
#include "ui/texture.h"
#include "ui/window.h"

namespace qv {

// Compiles and links the program and creates the 1x1 white texture; once per process.
void ensure_shared_render();
void deinit_shared_render();
void window_render_buffers_create(Render_Buffers& rb);
void window_render_buffers_destroy(Render_Buffers& rb);

// Uploads the current vertex and index arrays into the window's buffers and draws every batch
// with its scissor rectangle and clip shapes. The window's context must be current.
void render_submit(Window* window, float logical_width, float logical_height);
// The two halves of render_submit: one vertex and one index upload, then one draw per batch.
void render_upload(Window* window);
void render_draw(Window* window, float logical_width, float logical_height);

// Hands what has been drawn to the GL driver without waiting for it (its threads rasterise meanwhile).
void render_flush();

// Makes the window current, clears it and sets the GL state of a frame; false when nothing
// can be drawn (iconified, no GL window, empty framebuffer). logical = the layout size.
bool render_frame_begin(Window* window, Vec2* logical);

// The whole frame of one window: layout, painting and submission of every visible screen.
void render_window_frame(Window* window);
// Lays out and paints the frame, and draws it only when it differs from the one this call last
// drew (its quads, batches, sizes or any texture's pixels) or the window asked to be redrawn:
// true when drawn, and the caller shows it with window_present. An undrawn frame would have
// shown the same pixels. Where the back buffer still holds the last frame and the context can
// copy a rectangle to the front, a frame that changed a little is drawn only where it changed.
bool render_window_frame_if_changed(Window* window);
// The next render_window_frame_if_changed draws whatever it builds (the window was exposed,
// or something drew into it behind the record's back).
void render_forget_drawn(Window* window);

// An RGBA8 texture from straight pixels (width x height x 4 bytes), linear filtering.
Texture texture_create_rgba(const uint8_t* pixels, int32_t width, int32_t height);
// Deletes with the current context, or the first live window's; id 0 is ignored.
void texture_delete(Texture& texture);

// The current context's GL renderer and version, "renderer | version"; empty without a context.
std::string gl_driver_name();

// Reads the back buffer (bottom-up rows as GL gives them) after glFinish; RGBA8.
std::vector<uint8_t> read_framebuffer(Window* window);

}  // namespace qv
