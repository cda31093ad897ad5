#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace qv {
namespace {

// Mesa's LLVM keeps thread-local data in a library loaded at run time, so each thread that compiles
// a shader gets a block of it from malloc. When that block started 16 bytes into a page, the
// sanitizer runtime took the allocator's header before it for an old C library's block header and
// the leak checker scanned from an address near zero: its tracer crashed and the test program died.
TEST(LeakChecker, SurvivesALoadedLibrarysThreadLocalBlockAtTheStartOfAPage) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs the leak checker";
#else
    void* lib = dlopen(QV_DYNAMIC_TLS_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto touch = reinterpret_cast<long* (*)()>(dlsym(lib, "qv_dynamic_tls_touch"));
    ASSERT_NE(touch, nullptr);
    // A thread's small allocations of one size come one after another from its own cache: step
    // through them until the next one starts 16 bytes into a page, then let the C library take it
    // for the thread's block. A cache refill can skip that slot, so a few threads may be needed.
    const size_t block = 3 * sizeof(long);
    bool placed = false;
    std::vector<void*> kept;
    for (int attempt = 0; attempt < 50 && !placed; ++attempt) {
        std::thread([&] {
            void* a = std::malloc(block);
            void* b = std::malloc(block);
            kept.push_back(a);
            kept.push_back(b);
            uintptr_t stride = uintptr_t(b) - uintptr_t(a);
            if (stride == 0 || stride > 4096) return;
            for (int i = 0; i < 4096 && (uintptr_t(kept.back()) + stride) % 4096 != 16; ++i)
                kept.push_back(std::malloc(block));
            if (uintptr_t(touch()) % 4096 != 16) return;
            placed = true;
            // The scan must look at this thread while its block is in place.
            EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
        }).join();
    }
    for (void* p : kept) std::free(p);
    EXPECT_TRUE(placed) << "no thread's block started 16 bytes into a page";
#endif
}

}  // namespace
}  // namespace qv
