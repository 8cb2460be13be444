// The calls whose signature or structure changed after 3.6. Supporting
// another interpreter line is a change in this file and compat.cpp only: the
// version tests of the inline calls are here, of the rest there.
#pragma once
#include <Python.h>

#include <frameobject.h>

#include <cstddef>
#include <cstdint>

#include "extframe/base/failure.hpp"

// PyPy's C API is an emulation whose objects keep their layouts to
// themselves, and it lacks some of CPython's calls while its version says
// 3.11. Each gap has a name of its own, said here once; compat.cpp asks for
// the gap, not for PyPy.
#if defined(PYPY_VERSION)
// No PyFrame_GetCode: the frame's code is a public field, as before 3.9.
#define EXTFRAME_NO_FRAME_GETCODE 1
// Code objects show only their name, file, argcount and flags, so there
// are no tables of an empty code object to copy into one of the wanted shape.
#define EXTFRAME_NO_CODE_LAYOUT 1
// Dicts carry no version tag.
#define EXTFRAME_NO_DICT_VERSION 1
// None of the private known-hash dict calls nor the optional-attribute lookup.
#define EXTFRAME_NO_PRIVATE_DICT_CALLS 1
#define EXTFRAME_NO_OPTIONAL_ATTR_LOOKUP 1
// No join of an array of strings, only the public join of a sequence.
#define EXTFRAME_NO_ARRAY_JOIN 1
// A new module object's dict has only __name__: no __doc__, __package__,
// __loader__ or __spec__ entry.
#define EXTFRAME_NO_MODULE_INITIAL_ENTRIES 1
// No dict walk that survives Python code run between its steps: PyDict_Next
// can end the process once a key's hooks have run during the walk.
#define EXTFRAME_NO_CHANGE_SAFE_DICT_NEXT 1
// PyErr_Fetch ends the process when the stack is nearly used up (as it is
// while a RecursionError's traceback entry is made); the code and frame
// constructors, for their part, mind no pending error.
#define EXTFRAME_NO_STACK_SAFE_ERROR_FETCH 1
// An object's C type stays the class it had when it first reached C: a
// __class__ assigned later is seen by the C API's calls, not by Py_TYPE.
#define EXTFRAME_STALE_C_TYPE 1
// No embedding: no interpreter of the process is ever started again after
// one ended, so the interpreter's id alone tells it from another.
#define EXTFRAME_NO_RESTART 1
// Exception objects keep their fields to themselves, as code objects do.
#define EXTFRAME_NO_EXCEPTION_LAYOUT 1
#endif

