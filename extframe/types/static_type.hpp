// Readying a type object of static storage, which an import that failed half
// way may have to ready again.
#pragma once
#include <Python.h>

#include "extframe/base/failure.hpp"

namespace extframe {

// PyType_Ready that can be tried again after it failed. A failed attempt leaves the type half made, and a second
// PyType_Ready builds on the dict, bases and order the first one left, which
// from 3.12 can be objects the interpreter has already released; so a failed
// attempt forgets them, and the next one makes them anew. They are not
// released here: the interpreter may still point at them.
Done ready_static_type(PyTypeObject* type);

}  // namespace extframe
