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

/* A new module named after the spec, with the spec's four attributes copied
 * in (the create slot's work); null with the error set. */
static inline PyObject *module_from_spec_attrs(PyObject *spec) {
  PyObject *name, *module, *dict;
  if (!(name = PyObject_GetAttrString(spec, "name"))) return NULL;
  module = PyModule_NewObject(name);
  Py_DECREF(name);
  if (!module) return NULL;
  dict = PyModule_GetDict(module);
  if (copy_from_spec(spec, dict, "loader", "__loader__", 1) < 0 ||
      copy_from_spec(spec, dict, "origin", "__file__", 1) < 0 ||
      copy_from_spec(spec, dict, "parent", "__package__", 1) < 0 ||
      copy_from_spec(spec, dict, "submodule_search_locations", "__path__", 0) < 0) {
    Py_DECREF(module);
    return NULL;
  }
  return module;
}

/* The running interpreter's major and minor version, read from its version
 * text. */
static inline void runtime_version(int *major, int *minor) {
  const char *p = Py_GetVersion();
  *major = *minor = 0;
  for (; *p >= '0' && *p <= '9'; p++) *major = *major * 10 + (*p - '0');
  if (*p == '.')
    for (p++; *p >= '0' && *p <= '9'; p++) *minor = *minor * 10 + (*p - '0');
}

#endif
