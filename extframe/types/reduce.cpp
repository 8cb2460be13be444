#include "extframe/types/reduce.hpp"

#include "extframe/base/names.hpp"
#include "extframe/base/ref.hpp"
#include "extframe/base/state.hpp"
#include "extframe/capi/compat.hpp"
#include "extframe/capi/lookup.hpp"

namespace {

using extframe::Ref;

// Attribute of t through its type's hook; an AttributeError means "absent"
// and is cleared, any other error stays pending with an empty result.
Ref lookup_or_absent(PyObject* t, PyObject* name) {
  PyObject* got = nullptr;
  extframe::compat::get_optional_attr(t, name, &got);
  return Ref::steal(got);
}

// Stores value under to in the type's own dict and drops from. The dict is
// written directly: attribute assignment is refused on static types.
int move_entry(PyTypeObject* type, PyObject* from, PyObject* to, PyObject* value) {
  if (PyDict_SetItem(type->tp_dict, to, value) < 0) return -1;
  const int deleted = PyDict_DelItem(type->tp_dict, from);
  // The interpreter caches attribute lookups per type, and the dict changed
  // behind its back. Should a later step of this run fail, the next exec
  // attempt must not find the moved method under its old name in that cache.
  PyType_Modified(type);
  return deleted;
}

int setup_failed(PyObject* type_obj) {
  if (!PyErr_Occurred())
    PyErr_Format(PyExc_RuntimeError, "Unable to initialize pickling for %s",
                 reinterpret_cast<PyTypeObject*>(type_obj)->tp_name);
  return -1;
}

}  // namespace

int extframe::method_is_named(PyObject* meth, PyObject* name) {
  Ref got = Ref::steal(extframe::get_attr(meth, extframe::str_dunder_name));
  int r = got ? PyObject_RichCompareBool(got.get(), name, Py_EQ) : -1;
  if (r < 0) {
    PyErr_Clear();
    r = 0;
  }
  return r;
}

int extframe::setup_reduce(PyObject* type_obj) {
  PyTypeObject* const type = reinterpret_cast<PyTypeObject*>(type_obj);
  // Type lookups give borrowed references and never raise. A __getstate__
  // of the type's own leaves it alone; the one every object inherits from
  // 3.11 does not count.
  PyObject* const getstate = _PyType_Lookup(type, extframe::str_dunder_getstate);
  if (getstate && getstate != _PyType_Lookup(&PyBaseObject_Type, extframe::str_dunder_getstate)) return 0;

  // The type lookups' results are held: the attribute lookups between them
  // run arbitrary code.
  const Ref object_reduce_ex = Ref::borrow(_PyType_Lookup(&PyBaseObject_Type, extframe::str_dunder_reduce_ex));
  if (!object_reduce_ex) return setup_failed(type_obj);
  const Ref reduce_ex = Ref::steal(extframe::get_attr(type_obj, extframe::str_dunder_reduce_ex));
  if (!reduce_ex) return setup_failed(type_obj);
  if (reduce_ex.get() != object_reduce_ex.get()) return 0;

  const Ref object_reduce = Ref::borrow(_PyType_Lookup(&PyBaseObject_Type, extframe::str_dunder_reduce));
  if (!object_reduce) return setup_failed(type_obj);
  const Ref reduce = Ref::steal(extframe::get_attr(type_obj, extframe::str_dunder_reduce));
  if (!reduce) return setup_failed(type_obj);
  // A __reduce__ carrying the declared name is the one an earlier run moved.
  if (reduce.get() != object_reduce.get() &&
      !extframe::method_is_named(reduce.get(), extframe::str_reduce_ext))
    return 0;

  if (const Ref reduce_ext = lookup_or_absent(type_obj, extframe::str_reduce_ext)) {
    if (move_entry(type, extframe::str_reduce_ext, extframe::str_dunder_reduce, reduce_ext.get()) < 0)
      return setup_failed(type_obj);
  } else if (reduce.get() == object_reduce.get() || PyErr_Occurred()) {
    return setup_failed(type_obj);
  }

  // Usually absent: looked up so that the miss builds no AttributeError.
  PyObject* got = nullptr;
  if (extframe::compat::get_optional_attr(type_obj, extframe::str_dunder_setstate, &got) < 0)
    PyErr_Clear();
  Ref setstate = Ref::steal(got);
  // A __setstate__ of another name is the type's own and stays.
  if (!setstate || extframe::method_is_named(setstate.get(), extframe::str_setstate_ext)) {
    if (const Ref setstate_ext = lookup_or_absent(type_obj, extframe::str_setstate_ext)) {
      if (move_entry(type, extframe::str_setstate_ext, extframe::str_dunder_setstate, setstate_ext.get()) < 0)
        return setup_failed(type_obj);
    } else if (!setstate || PyErr_Occurred()) {
      return setup_failed(type_obj);
    }
  }

  // The interpreter caches attribute lookups per type; the dict was changed
  // behind its back.
  PyType_Modified(type);
  return 0;
}
