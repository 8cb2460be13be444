// Raising an arbitrary object the way a raise statement does.
#pragma once
#include <Python.h>

namespace extframe {

// Sets the error for obj: an exception instance as it is; an exception class
// called with no arguments first; anything else gives TypeError. Always
// leaves an error set.
void raise_object(PyObject* obj);

}  // namespace extframe
