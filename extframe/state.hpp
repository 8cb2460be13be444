// Process-wide statics of one module's shared library. Every module links its
// own copy of the frame, so each library has its own set. Plain pointers on
// purpose: nothing here may be released at process exit.
#pragma once
#include <Python.h>

#include "extframe/compat.hpp"

namespace extframe {

extern compat::InterpreterIdentity recorded_interpreter;  // of the first create phase
extern PyObject* module_ref;      // set while the module is initialised
extern PyObject* module_dict;     // the module namespace
extern PyObject* builtins_module;
extern PyObject* runtime_module;  // ext_runtime
extern PyObject* empty_tuple;
extern PyObject* empty_bytes;

}  // namespace extframe

// Interned names the frame itself uses; every module's string table fills them.
extern PyObject* __pyx_n_s_cline_in_traceback;
extern PyObject* __pyx_n_s_main;
extern PyObject* __pyx_n_s_name;
extern PyObject* __pyx_n_s_test;
