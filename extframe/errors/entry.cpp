#include "extframe/errors/entry.hpp"

#include "extframe/base/module_info.hpp"
#include "extframe/base/state.hpp"
#include "extframe/errors/traceback.hpp"

namespace extframe {

// The file name of a failure's traceback entry.
static const char* file_of(const Status& f) {
  return f.source() == Source::module ? this_module.src_path : this_module.function_source;
}

void report_failure(const char* funcname, const Status& f) {
  // A step that failed without setting an error must still fail visibly.
  // The check that made the failure found the error pending: something
  // between there and here cleared it.
  expect_error_pending("an entry point failed without an error set", f.site());
  if (!PyErr_Occurred()) PyErr_Format(PyExc_SystemError, "%s", "error return without exception set");
  if (funcname && module_dict) add_traceback(funcname, f.c_line(), f.py_line(), file_of(f));
}

}  // namespace extframe
