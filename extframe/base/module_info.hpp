// What a module tells the frame about itself. Each module defines
// extframe::this_module; the frame reads it and never names a module.
#pragma once
#include <Python.h>

#include "extframe/base/names.hpp"

namespace extframe {

struct ModuleInfo {
  const char* name;             // m_name, used in the re-initialisation message
  const char* dotted;           // the module table key
  const char* src_path;         // source file of the frame's failure entries
  const char* native_src;       // native source path shown in the native-line suffix
  const char* init_func;        // function name of the exec phase's traceback entry
  const char* function_source;  // source file of the module's functions: their entries and code objects
  const StringTabEntry* strings;  // the module's own strings; the frame makes its own
  const int* is_main;           // the exported main-program flag
};

extern const ModuleInfo this_module;

}  // namespace extframe

// The descriptor of module m_name with the dotted name, source path and the
// source name of its functions (string literals): the native source is the
// path's ".cpp" file and the exec phase's traceback function is "init " and
// the dotted name.
#define EXTFRAME_MODULE_INFO(m_name, dotted, path, function_source, strings, is_main_flag)       \
  const extframe::ModuleInfo extframe::this_module = {                                          \
      #m_name, dotted, path, path ".cpp", "init " dotted, function_source, strings, &(is_main_flag)}
