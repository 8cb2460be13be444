// Binding the arguments of an interpreter-visible function whose parameters
// may each come positionally or by keyword.
#pragma once
#include <Python.h>

#include "extframe/base/failure.hpp"
#include "extframe/base/ref.hpp"

namespace extframe {

struct Signature {
  const char* name;          // the function name the messages show
  PyObject** const* params;  // slots of the interned parameter names, in order
  Py_ssize_t n_params;
  Py_ssize_t n_required;     // the first n_required parameters have no default
};

// Fills values[0..n_params) from the positional tuple args and the keyword
// dict kwds (or null). An optional parameter given neither way keeps what the
// caller put in its slot, its default. held[0..n_params) (empty on entry) own
// every value from the moment it is found: the interpreter may hand over the
// caller's own keyword dict, which a later lookup (a key's __eq__) or code run
// later in the function can change. values[i] stays valid while held[i] lives.
// Fails with TypeError (or the lookup's error); on failure held may own some.
Done bind_arguments(const Signature& sig, PyObject* args, PyObject* kwds, PyObject** values, Ref* held);

}  // namespace extframe
