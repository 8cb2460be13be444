// Conversion of interpreter objects to native integers.
#pragma once
#include <Python.h>

#include <cstdint>

namespace extframe {

// The object as a signed 64-bit integer: ints (subclasses included) directly,
// other objects through __int__. -1 with an error set on failure.
std::int64_t as_int64(PyObject* x);

}  // namespace extframe
