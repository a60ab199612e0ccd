# The compiler cache and the paths compiles hold, for every build tree (the
# sanitizer tree, the fuzz tree, the Windows tree and any other).
#
# A compile's cached result is reused by a build of the same sources in
# another checkout at another path (CI's fresh clone after a build of the same
# commit elsewhere):
# - ccache rewrites the paths under the checkout on each command line
#   relative to the build folder before hashing and compiling
#   (CCACHE_BASEDIR), and does not hash the build folder (CCACHE_NOHASHDIR):
#   the prefix maps below keep its path out of the objects.
# - Compiles that use a precompiled header (the test programs') are cached
#   only with the sloppiness pch_defines,time_macros, and clang's precompiled
#   headers must not record the time they were made (-fno-pch-timestamp): a
#   header restored from the cache into another checkout is then accepted.
# - Paths of the checkout that code must name (fixtures, goldens, output
#   folders) stay off the compile lines: talvex_build_paths in
#   TalvexHelpers.cmake.
# A unity batch names its sources by absolute path, so its text differs
# between checkouts: ccache finds those compiles by their preprocessed text,
# which holds no checkout path.
#
# __FILE__ and the debug information name sources relative to the checkout
# (messages and stack traces name the file without the builder's folders),
# both as the sources' absolute paths and as ccache's rewritten ones
# (relative to the build folder); the build folder itself, the compile's
# working folder, is recorded as ".".
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(talvex_ccache_launcher ${CMAKE_CURRENT_LIST_DIR}/ccache-launcher.sh ${CMAKE_SOURCE_DIR} ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${talvex_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${talvex_ccache_launcher})
endif()

add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
file(RELATIVE_PATH talvex_source_from_build ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
string(REGEX REPLACE "/$" "" talvex_source_from_build "${talvex_source_from_build}")
if(talvex_source_from_build)
  add_compile_options(-ffile-prefix-map=${talvex_source_from_build}/=)
endif()
# Last, since GCC takes the last map that matches (clang the longest): the
# build folder lies under the checkout.
add_compile_options(-fdebug-prefix-map=${CMAKE_BINARY_DIR}=.)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()
