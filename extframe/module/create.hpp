// The create slot, shared by every module, and its two parts.
#pragma once
#include <Python.h>

#include "extframe/base/failure.hpp"

namespace extframe {

// The module definition's create slot: the module recorded by an earlier
// exec phase, else a new module from the spec. New reference, or null with
// the error set, as the interpreter expects of the slot.
PyObject* create_module(PyObject* spec, PyModuleDef* def);
// Copies spec.from_name into the namespace as to_name; an absent attribute
// (and None unless allow_none) copies nothing.
Done copy_spec_to_module(PyObject* spec, PyObject* moddict, const char* from_name, const char* to_name,
                        bool allow_none);
// Records the first interpreter to create the module; fails with ImportError in any other.
Done check_single_interpreter();

}  // namespace extframe
