// The renderer draws quads under many clips in one call, testing each fragment against its
// quad's clip rectangle, and drops quads that lie wholly outside their clip. This file keeps
// the way frames were drawn before (one call per batch, the clip rectangle as the scissor and
// the rounded shapes as uniforms, the shaders of that time) and checks that scenes with nested,
// rounded and sub-pixel clips, text, images, transforms, scrolled content and a zoomed window
// give the very same bytes both ways.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include <GLFW/glfw3.h>

#include "text_fixture.h"
#include "ui/canvas.h"
#include "ui/glyph_cache.h"
#include "ui/layout.h"
#include "ui/paint.h"
#include "ui/render.h"
#include "ui/render_gl.h"
#include "ui/text_layout.h"
#include "ui/window.h"

namespace qv {
namespace {

using test::Text_Fonts;

// The shaders as they were when every batch had its own call.
const char* scissor_vertex_source = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
layout(location = 3) in uvec4 aBorderColors;
layout(location = 4) in vec2 aLocal;
layout(location = 5) in vec2 aHalf;
layout(location = 6) in vec4 aRadii;
layout(location = 7) in vec3 aParams;
layout(location = 8) in vec4 aBorderWidths;
uniform vec2 viewport;
out vec2 vUV;
out vec4 vColor;
flat out uvec4 vBorderColors;
out vec2 vLocal;
// The same at every corner of a quad: flat costs the rasteriser no interpolation.
flat out vec2 vHalf;
flat out vec4 vRadii;
flat out vec3 vParams;
flat out vec4 vBorderWidths;
out vec2 vPos;
void main() {
    vUV = aUV;
    vColor = aColor;
    vBorderColors = aBorderColors;
    vLocal = aLocal;
    vHalf = aHalf;
    vRadii = aRadii;
    vParams = aParams;
    vBorderWidths = aBorderWidths;
    vPos = aPos;
    gl_Position = vec4(aPos.x / viewport.x * 2.0 - 1.0, 1.0 - aPos.y / viewport.y * 2.0, 0.0, 1.0);
}
)";

// Modes: 4 is plain colour, 0 texture times colour, 2 a blurred shape, and the rest a box with
// optional borders, whose fill mode 3 multiplies by the texture. Output is premultiplied. Edges
// pass through smoothstep, so a distance of 0 gives coverage 0.5. Borders shrink the box: half
// size 45 by 30 with borders of 3 leaves an inner 42 by 27. A border pixel takes the colour of the
// nearest side that has a width, and on a tie the earlier of top, right, bottom, left wins.
const char* scissor_fragment_source = R"(#version 330 core
in vec2 vUV;
in vec4 vColor;
flat in uvec4 vBorderColors;
in vec2 vLocal;
flat in vec2 vHalf;
flat in vec4 vRadii;
flat in vec3 vParams;
flat in vec4 vBorderWidths;
in vec2 vPos;
uniform sampler2D firstTexture;
uniform int clipCount;
uniform vec4 clipRects[8];
uniform vec4 clipRadii[8];
out vec4 fragColor;

// radii: top_left, top_right, bottom_right, bottom_left; y grows downwards.
float box_distance(vec2 p, vec2 h, vec4 radii) {
    float r = p.x > 0.0 ? (p.y > 0.0 ? radii.z : radii.y) : (p.y > 0.0 ? radii.w : radii.x);
    vec2 q = abs(p) - h + r;
    return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - r;
}

vec4 unpack_color(uint c) {
    return vec4(float(c & 255u), float((c >> 8) & 255u), float((c >> 16) & 255u),
                float((c >> 24) & 255u)) / 255.0;
}

void main() {
    int mode = int(vParams.z + 0.5);
    float coverage = 1.0;
    // A quad deep inside every clip shape (the same for all its corners, so the branch is
    // uniform over each pixel quad) would get coverage exactly 1 from them.
    if (vParams.x < 0.5) {
        for (int i = 0; i < clipCount && i < 8; ++i) {
            float d = box_distance(vPos - clipRects[i].xy, clipRects[i].zw, clipRadii[i]);
            float aa = max(fwidth(d), 0.001);
            coverage *= 1.0 - smoothstep(-aa, aa, d);
            if (coverage <= 0.0) { coverage = 0.0; break; }
        }
        if (coverage <= 0.0) discard;
    }

    if (mode == 4) {
        float a = vColor.a * coverage;
        if (a <= 0.0) discard;
        fragColor = vec4(vColor.rgb * a, a);
        return;
    }
    if (mode == 0) {
        vec4 t = texture(firstTexture, vUV);
        float a = t.a * vColor.a * coverage;
        if (a <= 0.0) discard;
        fragColor = vec4(t.rgb * vColor.rgb * a, a);
        return;
    }
    float d = box_distance(vLocal, vHalf, vRadii);
    if (mode == 2) {
        float blur = max(vParams.y, 0.5);
        float a = (1.0 - smoothstep(-blur, blur, d)) * vColor.a * coverage;
        if (a <= 0.0) discard;
        fragColor = vec4(vColor.rgb * a, a);
        return;
    }
    float aa = max(fwidth(d), 0.001);
    float shape = 1.0 - smoothstep(-aa, aa, d);
    float inner = shape;
    float border_alpha = 0.0;
    vec4 border = vec4(0.0);
    vec4 bw = vBorderWidths;  // top, right, bottom, left
    if (bw.x > 0.0 || bw.y > 0.0 || bw.z > 0.0 || bw.w > 0.0) {
        vec2 ih = max(vHalf - vec2((bw.w + bw.y) * 0.5, (bw.x + bw.z) * 0.5), vec2(0.0));
        vec2 ic = vec2((bw.w - bw.y) * 0.5, (bw.x - bw.z) * 0.5);
        vec4 ir = max(vRadii - vec4(max(bw.w, bw.x), max(bw.y, bw.x), max(bw.y, bw.z),
                                    max(bw.w, bw.z)), vec4(0.0));
        ir = min(ir, vec4(min(ih.x, ih.y)));
        vec2 s = vLocal - ic;
        inner = 1.0 - smoothstep(-aa, aa, box_distance(s, ih, ir));
        float dt = s.y + ih.y, dr = ih.x - s.x, db = ih.y - s.y, dl = s.x + ih.x;
        uint chosen = vBorderColors.x;
        float nearest = 1e20;
        if (bw.x > 0.0) { chosen = vBorderColors.x; nearest = dt; }
        if (bw.y > 0.0 && dr < nearest) { chosen = vBorderColors.y; nearest = dr; }
        if (bw.z > 0.0 && db < nearest) { chosen = vBorderColors.z; nearest = db; }
        if (bw.w > 0.0 && dl < nearest) { chosen = vBorderColors.w; nearest = dl; }
        border = unpack_color(chosen);
        border_alpha = border.a * max(shape - inner, 0.0) * coverage;
    }
    vec4 fill = vColor;
    if (mode == 3) fill *= texture(firstTexture, vUV);
    float fill_alpha = fill.a * inner * coverage;
    float a = fill_alpha + border_alpha;
    if (a <= 0.0) discard;
    fragColor = vec4(fill.rgb * fill_alpha + border.rgb * border_alpha, a);
}
)";

