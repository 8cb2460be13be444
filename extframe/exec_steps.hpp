// The create phase and the frame's steps of the exec phase. Each step returns
// 0 on success and -1 with the interpreter's error set; the module's exec
// function calls them in order, one per line, through extframe::step.
#pragma once
#include <Python.h>

#include <new>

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
// An allocation failure of the C++ code of a step: MemoryError, and the module
// is forgotten so that the next import runs the exec phase again. -1.
int exec_out_of_memory();

// The exec slot around a module's steps: the re-initialisation check, then
// steps() (which throws Failure from a failing step), then one of the exits.
template <class Steps>
int exec_phase(PyObject* module, Steps&& steps) noexcept {
  if (const int r = exec_reentry(module); r != kProceed) return r;
  try {
    steps();
    return exec_success();
  } catch (const Failure& f) {
    return exec_failure(f);
  } catch (const std::bad_alloc&) {
    return exec_out_of_memory();
  }
}

}  // namespace extframe

// The module definition of a module m_name with its exec slot, and its init
// export PyInit_<m_name>: no docstring, no state, no functions, never torn down.
#define EXTFRAME_MODULE(m_name, exec_slot)                                                     \
  static PyModuleDef_Slot __pyx_moduledef_slots[] = {                                           \
      {Py_mod_create, reinterpret_cast<void*>(__pyx_pymod_create)},                             \
      {Py_mod_exec, reinterpret_cast<void*>(exec_slot)},                                        \
      {0, nullptr},                                                                             \
  };                                                                                            \
  static PyMethodDef __pyx_methods[] = {{nullptr, nullptr, 0, nullptr}};                        \
  static PyModuleDef __pyx_moduledef = {                                                        \
      PyModuleDef_HEAD_INIT, #m_name, nullptr, 0, __pyx_methods, __pyx_moduledef_slots,         \
      nullptr, nullptr, nullptr,                                                                \
  };                                                                                            \
  extern "C" __attribute__((visibility("default"))) PyObject* PyInit_##m_name() {               \
    return PyModuleDef_Init(&__pyx_moduledef);                                                  \
  }
