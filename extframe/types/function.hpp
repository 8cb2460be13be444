// The function-object type of the modules' interpreter-visible functions. All
// modules built on one frame version share one such type within a process,
// through the registry of shared types (registry.hpp).
#pragma once
#include <Python.h>

#include "extframe/base/failure.hpp"
#include "extframe/capi/compat.hpp"

namespace extframe {

// The name the shared function type is registered and shown under; a macro,
// as the registry's name is.
#define EXTFRAME_FUNCTION_TYPE_NAME "extframe_function"
inline constexpr const char kFunctionTypeName[] = EXTFRAME_FUNCTION_TYPE_NAME;

// Function flag: made as a static method. Kept and shown as `_static_method`;
// lookup binds the same way with or without it, because the interpreter's own
// construction path fetches __new__ through the class, where nothing binds.
inline constexpr int kStaticMethod = 0x01;

struct FunctionObject {
  PyObject_HEAD
  PyMethodDef* ml;
  int flags;
  PyObject* name;      // str
  PyObject* qualname;  // str
  PyObject* module;    // any object, or null (shown as None)
  PyObject* globals;
  PyObject* code;      // or null
  PyObject* defaults;  // tuple, or null for none
  PyObject* dict;      // made on first use
  PyObject* weakreflist;
  // The fast call of a one-argument function; null for the keyword form,
  // whose binder must see the caller's own tuple and dict.
  compat::vectorcall_func vectorcall;
};

// This library's own definition, readied only when it is the one registered.
extern PyTypeObject function_type_def;
// The adopted type, held for the life of the process; null until fetched.
extern PyTypeObject* function_type;

// Exec-phase step: adopts the shared type into function_type.
Done fetch_function_type();

// A new function object of the adopted type. ml has static storage and is not copied; its ml_name becomes
// __name__. qualname must be a str; module and code may be null. Calls follow
// ml->ml_flags:
//   METH_VARARGS|METH_KEYWORDS: ml_meth(nullptr, args, kwds), the tuple and the
//     dict (or null) exactly as the caller passed them;
//   METH_O: exactly one positional argument and no keywords; that argument is
//     passed both as self and as the argument, since the function binds no
//     object of its own.
// Looked up through an instance, the function binds like a method, so the
// instance arrives as the first positional argument. Found on a type by the
// interpreter's own slot calls, it is called with the instance first, and a
// METH_O function then takes it straight from the caller's array where the
// line has fast calls: no bound method, no tuple.
New new_function(PyMethodDef* ml, int flags, PyObject* qualname, PyObject* module,
                       PyObject* globals, PyObject* code);

// Sets __defaults__ to a tuple, or clears it for None.
Done set_defaults(PyObject* func, PyObject* defaults);

}  // namespace extframe
