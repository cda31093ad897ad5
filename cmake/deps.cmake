pkg_check_modules(utf8proc REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(re2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(glfw3 REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(epoxy REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(harfbuzz REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(freetype2 REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(librsvg REQUIRED IMPORTED_TARGET librsvg-2.0)
pkg_check_modules(cairo REQUIRED IMPORTED_TARGET cairo)
# librsvg and cairo are loaded at run time on first use (src/ui/svg_lib.cpp): their headers only.
add_library(svg_headers INTERFACE)
target_include_directories(svg_headers INTERFACE ${librsvg_INCLUDE_DIRS} ${cairo_INCLUDE_DIRS})
target_compile_options(svg_headers INTERFACE ${librsvg_CFLAGS_OTHER})
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)

# stb is header-only; Debian puts it under /usr/include/stb.
add_library(stb INTERFACE)
target_include_directories(stb INTERFACE /usr/include/stb)

# The tree-sitter runtime, compiled from the pinned npm sources that scripts/setup fetched.
set(TS_LIB "${QV_DEPS_DIR}/node_modules/tree-sitter/vendor/tree-sitter/lib")
if(NOT EXISTS "${TS_LIB}/src/lib.c")
  message(FATAL_ERROR "tree-sitter sources missing at ${TS_LIB}: run scripts/setup")
endif()
add_library(tree_sitter_runtime STATIC "${TS_LIB}/src/lib.c")
target_include_directories(tree_sitter_runtime SYSTEM PUBLIC "${TS_LIB}/include" PRIVATE "${TS_LIB}/src")
target_compile_definitions(tree_sitter_runtime PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
target_compile_options(tree_sitter_runtime PRIVATE -w)

# Shared test helpers (temporary folders, running the executable).
file(GLOB qv_test_support_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(qv_test_support STATIC ${qv_test_support_srcs})
target_include_directories(qv_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(qv_test_support PUBLIC qv_platform GTest::gtest)
target_compile_definitions(qv_test_support PRIVATE QV_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QV_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