// The check is non-fatal because gtest's ASSERT macros need a function returning void. The shader
// handle is returned either way, and the caller deletes it.
GLuint compile_stage(GLenum type, const char* source) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    EXPECT_TRUE(ok) << "the scissor path's shader does not compile";
    return s;
}

// The drawing of that time over the window's buffers: per batch its scissor rectangle, its
// clip shapes as uniforms, its texture and one call.
struct Scissor_Path {
    // Zero means not created, which destroy() relies on. A uniform location of -1 is ignored by
    // glUniform calls.
    GLuint program = 0, vao = 0;
    GLint viewport = -1, count = -1, rects = -1, radii = -1, texture = -1;

    // Needs the window's context current and its vertex and index buffers already generated, since
    // the vertex array records their names. It shares those buffers with the renderer, so both
    // paths read the same uploaded quads.
    void create(Window* w) {
        GLuint vs = compile_stage(GL_VERTEX_SHADER, scissor_vertex_source);
        GLuint fs = compile_stage(GL_FRAGMENT_SHADER, scissor_fragment_source);
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        // An attached shader is only marked for deletion here; it goes away together with the
        // program.
        glDeleteShader(vs);
        glDeleteShader(fs);
        viewport = glGetUniformLocation(program, "viewport");
        count = glGetUniformLocation(program, "clipCount");
        // The location of element 0 is the base of the array; draw() adds the shape index to reach
        // the others.
        rects = glGetUniformLocation(program, "clipRects[0]");
        radii = glGetUniformLocation(program, "clipRadii[0]");
        texture = glGetUniformLocation(program, "firstTexture");
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        // The vertex array must be bound first, because it stores the index buffer binding. The
        // attribute calls below then capture whichever array buffer is bound at that moment.
        glBindBuffer(GL_ARRAY_BUFFER, w->_render.vbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, w->_render.ebo);
        const GLsizei stride = sizeof(Quad_Vertex);
        auto fl = [&](GLuint loc, GLint n, size_t off) {
            glVertexAttribPointer(loc, n, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(off));
            glEnableVertexAttribArray(loc);
        };
        fl(0, 2, offsetof(Quad_Vertex, pos));
        fl(1, 2, offsetof(Quad_Vertex, uv));
        fl(2, 4, offsetof(Quad_Vertex, color));
        // The integer variant keeps the packed colours as whole 32-bit values for the uvec4 input.
        // The plain call would convert them to floats and unpack_color could no longer take the
        // bytes apart.
        glVertexAttribIPointer(3, 4, GL_UNSIGNED_INT, stride,
                               reinterpret_cast<void*>(offsetof(Quad_Vertex, border_colors)));
        glEnableVertexAttribArray(3);
        fl(4, 2, offsetof(Quad_Vertex, local));
        fl(5, 2, offsetof(Quad_Vertex, half));
        fl(6, 4, offsetof(Quad_Vertex, radii));
        fl(8, 4, offsetof(Quad_Vertex, border_widths));
        fl(7, 3, offsetof(Quad_Vertex, params));
        // Unbound so that a later index buffer binding elsewhere does not change what this vertex
        // array recorded.
        glBindVertexArray(0);
    }
    // Must run while the context that made these objects is current. Resetting all fields to their
    // defaults makes a second call harmless.
    void destroy() {
        if (vao) glDeleteVertexArrays(1, &vao);
        if (program) glDeleteProgram(program);
        *this = {};
    }

