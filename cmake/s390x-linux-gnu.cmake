# Linux on big-endian IBM Z (s390x), tests under qemu.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(UPCHEAT_TRIPLE s390x-linux-gnu)
set(UPCHEAT_QEMU qemu-s390x)
set(UPCHEAT_DEB_ARCHITECTURE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
