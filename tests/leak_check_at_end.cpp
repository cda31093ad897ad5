// Linked into every test program: with the leak checker built in, leaks are looked for once every
// test has run, before the process starts to exit. The checker's own end-of-process scan runs
// while the C library and the loaded GL driver tear themselves down, and under heavy load its
// tracer has crashed there; a scan here sees the same live objects and ends that later scan.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

namespace {
struct Leak_Check_At_End : ::testing::Environment {
    void TearDown() override { __lsan_do_leak_check(); }
};
[[maybe_unused]] ::testing::Environment* const leak_check_at_end =
    ::testing::AddGlobalTestEnvironment(new Leak_Check_At_End);
}  // namespace
#endif
