// Built into every program of a sanitizer build; options in the environment still come first.
//
// intercept_tls_get_addr=0: the runtime (GCC 12's) records where each library loaded at run time
// keeps a thread's thread-local block, and guesses that place with a rule for an old C library.
// A block that malloc placed 16 bytes into a page fits that rule, so the allocator's own header
// before it is read as a start and a size, and the leak checker then scans from an address near
// zero and its tracer crashes ("Tracer caught signal 11"). Mesa's LLVM gets such a block on the
// thread that compiles shaders, so a run crashed whenever the small allocations before that
// happened to line it up. Unrecorded, those blocks are ordinary heap blocks that the checker
// reaches from the thread's vector of them, so what they point to is still not reported.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