    // Draws the batches the last emission left in the render state, so render_upload must have put
    // their vertices and indices into the buffers first. Blending is not set here and stays as the
    // frame set-up left it. The sizes are logical, while the scissor works in framebuffer pixels.
    void draw(Window* w, float lw, float lh) {
        Render_State& rs = render_state();
        glEnable(GL_SCISSOR_TEST);
        glBindVertexArray(vao);
        glUseProgram(program);
        glUniform2f(viewport, lw, lh);
        glActiveTexture(GL_TEXTURE0);
        glUniform1i(texture, 0);
        // A scale that is zero or negative falls back to 1, so the clip edges do not all collapse
        // to pixel 0.
        float s = w->_scale > 0 ? w->_scale : 1;
        float fbh = w->_framebuffer.height;
        for (const Draw_Batch& b : rs.batches) {
            if (b.count < 1) continue;
            const Rect& c = b.clip.rect;
            // Both edges are rounded on their own and the size is their difference, so
            // neighbouring clips that share an edge also share the pixel boundary. At scale 1, x
            // 20.3 with width 400.5 gives edges 20 and 421, which is 401 pixels and not the
            // rounded width.
            float x0 = std::floor(c.x * s + 0.5f), x1 = std::floor((c.x + c.w) * s + 0.5f);
            float y0 = std::floor(c.y * s + 0.5f), y1 = std::floor((c.y + c.h) * s + 0.5f);
            // A clip that rounds to no pixels in one direction draws nothing. Written as a negated
            // comparison, the test also skips a batch whose edges are NaN.
            if (!(x1 - x0 >= 1) || !(y1 - y0 >= 1)) continue;
            // GL measures the scissor from the bottom, the clip from the top, so the lower edge
            // becomes the origin. With a framebuffer 800 high and y1 at 315, the scissor starts at
            // 485.
            glScissor(GLint(x0), GLint(fbh - y1), GLsizei(x1 - x0), GLsizei(y1 - y0));
            // Clamping keeps the loop within the shapes array; a count of 0 leaves the scissor
            // rectangle as the sole clip.
            int n = int(std::clamp<int64_t>(b.clip.count, 0, max_clip_shapes));
            glUniform1i(count, n);
            for (int i = 0; i < n; ++i) {
                const Clip_Shape& sh = b.clip.shapes[i];
                glUniform4f(rects + i, sh.center.x, sh.center.y, sh.half.x, sh.half.y);
                // The corner order must match what box_distance picks from: top left, top right,
                // bottom right, bottom left.
                glUniform4f(radii + i, sh.radii.top_left, sh.radii.top_right, sh.radii.bottom_right,
                            sh.radii.bottom_left);
            }
            glBindTexture(GL_TEXTURE_2D, b.texture);
            // b.first counts indices, while GL wants a byte offset into the bound index buffer; a
            // 32-bit index takes 4 bytes.
            glDrawElements(GL_TRIANGLES, GLsizei(b.count), GL_UNSIGNED_INT, reinterpret_cast<void*>(b.first * 4));
        }
        glBindVertexArray(0);
        // The scissor test also limits glClear, so leaving it on could confine the clear of a
        // following frame to the last clip.
        glDisable(GL_SCISSOR_TEST);
    }
};

// Window, old drawing path and picture are made once for the suite, since they need one GL
// context. A test builds its scene, either as screens through show() or as a function that emits
// quads, and gives it to expect_same_bytes. TearDown then puts back the state that tests change:
// the screens, the zoom and the culling flag.
class GuiClipExact : public ::testing::Test {
protected:
    static Window* window;
    static Scissor_Path scissor;
    static Texture picture;

