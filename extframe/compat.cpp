#include "extframe/compat.hpp"

#include <frameobject.h>

#include "extframe/ref.hpp"
#include "extframe/state.hpp"

#if PY_VERSION_HEX >= 0x030D0000
// Exported still, but no longer declared by the public headers.
extern "C" int _PyDict_SetItem_KnownHash(PyObject* mp, PyObject* key, PyObject* item,
                                         Py_hash_t hash);
#endif

namespace extframe::compat {

namespace {

// The pending error, set aside while something that would take it for its
// own failure runs; put back by restore(), else dropped so that the failure
// that came instead stays.
class ErrorAside {
 public:
  ErrorAside() { PyErr_Fetch(&type_, &value_, &tb_); }
  ErrorAside(const ErrorAside&) = delete;
  ErrorAside& operator=(const ErrorAside&) = delete;
  void restore() {
    PyErr_Restore(type_, value_, tb_);
    type_ = value_ = tb_ = nullptr;
  }
  ~ErrorAside() {
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(tb_);
  }

 private:
  PyObject *type_, *value_, *tb_;
};

}  // namespace

std::uint64_t dict_version(PyObject* dict) {
#if PY_VERSION_HEX >= 0x030C0000
  // Deprecated and shared with dict watchers from 3.12: not a tag to trust.
  (void)dict;
  return 0;
#else
  return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
#endif
}

#if PY_VERSION_HEX >= 0x030B0000
namespace {

// From 3.11 a frame's line comes from the code's line table, and only the
// empty-code constructor builds one without hand-made bytecode; the rest of
// the shape is set through replace, which validates it. Runs no Python code.
PyObject* code_from_empty(int argcount, int nlocals, int flags, PyObject* varnames,
                          PyObject* filename, PyObject* name, int firstlineno) {
  Ref empty = Ref::steal(reinterpret_cast<PyObject*>(PyCode_NewEmpty("", "", firstlineno)));
  Ref replace = Ref::steal(empty ? PyObject_GetAttrString(empty.get(), "replace") : nullptr);
  Ref kwargs = Ref::steal(
      replace ? Py_BuildValue("{s:i,s:i,s:i,s:O,s:O,s:O,s:O}", "co_argcount", argcount,
                              "co_nlocals", nlocals, "co_flags", flags, "co_varnames", varnames,
                              "co_filename", filename, "co_name", name, "co_qualname", name)
              : nullptr);
  return kwargs ? PyObject_Call(replace.get(), empty_tuple, kwargs.get()) : nullptr;
}

}  // namespace
#endif

PyCodeObject* new_code(int argcount, int nlocals, int flags, PyObject* varnames,
                       PyObject* filename, PyObject* name, int firstlineno) {
#if PY_VERSION_HEX >= 0x030B0000
  // A traceback entry builds its code while the error it reports is pending,
  // which a call would take for its own failure: it waits aside.
  ErrorAside pending;
  PyObject* code = code_from_empty(argcount, nlocals, flags, varnames, filename, name, firstlineno);
  if (code) pending.restore();
  return reinterpret_cast<PyCodeObject*>(code);
#else
  return PyCode_New(argcount, 0, nlocals, 0, flags, empty_bytes, empty_tuple, empty_tuple,
                    varnames, empty_tuple, empty_tuple, filename, name, firstlineno,
                    empty_bytes);
#endif
}

PyFrameObject* new_frame(PyThreadState* tstate, PyCodeObject* code, PyObject* globals, int line) {
  // From 3.8 the frame fails on any pending error when it must look for
  // __builtins__ (absent until the builtins step ran); the error it is built
  // for waits aside meanwhile.
  ErrorAside pending;
  PyFrameObject* frame = PyFrame_New(tstate, code, globals, nullptr);
  if (!frame) return nullptr;
  pending.restore();
#if PY_VERSION_HEX >= 0x030B0000
  // The frame is opaque: its line is the code's first line, which is `line`.
  (void)line;
#else
  frame->f_lineno = line;
#endif
  return frame;
}

PyCodeObject* frame_code(PyFrameObject* frame) {
#if PY_VERSION_HEX >= 0x03090000
  return PyFrame_GetCode(frame);
#else
  Py_INCREF(frame->f_code);
  return frame->f_code;
#endif
}

PyObject* frame_globals(PyFrameObject* frame) {
#if PY_VERSION_HEX >= 0x030B0000
  return PyFrame_GetGlobals(frame);
#else
  Py_INCREF(frame->f_globals);
  return frame->f_globals;
#endif
}

PyThreadState* current_thread_state() {
#if PY_VERSION_HEX >= 0x030D0000
  return PyThreadState_GetUnchecked();
#else
  return _PyThreadState_UncheckedGet();
#endif
}

bool gc_finalized(PyObject* o) {
#if PY_VERSION_HEX >= 0x03090000
  return PyObject_GC_IsFinalized(o) != 0;
#else
  return _PyGC_FINALIZED(o);
#endif
}

PyObject* dict_get_known_hash(PyObject* dict, PyObject* key) {
  return _PyDict_GetItem_KnownHash(dict, key, reinterpret_cast<PyASCIIObject*>(key)->hash);
}

int dict_set_known_hash(PyObject* dict, PyObject* key, PyObject* value) {
  return _PyDict_SetItem_KnownHash(dict, key, value, reinterpret_cast<PyASCIIObject*>(key)->hash);
}

}  // namespace extframe::compat
