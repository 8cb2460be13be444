// Publication of native functions in the module's export table __pyx_capi__.
#pragma once
#include <Python.h>

// Adds a capsule named sig (static storage, not copied) carrying f under name.
// 0 on success, -1 with the interpreter's error set.
int __Pyx_ExportFunction(const char* name, void (*f)(void), const char* sig);
