// Traceback entries for failures of native code: a code object carrying the
// function name, file and line, wrapped in a frame whose globals are the
// module namespace, added to the pending exception's traceback.
#pragma once
#include <Python.h>

#include "extframe/base/failure.hpp"

namespace extframe {

// Adds one entry, of this function name, native line, source line and file,
// to the pending exception's traceback.
// Returns nothing, as it has no failure of its own to give: when the entry
// cannot be made, the pending exception stays as it was, without it.
void add_traceback(const char* funcname, int c_line, int py_line, const char* filename);

}  // namespace extframe
