#include "extframe/capi/compat.hpp"

#include <frameobject.h>

#include "extframe/base/ref.hpp"
#include "extframe/base/state.hpp"

#if PY_VERSION_HEX >= 0x030D0000 && !defined(EXTFRAME_NO_PRIVATE_DICT_CALLS)
// Exported still, but no longer declared by the public headers.
extern "C" int _PyDict_SetItem_KnownHash(PyObject* mp, PyObject* key, PyObject* item,
                                         Py_hash_t hash);
#endif
#if PY_VERSION_HEX >= 0x030D0000 && !defined(EXTFRAME_NO_ARRAY_JOIN)
extern "C" PyObject* _PyUnicode_JoinArray(PyObject* separator, PyObject* const* items,
                                          Py_ssize_t seqlen);
#endif

namespace extframe::compat {

std::uint64_t dict_version(PyObject* dict) {
#if PY_VERSION_HEX >= 0x030C0000 || defined(EXTFRAME_NO_DICT_VERSION)
  // Deprecated and shared with dict watchers from 3.12: not a tag to trust.
  (void)dict;
  return 0;
#else
  return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
#endif
}

#if PY_VERSION_HEX >= 0x030B0000 && !defined(EXTFRAME_NO_CODE_LAYOUT)
namespace {

// From 3.11 a frame's line comes from the code's line table, and only the
// empty-code constructor builds one without hand-made bytecode: its
// instructions and tables (relative to the first line) go into a code object
// of the wanted shape. Calls nothing that checks the recursion depth, so an
// entry of a RecursionError keeps its code.
PyObject* code_from_empty(int argcount, int nlocals, int flags, PyObject* varnames,
                          PyObject* filename, PyObject* name, int firstlineno) {
  Ref empty_ref = Ref::steal(reinterpret_cast<PyObject*>(PyCode_NewEmpty("", "", firstlineno)));
  auto* empty = reinterpret_cast<PyCodeObject*>(empty_ref.get());
  Ref bytecode = Ref::steal(empty ? PyCode_GetCode(empty) : nullptr);
  if (!bytecode) return nullptr;
#if PY_VERSION_HEX >= 0x030C0000
  PyCodeObject* code = PyUnstable_Code_New(
#else
  PyCodeObject* code = PyCode_New(
#endif
      argcount, 0, nlocals, empty->co_stacksize, flags, bytecode.get(), empty->co_consts,
      empty->co_names, varnames, empty_tuple, empty_tuple, filename, name, name, firstlineno,
      empty->co_linetable, empty->co_exceptiontable);
  return reinterpret_cast<PyObject*>(code);
}

}  // namespace
#endif

New new_code(int argcount, int nlocals, int flags, PyObject* varnames, PyObject* filename,
             PyObject* name, int firstlineno) {
#if defined(EXTFRAME_NO_CODE_LAYOUT)
#if defined(EXTFRAME_NO_STACK_SAFE_ERROR_FETCH)
  if (argcount == 0 && nlocals == 0 && flags == 0 && PyTuple_GET_SIZE(varnames) == 0) {
    // A traceback entry's, made with its error pending where that error
    // cannot be set aside: the empty code as it is, no lookup of ours.
    const char* file_text = PyUnicode_AsUTF8(filename);
    const char* name_text = file_text ? PyUnicode_AsUTF8(name) : nullptr;
    return New::steal(
        name_text ? reinterpret_cast<PyObject*>(PyCode_NewEmpty(file_text, name_text, firstlineno)) : nullptr);
  }
#endif
  // The empty code's instructions and line table, which a frame needs for
  // its line, reshaped by the code's own replace(): its fields cannot be
  // read to build one from them.
  Ref empty = Ref::steal(reinterpret_cast<PyObject*>(PyCode_NewEmpty("", "", firstlineno)));
  Ref replace = Ref::steal(empty ? PyObject_GetAttrString(empty.get(), "replace") : nullptr);
  Ref fields = Ref::steal(replace ? Py_BuildValue("{s:i,s:i,s:i,s:O,s:O,s:O,s:O}", "co_argcount",
                                                  argcount, "co_nlocals", nlocals, "co_flags", flags,
                                                  "co_varnames", varnames, "co_filename", filename,
                                                  "co_name", name, "co_qualname", name)
                                  : nullptr);
  return New::steal(fields ? PyObject_Call(replace.get(), empty_tuple, fields.get()) : nullptr);
#elif PY_VERSION_HEX >= 0x030B0000
  return New::steal(code_from_empty(argcount, nlocals, flags, varnames, filename, name, firstlineno));
#else
  return New::steal(reinterpret_cast<PyObject*>(
      PyCode_New(argcount, 0, nlocals, 0, flags, empty_bytes, empty_tuple, empty_tuple, varnames,
                 empty_tuple, empty_tuple, filename, name, firstlineno, empty_bytes)));
#endif
}

New new_frame(PyThreadState* tstate, PyCodeObject* code, PyObject* globals, int line) {
  PyFrameObject* frame = PyFrame_New(tstate, code, globals, nullptr);
  if (!frame) return New::failure();
#if PY_VERSION_HEX >= 0x030B0000 && !defined(EXTFRAME_NO_FRAME_GETCODE)
  // The frame is opaque: its line is the code's first line, which is `line`.
  (void)line;
#else
  frame->f_lineno = line;
#endif
  return New::steal(reinterpret_cast<PyObject*>(frame));
}

void enable_vectorcall(PyTypeObject* type, Py_ssize_t offset) {
#if PY_VERSION_HEX >= 0x03090000
  type->tp_vectorcall_offset = offset;
  type->tp_flags |= Py_TPFLAGS_HAVE_VECTORCALL;
#elif PY_VERSION_HEX >= 0x03080000
  // 3.8 has the protocol under a provisional flag name.
  type->tp_vectorcall_offset = offset;
  type->tp_flags |= _Py_TPFLAGS_HAVE_VECTORCALL;
#else
  (void)type;
  (void)offset;
#endif
}

New call_method_no_args(PyObject* obj, PyObject* name) {
#if PY_VERSION_HEX >= 0x03090000
  return New::steal(PyObject_CallMethodNoArgs(obj, name));
#else
  Ref method = Ref::steal(PyObject_GetAttr(obj, name));
  return New::steal(method ? PyObject_Call(method.get(), empty_tuple, nullptr) : nullptr);
#endif
}

New join_strs(PyObject* sep, PyObject** items, Py_ssize_t n) {
#if defined(EXTFRAME_NO_ARRAY_JOIN)
  Ref parts = Ref::steal(PyTuple_New(n));
  if (!parts) return New::failure();
  for (Py_ssize_t i = 0; i < n; ++i) PyTuple_SET_ITEM(parts.get(), i, Ref::borrow(items[i]).release());
  return New::steal(PyUnicode_Join(sep, parts.get()));
#else
  return New::steal(_PyUnicode_JoinArray(sep, items, n));
#endif
}

PyThreadState* current_thread_state() {
#if PY_VERSION_HEX >= 0x030D0000
  return PyThreadState_GetUnchecked();
#else
  return _PyThreadState_UncheckedGet();
#endif
}

New walk_entries(PyObject* dict) {
#if defined(EXTFRAME_NO_CHANGE_SAFE_DICT_NEXT)
  return New::steal(PyDict_Items(dict));
#else
  return New::of(Ref::borrow(dict));
#endif
}

New new_module(PyObject* name) {
#if defined(EXTFRAME_NO_MODULE_INITIAL_ENTRIES)
  Ref module = Ref::steal(PyModule_NewObject(name));
  if (!module) return New::failure();
  PyObject* dict = PyModule_GetDict(module.get());
  if (!dict) return New::failure();
  for (const char* entry : {"__doc__", "__package__", "__loader__", "__spec__"}) {
    Ref key = Ref::steal(PyUnicode_FromString(entry));
    if (!key) return New::failure();
    if (PyDict_GetItemWithError(dict, key.get())) continue;
    if (PyErr_Occurred() || PyDict_SetItem(dict, key.get(), Py_None) < 0) return New::failure();
  }
  return New::of(std::move(module));
#else
  return New::steal(PyModule_NewObject(name));
#endif
}

#if defined(EXTFRAME_NO_PRIVATE_DICT_CALLS)
// The public calls, which hash the key again: the same lookup and store.
static PyObject* dict_get_hashed(PyObject* dict, PyObject* key) { return PyDict_GetItemWithError(dict, key); }

Done dict_set_known_hash(PyObject* dict, PyObject* key, PyObject* value) {
  return Done::of_int(PyDict_SetItem(dict, key, value));
}
#else
static PyObject* dict_get_hashed(PyObject* dict, PyObject* key) {
  return _PyDict_GetItem_KnownHash(dict, key, reinterpret_cast<PyASCIIObject*>(key)->hash);
}

Done dict_set_known_hash(PyObject* dict, PyObject* key, PyObject* value) {
  return Done::of_int(
      _PyDict_SetItem_KnownHash(dict, key, value, reinterpret_cast<PyASCIIObject*>(key)->hash));
}
#endif

Lookup dict_get_known_hash(PyObject* dict, PyObject* key) {
  // Borrowed, or null with or without an error: the lookup's own shape.
  PyObject* value = dict_get_hashed(dict, key);
  if (value) return Lookup::found(Ref::borrow(value));
  return PyErr_Occurred() ? Lookup::failure() : Lookup::absent();
}

#if PY_VERSION_HEX >= 0x030D0000 || (PY_VERSION_HEX >= 0x03070000 && !defined(EXTFRAME_NO_OPTIONAL_ATTR_LOOKUP))
namespace {

// The three-way result of the interpreter's optional lookups (1 found, 0
// absent, -1 failed) and the reference it left in out, as one value.
// The lookup runs before the call that reads out: the order in which a
// call's arguments are evaluated is unspecified. Not on 3.6 nor PyPy 3.11,
// which have no such lookups.
Lookup looked_up(int got, PyObject* out) {
  Ref found = Ref::steal(out);
  if (got < 0) return Lookup::failure();
  return got ? Lookup::found(std::move(found)) : Lookup::absent();
}

}  // namespace
#endif

Lookup dict_get_optional_str(PyObject* dict, const char* key) {
#if PY_VERSION_HEX >= 0x030D0000
  PyObject* out = nullptr;
  const int got = PyDict_GetItemStringRef(dict, key, &out);
  return looked_up(got, out);
#else
  // The lookup that reports errors takes a str: made here, as the lookup
  // that drops them makes it too. Not interned: on 3.11 a failed import
  // whose module-table key had been interned here left about 400 bytes
  // behind each time (test_leaks, failed imports).
  Ref name = Ref::steal(PyUnicode_FromFormat("%s", key));
  if (!name) return Lookup::failure();
  return Lookup::of(Ref::borrow(PyDict_GetItemWithError(dict, name.get())).release());
#endif
}

Lookup get_optional_attr(PyObject* obj, PyObject* name) {
#if PY_VERSION_HEX >= 0x030D0000 && !defined(EXTFRAME_NO_OPTIONAL_ATTR_LOOKUP)
  PyObject* out = nullptr;
  const int got = PyObject_GetOptionalAttr(obj, name, &out);
  return looked_up(got, out);
#elif PY_VERSION_HEX >= 0x03070000 && !defined(EXTFRAME_NO_OPTIONAL_ATTR_LOOKUP)
  PyObject* out = nullptr;
  const int got = _PyObject_LookupAttr(obj, name, &out);
  return looked_up(got, out);
#else
  // 3.6 (and PyPy) has no such lookup; 3.6's misses leave the exception
  // unmade (a type and a message) until someone asks for it, which is cheap
  // to drop.
  Ref out = Ref::steal(PyObject_GetAttr(obj, name));
  if (out) return Lookup::found(std::move(out));
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return Lookup::failure();
  PyErr_Clear();
  return Lookup::absent();
#endif
}

// The id tells apart the interpreters alive at one time even should the
// anchor's address be free again (an interpreter with an allocator of its
// own returns its memory when it ends); the anchor tells apart those of
// different starts, whose ids repeat. 3.6 has no id: the address of the
// interpreter's state stands in for it.
namespace {
#if PY_VERSION_HEX >= 0x03070000
std::int64_t id_of(PyInterpreterState* interp) { return PyInterpreterState_GetID(interp); }
#else
std::int64_t id_of(PyInterpreterState* interp) {
  return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(interp));
}
#endif

// The running interpreter's module table, where an interpreter can be
// started again.
#if defined(EXTFRAME_NO_RESTART)
PyObject* anchor_of_running() { return nullptr; }
#else
PyObject* anchor_of_running() { return PyImport_GetModuleDict(); }
#endif
}  // namespace

void record_interpreter(InterpreterIdentity& id) {
  PyInterpreterState* interp = current_thread_state()->interp;
  PyObject* anchor = anchor_of_running();
  Py_XINCREF(anchor);
  id.anchor = anchor;
  id.id = id_of(interp);
  id.interp = interp;
}

bool is_recorded_interpreter(const InterpreterIdentity& id) {
  return id_of(current_thread_state()->interp) == id.id && anchor_of_running() == id.anchor;
}

}  // namespace extframe::compat