namespace extframe::compat {

// The dict's version tag, which changes on every modification; 0 where the
// line gives no usable tag (no live dict ever has tag 0), so a cache keyed
// on it must then look up afresh.
std::uint64_t dict_version(PyObject* dict);
// A code object that runs nothing, for traceback entries and method objects;
// a frame on it reports firstlineno as its line. Call with no error pending:
// the constructor's own lookups would take it for theirs.
New new_code(int argcount, int nlocals, int flags, PyObject* varnames, PyObject* filename,
             PyObject* name, int firstlineno);
// A frame for a traceback entry at the given line. Call with no error
// pending: from 3.8 the frame fails on any when it must look for __builtins__
// (absent until the builtins step ran).
New new_frame(PyThreadState* tstate, PyCodeObject* code, PyObject* globals, int line);
// Whether the pending error can be set aside (PyErr_Fetch) at any depth of the
// stack; where it cannot, a traceback entry is made with its error pending.
inline constexpr bool error_fetch_is_stack_safe =
#if defined(EXTFRAME_NO_STACK_SAFE_ERROR_FETCH)
    false;
#else
    true;
#endif
// Whether exc (an exception instance) is a MemoryError as the interpreter
// raises one for want of memory: of that very class, without arguments.
// Never where exception objects keep their fields to themselves. Inline: it
// runs with no memory to spare, and reads only.
inline bool is_bare_memory_error(PyObject* exc) {
#if defined(EXTFRAME_NO_EXCEPTION_LAYOUT)
  (void)exc;
  return false;
#else
  if (Py_TYPE(exc) != reinterpret_cast<PyTypeObject*>(PyExc_MemoryError)) return false;
  PyObject* args = reinterpret_cast<PyBaseExceptionObject*>(exc)->args;
  return !args || (PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 0);
#endif
}
// The type flag that has the interpreter call a function found on a type
// with the instance first rather than bind it to a method object: that
// binding can fail on an allocation, and a failed bind in the repr slot is
// cleared and falls back to object.__repr__. 0 on lines without the flag.
#if PY_VERSION_HEX >= 0x03080000
constexpr unsigned long method_descriptor_flag = Py_TPFLAGS_METHOD_DESCRIPTOR;
#else
constexpr unsigned long method_descriptor_flag = 0;
#endif
// The fast-call protocol (from 3.8): the type names where each instance keeps
// the function that takes the arguments as an array, without the tuple and
// bound method of a call through tp_call. An instance whose pointer is null
// is called through tp_call, as on lines without the protocol.
using vectorcall_func = PyObject* (*)(PyObject* callable, PyObject* const* args, std::size_t nargsf,
                                      PyObject* kwnames);
// Has the type, not yet readied, call its instances through the pointer at
// offset; nothing on lines without the protocol.
void enable_vectorcall(PyTypeObject* type, Py_ssize_t offset);
// The positional count of a fast call (its nargsf may carry a flag bit).
inline Py_ssize_t vectorcall_nargs(std::size_t nargsf) {
#if PY_VERSION_HEX >= 0x03080000
  return PyVectorcall_NARGS(nargsf);
#else
  return static_cast<Py_ssize_t>(nargsf);
#endif
}
// obj.name(): the attribute read as getattr reads it, then called with no
// arguments; new reference or null. From 3.9 a method found on the type is
// called with obj first, without a bound method; before, the call that does
// so would report a non-callable attribute in words of its own.
New call_method_no_args(PyObject* obj, PyObject* name);
// The frame's code and globals: new references. Inline, for tests: a module
// that never calls them must not need the calls of the line it was built for.
inline PyCodeObject* frame_code(PyFrameObject* frame) {
#if PY_VERSION_HEX >= 0x03090000 && !defined(EXTFRAME_NO_FRAME_GETCODE)
  return PyFrame_GetCode(frame);
#else
  Py_INCREF(frame->f_code);
  return frame->f_code;
#endif
}
inline PyObject* frame_globals(PyFrameObject* frame) {
#if PY_VERSION_HEX >= 0x030B0000
  return PyFrame_GetGlobals(frame);
#else
  Py_INCREF(frame->f_globals);
  return frame->f_globals;
#endif
}
// getattr through the type's attribute hook when it has one (which skips
// PyObject_GetAttr's checks), or where Py_TYPE may be stale through
// PyObject_GetAttr: new reference or null. Inline: it is on every lookup.
inline PyObject* get_attr(PyObject* obj, PyObject* name) {
#if defined(EXTFRAME_STALE_C_TYPE)
  return PyObject_GetAttr(obj, name);
#else
  getattrofunc hook = Py_TYPE(obj)->tp_getattro;
  return hook ? hook(obj, name) : PyObject_GetAttr(obj, name);
#endif
}
// The object's class as Python code sees it: new reference (cannot fail).
inline PyObject* type_of(PyObject* obj) {
#if defined(EXTFRAME_STALE_C_TYPE)
  return PyObject_Type(obj);
#else
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
  Py_INCREF(type);
  return type;
#endif
}
// v == w as the rich comparison makes it: new reference or null. Where w is
// exactly an int and v's type compares as int does, the comparison can only
// be int's own, which is called directly, without the rich comparison's
// recursion count (as the interpreter's own int shortcut does). Inline: it
// runs once per member of a search by value.
inline PyObject* rich_compare_eq(PyObject* v, PyObject* w) {
#if !defined(EXTFRAME_STALE_C_TYPE)
  richcmpfunc int_compare = PyLong_Type.tp_richcompare;
  if (PyLong_CheckExact(w) && Py_TYPE(v)->tp_richcompare == int_compare) return int_compare(v, w, Py_EQ);
#endif
  return PyObject_RichCompare(v, w, Py_EQ);
}
// The n strs of items (borrowed) joined with the str sep between them: new
// reference or null. The interpreter's own join of an array, where it has
// one, which needs no sequence made for it.
New join_strs(PyObject* sep, PyObject** items, Py_ssize_t n);
PyThreadState* current_thread_state();
// A module object named name, its dict holding the entries CPython's has
// from the start (__name__, __doc__ None, ...).
New new_module(PyObject* name);
// Whether the collector already ran the object's finaliser. Inline: only
// the month module needs it.
inline bool gc_finalized(PyObject* o) {
#if PY_VERSION_HEX >= 0x03090000
  return PyObject_GC_IsFinalized(o) != 0;
#else
  return _PyGC_FINALIZED(o);
#endif
}
// A walk of a dict's entries that code run during the walk (a key's __eq__)
// cannot break: walk_entries(dict) gives what to walk (the dict itself, or
// where PyDict_Next would end the process, a list of its (key, value)
// pairs). next_entry(walked, ...) then steps as PyDict_Next does, with
// borrowed key and value.
New walk_entries(PyObject* dict);
inline bool next_entry(PyObject* walked, Py_ssize_t* pos, PyObject** key, PyObject** value) {
#if defined(EXTFRAME_NO_CHANGE_SAFE_DICT_NEXT)
  if (*pos >= PyList_GET_SIZE(walked)) return false;
  PyObject* pair = PyList_GET_ITEM(walked, *pos);
  ++*pos;
  *key = PyTuple_GET_ITEM(pair, 0);
  *value = PyTuple_GET_ITEM(pair, 1);
  return true;
#else
  return PyDict_Next(walked, pos, key, value) != 0;
#endif
}
// Known-hash lookup of an exact str key in a dict; the __eq__ of a
// str-subclass key in the dict can run, and what it raises fails the lookup.
Lookup dict_get_known_hash(PyObject* dict, PyObject* key);
// Known-hash store of an exact str key into a dict.
Done dict_set_known_hash(PyObject* dict, PyObject* key, PyObject* value);
// Lookup of a text key in a dict that reports what the lookup raised (the
// __eq__ of a str-subclass key can raise anything): the entry, absent when
// there is none, or failed with the error pending as raised.
Lookup dict_get_optional_str(PyObject* dict, const char* key);

// getattr where "not found" is an outcome rather than an error: absent when
// the lookup would raise AttributeError, failed with any other error pending
// as raised. Where the line has such a lookup (from 3.7), a miss through the
// interpreter's own attribute hooks builds no exception at all.
Lookup get_optional_attr(PyObject* obj, PyObject* name);

// The identity of an interpreter, unique for the life of the process: a new
// interpreter may get the state of an ended one at the same address, and
// after Py_FinalizeEx and a new start the interpreters' ids count from 0
// again, so neither tells them apart alone. Each interpreter has a module
// table of its own, and the reference held here keeps the recorded one's
// address from being taken by a later interpreter's table. Zero-initialised
// until recorded.
struct InterpreterIdentity {
  PyInterpreterState* interp;  // null until recorded
  PyObject* anchor;            // its module table, held (null where none is started again)
  std::int64_t id;             // its own id (3.6: the address of its state)
};
// Records the running interpreter in id (cannot fail; the record is never released).
void record_interpreter(InterpreterIdentity& id);
// Whether the running interpreter is the one recorded in id.
bool is_recorded_interpreter(const InterpreterIdentity& id);

}  // namespace extframe::compat
