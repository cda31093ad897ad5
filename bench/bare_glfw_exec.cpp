// The floor for start-up: a bare GLFW program with the editor's window and context settings
// that clears and swaps one frame, then prints the same line as first_frame_exec.
#include <epoxy/gl.h>
// After epoxy, which must come before any GL header.
#include <GLFW/glfw3.h>

#include <cstdio>

int main() {
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    GLFWwindow* w = glfwCreateWindow(1280, 720, "bare", nullptr, nullptr);
    if (!w) return 1;
    glfwMakeContextCurrent(w);
    glfwSwapInterval(1);
    glfwPollEvents();
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(w);
    std::printf("first frame swapped\n");
    std::fflush(stdout);
    glfwDestroyWindow(w);
    glfwTerminate();
    return 0;
}
