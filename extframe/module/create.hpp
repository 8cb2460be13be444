// The create slot, shared by every module, and its two parts.
#pragma once
#include <Python.h>

#include "extframe/base/failure.hpp"

namespace extframe {

// The module definition's create slot: the module recorded by an earlier
// exec phase, else a new module from the spec. New reference, or null with
// the error set, as the interpreter expects of the slot.
PyObject* create_module(PyObject* spec, PyModuleDef* def);

}  // namespace extframe
