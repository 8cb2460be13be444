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
// Known-hash lookup of an exact str key in a dict: borrowed, or null; the
// __eq__ of a str-subclass key in the dict can run, and its error stays set.
PyObject* dict_get_known_hash(PyObject* dict, PyObject* key);
// Known-hash store of an exact str key into a dict: 0, or -1 with the error set.
int dict_set_known_hash(PyObject* dict, PyObject* key, PyObject* value);

// The identity of an interpreter, unique for the life of the process: a new
// interpreter may get the state of an ended one at the same address, so the
// address alone does not tell them apart. Zero-initialised until recorded.
struct InterpreterIdentity {
  PyInterpreterState* interp;  // null until recorded
  PyObject* anchor;            // an object of that interpreter, held so its address stays taken
};
// Records the running interpreter in id (cannot fail; the record is never released).
void record_interpreter(InterpreterIdentity& id);
// Whether the running interpreter is the one recorded in id.
bool is_recorded_interpreter(const InterpreterIdentity& id);

}  // namespace extframe::compat
