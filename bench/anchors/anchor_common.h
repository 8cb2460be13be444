/* Pieces that several anchors need unchanged. Static inline, so that each
 * anchor still binds only the interpreter symbols it calls, and one that
 * uses neither is not warned about them. */
#ifndef VELMOR_ANCHOR_COMMON_H
#define VELMOR_ANCHOR_COMMON_H

#include <Python.h>

/* One spec attribute into the module dict under its module name; a missing
 * attribute is skipped, and None too unless allow_none. */
static inline int copy_from_spec(PyObject *spec, PyObject *dict, const char *from, const char *to, int allow_none) {
  PyObject *value = PyObject_GetAttrString(spec, from);
  int r = 0;
  if (!value) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    return 0;
  }
  if (allow_none || value != Py_None) r = PyDict_SetItemString(dict, to, value);
  Py_DECREF(value);
  return r;
}

/* The shared function type binds like a method when looked up through an
 * instance. */
static inline PyObject *function_descr_get(PyObject *func, PyObject *obj, PyObject *type) {
  (void)type;
  if (!obj || obj == Py_None) {
    Py_INCREF(func);
    return func;
  }
  return PyMethod_New(func, obj);
}

#endif
