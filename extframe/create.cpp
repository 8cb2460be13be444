/*
 * Builds the module object from its import spec. The create slot checks the interpreter, then
 * hands back the module held in module_ref or makes a new one and copies spec attributes into its
 * namespace. It does not set module_ref itself; the exec steps do.
 */
#include "extframe/exec_steps.hpp"

int __Pyx_check_single_interpreter() {
  using namespace extframe;
  if (!recorded_interpreter.interp) {
    compat::record_interpreter(recorded_interpreter);
  } else if (!compat::is_recorded_interpreter(recorded_interpreter)) {
    PyErr_SetString(PyExc_ImportError,
                    "Interpreter change detected - this module can only be loaded into one "
                    "interpreter per process.");
    return -1;
  }
  return 0;
}

int __Pyx_copy_spec_to_module(PyObject* spec, PyObject* moddict, const char* from_name,
                              const char* to_name, int allow_none) {
  extframe::Ref value = extframe::Ref::steal(PyObject_GetAttrString(spec, from_name));
  if (!value) {
    // A spec lacking the attribute is no failure, the name is just left unset; other exceptions
    // propagate.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    return 0;
  }
  if (allow_none || value.get() != Py_None) return PyDict_SetItemString(moddict, to_name, value.get());
  return 0;
}

PyObject* __pyx_pymod_create(PyObject* spec, PyModuleDef*) {
  using extframe::Ref;
  // Comes before module_ref is used, so that a module made in one interpreter is not handed to
  // another.
  if (__Pyx_check_single_interpreter() < 0) return nullptr;
  if (extframe::module_ref) return Ref::borrow(extframe::module_ref).release();

  Ref module;
  {
    Ref name = Ref::steal(PyObject_GetAttrString(spec, "name"));
    if (!name) return nullptr;
    module = Ref::steal(PyModule_NewObject(name.get()));
  }
  if (!module) return nullptr;
  // Held: the spec's attribute lookups below run arbitrary code.
  Ref moddict = Ref::borrow(PyModule_GetDict(module.get()));
  if (!moddict) return nullptr;
  struct Copy {
    const char* from;
    const char* to;
    int allow_none;
  };
  // A None in submodule_search_locations is skipped, since a __path__ entry would mark a plain
  // module as a package.
  static constexpr Copy copies[] = {
      {"loader", "__loader__", 1},
      {"origin", "__file__", 1},
      {"parent", "__package__", 1},
      {"submodule_search_locations", "__path__", 0},
  };
  for (const Copy& c : copies)
    if (__Pyx_copy_spec_to_module(spec, moddict.get(), c.from, c.to, c.allow_none) < 0) return nullptr;
  return module.release();
}
