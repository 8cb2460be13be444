// Attribute and name lookups shared by the frame and the modules.
#pragma once
#include <Python.h>

// getattr through the type's attribute hook when it has one: new reference or null.
inline PyObject* __Pyx_PyObject_GetAttrStr(PyObject* obj, PyObject* name) {
  getattrofunc hook = Py_TYPE(obj)->tp_getattro;
  return hook ? hook(obj, name) : PyObject_GetAttr(obj, name);
}

// The builtin of that name: new reference, or null with NameError.
PyObject* __Pyx_GetBuiltinName(PyObject* name);
