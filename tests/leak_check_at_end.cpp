// Linked into every test program: with the leak checker built in, leaks are looked for once every
// test has run, before the process starts to exit and the loaded GL driver tears itself down; this
// scan sees the same live objects as the end-of-process one, which it replaces.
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
