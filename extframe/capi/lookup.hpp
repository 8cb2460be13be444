// Attribute and name lookups shared by the frame and the modules.
//
// The rule for every lookup, import and comparison of the frame, the modules
// and the consumer header: a failure we did not cause is never renamed. Only
// the "not found" that a caller branches on becomes our own error or our own
// path: an AttributeError of a lookup (NameError here, ImportError "cannot
// import name" in module_ops.hpp, "absent" where a step skips a missing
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

#include "extframe/base/failure.hpp"

namespace extframe {

// The builtin of that name: fails with NameError when the builtins module
// has no such attribute (AttributeError); any other error of the lookup
// stays pending as raised.
New get_builtin(PyObject* name);

}  // namespace extframe
