/*
 * Turns the window's painted screens into quads held in shared arrays and draws them with OpenGL.
 * build_frame fills the vertex, index and batch arrays, render_upload copies them into the
 * window's buffers, and render_draw issues the calls, so these must run in that order with the
 * window's context current. render_window_frame_if_changed compares the new arrays with those kept
 * from the last frame and then draws nothing, only the damaged rectangles, or everything. The
 * programs, the white texture and the arrays live in one render state used for whichever window is
 * being drawn, while buffers, the vertex array and the kept frame belong to each window.
 */
#include "ui/render_gl.h"

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/frame_damage.h"
#include "ui/layout.h"
#include "ui/present.h"

namespace qv {

namespace {

// Positions arrive in layout units with y growing downwards, and the last line maps them to clip
// space, where y grows upwards. With a viewport of 800 by 600, the point (400, 150) becomes x =
// 400 / 800 * 2 - 1 = 0 and y = 1 - 150 / 600 * 2 = 0.5. A flat output takes its value from the
// last corner of each triangle, so every corner of a quad has to carry the same values there.
const char* vertex_source = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
layout(location = 3) in uvec4 aBorderColors;
layout(location = 4) in vec2 aLocal;
layout(location = 5) in vec2 aHalf;
layout(location = 6) in vec4 aRadii;
layout(location = 7) in vec3 aParams;
layout(location = 8) in vec4 aBorderWidths;
layout(location = 9) in uvec4 aClipRect;
layout(location = 10) in uint aClipShapes;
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
flat out vec4 vClipRect;
flat out uint vClipShapes;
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
    vClipRect = vec4(aClipRect);
    vClipShapes = aClipShapes;
    vPos = aPos;
    gl_Position = vec4(aPos.x / viewport.x * 2.0 - 1.0, 1.0 - aPos.y / viewport.y * 2.0, 0.0, 1.0);
}
)";

// Compiled three times: whole frames sample one texture, with PLAIN for calls whose quads have
// no border and no clip shape; partial frames, built with SECOND_TEXTURE, draw quads of two
// textures in one call (mode + 8 samples the second).
const char* fragment_source = R"(
in vec2 vUV;
in vec4 vColor;
flat in uvec4 vBorderColors;
in vec2 vLocal;
flat in vec2 vHalf;
flat in vec4 vRadii;
flat in vec3 vParams;
flat in vec4 vBorderWidths;
flat in vec4 vClipRect;
flat in uint vClipShapes;
in vec2 vPos;
uniform sampler2D firstTexture;
#ifdef SECOND_TEXTURE
uniform sampler2D secondTexture;
#endif
// Each rounded clip shape is two texels: centre and half size, then the corner radii.
uniform samplerBuffer clipTable;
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
    // The software rasteriser runs every branch under a mask, so each texture() written costs
    // every fragment a sample: sample once here. No texture has mipmaps and each minifies as it
    // magnifies, so where the sample is taken cannot change what it returns.
#ifdef SECOND_TEXTURE
    bool second = mode >= 8;
    if (second) mode -= 8;
    vec4 t = second ? texture(secondTexture, vUV) : texture(firstTexture, vUV);
#else
    vec4 t = texture(firstTexture, vUV);
#endif
    // The clip rectangle, as the scissor test would apply it: pixel centres inside it. Tested
    // only where a fragment is dropped anyway, so everything computed before (derivatives
    // among them) stays as it is for the fragments kept.
    bool outside = any(lessThan(gl_FragCoord.xy, vClipRect.xy)) ||
                   any(greaterThan(gl_FragCoord.xy, vClipRect.zw));
    vec4 bw = vBorderWidths;  // top, right, bottom, left
    bool shaped = mode != 0 && mode != 4;
#ifdef PLAIN
    // Quads with no border and no clip shape to test (the draw checks): the quad's own shape
    // alone, as the loop below would give it.
    float coverage = 1.0;
    float d = box_distance(vLocal, vHalf, vRadii);
    float aa = max(fwidth(d), 0.001);
    float blend = mode == 2 ? max(vParams.y, 0.5) : aa;
    float shape = 1.0 - smoothstep(-blend, blend, d);
    bool bordered = false;
    // Never true for these quads. Every input is read as the full program reads it, so both
    // programs hand the rasteriser the same inputs: it compiles a triangle set-up for each
    // different set, and keeps none between runs.
    if (bw.x > 0.0 && vClipShapes == 0xffffffffu && vBorderColors == uvec4(vBorderWidths.yzw, vParams.x) &&
        vPos == vec2(vBorderColors.xy))
        discard;
