# Cross build for Linux on another processor with Debian's cross compilers
# (g++-<triple>); the tests run under qemu's user-mode emulator with the
# target's libraries from /usr/<triple>. Included by the per-processor
# toolchain files, which set UPCHEAT_TRIPLE, UPCHEAT_QEMU and the
# processor.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${UPCHEAT_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${UPCHEAT_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${UPCHEAT_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${UPCHEAT_QEMU} -L /usr/${UPCHEAT_TRIPLE})
