#include "extframe/exec_steps.hpp"

#include "extframe/compat.hpp"

#include "extframe/guard.hpp"
#include "extframe/traceback.hpp"

namespace extframe {

int exec_reentry(PyObject* module) {
  if (module_ref) {
    if (module_ref == module) return 0;
    PyErr_Format(PyExc_RuntimeError,
                 "Module '%s' has already been imported. Re-initialisation is not supported.",
                 this_module.name);
    return -1;
  }
  // An exec phase that has not yet recorded its module is running further up
  // this thread's stack (or another thread's, which dropped the lock in
  // Python code): running a second one to completion would initialise a
  // second module, and the outer one would then overwrite its record and run
  // the body again. Refused like the re-initialisation above, before anything
  // is touched; once the outer one has recorded its module the rules above
  // answer instead.
  if (exec_running) {
    PyErr_Format(PyExc_ImportError,
                 "Module '%s' is already being initialised. Re-entrant initialisation is not supported.",
                 this_module.name);
    return -1;
  }
  exec_running = true;
  return kProceed;
}

int create_empty_tuple() {
  set_static(empty_tuple, PyTuple_New(0));
  return empty_tuple ? 0 : -1;
}

int create_empty_bytes() {
  set_static(empty_bytes, PyBytes_FromStringAndSize("", 0));
  return empty_bytes ? 0 : -1;
}

void record_module(PyObject* module) noexcept {
  module_ref = Ref::borrow(module).release();
}

int take_module_dict() {
  Ref d = Ref::borrow(PyModule_GetDict(module_ref));
  const bool made = static_cast<bool>(d);
  set_static(module_dict, d.release());
  return made ? 0 : -1;
}

// The interpreter's module table keeps the module alive; our reference keeps
// it for the life of the process whatever the table does later.
static int take_module(PyObject*& slot, const char* name) {
  Ref m = Ref::borrow(PyImport_AddModule(name));
  const bool found = static_cast<bool>(m);
  set_static(slot, m.release());
  return found ? 0 : -1;
}

int take_builtins() { return take_module(builtins_module, "builtins"); }
int take_runtime() { return take_module(runtime_module, "ext_runtime"); }

int set_builtins_attr() {
  const Ref builtins = Ref::borrow(builtins_module);
  return PyObject_SetAttrString(module_ref, "__builtins__", builtins.get());
}

int name_main_if_flagged() {
  if (!*this_module.is_main) return 0;
  return PyObject_SetAttr(module_ref, str_dunder_name, str_dunder_main);
}

int register_module() {
  // Held: the lookup can run the __eq__ of a str-subclass key of the table.
  const Ref modules = Ref::borrow(PyImport_GetModuleDict());
  if (!modules) return -1;
  // An existing entry, whatever it holds, stays.
  if (compat::dict_get_item_string(modules.get(), this_module.dotted)) return 0;
  const Ref module = Ref::borrow(module_ref);
  return PyDict_SetItemString(modules.get(), this_module.dotted, module.get());
}

int set_test_dict() {
  Ref test = Ref::steal(PyDict_New());
  if (!test) return -1;
  // Held: the store can run the __eq__ of a str-subclass key of the namespace.
  const Ref globals = Ref::borrow(module_dict);
  return PyDict_SetItem(globals.get(), str_dunder_test, test.get());
}

int exec_success() {
  exec_running = false;
  return module_ref ? 0 : -1;
}

int exec_failure(const Status& f) {
  if (module_ref) {
    if (module_dict)
      extframe::add_traceback(this_module.init_func, f.c_line, f.py_line, file_of(f));
    Py_CLEAR(module_ref);
  } else if (!PyErr_Occurred()) {
    PyErr_SetString(PyExc_ImportError, this_module.init_func);
  }
  exec_running = false;
  return -1;
}

}  // namespace extframe