#else
    bool bordered = shaped && mode != 2 && (bw.x > 0.0 || bw.y > 0.0 || bw.z > 0.0 || bw.w > 0.0);
    // The border's inner edge.
    vec2 ih = max(vHalf - vec2((bw.w + bw.y) * 0.5, (bw.x + bw.z) * 0.5), vec2(0.0));
    vec2 ic = vec2((bw.w - bw.y) * 0.5, (bw.x - bw.z) * 0.5);
    vec4 ir = max(vRadii - vec4(max(bw.w, bw.x), max(bw.y, bw.x), max(bw.y, bw.z),
                                max(bw.w, bw.z)), vec4(0.0));
    ir = min(ir, vec4(min(ih.x, ih.y)));
    vec2 s = vLocal - ic;

    // Every rounded edge a fragment needs is one step of this loop: 0 the quad's own shape, 1
    // its border's inner edge, 2 + i clip shape i. The software rasteriser pays for all code
    // outside a loop on every fragment, but repeats a loop only while some fragment of the
    // group needs it, and tests that at the end; so one step's code serves them all, and most
    // quads (a glyph, a plain rectangle) run it once. A quad deep inside every clip shape (the
    // same for all its corners, so all fragments of a pixel quad take the same steps) would get
    // coverage exactly 1 from them.
    int first_clip = int(vClipShapes >> 4u);
    int end = 2 + (vParams.x < 0.5 ? min(int(vClipShapes & 15u), 8) : 0);
    int step = shaped ? 0 : 2;
    float shape = 1.0, inner = 1.0, coverage = 1.0, own_aa = 0.0;
    do {
        bool own = step == 0, edge = step == 1;
        int clip = max(first_clip + 2 * (step - 2), 0);
        vec4 rect = texelFetch(clipTable, clip);
        vec4 radii = texelFetch(clipTable, clip + 1);
        float d = box_distance(own ? vLocal : edge ? s : vPos - rect.xy, own ? vHalf : edge ? ih : rect.zw,
                               own ? vRadii : edge ? ir : radii);
        float aa = max(fwidth(d), 0.001);
        if (step < end) {
            if (own) own_aa = aa;
            // A blurred shape's edge is its blur; the inner edge blends as wide as the outer.
            float blend = own && mode == 2 ? max(vParams.y, 0.5) : edge ? own_aa : aa;
            float c = 1.0 - smoothstep(-blend, blend, d);
            if (own) shape = c;
            else if (edge) inner = c;
            else coverage *= c;
            if (coverage <= 0.0) { coverage = 0.0; break; }
            step = own ? (bordered ? 1 : 2) : step + 1;
        }
    } while (step < end);
    if (coverage <= 0.0) discard;

#endif
    if (mode == 4) {
        float a = vColor.a * coverage;
        if (a <= 0.0 || outside) discard;
        fragColor = vec4(vColor.rgb * a, a);
        return;
    }
    if (mode == 0) {
        float a = t.a * vColor.a * coverage;
        if (a <= 0.0 || outside) discard;
        fragColor = vec4(t.rgb * vColor.rgb * a, a);
        return;
    }
    if (mode == 2) {
        float a = shape * vColor.a * coverage;
        if (a <= 0.0 || outside) discard;
        fragColor = vec4(vColor.rgb * a, a);
        return;
    }
    float border_alpha = 0.0;
    vec4 border = vec4(0.0);
#ifdef PLAIN
    float inner = shape;
#else
    if (bordered) {
        float dt = s.y + ih.y, dr = ih.x - s.x, db = ih.y - s.y, dl = s.x + ih.x;
        uint chosen = vBorderColors.x;
        float nearest = 1e20;
        if (bw.x > 0.0) { chosen = vBorderColors.x; nearest = dt; }
        if (bw.y > 0.0 && dr < nearest) { chosen = vBorderColors.y; nearest = dr; }
        if (bw.z > 0.0 && db < nearest) { chosen = vBorderColors.z; nearest = db; }
        if (bw.w > 0.0 && dl < nearest) { chosen = vBorderColors.w; nearest = dl; }
        border = unpack_color(chosen);
        border_alpha = border.a * max(shape - inner, 0.0) * coverage;
    } else {
        inner = shape;
    }
#endif
    vec4 fill = vColor;
    if (mode == 3) fill *= t;
    float fill_alpha = fill.a * inner * coverage;
    float a = fill_alpha + border_alpha;
    if (a <= 0.0 || outside) discard;
    fragColor = vec4(fill.rgb * fill_alpha + border.rgb * border_alpha, a);
}
)";

// Does not return, so compile and link_program never hand back an unusable name and their callers
// need no check.
[[noreturn]] void fatal_shaders(const std::string& log) {
    std::fprintf(stderr, "render panic Failed to compile shaders: %s\n", log.c_str());
    std::fflush(stderr);
    std::abort();
}

// The sources follow `prefix` (the version line and any defines).
GLuint compile(GLenum type, const char* prefix, const char* src) {
    GLuint s = glCreateShader(type);
    // The two strings are joined in order by the GL. The version line must precede all other
    // shader code, which is why it comes in the prefix and not in the shared source.
    const char* parts[2] = {prefix, src};
    glShaderSource(s, 2, parts, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint len = 0;
        glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
        // The reported length includes the terminating zero. At least one byte is kept so that a
        // driver reporting no log still leaves a valid, empty string to print.
        std::string log(size_t(std::max(len, 1)), '\0');
        glGetShaderInfoLog(s, len, nullptr, log.data());
        fatal_shaders(log);
    }
    return s;
}

