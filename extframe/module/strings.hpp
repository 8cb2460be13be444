// The string-table step of the exec phase: the frame's own names first, then
// the module's table (this_module.strings), in one step so that a failure
// anywhere in it reports the same place.
#pragma once
#include <Python.h>

namespace extframe {

// Fills every slot of the frame's table and of the module's, each with a
// hashed new string (releasing what a failed earlier attempt left). 0, or -1
// with the error set. (Named __Pyx_InitStrings in the issues.)
int init_strings();

}  // namespace extframe
