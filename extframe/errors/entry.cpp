#include "extframe/errors/entry.hpp"

#include "extframe/base/module_info.hpp"

namespace extframe {

const char* file_of(const Status& f) {
  return f.source == Source::module ? this_module.src_path : this_module.function_source;
}

void report(const char* funcname, const Status& f) {
  // A step that failed without setting an error must still fail visibly.
  if (!PyErr_Occurred()) PyErr_Format(PyExc_SystemError, "%s", "error return without exception set");
  extframe::add_traceback(funcname, f.c_line, f.py_line, file_of(f));
}

}  // namespace extframe
