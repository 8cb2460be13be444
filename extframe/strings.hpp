// The string-table step of the exec phase: the frame's own names first, then
// the module's table (this_module.strings), in one step so that a failure
// anywhere in it reports the same place.
#pragma once
#include <Python.h>

namespace extframe {

// One row of a string table: a native (str) string, interned or not.
struct StringTabEntry {
  PyObject** slot;
  const char* text;
  Py_ssize_t size;  // counts the terminating NUL
  bool interned;
};

// Fills every slot of the frame's table and of the module's, each with a
// hashed new string (releasing what a failed earlier attempt left). 0, or -1
// with the error set. (Named __Pyx_InitStrings in the issues.)
int init_strings();

}  // namespace extframe

// A string-table row; the table ends with EXTFRAME_STR_END.
#define EXTFRAME_STR(slot, text, interned) {&(slot), text, sizeof(text), interned}
#define EXTFRAME_STR_END {nullptr, nullptr, 0, false}
