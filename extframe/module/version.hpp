// The first frame step of every exec phase.
#pragma once
#include <Python.h>

namespace extframe {

// Warns (RuntimeWarning) when the running interpreter's major.minor differs
// from the one the module was built for. 0, or -1 when the warning became an error.
int check_binary_version();

}  // namespace extframe
