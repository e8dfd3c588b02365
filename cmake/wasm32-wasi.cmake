# The web page's module: WebAssembly for WASI, by Debian's clang, which
# finds the WASI sysroot and wasm-ld by itself. No exceptions (WASI's C++
# runtime cannot throw): memory that runs out is left to the page.
set(CMAKE_SYSTEM_NAME Generic)  # no platform of CMake's own for WASI
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
