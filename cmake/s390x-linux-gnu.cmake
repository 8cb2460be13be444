# Cross build for s390x Linux (64-bit, big-endian): tools/cross makes and
# uses it, cmake/cross-linux-gnu.cmake says how.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VELMOR_CROSS_TRIPLET s390x-linux-gnu)
set(VELMOR_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
