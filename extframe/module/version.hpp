// The first frame step of every exec phase.
#pragma once
#include <Python.h>

#include "extframe/base/failure.hpp"

namespace extframe {

// Warns (RuntimeWarning) when the running interpreter's major.minor differs
// from the one the module was built for; failed when the warning became an error.
Done check_binary_version();

}  // namespace extframe
