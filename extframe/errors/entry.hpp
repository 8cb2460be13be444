// Entry points the interpreter calls (type slots, methods, module functions)
// run their body through one of these guards: a failed Status that the body
// returns ends here, adds the function's traceback entry and becomes the
// interpreter's failure value.
#pragma once
#include <Python.h>

#include "extframe/base/failure.hpp"
#include "extframe/base/ref.hpp"
#include "extframe/errors/traceback.hpp"

namespace extframe {

// The file name of a failure's traceback entry.
const char* file_of(const Status& f);
// Adds the traceback entry of funcname for f; a SystemError when f left no error set.
void report(const char* funcname, const Status& f);

// body(result) returns a Status and, on success, has put a new reference in
// result; the guard returns that reference, or null on failure.
template <class Body>
PyObject* guard_object(const char* funcname, Body&& body) {
  Ref result;
  const Status s = body(result);
  if (s.failed()) {
    result.reset();
    report(funcname, s);
  }
  return result.release();
}

// body() returns a Status; the guard returns 0, or -1 on failure.
template <class Body>
int guard_status(const char* funcname, Body&& body) {
  const Status s = body();
  if (s.failed()) report(funcname, s);
  return s.failed() ? -1 : 0;
}

}  // namespace extframe
