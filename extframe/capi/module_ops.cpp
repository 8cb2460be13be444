#include "extframe/capi/module_ops.hpp"

#include "extframe/base/ref.hpp"
#include "extframe/base/state.hpp"
#include "extframe/capi/compat.hpp"

using extframe::Lookup;
using extframe::New;
using extframe::Ref;

namespace {

// Package-relative import first; absolute only when that raises ImportError.
New import_module(PyObject* name, PyObject* from_list) {
  Ref locals = Ref::steal(PyDict_New());
  if (!locals) return New::failure();
  // Held across the imports, which run arbitrary code.
  const Ref globals = Ref::borrow(extframe::module_dict);
  PyObject* module = PyImport_ImportModuleLevelObject(name, globals.get(), locals.get(), from_list, 1);
  if (!module && PyErr_ExceptionMatches(PyExc_ImportError)) {
    PyErr_Clear();
    module = PyImport_ImportModuleLevelObject(name, globals.get(), locals.get(), from_list, 0);
  }
  return New::steal(module);
}

// The attribute name of module; AttributeError becomes ImportError "cannot import name %S".
New import_name_from(PyObject* module, PyObject* name) {
  PyObject* value = extframe::compat::get_attr(module, name);
  if (!value && PyErr_ExceptionMatches(PyExc_AttributeError))
    PyErr_Format(PyExc_ImportError, "cannot import name %S", name);
  return New::steal(value);
}

// The module global, else the builtin, else NameError. Records the namespace's
// version tag and the value found (borrowed, or null) in the site's slot.
New lookup_module_global(PyObject* name, extframe::GlobalSlot& slot) {
  const Ref globals = Ref::borrow(extframe::module_dict);
  // A str-subclass key's __eq__ can run inside the lookup and fail it: a
  // failed lookup leaves the slot stale, so the next call looks again.
  Lookup found = extframe::compat::dict_get_known_hash(globals.get(), name);
  if (found.failed()) {
    slot = extframe::GlobalSlot{0, nullptr};
    return New::failure();
  }
  slot = extframe::GlobalSlot{extframe::compat::dict_version(globals.get()), found.get()};
  if (found.is_found()) return New::of(found.take());
  return extframe::get_builtin(name);
}

}  // namespace

New extframe::module_globals() {
  Ref globals = Ref::borrow(extframe::module_dict);
  const Ref module = Ref::borrow(extframe::module_ref);
  Ref names = Ref::steal(PyObject_Dir(module.get()));
  if (!names) return New::failure();
  // The listing may come from the module's own __dir__, which can keep the
  // list and change it from the code run by the lookups below: each name is
  // held, and the bound is checked again.
  for (Py_ssize_t i = PyList_GET_SIZE(names.get()) - 1; i >= 0; --i) {
    if (i >= PyList_GET_SIZE(names.get())) continue;
    const Ref name = Ref::borrow(PyList_GET_ITEM(names.get(), i));
    // Found or failed, as a membership test would say: the lookup binds no
    // call of its own at load.
    if (PyDict_GetItemWithError(globals.get(), name.get())) continue;
    if (PyErr_Occurred()) return New::failure();
    Ref value = Ref::steal(PyObject_GetAttr(module.get(), name.get()));
    if (!value || PyDict_SetItem(globals.get(), name.get(), value.get()) < 0) return New::failure();
  }
  return New::of(std::move(globals));
}

namespace extframe {

New get_module_global(PyObject* name, GlobalSlot& slot) {
  // Tag 0: the line gives no usable tag, the slot is never trusted.
  const std::uint64_t version = compat::dict_version(module_dict);
  if (version != 0 && slot.dict_version == version) {
    if (!slot.cached) return extframe::get_builtin(name);
    return New::of(Ref::borrow(slot.cached));
  }
  return lookup_module_global(name, slot);
}

New import_from(PyObject* module_name, PyObject* name) {
  Ref from_list = Ref::steal(PyList_New(1));
  if (!from_list) return New::failure();
  PyList_SET_ITEM(from_list.get(), 0, Ref::borrow(name).release());
  New module = import_module(module_name, from_list.get());
  if (module.failed()) return module;
  return import_name_from(module.get(), name);
}

}  // namespace extframe

extframe::New extframe::get_builtin(PyObject* name) {
  // Held: the builtins module can be of a class whose lookup runs arbitrary code.
  const extframe::Ref builtins = extframe::Ref::borrow(extframe::builtins_module);
  PyObject* result = extframe::compat::get_attr(builtins.get(), name);
  // Only "not found" is ours to report: whatever else the lookup raised (an
  // interrupt from a hook, an exhausted stack or heap) reaches the caller.
  if (!result && PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
  }
  return New::steal(result);
}

void extframe::raise_object(PyObject* obj) {
  if (PyExceptionInstance_Check(obj)) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(obj)), obj);
    return;
  }
  if (PyExceptionClass_Check(obj)) {
    extframe::Ref instance = extframe::Ref::steal(PyObject_Call(obj, extframe::empty_tuple, nullptr));
    if (!instance) return;
    if (!PyExceptionInstance_Check(instance.get())) {
      PyErr_Format(PyExc_TypeError,
                   "calling %R should have returned an instance of BaseException, not %R", obj,
                   reinterpret_cast<PyObject*>(Py_TYPE(instance.get())));
      return;
    }
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.get())), instance.get());
    return;
  }
  PyErr_Format(PyExc_TypeError, "%s", "raise: exception class must be a subclass of BaseException");
}
