// Conversion of interpreter objects to integers.
#pragma once
#include <Python.h>

namespace extframe {

// The object's integer value as an exact int of any size: ints (subclasses
// included) by their value, without running any of their methods; other
// objects through __int__. New reference, or null with the error set.
PyObject* as_exact_int(PyObject* x);

}  // namespace extframe
