#include "extframe/lookup.hpp"
#include "extframe/ref.hpp"
#include "extframe/state.hpp"

PyObject* __Pyx_GetBuiltinName(PyObject* name) {
  // Held: the builtins module can be of a class whose lookup runs arbitrary code.
  const extframe::Ref builtins = extframe::Ref::borrow(extframe::builtins_module);
  PyObject* result = __Pyx_PyObject_GetAttrStr(builtins.get(), name);
  if (!result) {
    PyErr_Clear();
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
  }
  return result;
}
