// Process-wide statics of one module's shared library. Every module links its
// own copy of the frame, so each library has its own set. Plain pointers on
// purpose: nothing here may be released at process exit.
#pragma once
#include <Python.h>

namespace extframe {

extern PyObject* module_ref;      // set while the module is initialised
// From the re-initialisation check of an exec phase until it leaves by one of
// its exits: Python code run before the module is recorded (a lookup, a
// comparison, a finaliser) may try to import the module again.
extern bool exec_running;
// Whether the running exec phase made the module table's entry for its
// module: a failed exec takes out only what it put in.
extern bool module_inserted;
// The state block the interpreter gave the recorded module (see exec_reentry).
extern void* module_state;
extern PyObject* module_dict;     // the module namespace
extern PyObject* builtins_module;
extern PyObject* runtime_module;  // ext_runtime
extern PyObject* empty_tuple;
extern PyObject* empty_bytes;

}  // namespace extframe