// Links the quad program with the fragment shader built after `fragment_prefix`. The samplers'
// units never change: quad textures on 0 (and 2), the clip table on 1.
GLuint link_program(GLuint vs, const char* fragment_prefix, int32_t& loc_viewport) {
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_prefix, fragment_source);
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint len = 0;
        glGetProgramiv(p, GL_INFO_LOG_LENGTH, &len);
        std::string log(size_t(std::max(len, 1)), '\0');
        glGetProgramInfoLog(p, len, nullptr, log.data());
        fatal_shaders(log);
    }
    // The vertex shader is shared by several programs, so it is only detached here and its creator
    // deletes it. The fragment shader belongs to this program alone: deleting it while attached
    // merely marks it, and it goes when the program does.
    glDetachShader(p, vs);
    glDeleteShader(fs);
    // Uniform locations are particular to a program, so each one has its own viewport location
    // stored beside it.
    loc_viewport = glGetUniformLocation(p, "viewport");
    // glUniform1i writes to the program in use, so this must come before the sampler units are
    // set. The new program is still in use on return, and callers have to select the one they want
    // before drawing.
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "firstTexture"), 0);
    glUniform1i(glGetUniformLocation(p, "clipTable"), 1);
    // Only a build with SECOND_TEXTURE has this sampler; in the others the lookup gives -1 and
    // nothing is set.
    if (GLint second = glGetUniformLocation(p, "secondTexture"); second >= 0) glUniform1i(second, 2);
    return p;
}

}  // namespace

