// The create phase and the frame's steps of the exec phase. Each step returns
// 0 on success and -1 with the interpreter's error set; the module's exec
// function calls them in order, one per line, through extframe::step.
#pragma once
#include <Python.h>

#include "extframe/failure.hpp"
#include "extframe/module_info.hpp"
#include "extframe/state.hpp"

// The create slot, shared by every module: new reference or null.
PyObject* __pyx_pymod_create(PyObject* spec, PyModuleDef* def);
int __Pyx_copy_spec_to_module(PyObject* spec, PyObject* moddict, const char* from_name,
                              const char* to_name, int allow_none);
int __Pyx_check_single_interpreter();
int __Pyx_check_binary_version();
int __Pyx_InitStrings(__Pyx_StringTabEntry* t);

namespace extframe {

// Re-initialisation check: kProceed when the exec phase is to run, else the
// exec slot's result (0 for the recorded module, -1 with RuntimeError).
inline constexpr int kProceed = 1;
int exec_reentry(PyObject* module);

int create_empty_tuple();
int create_empty_bytes();
void record_module(PyObject* module);  // cannot fail
int take_module_dict();
int take_builtins();
int take_runtime();
int set_builtins_attr();
int name_main_if_flagged();
int register_module();
int set_test_dict();

// The two exits. exec_failure adds the traceback entry for f when the module
// was recorded, forgets the module and returns -1.
int exec_success();
int exec_failure(const Failure& f);

}  // namespace extframe
