// Pickling set-up of a natively defined type: the type declares its pickling
// methods under private names in its method table, and the set-up moves them
// to the protocol names __reduce__ and __setstate__ in the type's own dict.
#pragma once
#include <Python.h>

#include "extframe/base/failure.hpp"
#include "extframe/base/names.hpp"

namespace extframe {

// The names the set-up looks up and moves, one row each (slot, text, interned).
#define EXTFRAME_REDUCE_STRINGS(X)                  \
  X(str_dunder_getstate, "__getstate__", true)      \
  X(str_dunder_reduce_ex, "__reduce_ex__", true)    \
  X(str_dunder_reduce, "__reduce__", true)          \
  X(str_reduce_ext, "__reduce_ext__", true)         \
  X(str_dunder_setstate, "__setstate__", true)      \
  X(str_setstate_ext, "__setstate_ext__", true)

EXTFRAME_REDUCE_STRINGS(EXTFRAME_STR_EXTERN)

// Their rows, made by the string-table step. Referred to weakly, so that a
// library whose module pickles no native type (and so links nothing of this
// file) has no such table, a null address, and does not make the names.
extern const StringTabEntry reduce_strings[] __attribute__((weak, visibility("hidden")));

// Runs on a readied type object, right after PyType_Ready. Moves
// __reduce_ext__ to __reduce__ and __setstate_ext__ to __setstate__ unless
// the type pickles in a way of its own (__getstate__, its own __reduce_ex__ or
// __reduce__, a __setstate__ of another name); a second run finds the moves
// done and changes nothing. A failure carries a RuntimeError naming the type
// when nothing more precise is pending.
Done setup_reduce(PyObject* type_obj);

// Whether meth's __name__ equals name. Has no failure of its own: an error
// from the lookup or the comparison is cleared, and reads as false.
bool method_is_named(PyObject* meth, PyObject* name);

}  // namespace extframe
