/*
 * Copies a window's pixels from the X server into RGBA and reads the request counter, both over
 * GLFW's own display connection, so a pixel read between two counter reads adds its requests to
 * the difference.
 */
#include "x11_shown.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern "C" {
// GLFW's X11 build has these; its own header would also want the XRandR headers.
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
}

namespace qv::test {

std::vector<uint8_t> read_shown_pixels(GLFWwindow* window, int width, int height) {
    std::vector<uint8_t> px;
    Display* dpy = glfwGetX11Display();
    if (!dpy || width <= 0 || height <= 0) return px;
    // Waits until the server has handled the requests already queued here, so their drawing is
    // done before the image is fetched.
    XSync(dpy, False);
    XImage* img =
        XGetImage(dpy, glfwGetX11Window(window), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!img) return px;
    auto channel = [](unsigned long p, unsigned long mask) {
        // A zero mask has no set bit to stop the shift loop below.
        if (!mask) return uint8_t(0);
        while (!(mask & 1)) mask >>= 1, p >>= 1;
        return uint8_t(p & mask);
    };
    px.resize(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            // X counts rows from the top: with height 3, y 0 lands in output row 2.
            uint8_t* o = &px[(size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4];
            o[0] = channel(p, img->red_mask);
            o[1] = channel(p, img->green_mask);
            o[2] = channel(p, img->blue_mask);
            o[3] = 255;
        }
    XDestroyImage(img);
    return px;
}

uint64_t x11_next_request() {
    Display* dpy = glfwGetX11Display();
    return dpy ? uint64_t(XNextRequest(dpy)) : 0;
}

}  // namespace qv::test
