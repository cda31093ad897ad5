// The GL driver is built without frame pointers, so the fast unwinder loses the stacks of what
// it leaks at glfwTerminate and the suppressions cannot match them; the slow unwinder keeps them.
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }
