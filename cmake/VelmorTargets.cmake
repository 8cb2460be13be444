# Interface targets that carry the build's options to the targets that need
# them, instead of options set for the whole tree.

# Warnings and the sanitizers, for every target compiled from our sources.
add_library(velmor_options INTERFACE)
target_compile_options(velmor_options INTERFACE
  -Wall -Wextra -Wno-missing-field-initializers -Wno-cast-function-type)
if(VELMOR_DEBUG_CHECKS)
  target_compile_definitions(velmor_options INTERFACE EXTFRAME_DEBUG_CHECKS)
endif()
if(VELMOR_SANITIZE)
  target_compile_options(velmor_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(velmor_options INTERFACE -fsanitize=address,undefined)
endif()
if(VELMOR_COVERAGE)
  target_compile_options(velmor_options INTERFACE --coverage)
  target_link_options(velmor_options INTERFACE --coverage)
endif()

# The frame and the modules on it need nothing of the C++ runtime: no
# exceptions (a failure is a value), no RTTI, and no guarded statics (every
# static is constant-initialised, and the interpreter's lock serialises the
# rest). So they link no library code of libstdc++ or the unwinder, and their
# oldest C library is what their own calls need. A failure value dropped
# unseen is an error. The unwind tables stay: debuggers, profilers and
# valgrind walk the stack through them, and they cost no load time (but on
# 32-bit ARM, where the compiler makes none by default: its tables name the
# unwinder's personality routines, which would need libgcc_s). Calls into
# the interpreter go through the global offset table, not a PLT stub: the
# interpreter binds every symbol at load anyway, and the stubs were a page of
# code in the month module. Optimised for size but in a Debug build: nearly all
# of their code runs once an import, or on a failure, and between calls into
# the interpreter, and every page of it is resident in each process that
# imports them (docs/performance.md). Not for the native tests, which are
# GoogleTest programs.
add_library(velmor_frame_options INTERFACE)
target_compile_options(velmor_frame_options INTERFACE
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-plt -Werror=unused-result
  $<$<NOT:$<CONFIG:Debug>>:-Os>
  # Unoptimised, so that each line and branch of the source is one of the code.
  $<$<BOOL:${VELMOR_COVERAGE}>:-O0>)

# The numeric functions' floating-point rules: no fused multiply-add, and
# every operation rounded once, to double, so the results are the same on
# every machine. Whatever compares against them (the benchmark's baseline) is
# compiled the same way by linking this. On 32-bit x86 the compiler's default
# is x87 arithmetic, which rounds to 64 bits and again to 53 when a value is
# stored: the SSE2 unit computes in double itself, which asks for an SSE2 CPU
# (the manylinux i686 baseline). numfuncs.cpp refuses any other excess
# precision.
add_library(numfuncs_fp INTERFACE)
target_compile_options(numfuncs_fp INTERFACE -ffp-contract=off)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$" OR
   (CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 4))
  target_compile_options(numfuncs_fp INTERFACE -msse2 -mfpmath=sse)
endif()

# Include views: only the headers another target may include by their project
# path, not the whole source tree: the frame's for the modules built on it,
# the consumer header for native consumers. They link into the source tree, so
# an edited header is seen at once.
set(VELMOR_FRAME_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include/frame)
set(VELMOR_CONSUMER_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include/consumer)
file(MAKE_DIRECTORY ${VELMOR_FRAME_INCLUDE_DIR} ${VELMOR_CONSUMER_INCLUDE_DIR}/velmor/kestin/Math)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/extframe ${VELMOR_FRAME_INCLUDE_DIR}/extframe SYMBOLIC)
foreach(header numfuncs.h numfuncs.hpp)
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/velmor/kestin/Math/${header}
       ${VELMOR_CONSUMER_INCLUDE_DIR}/velmor/kestin/Math/${header} SYMBOLIC)
endforeach()

# What a native consumer of the numeric module includes.
add_library(numfuncs_header INTERFACE)
target_include_directories(numfuncs_header INTERFACE ${VELMOR_CONSUMER_INCLUDE_DIR})
target_link_libraries(numfuncs_header INTERFACE python_headers)

# What a program that embeds the build's interpreter includes (native tests
# and the benchmark): the start of the interpreter with the built package tree
# on sys.path.
add_library(velmor_embedding INTERFACE)
target_include_directories(velmor_embedding INTERFACE ${CMAKE_SOURCE_DIR}/tests/native/embed)
target_link_libraries(velmor_embedding INTERFACE python_embed)
target_compile_definitions(velmor_embedding INTERFACE
  VELMOR_PKG="${VELMOR_PKG_DIR}" VELMOR_PYTHON_HOME="${VELMOR_PYTHON_HOME}")
