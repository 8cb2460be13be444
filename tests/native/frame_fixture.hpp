// For native tests that link the frame itself (frame_*_test.cpp): the module
// descriptor the frame reads and the process-wide objects an exec phase would
// have made. Include it in exactly one source of a test binary.
#pragma once
#include <Python.h>

#include "extframe/exec_steps.hpp"
#include "extframe/module_info.hpp"
#include "extframe/state.hpp"

namespace frame_fixture {

inline int is_main = 0;
inline __Pyx_StringTabEntry frame_strings[] = {
    EXTFRAME_STR(__pyx_n_s_cline_in_traceback, "cline_in_traceback", 1),
    EXTFRAME_STR(__pyx_n_s_main, "__main__", 1),
    EXTFRAME_STR(__pyx_n_s_name, "__name__", 1),
    EXTFRAME_STR(__pyx_n_s_test, "__test__", 1),
    {nullptr, nullptr, 0, nullptr, 0, 0, 0},
};

}  // namespace frame_fixture

const extframe::ModuleInfo extframe::this_module = {
    "frame_test",      "frame_test", "frame_test.py", "frame_test.cpp", "init frame_test",
    frame_fixture::frame_strings, &frame_fixture::is_main,
};

namespace frame_fixture {

// The shared empties, builtins, a namespace of a fresh module and the frame's
// interned names. 0, or -1 with the error set.
inline int init() {
  if (extframe::create_empty_tuple() < 0 || extframe::create_empty_bytes() < 0) return -1;
  if (extframe::take_builtins() < 0) return -1;
  // Never released, like every static of the frame.
  PyObject* module = PyModule_New(extframe::this_module.dotted);
  if (!module) return -1;
  PyObject* dict = PyModule_GetDict(module);
  Py_INCREF(dict);
  extframe::set_static(extframe::module_dict, dict);
  return __Pyx_InitStrings(frame_strings);
}

}  // namespace frame_fixture
