// The calls whose signature or structure changed after 3.6. Supporting
// another interpreter line is a change in compat.cpp only.
#pragma once
#include <Python.h>

#include <frameobject.h>

#include <cstdint>

namespace extframe::compat {

// The dict's version tag, which changes on every modification.
std::uint64_t dict_version(PyObject* dict);
// A code object with no bytecode, for traceback entries and method objects.
PyCodeObject* new_code(int argcount, int nlocals, int flags, PyObject* varnames,
                       PyObject* filename, PyObject* name, int firstlineno);
// A frame for a traceback entry, its current line set: new reference or null.
PyFrameObject* new_frame(PyThreadState* tstate, PyCodeObject* code, PyObject* globals, int line);
PyThreadState* current_thread_state();
// Known-hash lookup of an exact str key in a dict: borrowed, never raises
// for str keys.
PyObject* dict_get_known_hash(PyObject* dict, PyObject* key);
// Known-hash store of an exact str key into a dict: 0, or -1 with the error set.
int dict_set_known_hash(PyObject* dict, PyObject* key, PyObject* value);

}  // namespace extframe::compat
