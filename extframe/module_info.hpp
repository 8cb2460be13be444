// What a module tells the frame about itself. Each module defines
// extframe::this_module; the frame reads it and never names a module.
#pragma once
#include <Python.h>

struct __Pyx_StringTabEntry {
  PyObject** p;
  const char* s;
  const Py_ssize_t n;
  const char* encoding;
  const char is_unicode;
  const char is_str;
  const char intern;
};

namespace extframe {

struct ModuleInfo {
  const char* name;        // m_name, used in the re-initialisation message
  const char* dotted;      // the module table key
  const char* src_path;    // source file of the frame's failure entries
  const char* native_src;  // native source path shown in the native-line suffix
  const char* init_func;   // function name of the exec phase's traceback entry
  __Pyx_StringTabEntry* strings;
  const int* is_main;      // the exported main-program flag
};

extern const ModuleInfo this_module;

}  // namespace extframe

// The descriptor of module m_name with the dotted name and source path
// (string literals): the native source is the path's ".cpp" file and the exec
// phase's traceback function is "init " and the dotted name.
#define EXTFRAME_MODULE_INFO(m_name, dotted, path, strings, is_main_flag)                      \
  const extframe::ModuleInfo extframe::this_module = {#m_name, dotted, path, path ".cpp",     \
                                                      "init " dotted, strings, &(is_main_flag)}

// A string-table row for a native string; n counts the terminating NUL.
#define EXTFRAME_STR(slot, text, interned) {&(slot), text, sizeof(text), nullptr, 0, 1, interned}
