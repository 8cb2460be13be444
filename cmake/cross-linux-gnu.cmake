# What every cross build for Linux shares; each architecture's toolchain file
# (cmake/TRIPLET.cmake, which tools/cross makes and uses) sets
# CMAKE_SYSTEM_PROCESSOR, VELMOR_CROSS_TRIPLET (the GNU triplet of the
# compiler) and VELMOR_CROSS_QEMU (the qemu-user program of the architecture)
# and includes this:
#
#   cmake -S . -B build-s390x-3.14 -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake \
#     -DVELMOR_TARGET_ROOT=/path/to/an/s390x/root -DPython_EXECUTABLE=WRAPPER
#
# The compiler, its C library and its C++ headers are the cross toolchain's
# (Debian: g++-TRIPLET); only the interpreter's headers and libpython come
# from VELMOR_TARGET_ROOT, a folder holding a system of the target
# architecture with the line's -dev packages unpacked (tools/distroot
# sid-s390x --path). WRAPPER runs that root's interpreter under qemu-user, so
# that configure and the tests use it as they would a native one. Programs the
# build makes run under the same emulator (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VELMOR_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VELMOR_CROSS_TRIPLET}-g++)

if(NOT VELMOR_TARGET_ROOT)
  set(VELMOR_TARGET_ROOT "$ENV{VELMOR_TARGET_ROOT}")
endif()
if(NOT VELMOR_TARGET_ROOT OR NOT IS_DIRECTORY "${VELMOR_TARGET_ROOT}/usr/include")
  message(FATAL_ERROR "VELMOR_TARGET_ROOT=${VELMOR_TARGET_ROOT}: not a root of ${CMAKE_SYSTEM_PROCESSOR} "
                      "(tools/distroot sid-ARCH --path makes one).")
endif()
# try_compile projects read the toolchain file again, and the environment is
# how the root reaches them.
set(ENV{VELMOR_TARGET_ROOT} "${VELMOR_TARGET_ROOT}")
set(VELMOR_TARGET_ROOT "${VELMOR_TARGET_ROOT}" CACHE PATH "The foreign root the interpreter's headers come from")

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
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMOR_CROSS_QEMU} -L "${VELMOR_TARGET_ROOT}")
