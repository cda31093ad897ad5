/*
 * Gives the atlas the shared texture and a current GL context, switching only when the first live
 * window's context is not already current.
 */
#include "ui/glyph_atlas_gl.h"

#include <GLFW/glfw3.h>

#include "ui/render.h"
#include "ui/window.h"

namespace qv {

uint32_t glyph_atlas_texture() { return render_state().ui_texture; }

bool glyph_atlas_make_current() {
    for (Window* w : ui_state().windows) {
        if (!window_is_live(w) || !w->_glfw) continue;
        if (glfwGetCurrentContext() != w->_glfw) glfwMakeContextCurrent(w->_glfw);
        return true;
    }
    return false;
}

}  // namespace qv