    static void SetUpTestSuite() {
        Text_Fonts::get();
        window = create_window();
        if (!window) return;
        scissor.create(window);
        // A 16x16 picture with hard edges, so sampling differences would show.
        std::vector<uint8_t> px(16 * 16 * 4);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Red and green rise by 16 per column and row, blue alternates like a chessboard,
                // and the first two rows and columns are half transparent. Pixel x 3, y 5 becomes
                // 48, 80, 40, 255, because 3 ^ 5 is 6, an even number.
                uint8_t* p = &px[size_t(y * 16 + x) * 4];
                p[0] = uint8_t(x * 16);
                p[1] = uint8_t(y * 16);
                p[2] = uint8_t((x ^ y) & 1 ? 255 : 40);
                p[3] = uint8_t(x < 2 || y < 2 ? 128 : 255);
            }
        picture = texture_create_rgba(px.data(), 16, 16);
    }
    static void TearDownTestSuite() {
        if (window) {
            // GL objects are deleted in the context that is current, so it is selected first, and
            // the windows go last because their contexts go with them.
            glfwMakeContextCurrent(window->_glfw);
            scissor.destroy();
            texture_delete(picture);
        }
        destroy_all_windows();
        window = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(window, nullptr) << "no window: is DISPLAY set?";
        Text_Fonts::get();
        fonts_init();
        paint_install();
    }
    void TearDown() override {
        // Screens are deleted before the window's list is cleared; the list must not keep pointers
        // to them for the next test.
        for (Screen* s : screens) delete_screen(s);
        screens.clear();
        window->_screens.clear();
        window->_zoom = 1;
        // The zoom alone is not enough: the sizes that follow from it are brought up to date by
        // this call.
        window_sync_size(window);
        render_state().cull_outside_clip = true;
    }

    // One frame of `emit` through the renderer as it stands.
    std::vector<uint8_t> draw_now(const std::function<void(Vec2)>& emit) {
        Vec2 size;
        EXPECT_TRUE(render_frame_begin(window, &size));
        // The pass has to begin before emit runs, because emitters take the current clip from the
        // render state. After the submit, the batches, vertices and call count stay there for
        // expect_same_bytes to read.
        render_begin_pass(size.x, size.y);
        emit(size);
        render_submit(window, size.x, size.y);
        return read_framebuffer(window);
    }
    // The same frame with nothing culled, drawn as before.
    std::vector<uint8_t> draw_scissored(const std::function<void(Vec2)>& emit) {
        Render_State& rs = render_state();
        // With culling off, quads outside their clips reach the buffers and the scissor has to
        // remove them. That makes this frame an independent reference for the culling too.
        rs.cull_outside_clip = false;
        Vec2 size;
        EXPECT_TRUE(render_frame_begin(window, &size));
        render_begin_pass(size.x, size.y);
        emit(size);
        // Upload takes the place of render_submit, so the drawing itself is left to the scissor
        // path. The order matters: scissor.draw reads the buffers filled here.
        render_upload(window);
        scissor.draw(window, size.x, size.y);
        // Put back at once, so that the next draw_now culls again.
        rs.cull_outside_clip = true;
        return read_framebuffer(window);
    }

    // Draws the scene both ways (after frames that let the glyph atlas settle) and compares
    // every byte; a difference writes both frames for a person to look at.
    void expect_same_bytes(const std::function<void(Vec2)>& emit, const char* name, bool some_culled = true) {
        // A glyph missing from the atlas or moved by its growth between the two frames would show
        // up as a difference that has nothing to do with clips. The loop stops once a frame asks
        // for no more room, and gives up waiting after six tries.
        for (int i = 0; i < 6; ++i) {
            grow_glyph_atlas();
            draw_now(emit);
            const Glyph_Cache_State& g = glyph_cache_state();
            if (g.needed_width == 0 && g.needed_height == 0) break;
        }
        std::vector<uint8_t> now = draw_now(emit);
        // Calls, batches and vertices must be read before draw_scissored, which emits the scene
        // again into the same render state.
        int64_t calls = render_state().draw_calls;
        size_t batches = 0;
        for (const Draw_Batch& b : render_state().batches) batches += b.count > 0;
        size_t kept = render_state().vertices.size();
        std::vector<uint8_t> before = draw_scissored(emit);
        // The same scene is emitted both times, so fewer vertices in the first frame mean that
        // culling dropped some.
        if (some_culled) EXPECT_LT(kept, render_state().vertices.size()) << name << ": quads outside their clips";
        // Fatal, because the loop below indexes both frames with one counter.
        ASSERT_EQ(now.size(), before.size());
        ASSERT_FALSE(now.empty());
        size_t differing = 0, drawn = 0;
        for (size_t k = 0; k < now.size(); ++k) {
            differing += now[k] != before[k];
            // Counts non-zero colour bytes and leaves out alpha. Two black frames would be equal
            // as well, so equality alone proves nothing.
            drawn += (k % 4 != 3) && now[k] != 0;
        }
        EXPECT_GT(drawn, 1000u) << name << ": the scene should draw something";
        // Strictly fewer calls than non-empty batches: at least one call must have covered several
        // batches, otherwise the merging of clips was not exercised.
        EXPECT_LT(calls, int64_t(batches)) << name << ": batches should share calls";
        EXPECT_EQ(differing, 0u) << name << ": bytes differ from the scissored frame";
        if (differing) {
            int w = int(window->_framebuffer.width), h = int(window->_framebuffer.height);
            for (auto* px : {&now, &before}) {
                std::string file = std::string("gui_clip_") + name + (px == &now ? "_now.png" : "_before.png");
                // Framebuffer rows run from bottom to top and PNG rows from top to bottom.
                // Starting at the last row with a negative stride flips the image without a copy;
                // at 1280 by 800 that is byte offset 5120 * 799.
                stbi_write_png(file.c_str(), w, h, 4, px->data() + size_t(w) * 4 * size_t(h - 1), -w * 4);
                std::fprintf(stderr, "frame written to %s\n", file.c_str());
            }
        }
    }

    Screen* show(Node* root) {
        Screen* s = make_screen(root, nullptr, 0, true, false, nullptr, nullptr, nullptr, false);
        window_add_screen(window, s);
        // TearDown deletes what is in this list; a screen given to the window but not recorded
        // here would leak.
        screens.push_back(s);
        return s;
    }
    // Paints every screen as the frame does.
    static void paint_screens(Vec2 size) {
        bool first = true;
        // Loops over a copy, so a change to the window's list while painting cannot invalidate the
        // iteration.
        for (Screen* screen : std::vector<Screen*>(window->_screens)) {
            ui_relayout_roots(screen, size);
            // The caller has already begun the pass for the first screen; the later ones continue
            // it, which keeps all screens in one submission.
            if (!first) render_continue_pass(size.x, size.y);
            first = false;
            // Read after the pass is continued, so the screen starts from the clip now in force
            // and not from one a previous screen left behind.
            Clip_Region clip = render_state().current_clip;
            ui_state().paint_node(screen->root, {0, 0}, clip, {}, 1, affine_identity());
        }
    }

    std::vector<Screen*> screens;
};

