#include "extframe/compat.hpp"

#include <frameobject.h>

#include "extframe/state.hpp"

namespace extframe::compat {

std::uint64_t dict_version(PyObject* dict) {
  return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
}

PyCodeObject* new_code(int argcount, int nlocals, int flags, PyObject* varnames,
                       PyObject* filename, PyObject* name, int firstlineno) {
  return PyCode_New(argcount, 0, nlocals, 0, flags, empty_bytes, empty_tuple, empty_tuple,
                    varnames, empty_tuple, empty_tuple, filename, name, firstlineno,
                    empty_bytes);
}

PyFrameObject* new_frame(PyThreadState* tstate, PyCodeObject* code, PyObject* globals, int line) {
  PyFrameObject* frame = PyFrame_New(tstate, code, globals, nullptr);
  if (frame) frame->f_lineno = line;
  return frame;
}

PyThreadState* current_thread_state() { return _PyThreadState_UncheckedGet(); }

PyObject* dict_get_known_hash(PyObject* dict, PyObject* key) {
  return _PyDict_GetItem_KnownHash(dict, key, reinterpret_cast<PyASCIIObject*>(key)->hash);
}

int dict_set_known_hash(PyObject* dict, PyObject* key, PyObject* value) {
  return _PyDict_SetItem_KnownHash(dict, key, value, reinterpret_cast<PyASCIIObject*>(key)->hash);
}

// 3.6 has no interpreter id. Each interpreter has a modules dict of its own,
// and the reference held here keeps that dict's address from being reused by
// a later interpreter's, even after the recorded interpreter has ended.
void record_interpreter(InterpreterIdentity& id) {
  PyInterpreterState* interp = PyThreadState_Get()->interp;
  Py_XINCREF(interp->modules);
  id.anchor = interp->modules;
  id.interp = interp;
}

bool is_recorded_interpreter(const InterpreterIdentity& id) {
  PyInterpreterState* interp = PyThreadState_Get()->interp;
  return interp == id.interp && interp->modules == id.anchor;
}

}  // namespace extframe::compat
