// What the X server shows of a GLFW window, read with XGetImage (kept apart: Xlib's macros
// clash with the toolkit's names).
#pragma once

#include <cstdint>
#include <vector>

struct GLFWwindow;

namespace qv::test {

// RGBA rows from the bottom, as glReadPixels gives them, alpha 255; empty when it fails.
std::vector<uint8_t> read_shown_pixels(GLFWwindow* window, int width, int height);

// The sequence number GLFW's X connection gives its next request: the difference across a call
// counts the requests it sent.
uint64_t x11_next_request();

}  // namespace qv::test
