# Cross build for 32-bit ARM Linux with hard float (armv7l): tools/cross makes
# and uses it, cmake/cross-linux-gnu.cmake says how.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(VELMOR_CROSS_TRIPLET arm-linux-gnueabihf)
set(VELMOR_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
