# Linux on 64-bit ARM (arm64), tests under qemu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(UPCHEAT_TRIPLE aarch64-linux-gnu)
set(UPCHEAT_QEMU qemu-aarch64)
set(UPCHEAT_DEB_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
