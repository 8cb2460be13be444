/*
 * Turns an object into an exact int in up to two steps: an int is returned as it is or copied down
 * from its subclass, anything else goes through its type's nb_int slot, whose result is checked
 * and, if a subclass, copied the same way.
 */
#include "extframe/capi/convert.hpp"

#include "extframe/base/ref.hpp"

namespace {

// int's own conversion copies a subclass instance's value into an exact int
// and runs nothing of the subclass.
PyObject* exact_copy(PyObject* i) { return PyLong_Type.tp_as_number->nb_int(i); }

}  // namespace

extframe::New extframe::as_exact_int(PyObject* x) {
  if (PyLong_CheckExact(x)) return New::of(Ref::borrow(x));
  if (PyLong_Check(x)) return New::steal(exact_copy(x));
  PyNumberMethods* nb = Py_TYPE(x)->tp_as_number;
  if (!nb || !nb->nb_int) {
    // An error that is already pending is kept; the TypeError is set only when there is none.
    if (!PyErr_Occurred()) PyErr_Format(PyExc_TypeError, "%s", "an integer is required");
    return New::failure();
  }
  Ref result = Ref::steal(nb->nb_int(x));
  if (!result) return New::failure();
  if (PyLong_CheckExact(result.get())) return New::of(std::move(result));
  if (!PyLong_Check(result.get())) {
    PyErr_Format(PyExc_TypeError, "__%.4s__ returned non-%.4s (type %.200s)", "int", "int",
                 Py_TYPE(result.get())->tp_name);
    return New::failure();
  }
  // A negative result means the warning filters turned the warning into an exception, which then
  // fails the conversion.
  if (PyErr_WarnFormat(PyExc_DeprecationWarning, 1,
                       "__int__ returned non-int (type %.200s).  The ability to return an "
                       "instance of a strict subclass of int is deprecated, and may be removed "
                       "in a future version of Python.",
                       Py_TYPE(result.get())->tp_name) < 0)
    return New::failure();
  return New::steal(exact_copy(result.get()));
}
