// For native tests that link the frame itself (frame_*_test.cpp): the module
// descriptor the frame reads and the process-wide objects an exec phase would
// have made. Include it in exactly one source of a test binary.
#pragma once
#include <Python.h>

#include "extframe/base/module_info.hpp"
#include "extframe/base/state.hpp"
#include "extframe/module/exec_steps.hpp"

namespace frame_fixture {

inline int is_main = 0;
inline const extframe::StringTabEntry module_strings[] = {EXTFRAME_STR_END};

}  // namespace frame_fixture

const extframe::ModuleInfo extframe::this_module = {
    "frame_test",   "frame_test", "frame_test.py", "frame_test.cpp", "init frame_test", "stringsource",
    frame_fixture::module_strings, &frame_fixture::is_main,
};

namespace frame_fixture {

// The shared empties, builtins, a namespace of a fresh module and the frame's
// interned names. 0, or -1 with the error set.
inline int init() {
  if (extframe::create_empty_tuple().failed() || extframe::create_empty_bytes().failed()) return -1;
  if (extframe::take_builtins().failed()) return -1;
  // Never released, like every static of the frame.
  PyObject* module = PyModule_New(extframe::this_module.dotted);
  if (!module) return -1;
  PyObject* dict = PyModule_GetDict(module);
  Py_INCREF(dict);
  extframe::set_static(extframe::module_dict, dict);
  return extframe::init_strings().failed() ? -1 : 0;
}

}  // namespace frame_fixture
