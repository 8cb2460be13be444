// The first frame step of every exec phase.
#pragma once
#include <Python.h>

// Warns (RuntimeWarning) when the running interpreter's major.minor differs
// from the one the module was built for. 0, or -1 when the warning became an error.
int __Pyx_check_binary_version();
