#include "extframe/export.hpp"

#include "extframe/ref.hpp"
#include "extframe/state.hpp"

int extframe::export_function(const char* name, void (*f)(void), const char* sig) {
  using extframe::Ref;
  const Ref module = Ref::borrow(extframe::module_ref);
  Ref table = Ref::steal(PyObject_GetAttrString(module.get(), "__pyx_capi__"));
  if (!table) {
    // Only absence makes a new table: on any other failure a fresh table would
    // silently replace the one holding the functions exported so far.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    table = Ref::steal(PyDict_New());
    if (!table) return -1;
    // PyModule_AddObject takes over the reference only when it succeeds.
    Ref for_module = Ref::borrow(table.get());
    if (PyModule_AddObject(module.get(), "__pyx_capi__", for_module.get()) < 0) return -1;
    for_module.release();
  }
  Ref capsule = Ref::steal(PyCapsule_New(reinterpret_cast<void*>(f), sig, nullptr));
  if (!capsule) return -1;
  return PyDict_SetItemString(table.get(), name, capsule.get());
}
