// Entry-point adapters: the functions the interpreter calls (type slots,
// methods, module functions) run their body through one of these. A failed
// Status that the body returns ends here, in report_failure, which adds the
// function's traceback entry; the adapter returns the interpreter's failure
// value.
#pragma once
#include <Python.h>

#include "extframe/base/failure.hpp"
#include "extframe/base/ref.hpp"

namespace extframe {

// The one place a failed Status becomes the interpreter's failure: makes
// sure an error is pending (a debug check ends the process when none is; a
// release build sets SystemError "error return without exception set"),
// then adds the traceback entry of funcname for f when the module namespace
// exists to be its globals (none for a null funcname: an exec phase's
// failure before its module is recorded has no entry of the module).
// Returns nothing: an entry that cannot be made leaves the pending error as
// it was.
void report_failure(const char* funcname, const Status& f);

// body(result) returns a Status and, on success, has put a new reference in
// result; the adapter returns that reference, or null on failure. at is the
// adapter's call, which a debug check of a success names.
template <class Body>
PyObject* entry_object(const char* funcname, Body&& body, Site at = Site()) {
  Ref result;
  const Status s = body(result);
  if (s.failed()) {
    result.reset();
    report_failure(funcname, s);
    return nullptr;
  }
  expect_no_error_pending("an entry point succeeded with an error set", at);
  if constexpr (kDebugChecks) {
    if (!result) debug_fatal(at, "an entry point succeeded without a result");
  }
  return result.release();
}

// body() returns a Status; the adapter returns 0, or -1 on failure.
template <class Body>
int entry_status(const char* funcname, Body&& body, Site at = Site()) {
  const Status s = body();
  if (s.failed()) {
    report_failure(funcname, s);
    return -1;
  }
  expect_no_error_pending("an entry point succeeded with an error set", at);
  return 0;
}

}  // namespace extframe
