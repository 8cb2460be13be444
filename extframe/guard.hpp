// Entry points the interpreter calls (type slots, methods, module functions)
// run their body through one of these guards: a Failure thrown inside ends
// here, adds the function's traceback entry and becomes the interpreter's
// failure value. No C++ exception ever crosses into the interpreter.
#pragma once
#include <Python.h>

#include <new>

#include "extframe/failure.hpp"
#include "extframe/traceback.hpp"

namespace extframe {

// The file name of a failure's traceback entry.
const char* file_of(const Failure& f) noexcept;
// Adds the traceback entry of funcname for f; a SystemError when f left no error set.
void report(const char* funcname, const Failure& f);

// body() returns a new reference; the guard returns it, or null on failure.
template <class Body>
PyObject* guard_object(const char* funcname, Body&& body) noexcept {
  try {
    return body();
  } catch (const Failure& f) {
    report(funcname, f);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  }
  return nullptr;
}

// body() returns nothing or a status; the guard returns 0, or -1 on failure.
template <class Body>
int guard_status(const char* funcname, Body&& body) noexcept {
  try {
    body();
    return 0;
  } catch (const Failure& f) {
    report(funcname, f);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  }
  return -1;
}

}  // namespace extframe
