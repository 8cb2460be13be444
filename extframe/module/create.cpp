#include "extframe/module/create.hpp"

#include "extframe/base/ref.hpp"
#include "extframe/base/state.hpp"
#include "extframe/capi/compat.hpp"

namespace extframe {

namespace {

// The interpreter of the first create phase.
compat::InterpreterIdentity recorded_interpreter = {nullptr, nullptr};

// The lookup and the store by text, done by object with the name made here:
// their own work, without binding the by-text calls at load as well. Not
// inlined, so that the release code is there once.
__attribute__((noinline)) New get_attr_named(PyObject* o, const char* name) {
  const Ref key = Ref::steal(PyUnicode_InternFromString(name));
  return key ? New::steal(PyObject_GetAttr(o, key.get())) : New::failure();
}

__attribute__((noinline)) Done dict_set_named(PyObject* d, const char* name, PyObject* value) {
  const Ref key = Ref::steal(PyUnicode_InternFromString(name));
  return key ? Done::of_int(PyDict_SetItem(d, key.get(), value)) : Done::failure();
}

}  // namespace

// Records the first interpreter to create the module; fails with ImportError in any other.
static Done check_single_interpreter() {
  if (!recorded_interpreter.interp) {
    compat::record_interpreter(recorded_interpreter);
  } else if (!compat::is_recorded_interpreter(recorded_interpreter)) {
    PyErr_Format(PyExc_ImportError, "%s",
                 "Interpreter change detected - this module can only be loaded into one "
                 "interpreter per process.");
    return Done::failure();
  }
  return Done::ok();
}

// Copies spec.from_name into the namespace as to_name; an absent attribute
// (and None unless allow_none) copies nothing.
static Done copy_spec_to_module(PyObject* spec, PyObject* moddict, const char* from_name, const char* to_name,
                               bool allow_none) {
  Ref value = get_attr_named(spec, from_name).take();
  if (!value) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return Done::failure();
    PyErr_Clear();
    return Done::ok();
  }
  if (allow_none || value.get() != Py_None)
    return dict_set_named(moddict, to_name, value.get());
  return Done::ok();
}

PyObject* create_module(PyObject* spec, PyModuleDef*) {
  if (check_single_interpreter().failed()) return nullptr;
  if (module_ref) return Ref::borrow(module_ref).release();

  Ref module;
  {
    Ref name = get_attr_named(spec, "name").take();
    if (!name) return nullptr;
    module = compat::new_module(name.get()).take();
  }
  if (!module) return nullptr;
  // Held: the spec's attribute lookups below run arbitrary code.
  Ref moddict = Ref::borrow(PyModule_GetDict(module.get()));
  if (!moddict) return nullptr;
  struct Copy {
    const char* from;
    const char* to;
    bool allow_none;
  };
  static constexpr Copy copies[] = {
      {"loader", "__loader__", true},
      {"origin", "__file__", true},
      {"parent", "__package__", true},
      {"submodule_search_locations", "__path__", false},
  };
  for (const Copy& c : copies)
    if (copy_spec_to_module(spec, moddict.get(), c.from, c.to, c.allow_none).failed()) return nullptr;
  return module.release();
}

}  // namespace extframe
