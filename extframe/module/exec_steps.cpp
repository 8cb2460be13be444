#include "extframe/module/exec_steps.hpp"

#include "extframe/base/names.hpp"
#include "extframe/base/new_ref.hpp"
#include "extframe/capi/compat.hpp"
#include "extframe/errors/entry.hpp"
#include "extframe/types/function.hpp"
#include "extframe/types/registry.hpp"

// Every module links this file: its library's facts name the shared types'
// registry and the function type whichever of the two it uses.
EXTFRAME_NAME_FACT("shared_registry", EXTFRAME_SHARED_REGISTRY);
EXTFRAME_NAME_FACT("function_type", EXTFRAME_FUNCTION_TYPE_NAME);

namespace extframe {

namespace {

// A create call after the first import hands the interpreter the live module
// (as it must), and the interpreter, taking it for a new one, forgets the
// module's state block and gives it a fresh one just before this exec slot
// runs again. Nothing else holds the forgotten block: freed here, once the
// module is seen to point elsewhere, or every module_from_spec would leak it.
void release_forgotten_state(PyObject* module) {
  // Only a module has a state block; asking another object for one raises.
  if (!PyModule_Check(module)) return;
  void* now = PyModule_GetState(module);
  if (module_state && now != module_state) PyMem_Free(module_state);
  module_state = now;
}

// Stores value under the interned name, or removes the name for null: what
// the store and the removal by text do, without binding them at load as well.
// Not inlined, so that the release code is there once.
__attribute__((noinline)) Done dict_update_named(PyObject* d, const char* name, PyObject* value) {
  const Ref key = Ref::steal(PyUnicode_InternFromString(name));
  if (!key) return Done::failure();
  return Done::of_int(value ? PyDict_SetItem(d, key.get(), value) : PyDict_DelItem(d, key.get()));
}

}  // namespace

Reentry exec_reentry(PyObject* module) {
  if (module_ref) {
    if (module_ref == module) {
      release_forgotten_state(module);
      return Reentry::recorded;
    }
    PyErr_Format(PyExc_RuntimeError,
                 "Module '%s' has already been imported. Re-initialisation is not supported.",
                 this_module.name);
    return Reentry::refused;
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
    return Reentry::refused;
  }
  exec_running = true;
  return Reentry::run;
}

Done create_empty_tuple() { return store_static(empty_tuple, New::steal(PyTuple_New(0))); }

Done create_empty_bytes() { return store_static(empty_bytes, New::steal(PyBytes_FromStringAndSize("", 0))); }

void record_module(PyObject* module) {
  module_ref = Ref::borrow(module).release();
  // The exec slot runs on whatever the create step returned; only a module
  // has a state block.
  module_state = PyModule_Check(module) ? PyModule_GetState(module) : nullptr;
}

Done take_module_dict() {
  // Borrowed from the module, which the interpreter keeps alive meanwhile.
  return store_static(module_dict, New::of(Ref::borrow(PyModule_GetDict(module_ref))));
}

// The interpreter's module table keeps the module alive; our reference keeps
// it for the life of the process whatever the table does later.
static Done take_module(PyObject*& slot, const char* name) {
  return store_static(slot, New::of(Ref::borrow(PyImport_AddModule(name))));
}

Done take_builtins() { return take_module(builtins_module, "builtins"); }
Done take_runtime() { return take_module(runtime_module, "ext_runtime"); }

Done set_builtins_attr() {
  const Ref builtins = Ref::borrow(builtins_module);
  const Ref name = Ref::steal(PyUnicode_InternFromString("__builtins__"));
  return Done::of_int(name ? PyObject_SetAttr(module_ref, name.get(), builtins.get()) : -1);
}

Done name_main_if_flagged() {
  if (!*this_module.is_main) return Done::ok();
  return Done::of_int(PyObject_SetAttr(module_ref, str_dunder_name, str_dunder_main));
}

Done register_module() {
  // Held: the lookup can run the __eq__ of a str-subclass key of the table.
  const Ref modules = Ref::borrow(PyImport_GetModuleDict());
  if (!modules) return Done::failure();
  const Lookup entry = compat::dict_get_optional_str(modules.get(), this_module.dotted);
  // An existing entry, whatever it holds, stays; a lookup that raised fails
  // the import with what it raised.
  if (entry.failed()) return Done::failure();
  if (entry.is_found()) return Done::ok();
  const Ref module = Ref::borrow(module_ref);
  if (dict_update_named(modules.get(), this_module.dotted, module.get()).failed()) return Done::failure();
  module_inserted = true;
  return Done::ok();
}

namespace {

// Takes the entry register_module made back out of the module table, if it
// still holds the failed module (an entry made since by someone else stays),
// so that the next import does not return a half-made module. The import's
// error stays pending; should the removal raise too (a key's __eq__), that
// comes out with the import's error as its __context__, the way the
// interpreter's own import reports a failing clean-up.
void unregister_module() {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  const Done removed = [] {
    // Held: the lookup and the removal can run the __eq__ of a key.
    const Ref modules = Ref::borrow(PyImport_GetModuleDict());
    const Ref module = Ref::borrow(module_ref);
    const Lookup entry = compat::dict_get_optional_str(modules.get(), this_module.dotted);
    if (entry.failed()) return Done::failure();
    if (!entry.is_found() || entry.get() != module.get()) return Done::ok();
    return dict_update_named(modules.get(), this_module.dotted, nullptr);
  }();
  if (!removed.failed()) {
    PyErr_Restore(type, value, tb);
    return;
  }
  PyObject *type2, *value2, *tb2;
  PyErr_Fetch(&type2, &value2, &tb2);
  PyErr_NormalizeException(&type, &value, &tb);
  if (value && tb) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  PyErr_NormalizeException(&type2, &value2, &tb2);
  // The very object raised again is no context of its own.
  if (value2 && value && value2 != value)
    PyException_SetContext(value2, value);  // takes over value
  else
    Py_XDECREF(value);
  PyErr_Restore(type2, value2, tb2);
}

}  // namespace

Done set_test_dict() {
  Ref test = Ref::steal(PyDict_New());
  if (!test) return Done::failure();
  // Held: the store can run the __eq__ of a str-subclass key of the namespace.
  const Ref globals = Ref::borrow(module_dict);
  return Done::of_int(PyDict_SetItem(globals.get(), str_dunder_test, test.get()));
}

int exec_success(Site at) {
  expect_no_error_pending("the exec phase succeeded with an error set", at);
  if (!module_ref) {
    debug_fatal(at, "the exec phase succeeded without recording its module");
    // Before the module is recorded, the failure exit's own error, and no
    // traceback entry: the native line only has to be one.
    PyErr_Format(PyExc_ImportError, "%s", this_module.init_func);
    return exec_failure(failure_at(kFrameStep, __LINE__));
  }
  module_inserted = false;
  exec_running = false;
  return 0;
}

int exec_failure(const Status& f) {
  // Before the module is recorded, a failure has no entry of the module.
  report_failure(module_ref ? this_module.init_func : nullptr, f);
  if (module_ref) {
    if (module_inserted) unregister_module();
    Py_CLEAR(module_ref);
    module_state = nullptr;
  }
  module_inserted = false;
  exec_running = false;
  return -1;
}

}  // namespace extframe
