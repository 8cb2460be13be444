// Publication of native functions in the module's export table __pyx_capi__.
#pragma once
#include <Python.h>

#include "extframe/base/failure.hpp"

namespace extframe {

// Adds a capsule named sig (static storage, not copied) carrying f under name
// to the module's __pyx_capi__, made on first use. A __pyx_capi__ that is
// there but no dict fails with TypeError "<module>.__pyx_capi__ is '<type>',
// not a dict".
Done export_function(const char* name, void (*f)(void), const char* sig);

// A native function as the capsule carries it.
template <class F>
void (*erase_function(F* f))(void) {
  return reinterpret_cast<void (*)(void)>(f);
}

}  // namespace extframe

// One row of a module's export table, one a line in its export step:
// publishes function under its own name with the capsule name signature. A
// failure reports the module's source path, line 1, with the row's line as
// the native line, and the row is in the facts table under the function's name.
#define EXTFRAME_EXPORT_ROW(function, signature)                                                    \
  EXTFRAME_FAIL_IF_AS_(::extframe::export_function(#function, ::extframe::erase_function(function), \
                                                   signature).failed(),                                  \
                       ::extframe::kFrameStep, "row", #function)
