// The switch of the native-line suffix in traceback entries: the attribute
// cline_in_traceback of ext_runtime.
#pragma once
#include <Python.h>

namespace extframe {

// c_line when the native-line suffix is on, else 0. Leaves the pending exception as it was.
int cline_for_traceback(int c_line);

}  // namespace extframe
