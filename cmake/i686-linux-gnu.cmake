# Cross build for 32-bit x86 Linux (i686): tools/cross makes and uses it,
# cmake/cross-linux-gnu.cmake says how.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELMOR_CROSS_TRIPLET i686-linux-gnu)
set(VELMOR_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
