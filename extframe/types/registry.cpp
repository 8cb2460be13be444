#include "extframe/types/registry.hpp"

#include <cstring>

#include "extframe/base/ref.hpp"
#include "extframe/capi/compat.hpp"

namespace {

// What in found differs from what the asking definition relies on, or null
// when found is plainly a registration of that definition. Function pointers
// cannot be compared (each library has its own copy of the frame), so a slot
// the definition fills must be filled, and a type made by Python code (a heap
// type) is never one of ours: every frame definition is static.
const char* adoption_mismatch(const PyTypeObject* found, const PyTypeObject* type) {
  if (std::strcmp(found->tp_name, type->tp_name) != 0) return "name";
  if (found->tp_basicsize != type->tp_basicsize || found->tp_itemsize != type->tp_itemsize)
    return "size";
  constexpr unsigned long kRelied = Py_TPFLAGS_HAVE_GC;
  if (PyType_HasFeature(const_cast<PyTypeObject*>(found), Py_TPFLAGS_HEAPTYPE) ||
      (type->tp_flags & kRelied & ~found->tp_flags) != 0)
    return "flags";
  if ((type->tp_dictoffset && found->tp_dictoffset != type->tp_dictoffset) ||
      (type->tp_weaklistoffset && found->tp_weaklistoffset != type->tp_weaklistoffset))
    return "layout";
  const bool slots_missing = (type->tp_dealloc && !found->tp_dealloc) ||
                             (type->tp_traverse && !found->tp_traverse) ||
                             (type->tp_clear && !found->tp_clear) ||
                             (type->tp_call && !found->tp_call) ||
                             (type->tp_descr_get && !found->tp_descr_get) ||
                             (type->tp_repr && !found->tp_repr);
  return slots_missing ? "slots" : nullptr;
}

}  // namespace

extframe::New extframe::fetch_common_type(PyTypeObject* type) {
  Ref registry = Ref::borrow(PyImport_AddModule(kSharedRegistry));
  if (!registry) return New::failure();
  Ref name = Ref::steal(PyUnicode_InternFromString(type->tp_name));
  if (!name) return New::failure();
  // The first module of a process finds no registered type: a lookup whose
  // miss builds no AttributeError only to drop it.
  Lookup found = compat::get_optional_attr(registry.get(), name.get());
  if (found.failed()) return New::failure();
  if (found.is_found()) {
    if (!PyType_Check(found.get())) {
      PyErr_Format(PyExc_TypeError, "Shared type %.200s is not a type object", type->tp_name);
      return New::failure();
    }
    if (const char* what = adoption_mismatch(reinterpret_cast<PyTypeObject*>(found.get()), type)) {
      PyErr_Format(PyExc_TypeError, "Shared type %.200s has the wrong %s, rebuild the module",
                   type->tp_name, what);
      return New::failure();
    }
    return New::of(found.take());
  }
  if (ready_static_type(type).failed()) return New::failure();
  PyObject* const type_obj = reinterpret_cast<PyObject*>(type);
  if (PyObject_SetAttr(registry.get(), name.get(), type_obj) < 0) return New::failure();
  return New::of(Ref::borrow(type_obj));
}

namespace extframe {

Done ready_static_type(PyTypeObject* type) {
  if (PyType_Ready(type) == 0) return Done::ok();
  // Lookups cached under the type's version would name entries of the dict
  // it forgets.
  PyType_Modified(type);
  type->tp_dict = nullptr;
  type->tp_bases = nullptr;
  type->tp_mro = nullptr;
  return Done::failure();
}

}  // namespace extframe