// Builds what whole frames need, once: later calls return at the program check. A GL context must
// be current. The program for partial frames is left to ensure_two_texture_program.
void ensure_shared_render() {
    Render_State& rs = render_state();
    if (rs.program) return;
    GLuint vs = compile(GL_VERTEX_SHADER, "#version 330 core\n", vertex_source);
    rs.program = link_program(vs, "#version 330 core\n", rs.loc_viewport);
    rs.plain_program = link_program(vs, "#version 330 core\n#define PLAIN\n", rs.loc_plain_viewport);
    // Both programs are linked by now, and linking keeps its own copy of the compiled code.
    glDeleteShader(vs);

    GLuint tex = 0;
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A single white texel: every sample of it is 1, so a quad that has no image of its own keeps
    // exactly its vertex colour when the shader multiplies the two.
    const uint8_t white[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    rs.ui_texture = tex;
    rs.current_texture = tex;
}

// Partial frames' program, built when the first one is drawn: start-up draws whole frames only.
static void ensure_two_texture_program() {
    // Like ensure_shared_render, this leaves its program in use when it builds one, so it has to
    // run before bind_for_draw and not after it.
    Render_State& rs = render_state();
    if (rs.two_texture_program) return;
    GLuint vs = compile(GL_VERTEX_SHADER, "#version 330 core\n", vertex_source);
    rs.two_texture_program =
        link_program(vs, "#version 330 core\n#define SECOND_TEXTURE\n", rs.loc_two_texture_viewport);
    glDeleteShader(vs);
}

// Needs a current context for the deletions. The names are set to zero afterwards, so a second
// call deletes nothing and ensure_shared_render or ensure_two_texture_program can build the
// objects again.
void deinit_shared_render() {
    Render_State& rs = render_state();
    if (rs.program) glDeleteProgram(rs.program);
    if (rs.two_texture_program) glDeleteProgram(rs.two_texture_program);
    if (rs.plain_program) glDeleteProgram(rs.plain_program);
    if (rs.ui_texture) glDeleteTextures(1, &rs.ui_texture);
    rs.program = 0;
    rs.two_texture_program = 0;
    rs.plain_program = 0;
    rs.ui_texture = 0;
    if (ui_state().clear_glyph_cache) ui_state().clear_glyph_cache();
    rs.vertices = {};
    rs.indices = {};
    rs.batches = {};
    rs.current_batch = -1;
}

// Describes the layout of Quad_Vertex to the GL once per window; later draws only bind the vertex
// array. Vertex arrays are not shared between contexts, so this must run with the context that
// will draw the window.
void window_render_buffers_create(Render_Buffers& rb) {
    glGenBuffers(1, &rb.vbo);
    glGenBuffers(1, &rb.ebo);
    glGenVertexArrays(1, &rb.vao);
    glBindVertexArray(rb.vao);
    glBindBuffer(GL_ARRAY_BUFFER, rb.vbo);
    // The vertex array remembers this binding, so it has to be made while the array is bound. The
    // vertex buffer is remembered differently, by each attribute pointer call below, which is why
    // it must be bound before them.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, rb.ebo);
    const GLsizei stride = sizeof(Quad_Vertex);
    auto fl = [&](GLuint loc, GLint n, size_t off) {
        glVertexAttribPointer(loc, n, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(off));
        glEnableVertexAttribArray(loc);
    };
    // The first number is the layout location in the vertex source and the second its component
    // count; both sides have to change together.
    fl(0, 2, offsetof(Quad_Vertex, pos));
    fl(1, 2, offsetof(Quad_Vertex, uv));
    fl(2, 4, offsetof(Quad_Vertex, color));
    // The integer form hands the bits over unchanged. These are colours packed four bytes to a
    // word, and conversion to float would lose low bits before the shader could unpack them.
    glVertexAttribIPointer(3, 4, GL_UNSIGNED_INT, stride,
                           reinterpret_cast<void*>(offsetof(Quad_Vertex, border_colors)));
    glEnableVertexAttribArray(3);
    fl(4, 2, offsetof(Quad_Vertex, local));
    fl(5, 2, offsetof(Quad_Vertex, half));
    fl(6, 4, offsetof(Quad_Vertex, radii));
    fl(8, 4, offsetof(Quad_Vertex, border_widths));
    fl(7, 3, offsetof(Quad_Vertex, params));
    // Four 16-bit values in memory, widened to the shader's 32-bit unsigned vector without being
    // normalised.
    glVertexAttribIPointer(9, 4, GL_UNSIGNED_SHORT, stride, reinterpret_cast<void*>(offsetof(Quad_Vertex, clip_rect)));
    glEnableVertexAttribArray(9);
    glVertexAttribIPointer(10, 1, GL_UNSIGNED_INT, stride, reinterpret_cast<void*>(offsetof(Quad_Vertex, clip_shapes)));
    glEnableVertexAttribArray(10);
    glBindVertexArray(0);
    // A capacity of zero makes the first non-empty update_buffer call allocate storage.
    rb.vbo_capacity = 0;
    rb.ebo_capacity = 0;
    // The texture is not attached to the buffer yet: upload_clip_table does that when it first
    // gives the buffer storage.
    glGenBuffers(1, &rb.clip_buffer);
    glGenTextures(1, &rb.clip_texture);
    rb.clip_capacity = 0;
}

void window_render_buffers_destroy(Render_Buffers& rb) {
    if (rb.vao) glDeleteVertexArrays(1, &rb.vao);
    if (rb.vbo) glDeleteBuffers(1, &rb.vbo);
    if (rb.ebo) glDeleteBuffers(1, &rb.ebo);
    if (rb.clip_texture) glDeleteTextures(1, &rb.clip_texture);
    if (rb.clip_buffer) glDeleteBuffers(1, &rb.clip_buffer);
    // Resets the names and capacities together with the kept frame, so a repeated destroy finds
    // nothing to delete and no stale capacity outlives its buffer.
    rb = Render_Buffers{};
}

// Grows a buffer only when the data outgrows it (by half again, so a growing scene settles
// quickly); otherwise the data is written into the storage it already has. True when grown.
static bool update_buffer(GLenum target, uint32_t buffer, int64_t& capacity, const void* data, int64_t bytes) {
    glBindBuffer(target, buffer);
    bool grown = bytes > capacity;
    if (grown) {
        // From a capacity of 1000 bytes, a need of 1100 allocates 1500, while a need of 4000
        // allocates exactly 4000. Capacity never shrinks.
        capacity = std::max(bytes, capacity + capacity / 2);
        // This replaces the storage and drops what it held, which is harmless because callers pass
        // their complete data and it is written from offset 0 next.
        glBufferData(target, capacity, nullptr, GL_DYNAMIC_DRAW);
    }
    glBufferSubData(target, 0, bytes, data);
    return grown;
}

// The frame's rounded clip shapes, which its quads (all of them or those of a partial frame) read.
static void upload_clip_table(Render_Buffers& rb, const Render_State& rs) {
    // With no clip shapes the old table stays in the buffer, and bind_for_draw binds no table
    // texture.
    if (rs.clip_table.empty()) return;
    bool grown = update_buffer(GL_TEXTURE_BUFFER, rb.clip_buffer, rb.clip_capacity, rs.clip_table.data(),
                               int64_t(rs.clip_table.size() * sizeof(float)));
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    // The first upload always counts as growth, since capacity starts at zero, so the texture is
    // attached before anything samples it.
    if (grown) {
        // Unit 1 is where link_program pointed the clipTable sampler. Unit 0 is made active again
        // because the other texture binds here assume it.
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_BUFFER, rb.clip_texture);
        glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, rb.clip_buffer);
        glActiveTexture(GL_TEXTURE0);
    }
}

void render_upload(Window* window) {
    Render_State& rs = render_state();
    // An empty frame uploads nothing and leaves the previous data in the buffers; render_draw
    // makes the same test and so does not draw that old data.
    if (!window || rs.indices.empty()) return;
    end_batch();
    Render_Buffers& rb = window->_render;
    // Must come before the index upload: binding an index buffer changes whichever vertex array is
    // bound, and could otherwise alter another one.
    glBindVertexArray(rb.vao);
    update_buffer(GL_ARRAY_BUFFER, rb.vbo, rb.vbo_capacity, rs.vertices.data(),
                  int64_t(rs.vertices.size() * sizeof(Quad_Vertex)));
    update_buffer(GL_ELEMENT_ARRAY_BUFFER, rb.ebo, rb.ebo_capacity, rs.indices.data(),
                  int64_t(rs.indices.size() * sizeof(uint32_t)));
    upload_clip_table(rb, rs);
}

