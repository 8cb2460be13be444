// The exec phase: the frame's steps and the slot around a module's steps.
//
// Every line of a module's exec body is one of three kinds, and says which:
//   step(frame_step());      a frame step returns 0, or -1 with the error set;
//                            its failure reports the module's source path,
//                            line 1, and this line as the native line.
//   run(body_step, args...); a step of the module's body throws Failure at
//                            its own failing check, which names the line.
//   record_module(module);   a bare call, marked "cannot fail", is noexcept.
//                            The steps before record_module fail without a
//                            traceback entry of the module.
#pragma once
#include <Python.h>

#include <new>
#include <utility>

#include "extframe/create.hpp"
#include "extframe/failure.hpp"
#include "extframe/module_info.hpp"
#include "extframe/state.hpp"
#include "extframe/strings.hpp"
#include "extframe/version.hpp"

namespace extframe {

// Re-initialisation check: kProceed when the exec phase is to run, else the
// exec slot's result (0 for the recorded module, -1 with RuntimeError for
// another object, -1 with ImportError while an exec phase that has not yet
// recorded its module runs). kProceed marks the phase running until an exit.
inline constexpr int kProceed = 1;
int exec_reentry(PyObject* module);

// The frame steps, in the order an exec body runs them.
int create_empty_tuple();
int create_empty_bytes();
void record_module(PyObject* module) noexcept;
int take_module_dict();
int take_builtins();
int take_runtime();
int set_builtins_attr();
int name_main_if_flagged();
int register_module();
int set_test_dict();

// A step of the module's body; exists so that the body's lines say what they are.
template <class Body, class... Args>
inline void run(Body&& body, Args&&... args) {
  std::forward<Body>(body)(std::forward<Args>(args)...);
}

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
