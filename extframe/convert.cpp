/*
 * Turns an interpreter object into a signed 64-bit value, reading ints directly and converting
 * other types through their nb_int slot.
 */
#include "extframe/convert.hpp"

#include "extframe/ref.hpp"

std::int64_t extframe::as_int64(PyObject* x) {
  static_assert(sizeof(long long) == sizeof(std::int64_t));
  if (PyLong_Check(x)) return PyLong_AsLongLong(x);
  PyNumberMethods* nb = Py_TYPE(x)->tp_as_number;
  if (!nb || !nb->nb_int) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "an integer is required");
    return -1;
  }
  extframe::Ref result = extframe::Ref::steal(nb->nb_int(x));
  if (!result) return -1;
  if (!PyLong_CheckExact(result.get())) {
    if (!PyLong_Check(result.get())) {
      PyErr_Format(PyExc_TypeError, "__%.4s__ returned non-%.4s (type %.200s)", "int", "int",
                   Py_TYPE(result.get())->tp_name);
      return -1;
    }
    // Negative only when the warning filters turn the warning into an exception; otherwise the
    // subclass result is still used.
    if (PyErr_WarnFormat(PyExc_DeprecationWarning, 1,
                         "__int__ returned non-int (type %.200s).  The ability to return an "
                         "instance of a strict subclass of int is deprecated, and may be removed "
                         "in a future version of Python.",
                         Py_TYPE(result.get())->tp_name) < 0)
      return -1;
  }
  // A value beyond 64 bits gives -1 with OverflowError, so a caller tells a genuine -1 apart by
  // PyErr_Occurred.
  return PyLong_AsLongLong(result.get());
}
