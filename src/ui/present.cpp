#include "ui/present.h"

// Our headers first: Xlib's macros (None, Status, ...) would clash with names in them.
#include "ui/window.h"

#include <epoxy/gl.h>
#include <epoxy/glx.h>
#include <GLFW/glfw3.h>

namespace qv {

bool present_can_copy(Window* window) {
    if (!window || !window->_glfw) return false;
    Drawn_Frame& d = window->_render.drawn;
    if (d.copy_sub_buffer < 0) {
        // The GLX name is only in a GLX context's list (an EGL one lists EGL's), so GLX calls
        // are made only where GLX is what drives the context.
        bool glx = glfwGetCurrentContext() == window->_glfw && glfwExtensionSupported("GLX_MESA_copy_sub_buffer") &&
                   glXGetCurrentContext() != nullptr && glXGetCurrentDisplay() != nullptr;
        d.copy_sub_buffer = glx ? 1 : 0;
    }
    return d.copy_sub_buffer == 1;
}

void window_present(Window* window) {
    if (!window || !window->_glfw) return;
    Drawn_Frame& d = window->_render.drawn;
    if (glfwGetCurrentContext() != window->_glfw) glfwMakeContextCurrent(window->_glfw);
    if (d.present_by_copy && present_can_copy(window)) {
        ::Display* dpy = glXGetCurrentDisplay();
        GLXDrawable drawable = glXGetCurrentDrawable();
        // Each copy flushes the context first; the back buffer is left as it was.
        for (const Pixel_Rect& r : d.damage)
            glXCopySubBufferMESA(dpy, drawable, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        d.copied_since_swap = true;
        return;
    }
    glfwSwapBuffers(window->_glfw);
    d.back_holds_frame = false;
    d.copied_since_swap = false;
}

void present_before_resized_frame(Window* window) {
    if (!window || !window->_glfw) return;
    Drawn_Frame& d = window->_render.drawn;
    if (!d.copied_since_swap) return;
    if (glfwGetCurrentContext() != window->_glfw) glfwMakeContextCurrent(window->_glfw);
    glfwSwapBuffers(window->_glfw);
    d.back_holds_frame = false;
    d.copied_since_swap = false;
}

}  // namespace qv