Window* GuiClipExact::window = nullptr;
Scissor_Path GuiClipExact::scissor;
Texture GuiClipExact::picture;

Style abs_box(Rect r) {
    Style st;
    st.position = Position::Absolute;
    st.inset.left = px(r.x);
    st.inset.top = px(r.y);
    st.width = px(r.w);
    st.height = px(r.h);
    return st;
}

Style filled(Rect r, Color c, float radius = 0) {
    Style st = abs_box(r);
    st.background = paint_solid(c);
    // A radius of 0 leaves the style's own default in place.
    if (radius > 0) st.radius = corners_all(px(radius));
    return st;
}

// Nested clips at fractional positions, rounded clips with children across their edges and
// corners, a rotated card inside a clip, scrolled content with scrollbars, text and images.
Node* tree_scene(Texture picture) {
    Style rs;
    rs.width = percent(100);
    rs.height = percent(100);
    rs.background = paint_solid({0.08f, 0.09f, 0.11f, 1});
    Node* root = box(nullptr, rs);
    const Font_Set* mono = &Text_Fonts::get().mono;

    // Three nested clips, each shifted by a fraction of a pixel.
    Node* outer = box(root, abs_box({20.3f, 14.6f, 400.5f, 300.25f}));
    node_box(outer)->style.overflow = {Overflow::Hidden, Overflow::Hidden};
    node_box(outer)->style.background = paint_solid({0.15f, 0.2f, 0.3f, 1});
    // Starts 12.7 to the left of its parent's edge, so the parent's clip cuts off this box's left
    // border.
    Node* middle = box(outer, abs_box({-12.7f, 30.4f, 380.2f, 220.6f}));
    node_box(middle)->style.overflow = {Overflow::Hidden, Overflow::Hidden};
    node_box(middle)->style.border.width = px(1.5f);
    node_box(middle)->style.border.color = {0.9f, 0.5f, 0.2f, 1};
    Node* inner = box(middle, abs_box({40.45f, -8.2f, 200.3f, 150.55f}));
    // Clips across but not down, so its children are limited vertically by the outer clips alone.
    node_box(inner)->style.overflow = {Overflow::Hidden, Overflow::Visible};
    // The boxes step diagonally out of the clip. Numbers 10 and 11 start at x 213 and 236.3, past
    // the clip width of 200.3, and so lie wholly outside it, while number 9 at 189.7 straddles the
    // edge.
    for (int i = 0; i < 12; ++i)
        box(inner, filled({-20.0f + i * 23.3f, -15.0f + i * 14.1f, 41.7f, 27.2f},
                          {0.1f * float(i % 10), 0.9f - 0.07f * float(i), 0.5f, 0.55f + 0.03f * float(i)},
                          float(i % 3) * 4));
    Text_Style ts;
    ts.font = mono;
    ts.size = px(15);
    ts.color = Color{1, 1, 0.8f, 1};
    text(inner, "clipped text runs past the edge of every clip; 0123456789", ts);

    // A rounded clip (two different radii) holding boxes, text and an image that cross it.
    Node* round = box(root, abs_box({470.5f, 30.25f, 300, 220}));
    Style& rst = node_box(round)->style;
    rst.overflow = {Overflow::Hidden, Overflow::Hidden};
    // One radius is 0, so a single shape has both round corners and a square one.
    rst.radius = {px(40), px(12), px(60), px(0)};
    rst.background = paint_solid({0.3f, 0.1f, 0.2f, 1});
    rst.padding = edges_all(px(3));
    // The row runs from one corner to the opposite one and past both: the first box starts at -30,
    // -25 and the last ends at 327.1, 256.7 in a clip of 300 by 220.
    for (int i = 0; i < 9; ++i)
        box(round, filled({-30.0f + i * 37.1f, -25.0f + i * 29.7f, 60.3f, 44.1f},
                          {0.9f, 0.2f + 0.08f * float(i), 0.3f, 0.7f}, i % 2 ? 6.0f : 0.0f));
    Image_Style is;
    is.width = percent(100);
    is.height = percent(100);
    is.fit = Image_Fit::Cover;
    is.radius = corners_all(px(9));
    image(box(round, abs_box({200.2f, 140.7f, 130, 110})), picture, is);
    Text_Style big;
    big.font = mono;
    big.size = px(26);
    big.color = Color{0.6f, 1, 0.7f, 1};
    Node* tbox = box(round, abs_box({-10.5f, 170.3f, 360, 40}));
    text(tbox, "rounded corners cut text", big);
    // A rounded clip inside the rounded clip.
    Node* nested = box(round, abs_box({90.6f, 60.2f, 120.4f, 90.8f}));
    node_box(nested)->style.overflow = {Overflow::Hidden, Overflow::Hidden};
    node_box(nested)->style.radius = corners_all(px(30));
    node_box(nested)->style.background = paint_solid({0.1f, 0.8f, 0.8f, 0.8f});
    box(nested, filled({-10, -10, 200, 50}, {1, 1, 1, 0.6f}));
    box(nested, filled({60.3f, 40.1f, 100, 100}, {0.2f, 0.2f, 1, 1}, 10));

    // A card turned by a few degrees inside a clip, with a shadow and a border.
    Node* turn_clip = box(root, abs_box({820.4f, 40.6f, 260.3f, 200.2f}));
    node_box(turn_clip)->style.overflow = {Overflow::Hidden, Overflow::Hidden};
    Style card = filled({30.2f, 40.7f, 220, 120}, {0.95f, 0.95f, 0.9f, 1}, 14);
    // Once turned, the card's edges no longer run parallel to the clip, while its own shape is
    // still measured in its local axes.
    card.transform.rotate = 0.2f;
    card.shadow = {{0, 0, 0, 0.6f}, {4, 6}, px(12), px(2)};
    card.border.width = px(3);
    card.border.color = {0.2f, 0.4f, 0.9f, 1};
    Node* c = box(turn_clip, card);
    text(c, "turned", big);

    // Scrolled content with scrollbars: most of it lies outside its clip.
    Node* scroller = box(root, abs_box({60.5f, 360.3f, 500.2f, 300.4f}));
    Style& sst = node_box(scroller)->style;
    sst.overflow = {Overflow::Scroll, Overflow::Scroll};
    sst.background = paint_solid({0.12f, 0.12f, 0.14f, 1});
    sst.scrollbar.width = px(8);
    sst.scrollbar.radius = px(4);
    sst.scrollbar.track = {1, 1, 1, 0.1f};
    sst.scrollbar.thumb = {1, 1, 1, 0.5f};
    sst.direction = Direction::Column;
    Text_Style small;
    small.font = mono;
    small.size = px(13);
    small.color = Color{0.8f, 0.85f, 0.9f, 1};
    // The rows ask for 60 * 19.3 = 1158 in height and 900 in width, in a view of about 500 by 300.
    // Even rows have a fully transparent background, odd ones half opaque.
    for (int i = 0; i < 60; ++i) {
        Style row;
        row.height = px(19.3f);
        row.width = px(900);
        row.background = paint_solid({0.2f, 0.25f, 0.3f, i % 2 ? 0.5f : 0.0f});
        Node* r = box(scroller, row);
        text(r, "    let value_" + std::to_string(i) + " = compute(" + std::to_string(i * 7) + ") + offset; // a long line", small);
    }
    // The fractional offset moves row edges between pixels. At 19.3 per row, 421.7 is 21.85 rows,
    // so the view opens in the middle of a row. Both scroll fields get the same value.
    scroller->scroll = {137.4, 421.7};
    scroller->scroll_display = scroller->scroll;

    // Clips that cover less than a pixel, and one just off the window.
    Node* thin = box(root, abs_box({600.2f, 400.6f, 0.4f, 200}));
    node_box(thin)->style.overflow = {Overflow::Hidden, Overflow::Hidden};
    box(thin, filled({-50, 0, 100, 100}, {1, 0, 0, 1}));
    // At scale 1 the left edge rounds to 1280.
    Node* off = box(root, abs_box({1279.6f, 600, 50, 50}));
    node_box(off)->style.overflow = {Overflow::Hidden, Overflow::Hidden};
    box(off, filled({-5, -5, 80, 80}, {0, 1, 0, 1}));
    return root;
}