// The program (the whole frame's, or the partial frames' of two textures), its viewport and
// the clip table bound, with the window's vertex array.
static void bind_for_draw(Window* window, float lw, float lh, bool two_textures = false) {
    Render_State& rs = render_state();
    Render_Buffers& rb = window->_render;
    glBindVertexArray(rb.vao);
    glUseProgram(two_textures ? rs.two_texture_program : rs.program);
    // The viewport is the layout size and not the framebuffer's, because vertex positions are in
    // layout units; glViewport does the scaling to pixels.
    glUniform2f(two_textures ? rs.loc_two_texture_viewport : rs.loc_viewport, lw, lh);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_BUFFER, rs.clip_table.empty() ? 0 : rb.clip_texture);
    glActiveTexture(GL_TEXTURE0);
}

// Whether no quad of indices [first, end) has a border or a clip shape to test, as the shader
// sees them: in the flat values of each triangle's last corner.
static bool plain_quads(const Render_State& rs, int64_t first, int64_t end) {
    // Starts at the third index and steps by triangle: for the range 6 to 12 it looks at indices 8
    // and 11. The low four bits of clip_shapes count the shapes and the rest give the first texel,
    // so 0x53 means three shapes from texel 5. A params[0] of 0.5 or more switches the shapes off
    // in the shader, so the count is ignored then.
    for (int64_t i = first + 2; i < end; i += 3) {
        const Quad_Vertex& v = rs.vertices[rs.indices[size_t(i)]];
        const float* bw = v.border_widths;
        if (bw[0] > 0 || bw[1] > 0 || bw[2] > 0 || bw[3] > 0 || (v.params[0] < 0.5f && (v.clip_shapes & 15u) != 0))
            return false;
    }
    return true;
}

void render_draw(Window* window, float lw, float lh) {
    Render_State& rs = render_state();
    if (!window || rs.indices.empty()) return;
    bind_for_draw(window, lw, lh);
    // Overrides the program bind_for_draw chose and agrees with `plain` starting as true. Both
    // programs now have their viewport set, so the loop can switch between them without touching
    // uniforms.
    glUseProgram(rs.plain_program);
    glUniform2f(rs.loc_plain_viewport, lw, lh);
    bool plain = true;
    // Each vertex carries its clip, so only a change of texture starts another call. Batches
    // are consecutive ranges of the indices; empty ones (culled quads) join either side.
    const size_t n_batches = rs.batches.size();
    // Zero stands for nothing known to be bound, so the first textured batch binds its own texture
    // whatever earlier code, such as texture_create_rgba, left there.
    uint32_t bound = 0;
    rs.draw_calls = 0;
    for (size_t bi = 0; bi < n_batches; ++bi) {
        const Draw_Batch& b = rs.batches[bi];
        if (b.count < 1) continue;
        int64_t first = b.first, end = b.first + b.count;
        // Batches of 6 indices, 0 indices with another texture, and 12 indices with the first
        // texture become one call of 18. Requiring the next batch to start exactly at `end` keeps
        // the merged range free of indices no batch covers.
        while (bi + 1 < n_batches && rs.batches[bi + 1].first == end &&
               (rs.batches[bi + 1].texture == b.texture || rs.batches[bi + 1].count < 1)) {
            end += rs.batches[bi + 1].count;
            ++bi;
        }
        if (b.texture != bound) {
            glBindTexture(GL_TEXTURE_2D, b.texture);
            bound = b.texture;
        }
        // The full program costs every fragment its loop over borders and clip shapes.
        if (bool p = plain_quads(rs, first, end); p != plain) {
            // The choice is made for the merged range, so a single bordered or shape-clipped quad
            // puts the whole call on the full program.
            glUseProgram(p ? rs.plain_program : rs.program);
            plain = p;
        }
        // The last argument is an offset in bytes into the bound index buffer, four for each
        // 32-bit index.
        glDrawElements(GL_TRIANGLES, GLsizei(end - first), GL_UNSIGNED_INT, reinterpret_cast<void*>(first * 4));
        ++rs.draw_calls;
    }
    glBindVertexArray(0);
}

// Sets the GL state every draw of a frame relies on; drawing is confined to `within` if given.
static void frame_state(Window* window, const Pixel_Rect* within) {
    Render_State& rs = render_state();
    // The viewport is in framebuffer pixels, unlike the layout units of the shader's uniform.
    glViewport(0, 0, GLsizei(window->_framebuffer.width), GLsizei(window->_framebuffer.height));
    if (within) {
        glEnable(GL_SCISSOR_TEST);
        // The rectangle goes to the GL unchanged, so it is in framebuffer pixels counted from the
        // bottom left, with x1 and y1 exclusive.
        glScissor(within->x0, within->y0, within->x1 - within->x0, within->y1 - within->y0);
    } else {
        // A partial frame leaves the scissor test on, and glClear obeys it: without this a whole
        // frame would clear only the last damaged rectangle.
        glDisable(GL_SCISSOR_TEST);
    }
    glUseProgram(rs.program);
    glEnable(GL_BLEND);
    // The shader outputs colour already multiplied by alpha, so the source factor is one. A
    // channel of 1 at alpha 0.25 over 0.8 gives 0.25 + 0.75 * 0.8 = 0.85.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // What lies on top is decided by drawing order alone.
    glDisable(GL_DEPTH_TEST);
}

