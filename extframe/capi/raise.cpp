/*
 * Sets the pending error from an instance directly, or from a class by instantiating it first, so
 * that the error's type is taken from the instance and not from the class that was called.
 */
#include "extframe/capi/raise.hpp"

#include "extframe/base/ref.hpp"
#include "extframe/base/state.hpp"

void extframe::raise_object(PyObject* obj) {
  if (PyExceptionInstance_Check(obj)) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(obj)), obj);
    return;
  }
  if (PyExceptionClass_Check(obj)) {
    extframe::Ref instance = extframe::Ref::steal(PyObject_Call(obj, extframe::empty_tuple, nullptr));
    if (!instance) return;
    // A class's __new__ can return any object, so the result is checked before its type is used as
    // the error's type.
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
