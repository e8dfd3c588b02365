# Linux on 32-bit ARM with hardware floating point (armhf), tests under qemu.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(UPCHEAT_TRIPLE arm-linux-gnueabihf)
set(UPCHEAT_QEMU qemu-arm)
set(UPCHEAT_DEB_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
