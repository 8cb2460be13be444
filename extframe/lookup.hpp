// Attribute and name lookups shared by the frame and the modules.
#pragma once
#include <Python.h>

namespace extframe {

// getattr through the type's attribute hook when it has one: new reference or null.
inline PyObject* get_attr(PyObject* obj, PyObject* name) {
  getattrofunc hook = Py_TYPE(obj)->tp_getattro;
  return hook ? hook(obj, name) : PyObject_GetAttr(obj, name);
}

// The builtin of that name: new reference, or null with NameError when the
// builtins module has no such attribute (AttributeError); any other error of
// the lookup stays pending as raised.
PyObject* get_builtin(PyObject* name);

}  // namespace extframe
