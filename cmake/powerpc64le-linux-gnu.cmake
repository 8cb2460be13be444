# Cross build for ppc64le Linux (64-bit POWER, little-endian): tools/cross
# makes and uses it, cmake/cross-linux-gnu.cmake says how.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(VELMOR_CROSS_TRIPLET powerpc64le-linux-gnu)
set(VELMOR_CROSS_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
