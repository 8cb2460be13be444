#include "extframe/lookup.hpp"
#include "extframe/state.hpp"

PyObject* __Pyx_GetBuiltinName(PyObject* name) {
  PyObject* result = __Pyx_PyObject_GetAttrStr(extframe::builtins_module, name);
  if (!result) {
    PyErr_Clear();
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
  }
  return result;
}
