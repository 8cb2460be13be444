// The create slot, shared by every module, and its two parts.
#pragma once
#include <Python.h>

namespace extframe {

// The create slot (named __pyx_pymod_create in the issues): the module recorded by
// an earlier exec phase, else a new module from the spec. New reference or null.
PyObject* create_module(PyObject* spec, PyModuleDef* def);
// Copies spec.from_name into the namespace as to_name; an absent attribute
// (and None unless allow_none) copies nothing. 0, or -1 with the error set.
int copy_spec_to_module(PyObject* spec, PyObject* moddict, const char* from_name, const char* to_name,
                        bool allow_none);
// Records the first interpreter to create the module; ImportError from any other. 0 or -1.
int check_single_interpreter();

}  // namespace extframe
