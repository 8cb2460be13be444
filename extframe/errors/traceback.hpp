// Traceback entries for failures of native code: a code object carrying the
// function name, file and line, wrapped in a frame whose globals are the
// module namespace, added to the pending exception's traceback.
#pragma once
#include <Python.h>

namespace extframe {

// Adds one entry to the pending exception's traceback; never raises: when the
// entry cannot be made, the pending exception stays as it was, without it.
// (Named __Pyx_AddTraceback in the issues.)
void add_traceback(const char* funcname, int c_line, int py_line, const char* filename);
// A new code object for a traceback entry, or null with the error set. Call
// with no error pending.
PyCodeObject* traceback_code(const char* funcname, int c_line, int py_line,
                                                 const char* filename);

}  // namespace extframe