// Draws the frame again only inside `rects`, over the last frame's pixels. Only the quads that
// reach them are submitted (the software rasteriser's cost follows the vertices and triangles
// it is given), with the clears in the same calls; they replace the whole frame's arrays in the
// window's buffers, which the next whole frame uploads again.
static void render_draw_partial(Window* window, float lw, float lh, const std::vector<Pixel_Rect>& rects) {
    // Also protects the use of rects[0] below.
    if (rects.empty()) return;
    Render_State& rs = render_state();
    Render_Buffers& rb = window->_render;
    // Kept between frames (main thread only) so partial frames do not allocate.
    static Partial_Quads partial;
    static std::vector<uint32_t> indices;
    // Pixels per layout unit on each axis, then the framebuffer size in whole pixels.
    const Frame_Target target{window->_framebuffer.width / lw, window->_framebuffer.height / lh,
                              int32_t(window->_framebuffer.width), int32_t(window->_framebuffer.height)};
    partial_quads({&rs.vertices, &rs.indices, &rs.batches, rs.frame_number, &rs.repeated}, target, rects, partial);
    const size_t quads = partial.vertices.size() / 4;
    // Every quad has the same index pattern, so the list only grows and is reused. With 10 quads
    // present and 16 needed, six are added starting at vertex 40.
    if (size_t have = indices.size() / 6; have < quads) push_quad_indices(indices, uint32_t(have * 4), quads - have);
    // Sets the scissor to the first rectangle, matching `scissor` starting at 0 in the draw loop.
    frame_state(window, &rects[0]);
    glBindVertexArray(rb.vao);
    update_buffer(GL_ARRAY_BUFFER, rb.vbo, rb.vbo_capacity, partial.vertices.data(),
                  int64_t(partial.vertices.size() * sizeof(Quad_Vertex)));
    // Only the indices this frame needs are sent; the list may be longer after a larger partial
    // frame.
    update_buffer(GL_ELEMENT_ARRAY_BUFFER, rb.ebo, rb.ebo_capacity, indices.data(),
                  int64_t(quads * 6 * sizeof(uint32_t)));
    upload_clip_table(rb, rs);
    // Must stay ahead of bind_for_draw, since building the program leaves it in use and sets no
    // viewport.
    ensure_two_texture_program();
    bind_for_draw(window, lw, lh, true);
    rs.draw_calls = 0;
    int32_t scissor = 0;
    for (const Partial_Draw& d : partial.draws) {
        // The draws name their rectangle by its place in `rects`; the scissor is changed only when
        // that differs from the previous draw.
        if (d.rect != scissor) {
            const Pixel_Rect& r = rects[size_t(d.rect)];
            glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
            scissor = d.rect;
        }
        // A zero texture leaves the existing binding alone.
        if (d.texture) glBindTexture(GL_TEXTURE_2D, d.texture);
        if (d.second_texture) {
            // Unit 2 is the one link_program gave to secondTexture. Unit 0 is restored so that the
            // next draw's first texture goes to the right place.
            glActiveTexture(GL_TEXTURE2);
            glBindTexture(GL_TEXTURE_2D, d.second_texture);
            glActiveTexture(GL_TEXTURE0);
        }
        // Partial draws count in quads: six indices each, hence 24 bytes of offset for every quad
        // before the first.
        glDrawElements(GL_TRIANGLES, GLsizei(d.count * 6), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(uintptr_t(d.first * 6 * 4)));
        ++rs.draw_calls;
    }
    glBindVertexArray(0);
}

// Does not clear and does not present. When there are no indices both steps return early and the
// window keeps whatever the caller cleared it to.
void render_submit(Window* window, float lw, float lh) {
    render_upload(window);
    render_draw(window, lw, lh);
}

