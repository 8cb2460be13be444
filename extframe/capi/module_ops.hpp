// Module-level import, name lookup and raise, for module bodies and their
// functions.
// Every result is a new reference, or a failure with the interpreter's error
// set; only the "not found" cases named below are turned into another error
// or path (the rule is below), any other error passes as raised.
//
// The rule for every lookup, import and comparison of the frame, the modules
// and the consumer header: a failure we did not cause is never renamed. Only
// the "not found" that a caller branches on becomes our own error or our own
// path: an AttributeError of a lookup (NameError here, ImportError "cannot
// import name" below, "absent" where a step skips a missing
// attribute), the ImportError of a package-relative import (the absolute one
// is tried), the KeyError of a subscript. Anything else the interpreter or a
// hook of the user's raised (KeyboardInterrupt, SystemExit, MemoryError,
// RecursionError, any other exception) stays pending as raised, unchained,
// and the step fails with it. The few places that discard errors as
// specified (the traceback switch's read and write-back, the pickling
// set-up's probes of the metaclass) discard, never rename, and say so where
// they do it; the probe of a restored instance's __dict__ drops only its
// AttributeError.
#pragma once
#include <Python.h>

#include <cstdint>

#include "extframe/base/failure.hpp"

namespace extframe {

// The builtin of that name: fails with NameError when the builtins module
// has no such attribute (AttributeError); any other error of the lookup
// stays pending as raised.
New get_builtin(PyObject* name);

// Sets the error for obj: an exception instance as it is; an exception class
// called with no arguments first; anything else gives TypeError. Always
// leaves an error set.
void raise_object(PyObject* obj);

// The module namespace, completed from the module's attribute listing.
New module_globals();

// One call site's one-entry cache of a global lookup. Zero-initialised static.
struct GlobalSlot {
  std::uint64_t dict_version;
  PyObject* cached;  // borrowed; valid while the namespace's version tag is unchanged
};

// The global through the site's slot: the cached value while the namespace is
// unchanged, otherwise a fresh lookup that refreshes the slot.
New get_module_global(PyObject* name, GlobalSlot& slot);

// from module_name import name, as one step: the from-list, the import
// (package-relative first; absolute only when that raises ImportError) and
// the attribute (its AttributeError becomes ImportError "cannot import name
// %S").
New import_from(PyObject* module_name, PyObject* name);

}  // namespace extframe
