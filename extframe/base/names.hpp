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

// The frame's interned names, one row each (slot, text, interned): declared,
// defined and tabled from this one list. The pickling set-up's own names sit
// with it (types/reduce.hpp).
#define EXTFRAME_FRAME_STRINGS(X)                           \
  X(str_cline_in_traceback, "cline_in_traceback", true)     \
  X(str_dunder_main, "__main__", true)                      \
  X(str_dunder_name, "__name__", true)                      \
  X(str_dunder_test, "__test__", true)                      \
  X(str_pyx_capi, "__pyx_capi__", true)

#define EXTFRAME_STR_EXTERN(slot, text, interned) extern PyObject* slot;
// The definitions of a list's slots, in the file that tables them.
#define EXTFRAME_STR_DEFINE(slot, text, interned) PyObject* slot = nullptr;
EXTFRAME_FRAME_STRINGS(EXTFRAME_STR_EXTERN)
// The source name of the module's functions (this_module.function_source), not interned.
extern PyObject* str_function_source;

// The rows of EXTFRAME_FRAME_STRINGS, ended by a row with no slot.
extern const StringTabEntry frame_strings[];

}  // namespace extframe

// A string-table row; the table ends with EXTFRAME_STR_END.
#define EXTFRAME_STR(slot, text, interned) {&(slot), text, sizeof(text), interned}
#define EXTFRAME_STR_END {nullptr, nullptr, 0, false}
// For a module's own list of rows X(slot, text, interned): its slots
// (LIST(EXTFRAME_STR_SLOT)) and its table rows (LIST(EXTFRAME_STR_ROW)).
#define EXTFRAME_STR_SLOT(slot, text, interned) static PyObject* slot;
#define EXTFRAME_STR_ROW(slot, text, interned) EXTFRAME_STR(slot, text, interned),
