#include "extframe/types/reduce.hpp"

#include "extframe/base/names.hpp"
#include "extframe/base/ref.hpp"
#include "extframe/base/state.hpp"
#include "extframe/capi/compat.hpp"
#include "extframe/capi/module_ops.hpp"

namespace extframe {

EXTFRAME_REDUCE_STRINGS(EXTFRAME_STR_DEFINE)

const StringTabEntry reduce_strings[] = {EXTFRAME_REDUCE_STRINGS(EXTFRAME_STR_ROW) EXTFRAME_STR_END};

}  // namespace extframe

namespace {

using extframe::Done;
using extframe::Lookup;
using extframe::Ref;
namespace compat = extframe::compat;

// Stores value under to in the type's own dict and drops from. The dict is
// written directly: attribute assignment is refused on static types.
extframe::Done move_entry(PyTypeObject* type, PyObject* from, PyObject* to, PyObject* value) {
  if (PyDict_SetItem(type->tp_dict, to, value) < 0) return extframe::Done::failure();
  const int deleted = PyDict_DelItem(type->tp_dict, from);
  // The interpreter caches attribute lookups per type, and the dict changed
  // behind its back. Should a later step of this run fail, the next exec
  // attempt must not find the moved method under its old name in that cache.
  PyType_Modified(type);
  return extframe::Done::of_int(deleted);
}

// The set-up's failure where nothing raised (a method it needs is absent):
// a RuntimeError naming the type. Where a call raised, the set-up fails with
// that error as it is.
extframe::Done setup_refused(PyObject* type_obj, extframe::Site at = extframe::Site()) {
  extframe::expect_no_error_pending("the pickling set-up was refused with an error set", at);
  PyErr_Format(PyExc_RuntimeError, "Unable to initialize pickling for %s",
               reinterpret_cast<PyTypeObject*>(type_obj)->tp_name);
  return extframe::Done::failure(at);
}

}  // namespace

bool extframe::method_is_named(PyObject* meth, PyObject* name) {
  Ref got = Ref::steal(extframe::compat::get_attr(meth, extframe::str_dunder_name));
  const int r = got ? PyObject_RichCompareBool(got.get(), name, Py_EQ) : -1;
  if (r < 0) PyErr_Clear();
  return r > 0;
}

extframe::Done extframe::setup_reduce(PyObject* type_obj) {
  PyTypeObject* const type = reinterpret_cast<PyTypeObject*>(type_obj);
  // Type lookups give borrowed references and never raise. A __getstate__
  // of the type's own leaves it alone; the one every object inherits from
  // 3.11 does not count.
  PyObject* const getstate = _PyType_Lookup(type, extframe::str_dunder_getstate);
  if (getstate && getstate != _PyType_Lookup(&PyBaseObject_Type, extframe::str_dunder_getstate)) return Done::ok();

  // The type lookups' results are held: the attribute lookups between them
  // run arbitrary code.
  const Ref object_reduce_ex = Ref::borrow(_PyType_Lookup(&PyBaseObject_Type, extframe::str_dunder_reduce_ex));
  if (!object_reduce_ex) return setup_refused(type_obj);
  const Ref reduce_ex = Ref::steal(extframe::compat::get_attr(type_obj, extframe::str_dunder_reduce_ex));
  if (!reduce_ex) return Done::failure();
  if (reduce_ex.get() != object_reduce_ex.get()) return Done::ok();

  const Ref object_reduce = Ref::borrow(_PyType_Lookup(&PyBaseObject_Type, extframe::str_dunder_reduce));
  if (!object_reduce) return setup_refused(type_obj);
  const Ref reduce = Ref::steal(extframe::compat::get_attr(type_obj, extframe::str_dunder_reduce));
  if (!reduce) return Done::failure();
  // A __reduce__ carrying the declared name is the one an earlier run moved.
  if (reduce.get() != object_reduce.get() &&
      !extframe::method_is_named(reduce.get(), extframe::str_reduce_ext))
    return Done::ok();

  // An absent private name is no failure while an earlier run's move stands;
  // a lookup that failed always is.
  if (const Lookup reduce_ext = compat::get_optional_attr(type_obj, extframe::str_reduce_ext);
      reduce_ext.is_found()) {
    if (move_entry(type, extframe::str_reduce_ext, extframe::str_dunder_reduce, reduce_ext.get()).failed())
      return Done::failure();
  } else if (reduce_ext.failed()) {
    return Done::failure();
  } else if (reduce.get() == object_reduce.get()) {
    return setup_refused(type_obj);
  }

  // Usually absent: looked up so that the miss builds no AttributeError. What
  // else the probe raised is dropped, and the type then counts as having none.
  Lookup setstate = compat::get_optional_attr(type_obj, extframe::str_dunder_setstate);
  if (setstate.failed()) PyErr_Clear();
  // A __setstate__ of another name is the type's own and stays.
  if (!setstate.is_found() || extframe::method_is_named(setstate.get(), extframe::str_setstate_ext)) {
    if (const Lookup setstate_ext = compat::get_optional_attr(type_obj, extframe::str_setstate_ext);
        setstate_ext.is_found()) {
      if (move_entry(type, extframe::str_setstate_ext, extframe::str_dunder_setstate, setstate_ext.get())
              .failed())
        return Done::failure();
    } else if (setstate_ext.failed()) {
      return Done::failure();
    } else if (!setstate.is_found()) {
      return setup_refused(type_obj);
    }
  }

  // The interpreter caches attribute lookups per type; the dict was changed
  // behind its back.
  PyType_Modified(type);
  return Done::ok();
}