TEST_F(GuiClipExact, ANodeTreeDrawsTheScissoredBytes) {
    show(tree_scene(picture));
    expect_same_bytes(paint_screens, "tree");
}

// A zoom that puts every logical edge between device pixels.
TEST_F(GuiClipExact, AZoomedNodeTreeDrawsTheScissoredBytes) {
    show(tree_scene(picture));
    // Set before the first frame, so that the settling frames already bake glyphs at the zoomed
    // size. TearDown sets it back to 1.
    window->_zoom = 1.37f;
    window_sync_size(window);
    expect_same_bytes(paint_screens, "zoomed");
}

// Two screens in one submission, the upper one with a popup-like rounded clip.
TEST_F(GuiClipExact, StackedScreensDrawTheScissoredBytes) {
    show(tree_scene(picture));
    Style clear;
    clear.width = percent(100);
    clear.height = percent(100);
    // This root has no background, so the tree of the first screen stays visible around the popup.
    Node* over = box(nullptr, clear);
    Node* popup = box(over, filled({300.5f, 200.5f, 420, 260}, {0.2f, 0.2f, 0.22f, 0.95f}, 12));
    node_box(popup)->style.overflow = {Overflow::Hidden, Overflow::Hidden};
    node_box(popup)->style.shadow = {{0, 0, 0, 0.5f}, {0, 8}, px(24), px(0)};
    node_box(popup)->style.direction = Direction::Column;
    Text_Style ts;
    ts.font = &Text_Fonts::get().mono;
    ts.size = px(14);
    ts.color = Color{1, 1, 1, 1};
    // Sixteen rows of 18.5 ask for 296 in a popup 260 high, so the list runs on past its rounded
    // bottom edge.
    for (int i = 0; i < 16; ++i) {
        Style row;
        row.height = px(18.5f);
        row.width = percent(100);
        if (i == 3) row.background = paint_solid({0.3f, 0.4f, 0.8f, 1});
        text(box(popup, row), "completion item " + std::to_string(i), ts);
    }
    // Built by hand because show() passes 0 where this screen passes 1. It must therefore be added
    // to screens here as well, or TearDown would not delete it.
    Screen* s = make_screen(over, nullptr, 1, true, false, nullptr, nullptr, nullptr, false);
    window_add_screen(window, s);
    screens.push_back(s);
    expect_same_bytes(paint_screens, "stacked");
}

