#include "extframe/base/ref.hpp"
#include "extframe/base/state.hpp"
#include "extframe/capi/compat.hpp"
#include "extframe/capi/lookup.hpp"

extframe::New extframe::get_builtin(PyObject* name) {
  // Held: the builtins module can be of a class whose lookup runs arbitrary code.
  const extframe::Ref builtins = extframe::Ref::borrow(extframe::builtins_module);
  PyObject* result = extframe::compat::get_attr(builtins.get(), name);
  // Only "not found" is ours to report: whatever else the lookup raised (an
  // interrupt from a hook, an exhausted stack or heap) reaches the caller.
  if (!result && PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
  }
  return New::steal(result);
}
