// Conversion of interpreter objects to integers.
#pragma once
#include <Python.h>

#include "extframe/base/failure.hpp"

namespace extframe {

// The object's integer value as an exact int of any size: ints (subclasses
// included) by their value, without running any of their methods; other
// objects through __int__.
New as_exact_int(PyObject* x);

}  // namespace extframe