// Quads straight from the emitters: canvas clips nested and popped, textures changing inside
// one clip, glyph runs on the translation-only path, and quads near every clip edge.
TEST_F(GuiClipExact, CanvasClipsAndRawQuadsDrawTheScissoredBytes) {
    const Font_Set* mono = &Text_Fonts::get().mono;
    // Created once outside the scene, since the scene function runs for several frames and they
    // must all draw the same run.
    Text_Run* run = text_run_create("the quick brown fox jumps over the lazy dog 0123456789", mono, 17, 400, 0);
    auto scene = [&](Vec2) {
        // A fresh canvas for each frame, so no clip can carry over from the frame before.
        Canvas canvas;
        canvas.active = true;
        for (int k = 0; k < 5; ++k) {
            float x = 30.35f + float(k) * 241.7f, y = 40.8f + float(k) * 11.3f;
            canvas_push_clip(&canvas, {x, y, 200.6f, 300.3f});
            // Reaches 10 beyond the clip at the left and top and about 20 at the right and bottom,
            // so all four edges cut it.
            fill_rounded_rect({x - 10, y - 10, 230, 330}, {0.2f, 0.1f * float(k), 0.3f, 1}, 0, true);
            // The second clip nests in the first. The text below starts 30.6 left of the column
            // and runs from 10.2 to 165.4 down, while this clip covers 30.6 to 120.8.
            canvas_push_clip(&canvas, {x + 20.25f, y + 30.6f, 150.5f, 90.2f});
            for (int line = 0; line < 9; ++line)
                canvas_draw_text_run(&canvas, run, {x - 30.6f + float(line) * 3.3f, y + 10.2f + float(line) * 19.4f},
                                     {1, 0.9f, 0.7f, 1}, {});
            const float uv[4] = {0, 0, 1, 1};
            Quad_Params q;
            q.rect = {x + 100.3f, y + 70.2f, 90, 60};
            q.uv[2] = q.uv[3] = 1;
            for (auto& cc : q.corners) cc = {1, 1, 1, 0.9f};
            q.mode = float(Quad_Mode::Textured_Box);
            for (float& r : q.radii) r = 7;
            q.texture = picture.id;
            // Centre and half size must agree with rect, as the shape is computed from them: 100.3
            // + 45 = 145.3 and 70.2 + 30 = 100.2. The quad crosses the inner clip's right and
            // bottom edges.
            q.center = {x + 145.3f, y + 100.2f};
            q.half = {45, 30};
            emit_quad_ex(q);
            emit_textured_quad({x + 10.5f, y + 100.5f, 40, 40}, {1, 1, 1, 1}, uv);
            canvas_pop_clip(&canvas);
            // With the inner clip popped, the column's clip applies again, 200.6 wide. Box 0
            // crosses its left edge, box 35 its right edge at 196.65 to 204.05, and boxes 36 to 39
            // lie outside.
            for (int j = 0; j < 40; ++j)
                fill_rounded_rect({x - 5.3f + float(j) * 5.77f, y + 150 + float(j % 7) * 3.1f, 7.4f, 5.2f},
                                  {0.9f, 0.3f, float(j % 5) / 4, 0.8f}, 2, j % 2 == 0);
            canvas_pop_clip(&canvas);
        }
        // Clips narrower than a pixel: one rounds to a column of pixels, the other to none.
        for (float x : {500.2f, 520.6f}) {
            // At scale 1, 500.2 to 500.8 rounds to 500 and 501, one column; 520.6 to 520.9 rounds
            // to 521 twice, so nothing is drawn.
            canvas_push_clip(&canvas, {x, 600.1f, x < 510 ? 0.6f : 0.3f, 50});
            fill_rounded_rect({x - 10, 590, 40, 80}, {1, 1, 1, 1}, 0, true);
            canvas_pop_clip(&canvas);
        }
    };
    expect_same_bytes(scene, "canvas");
    // Runs even when a fatal check fails in expect_same_bytes, because such a check returns from
    // that function and not from the test.
    text_run_destroy(run);
}

