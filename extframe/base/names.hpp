// The interned names the frame's own code uses, whichever of its parts a
// module links, and the row type of every string table. The string-table
// step of the exec phase (module/strings.hpp) makes them; null before it ran.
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

extern PyObject* str_cline_in_traceback;  // "cline_in_traceback"
extern PyObject* str_dunder_main;         // "__main__"
extern PyObject* str_dunder_name;         // "__name__"
extern PyObject* str_dunder_test;         // "__test__"
extern PyObject* str_dunder_getstate;     // "__getstate__"
extern PyObject* str_dunder_reduce_ex;    // "__reduce_ex__"
extern PyObject* str_dunder_reduce;       // "__reduce__"
extern PyObject* str_reduce_ext;          // "__reduce_ext__"
extern PyObject* str_dunder_setstate;     // "__setstate__"
extern PyObject* str_setstate_ext;        // "__setstate_ext__"
extern PyObject* str_pyx_capi;            // "__pyx_capi__"
// The source name of the module's functions (this_module.function_source), not interned.
extern PyObject* str_function_source;

// The rows of the names above but the last, ended by a row with no slot.
extern StringTabEntry frame_strings[];

}  // namespace extframe

// A string-table row; the table ends with EXTFRAME_STR_END.
#define EXTFRAME_STR(slot, text, interned) {&(slot), text, sizeof(text), interned}
#define EXTFRAME_STR_END {nullptr, nullptr, 0, false}
