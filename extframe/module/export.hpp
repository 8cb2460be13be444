// Publication of native functions in the module's export table __pyx_capi__.
#pragma once
#include <Python.h>

namespace extframe {

// Adds a capsule named sig (static storage, not copied) carrying f under name.
// 0 on success, -1 with the interpreter's error set; a __pyx_capi__ that is
// there but no dict is a TypeError "<module>.__pyx_capi__ is '<type>', not a dict".
// (Named __Pyx_ExportFunction in the issues.)
int export_function(const char* name, void (*f)(void), const char* sig);

}  // namespace extframe