// The clip-free scene of the renderer's own test, under a rounded two-shape clip, followed by
// quads under a second rounded clip: two shape sets in one call.
TEST_F(GuiClipExact, QuadsUnderDifferentRoundedClipsDrawTheScissoredBytes) {
    auto scene = [&](Vec2) {
        Render_State& rs = render_state();
        for (int pass = 0; pass < 2; ++pass) {
            Clip_Region clip = rs.current_clip;
            // The copy would keep the id of the clip it came from, although its contents are about
            // to change.
            clip.id = next_clip_id();
            float ox = float(pass) * 560.3f;
            clip.rect = {40 + ox, 40, 420, 300};
            clip.count = 2;
            // This shape has the same bounds as the rectangle, since 250 - 210 = 40 and 250 + 210
            // = 460, and adds the round corners. The second one is narrower: 70 to 450 in the
            // first pass, and 100 to 420 plus the offset in the second.
            clip.shapes[0] = {{250 + ox, 190}, {210, 150}, {36, 12, 48, 24}};
            clip.shapes[1] = {{260 + ox, 200}, {190 - 30.0f * float(pass), 140}, {0, 20, 0, 0}};
            set_current_clip(clip);
            const float uv[4] = {0, 0, 1, 1};
            int i = 0;
            // The grid begins just outside the clip and ends beyond it. The counter runs on across
            // rows of 26 quads, so the four kinds shift by two columns from one row to the next.
            for (float y = 36; y < 350; y += 13.5f)
                for (float x = 33 + ox; x < 470 + ox; x += 17.25f, ++i) {
                    Color c{float(i % 7) / 6, float(i % 5) / 4, float(i % 3) / 2, 0.35f + float(i % 4) * 0.2f};
                    switch (i % 4) {
                        case 0: fill_rounded_rect({x, y, 14.5f, 11}, c, 0, true); break;
                        case 1: fill_rounded_rect({x, y, 15, 12.25f}, c, 4, false); break;
                        case 2: draw_glyph_quad({x + 0.5f, y, 9, 12}, c, uv); break;
                        default: {
                            Quad_Params q;
                            q.rect = {x, y, 16, 12};
                            for (auto& k : q.corners) k = c;
                            for (auto& k : q.border_colors) k = {1, 1, 1, 1};
                            for (auto& w : q.border_widths) w = 1.5f;
                            for (auto& r : q.radii) r = 3;
                            q.mode = float(Quad_Mode::Box);
                            q.texture = rs.ui_texture;
                            // Half of the 16 by 12 rectangle, so the border and corners line up
                            // with the quad.
                            q.center = {x + 8, y + 6};
                            q.half = {8, 6};
                            emit_quad_ex(q);
                        }
                    }
                }
            // Larger than the clip on all sides and half transparent, so it shows the full clip
            // outline and blends over the grid; a wrong drawing order would change the bytes.
            fill_rounded_rect({20 + ox, 20, 480, 340}, {0.2f, 0.4f, 0.9f, 0.5f}, 10, false);
        }
    };
    // The false leaves out the check that culling removed quads; the comparison of bytes and of
    // call counts still applies.
    expect_same_bytes(scene, "rounded", false);
}

}  // namespace
}  // namespace qv
