#include "extframe/lookup.hpp"
#include "extframe/ref.hpp"
#include "extframe/state.hpp"

PyObject* extframe::get_builtin(PyObject* name) {
  // Held: the builtins module can be of a class whose lookup runs arbitrary code.
  const extframe::Ref builtins = extframe::Ref::borrow(extframe::builtins_module);
  PyObject* result = extframe::get_attr(builtins.get(), name);
  if (!result) {
    PyErr_Clear();
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
  }
  return result;
}
