// The exec phase: the frame's steps and the slot around a module's steps.
//
// Every line of a module's exec body is one of three kinds, and says which
// (the macros are those of base/failure.hpp):
//   EXTFRAME_STEP(frame_step());       a frame step returns Done; its failure
//                                      reports the module's source path, line 1,
//                                      and this line as the native line.
//   EXTFRAME_STATUS(body_step(...));   a step of the module's body returns a Status
//                                      from its own failing check, which names the line.
//   record_module(module);             a step that cannot fail returns void.
// The steps before record_module fail without a traceback entry of the module.
#pragma once
#include <Python.h>

#include "extframe/base/failure.hpp"
#include "extframe/base/module_info.hpp"
#include "extframe/base/state.hpp"
#include "extframe/module/create.hpp"
#include "extframe/module/strings.hpp"
#include "extframe/module/version.hpp"

namespace extframe {

// What the re-initialisation check found.
enum class Reentry {
  run,       // the exec phase is to run; it is marked running until an exit
  recorded,  // the module is the recorded one: the slot succeeds at once
  refused,   // RuntimeError for another object, ImportError while an exec
             // phase that has not yet recorded its module runs: the slot fails
};
// The re-initialisation check. On the recorded module it frees the state
// block the interpreter dropped when a create call handed the module out again.
Reentry exec_reentry(PyObject* module);

// The frame steps, in the order an exec body runs them.
Done create_empty_tuple();
Done create_empty_bytes();
void record_module(PyObject* module);
Done take_module_dict();
Done take_builtins();
Done take_runtime();
Done set_builtins_attr();
Done name_main_if_flagged();
Done register_module();
Done set_test_dict();

// The two exits. exec_success returns 0; a body that succeeded without
// recording its module has nothing to succeed with, and fails as a frame
// step there (a debug check ends the process first, naming at). exec_failure
// reports f (errors/entry.hpp: the traceback entry once the module was
// recorded), takes the module table's entry back out when register_module
// made it and it still holds the module, forgets the module and returns -1.
int exec_success(Site at);
int exec_failure(const Status& f);

// The exec slot around a module's steps: the re-initialisation check, then
// steps() (which returns the Status of the first failing step, else
// success), then one of the exits. at is the call of exec_phase, which a
// debug check of an exit names.
template <class Steps>
int exec_phase(PyObject* module, Steps&& steps, Site at = Site()) {
  switch (exec_reentry(module)) {
    case Reentry::recorded:
      expect_no_error_pending("the exec phase found its module recorded with an error set", at);
      return 0;
    case Reentry::refused:
      expect_error_pending("the re-initialisation check refused without an error set", at);
      return -1;
    case Reentry::run:
      break;
  }
  const Status s = steps();
  return s.failed() ? exec_failure(s) : exec_success(at);
}

}  // namespace extframe

// The module definition of a module m_name with its exec slot, and its init
// export PyInit_<m_name>: no docstring, no state, no functions, never torn down.
#define EXTFRAME_MODULE(m_name, exec_slot)                                                     \
  static PyModuleDef_Slot module_slots[] = {                                                    \
      {Py_mod_create, reinterpret_cast<void*>(extframe::create_module)},                        \
      {Py_mod_exec, reinterpret_cast<void*>(exec_slot)},                                        \
      {0, nullptr},                                                                             \
  };                                                                                            \
  static PyMethodDef module_methods[] = {{nullptr, nullptr, 0, nullptr}};                       \
  static PyModuleDef module_def = {                                                             \
      PyModuleDef_HEAD_INIT, #m_name, nullptr, 0, module_methods, module_slots,                 \
      nullptr, nullptr, nullptr,                                                                \
  };                                                                                            \
  extern "C" __attribute__((visibility("default"))) PyObject* PyInit_##m_name() {               \
    return PyModuleDef_Init(&module_def);                                                       \
  }
