#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/files.h"
#include "platform/library_preload.h"
#include "support/test_support.h"

namespace qv {
namespace {

// A system library the test program does not link, so that it can be loaded and unloaded here.
constexpr const char* spare_library = "libz.so.1";

bool is_loaded(const char* soname) {
    void* h = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

std::string real_path(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    std::string out = r ? r : "";
    std::free(r);
    return out;
}

TEST(LibraryPreload, OnlyLibrariesThatOnlyRootCanChangeAreSafe) {
    std::string libc;
    for (const std::string& lib : loaded_libraries())
        if (lib.find("/libc.so") != std::string::npos) libc = lib;
    ASSERT_FALSE(libc.empty()) << "the C library is loaded in every program";

    test::Temp_Dir dir;
    std::string copy = dir.write("open/libcopy.so", test::read_file(libc));
    chmod(copy.c_str(), 0755);
    chmod(path_parent(copy).c_str(), 0777);  // others may swap the file
    std::string writable = dir.write("closed/libwritable.so", test::read_file(libc));
    chmod(writable.c_str(), 0666);
    std::string link = dir.file("link.so");
    ASSERT_EQ(symlink(libc.c_str(), link.c_str()), 0);

    struct Case {
        std::string path;
        std::string want;  // the path loaded, or empty for refused
    } cases[] = {
        {libc, real_path(libc)},
        {"/lib/x86_64-linux-gnu/libz.so.1", real_path("/lib/x86_64-linux-gnu/libz.so.1")},
        // A link anywhere to a safe file is its target.
        {link, real_path(libc)},
        {"", ""},
        {"libz.so.1", ""},
        {"/usr/lib/no-such-library.so", ""},
        {"/usr/lib", ""},
        {copy, ""},
        {writable, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(library_safe_to_preload(c.path), c.want) << c.path;
}

TEST(LibraryPreload, RecordsTheWindowsLibrariesAndLoadsThemNextTime) {
    if (is_loaded(spare_library)) GTEST_SKIP() << spare_library << " is linked into this program";
    test::Temp_Dir dir;
    std::string record = dir.file("gl-libraries");

    // A first start: nothing recorded, nothing loaded ahead; what loads once the window is next
    // is recorded, and nothing from before it.
    Library_Preload* p = library_preload_start(record);
    ASSERT_NE(p, nullptr);
    library_preload_window_next(p);
    void* driver = dlopen(spare_library, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(driver, nullptr);
    std::string spare_path;
    for (const std::string& lib : loaded_libraries())
        if (lib.find("/libz.so") != std::string::npos) spare_path = real_path(lib);
    library_preload_finish(p, "Renderer A\nversion 1");
    std::string written = test::read_file(record);
    EXPECT_EQ(written, "quorvel library preload 1\ndriver\tRenderer A version 1\n" + spare_path + "\n");

    dlclose(driver);
    if (is_loaded(spare_library)) GTEST_SKIP() << spare_library << " cannot be unloaded here";

    // The next start with the same driver loads it ahead and leaves the record as it is.
    p = library_preload_start(record);
    library_preload_finish(p, "Renderer A\nversion 1");
    EXPECT_TRUE(is_loaded(spare_library));
    EXPECT_EQ(test::read_file(record), written);

    // Another driver: the record goes, for the start after to write afresh.
    p = library_preload_start(record);
    library_preload_finish(p, "Renderer B | 2");
    EXPECT_FALSE(file_stat(record));

    // A window that failed records nothing.
    p = library_preload_start(record);
    library_preload_finish(p, "");
    EXPECT_FALSE(file_stat(record));
}

// The name the loader reports for a library, found by loading it once; empty if it stays loaded.
std::string name_when_loaded(const char* soname) {
    void* h = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!h) return {};
    link_map* map = nullptr;
    std::string name;
    if (dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) name = map->l_name;
    dlclose(h);
    return is_loaded(soname) ? std::string() : name;
}

// Within less than the thread's own limit on waiting (half a second), which would load anyway.
bool loaded_within_ms(const char* soname, int ms) {
    for (int i = 0; i < ms / 5; ++i) {
        if (is_loaded(soname)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(LibraryPreload, LoadsGoAheadOnceGlfwsOwnStop) {
    // libpng stands for the driver, libexpat for one of GLFW's own libraries.
    std::string driver = name_when_loaded("libpng16.so.16"), own = name_when_loaded("libexpat.so.1");
    if (driver.empty() || own.empty()) GTEST_SKIP() << "needs two libraries this program does not link";
    test::Temp_Dir dir;
    std::string record = dir.file("gl-libraries");
    ASSERT_TRUE(file_write_atomic(record, "quorvel library preload 1\ndriver\tR\n" + real_path(driver) + "\n"));

    // GLFW loads its own at once, then none for a while: the loads follow.
    Library_Preload* p = library_preload_start(record);
    library_preload_connect_next(p);
    void* h = dlopen("libexpat.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(loaded_within_ms("libpng16.so.16", 300)) << "not loaded once GLFW's loads stopped";
    library_preload_finish(p, "R");
    dlclose(h);
}

TEST(LibraryPreload, LoadsGoAheadWhileTheDisplayIsSlowToAnswer) {
    std::string driver = name_when_loaded("libbz2.so.1.0");
    if (driver.empty()) GTEST_SKIP() << "needs a library this program does not link";
    test::Temp_Dir dir;
    std::string record = dir.file("gl-libraries");
    ASSERT_TRUE(file_write_atomic(record, "quorvel library preload 1\ndriver\tR\n" + real_path(driver) + "\n"));
    // Nothing loads after GLFW starts: it is waiting for the display, and the loads go ahead.
    Library_Preload* p = library_preload_start(record);
    library_preload_connect_next(p);
    EXPECT_TRUE(loaded_within_ms("libbz2.so.1.0", 300)) << "not loaded while GLFW waited";
    library_preload_finish(p, "R");
}

TEST(LibraryPreload, RecordsThatAreNotOursOrNameUnsafeFilesLoadNothing) {
    test::Temp_Dir dir;
    std::string module = dir.write("lib/module.so", test::read_file(QV_DYNAMIC_TLS_MODULE));
    chmod(path_parent(module).c_str(), 0777);
    std::string record = dir.file("gl-libraries");
    struct Case {
        const char* what;
        std::string text;
        bool kept;  // the same driver keeps a good record; a bad one is written afresh
    } cases[] = {
        {"an unsafe path", "quorvel library preload 1\ndriver\tR\n" + module + "\n", true},
        {"another header", "some other file\ndriver\tR\n" + module + "\n", false},
        {"no driver line", "quorvel library preload 1\n" + module + "\n", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(file_write_atomic(record, c.text));
        Library_Preload* p = library_preload_start(record);
        library_preload_finish(p, "R");
        EXPECT_FALSE(is_loaded(module.c_str())) << c.what;
        std::string now = test::read_file(record);
        if (c.kept) {
            EXPECT_EQ(now, c.text) << c.what;
        } else {
            EXPECT_TRUE(now.starts_with("quorvel library preload 1\ndriver\tR\n")) << c.what << ": " << now;
            EXPECT_EQ(now.find(module), std::string::npos) << c.what;
        }
    }
}

}  // namespace
}  // namespace qv
