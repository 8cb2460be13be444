# Cross build for aarch64 Linux (tools/cross makes and uses it):
#
#   cmake -S . -B build-aarch64-3.14 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#     -DVELMOR_TARGET_ROOT=/path/to/an/arm64/root -DPython_EXECUTABLE=WRAPPER
#
# The compiler, its C library and its C++ headers are the cross toolchain's
# (Debian: g++-aarch64-linux-gnu); only the interpreter's headers and
# libpython come from VELMOR_TARGET_ROOT, a folder holding an arm64 system
# with the line's -dev packages unpacked (tools/distroot sid-arm64 --path).
# WRAPPER runs that root's interpreter under qemu-user, so that configure and
# the tests use it as they would a native one. Programs the build makes run
# under the same emulator (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(NOT VELMOR_TARGET_ROOT)
  set(VELMOR_TARGET_ROOT "$ENV{VELMOR_TARGET_ROOT}")
endif()
if(NOT VELMOR_TARGET_ROOT OR NOT IS_DIRECTORY "${VELMOR_TARGET_ROOT}/usr/include")
  message(FATAL_ERROR "VELMOR_TARGET_ROOT=${VELMOR_TARGET_ROOT}: not an arm64 root "
                      "(tools/distroot sid-arm64 --path makes one).")
endif()
# try_compile projects read the toolchain file again, and the environment is
# how the root reaches them.
set(ENV{VELMOR_TARGET_ROOT} "${VELMOR_TARGET_ROOT}")
set(VELMOR_TARGET_ROOT "${VELMOR_TARGET_ROOT}" CACHE PATH "The arm64 root the interpreter's headers come from")

# Debian keeps pyconfig.h under the multiarch folder that the headers'
# pyconfig.h includes by name; searched after the toolchain's own folders,
# so that the root's C library headers never stand in for the toolchain's.
string(APPEND CMAKE_CXX_FLAGS_INIT " -idirafter ${VELMOR_TARGET_ROOT}/usr/include")
string(APPEND CMAKE_C_FLAGS_INIT " -idirafter ${VELMOR_TARGET_ROOT}/usr/include")
set(CMAKE_FIND_ROOT_PATH "${VELMOR_TARGET_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L "${VELMOR_TARGET_ROOT}")
