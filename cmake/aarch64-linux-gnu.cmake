# Cross build for aarch64 Linux: tools/cross makes and uses it,
# cmake/cross-linux-gnu.cmake says how.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VELMOR_CROSS_TRIPLET aarch64-linux-gnu)
set(VELMOR_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
