// Pickling set-up of a natively defined type: the type declares its pickling
// methods under private names in its method table, and the set-up moves them
// to the protocol names __reduce__ and __setstate__ in the type's own dict.
#pragma once
#include <Python.h>

namespace extframe {

// Runs on a readied type object, right after PyType_Ready. Moves
// __reduce_ext__ to __reduce__ and __setstate_ext__ to __setstate__ unless
// the type pickles in a way of its own (__getstate__, its own __reduce_ex__ or
// __reduce__, a __setstate__ of another name); a second run finds the moves
// done and changes nothing. 0 on success; -1 with the error set, a
// RuntimeError naming the type when nothing more precise is pending.
// (Named __Pyx_setup_reduce in the issues.)
int setup_reduce(PyObject* type_obj);

// 1 when meth's __name__ equals name, else 0. Never fails: an error from the
// lookup or the comparison is cleared.
int method_is_named(PyObject* meth, PyObject* name);

}  // namespace extframe