// Makes the window current and gives the layout size; false when nothing can be drawn.
static bool frame_prepare(Window* window, Vec2* logical) {
    if (!window || window->_iconified || !window->_glfw) return false;
    UI_Shared_State& ui = ui_state();
    // Switching contexts is costly, so it is skipped when the right one is already current.
    if (glfwGetCurrentContext() != window->_glfw) glfwMakeContextCurrent(window->_glfw);
    ui.current_window = window;
    // Within a frame the size was read when the frame began (each read asks the X server).
    if (!ui.in_frame) window_sync_size(window);
    // A zero size has no pixels to draw, and the framebuffer size is later divided by the layout
    // size to get a scale.
    if (!(window->_framebuffer.width > 0) || !(window->_framebuffer.height > 0)) return false;
    float s = window->_scale > 0 ? window->_scale : 1;
    Render_State& rs = render_state();
    // The margin is in layout units and grows as the scale falls: 2 at scale 2, 3 at scale 1. The
    // floor of 0.25 limits it to 9.
    rs.clip_margin = 2 / std::max(s, 0.25f) + 1;
    rs.device_scale = s;
    rs.device_height = window->_framebuffer.height;
    float zoom = window->_zoom;
    // A view of 1200 by 800 at zoom 1.5 is laid out as 800 by about 533. A zoom of zero or less
    // counts as no zoom.
    if (logical)
        *logical = zoom > 0 ? Vec2{window->_view_size.width / zoom, window->_view_size.height / zoom}
                            : Vec2{window->_view_size.width, window->_view_size.height};
    return true;
}

// Clears the whole window and sets the state for drawing all of it.
static void frame_clear(Window* window) {
    frame_state(window, nullptr);
    // Opaque black, so areas no quad covers have a defined colour.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// For callers that do their own drawing: nothing is laid out or painted, and on false neither the
// window nor `logical` has been written.
bool render_frame_begin(Window* window, Vec2* logical) {
    if (!frame_prepare(window, logical)) return false;
    frame_clear(window);
    return true;
}

// Lays out and paints every visible screen into the render arrays, one pass after another;
// drawn in that order they give what drawing each pass on its own gave.
static void build_frame(Window* window, Vec2 size) {
    UI_Shared_State& ui = ui_state();
    Render_State& rs = render_state();
    // Sorting comes before the copy below, because the copy's order is the painting order and
    // later screens cover earlier ones.
    window_sort_screens(window);
    // Runs even when no screen is visible. After a swap in render_window_frame_if_changed the
    // arrays hold an earlier frame, which must not be taken for this one.
    render_begin_pass(size.x, size.y);
    // Copy: painting may run procedures that add or remove screens.
    std::vector<Screen*> screens = window->_screens;
    bool first = true;
    for (Screen* screen : screens) {
        if (!screen || screen->hidden) continue;
        // Layout comes first because painting reads the positions it produces. The overlay is
        // painted after the root, so it lies on top of its own screen but under the screens that
        // follow.
        ui_relayout_roots(screen, size);
        if (!first) render_continue_pass(size.x, size.y);
        first = false;
        if (ui.paint_node) {
            Clip_Region clip = rs.current_clip;
            if (screen->root) ui.paint_node(screen->root, {0, 0}, clip, {}, 1, affine_identity());
            if (screen->overlay) ui.paint_node(screen->overlay, {0, 0}, clip, {}, 1, affine_identity());
        }
    }
    // Closes the last batch here, since the batches are compared and searched for damage before
    // render_upload gets to run.
    end_batch();
}

void render_window_frame(Window* window) {
    Vec2 size;
    if (!frame_prepare(window, &size)) return;
    build_frame(window, size);
    // Clearing after the build means the GL state is set last, after any procedures that painting
    // ran.
    frame_clear(window);
    render_submit(window, size.x, size.y);
    // Not swapped by this call: what the window shows is not known to be this frame.
    render_forget_drawn(window);
}

void render_forget_drawn(Window* window) {
    if (!window) return;
    // An invalid kept frame matches nothing, so the next render_window_frame_if_changed draws the
    // whole window and neither skips it nor copies part of it.
    window->_render.drawn.valid = false;
    window->_render.drawn.back_holds_frame = false;
}

// Clip ids are handed out afresh every frame, so batches compare by what they draw.
static bool same_batches(const std::vector<Draw_Batch>& a, const std::vector<Draw_Batch>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].texture != b[i].texture || a[i].first != b[i].first || a[i].count != b[i].count ||
            !same_clip_region(a[i].clip, b[i].clip))
            return false;
    return true;
}

