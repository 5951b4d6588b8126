# Cross-compiles the engine for 64-bit Windows with Debian's mingw-w64
# toolchain (package g++-mingw-w64-x86-64). The posix-threads flavour of the
# compiler is the one whose libstdc++ has std::thread, std::mutex and
# std::condition_variable. The top-level CMakeLists links the engine fully
# static under MINGW, so pbrain-kavrin.exe needs no DLL beyond the system's.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   cmake --build build-win -j 8 --target pbrain-kavrin
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KAVRIN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KAVRIN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAVRIN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KAVRIN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KAVRIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GoogleTest suite, the benchmarks and the match runner are Linux-side
# tools (they spawn the engine with POSIX calls); only the engine is built.
set(KAVRIN_TESTS OFF CACHE BOOL "Build the tests" FORCE)
set(KAVRIN_BENCH OFF CACHE BOOL "Build the benchmarks" FORCE)
