// The string-table step of the exec phase: the frame's own names first (the
// pickling set-up's among them where the library links it), then the module's
// table (this_module.strings), in one step so that a failure anywhere in it
// reports the same place.
#pragma once
#include <Python.h>

#include "extframe/base/failure.hpp"

namespace extframe {

// Fills every slot of the frame's table and of the module's, each with a
// hashed new string (releasing what a failed earlier attempt left).
Done init_strings();

}  // namespace extframe