// True means there is a new picture to present. False covers a window that cannot be drawn, an
// identical frame, and one whose arrays differ but whose pixels do not. How to present is left in
// d.present_by_copy and d.damage.
bool render_window_frame_if_changed(Window* window) {
    Vec2 size;
    if (!frame_prepare(window, &size)) return false;
    build_frame(window, size);
    Render_State& rs = render_state();
    Drawn_Frame& d = window->_render.drawn;
    float scale = window->_scale > 0 ? window->_scale : 1;
    // Vertices are compared as bytes: every field of every vertex is written when it is made.
    bool same = d.valid && d.logical_width == size.x && d.logical_height == size.y && d.scale == scale &&
                d.framebuffer_width == window->_framebuffer.width &&
                d.framebuffer_height == window->_framebuffer.height &&
                d.texture_generation == rs.texture_generation && d.indices == rs.indices &&
                d.vertices.size() == rs.vertices.size() &&
                (rs.vertices.empty() ||
                 std::memcmp(d.vertices.data(), rs.vertices.data(), rs.vertices.size() * sizeof(Quad_Vertex)) == 0) &&
                same_batches(d.batches, rs.batches);
    if (same) {
        // The frame held is this one, byte for byte: what this one repeats is repeated from it.
        d.frame_number = rs.frame_number;
        return false;
    }
    if (d.framebuffer_width != window->_framebuffer.width || d.framebuffer_height != window->_framebuffer.height)
        present_before_resized_frame(window);
    // A few changed quads over a frame the back buffer still holds: only their rectangles are
    // drawn again and copied to the front. Same sizes and textures, or nothing is known.
    bool comparable = d.valid && d.logical_width == size.x && d.logical_height == size.y && d.scale == scale &&
                      d.framebuffer_width == window->_framebuffer.width &&
                      d.framebuffer_height == window->_framebuffer.height &&
                      d.texture_generation == rs.texture_generation;
    Frame_Target target{window->_framebuffer.width / size.x, window->_framebuffer.height / size.y,
                        int32_t(window->_framebuffer.width), int32_t(window->_framebuffer.height)};

    // The order of the tests matters: frame_damage is asked only about comparable frames, and it
    // fills d.damage. When an earlier test fails the damage is left from another frame, so it may
    // be read only if present_by_copy is true.
    d.present_by_copy = comparable && present_can_copy(window) &&
                        frame_damage({&d.vertices, &d.indices, &d.batches, d.frame_number},
                                     {&rs.vertices, &rs.indices, &rs.batches, rs.frame_number, &rs.repeated},
                                     target, d.damage);
    bool shown_already = d.present_by_copy && d.damage.empty();
    if (shown_already) {
        // Split into batches otherwise, the same pixels.
    } else if (d.present_by_copy && d.back_holds_frame) {
        // Drawing over old pixels needs a back buffer that still has them. If copying is possible
        // but the back buffer has lost the frame, the whole frame is drawn below and the damage
        // still tells what to copy.
        render_draw_partial(window, size.x, size.y, d.damage);
    } else {
        frame_clear(window);
        render_submit(window, size.x, size.y);
    }
    d.back_holds_frame = true;
    // The arrays are rebuilt from empty every frame: keep this one by swapping, not copying.
    d.vertices.swap(rs.vertices);
    d.indices.swap(rs.indices);
    d.batches.swap(rs.batches);
    // The batch array now belongs to another frame, so an index into the old one would be
    // meaningless.
    rs.current_batch = -1;
    // Everything the `same` and `comparable` tests look at is recorded here; a new condition in
    // those tests needs its value saved too.
    d.logical_width = size.x;
    d.logical_height = size.y;
    d.scale = scale;
    d.framebuffer_width = window->_framebuffer.width;
    d.framebuffer_height = window->_framebuffer.height;
    d.texture_generation = rs.texture_generation;
    d.frame_number = rs.frame_number;
    d.valid = true;
    return !shown_already;
}

Texture texture_create_rgba(const uint8_t* pixels, int32_t width, int32_t height) {
    Texture t;
    // A size without pixels gives a texture with id 0, which texture_delete ignores.
    if (width <= 0 || height <= 0) return t;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // The GL may give a deleted texture's name to a new one, so equal ids in two frames do not
    // prove equal images. The new generation makes the kept frame incomparable, and the next frame
    // is drawn whole.
    ++render_state().texture_generation;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The default minifying filter expects mipmaps, and without any the texture would count as
    // incomplete and not sample properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    t.id = id;
    t.width = width;
    t.height = height;
    return t;
}

void texture_delete(Texture& t) {
    if (t.id == 0) return;
    // Deleting needs some current context, so the first living window lends its own and it stays
    // current afterwards. This relies on the windows' contexts sharing textures. If there is none,
    // only the handle is cleared.
    if (!glfwGetCurrentContext()) {
        for (Window* w : ui_state().windows)
            if (w->_glfw && !w->_destroyed) {
                glfwMakeContextCurrent(w->_glfw);
                break;
            }
    }
    if (glfwGetCurrentContext()) glDeleteTextures(1, &t.id);
    t = Texture{};
}

void render_flush() { glFlush(); }

// Gives the renderer and version joined by a bar, or an empty string when GL is not loaded, no
// context is current or the driver returns no text.
std::string gl_driver_name() {
    if (!ui_state().gl_loaded || !glfwGetCurrentContext()) return {};
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!renderer || !version) return {};
    return std::string(renderer) + " | " + version;
}

// Returns four bytes per pixel, rows from the bottom up as the GL stores them, or an empty vector
// if there is no window or no area. The window's context must already be current, as it is not
// switched here.
std::vector<uint8_t> read_framebuffer(Window* window) {
    std::vector<uint8_t> px;
    if (!window) return px;
    int w = int(window->_framebuffer.width), h = int(window->_framebuffer.height);
    if (w <= 0 || h <= 0) return px;
    // Widened before multiplying so that a large framebuffer cannot overflow int.
    px.resize(size_t(w) * size_t(h) * 4);
    glFinish();
    // Reads the back buffer, so it has to be called after drawing and before a swap, which leaves
    // that buffer's contents undefined.
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

}  // namespace qv
