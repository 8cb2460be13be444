# What a user installs, in one place: the package tree's non-module files (type
# stubs and their markers), `cmake --install` rules, the consumer header's CMake
# package and pkg-config file, and the tests of all that.
#
# Components: `python` is the importable package (the two modules, stubs,
# py.typed) and is what the wheel holds; `dev` is the consumer header with its
# CMake package and pkg-config file.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

file(STRINGS ${CMAKE_SOURCE_DIR}/VERSION VELMOR_VERSION LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/VERSION)

# Where the modules go below the prefix: the built-for interpreter's own layout
# (lib/python3.X/site-packages), so that a prefix that is a virtual
# environment or the interpreter's own prefix puts them on its sys.path.
execute_process(COMMAND ${VELMOR_PYTHON_EXECUTABLE} -c
  "import sysconfig; print(sysconfig.get_path('platlib', 'posix_prefix', vars={'base': '', 'platbase': ''}).lstrip('/'))"
  OUTPUT_VARIABLE _velmor_pythondir OUTPUT_STRIP_TRAILING_WHITESPACE)
set(VELMOR_INSTALL_PYTHONDIR ${_velmor_pythondir} CACHE STRING
    "Folder below the install prefix that receives the velmor package tree")
# The header is the same for every line and architecture.
set(VELMOR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_DATADIR}/cmake/velmor_numfuncs)
set(VELMOR_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_DATADIR}/pkgconfig)

# Module target, its folder in the package tree, and the files that travel
# with it there.
set(_velmor_package_entries
  "numfuncs|velmor/kestin/Math|numfuncs.pyi,py.typed"
  "Months|velmor/tradingday/Enums|Months.pyi,py.typed")

set(_velmor_package_outputs "")
set(_velmor_package_targets "")
foreach(entry ${_velmor_package_entries})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 target)
  list(GET entry 1 dir)
  list(GET entry 2 files)
  string(REPLACE "," ";" files "${files}")
  list(APPEND _velmor_package_targets ${target})
  install(TARGETS ${target} LIBRARY DESTINATION ${VELMOR_INSTALL_PYTHONDIR}/${dir} COMPONENT python)
  foreach(f ${files})
    add_custom_command(OUTPUT ${VELMOR_PKG_DIR}/${dir}/${f}
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/${dir}/${f} ${VELMOR_PKG_DIR}/${dir}/${f}
      DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/${f} VERBATIM)
    list(APPEND _velmor_package_outputs ${VELMOR_PKG_DIR}/${dir}/${f})
    install(FILES ${CMAKE_SOURCE_DIR}/${dir}/${f} DESTINATION ${VELMOR_INSTALL_PYTHONDIR}/${dir}
            COMPONENT python)
  endforeach()
endforeach()
# Everything of the package tree, and nothing else: what the wheel backend builds.
add_custom_target(velmor_package ALL DEPENDS ${_velmor_package_outputs})
add_dependencies(velmor_package ${_velmor_package_targets})

install(FILES velmor/kestin/Math/numfuncs.hpp velmor/kestin/Math/numfuncs.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmor/kestin/Math COMPONENT dev)
configure_package_config_file(cmake/velmor_numfuncsConfig.cmake.in
  ${CMAKE_BINARY_DIR}/install/velmor_numfuncsConfig.cmake
  INSTALL_DESTINATION ${VELMOR_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR VELMOR_INSTALL_PYTHONDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/velmor_numfuncsConfigVersion.cmake
  VERSION ${VELMOR_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/install/velmor_numfuncsConfig.cmake
              ${CMAKE_BINARY_DIR}/install/velmor_numfuncsConfigVersion.cmake
        DESTINATION ${VELMOR_INSTALL_CMAKEDIR} COMPONENT dev)
file(RELATIVE_PATH _velmor_pc_to_prefix ${CMAKE_INSTALL_PREFIX}/${VELMOR_INSTALL_PKGCONFIGDIR}
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" _velmor_pc_to_prefix "${_velmor_pc_to_prefix}")
configure_file(cmake/velmor_numfuncs.pc.in ${CMAKE_BINARY_DIR}/install/velmor_numfuncs.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/velmor_numfuncs.pc
        DESTINATION ${VELMOR_INSTALL_PKGCONFIGDIR} COMPONENT dev)

if(BUILD_TESTING)
  add_subdirectory(tests/packaging)
endif()
