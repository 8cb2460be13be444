// Failure positions and the checks that record them. A failing step throws a
// Failure that unwinds, releasing every Ref on the way, to the single exit of
// the function the interpreter called; that exit adds the traceback entry.
#pragma once
#include <Python.h>

#include <source_location>

#include "extframe/ref.hpp"

namespace extframe {

// The source file a failure reports: the module's own source path
// (this_module.src_path: the frame steps of the exec phase) or the source name
// of its functions (this_module.function_source: the body).
enum class Source { module, functions };

// The source file and line a failure reports.
struct Where {
  Source source;
  int py_line;
};

inline constexpr Where kFrameStep{Source::module, 1};
constexpr Where at(int py_line) { return Where{Source::functions, py_line}; }

struct Failure {
  Source source;
  int py_line;
  int c_line;
};

[[noreturn]] inline void fail(Where w, const std::source_location& loc) {
  throw Failure{w.source, w.py_line, static_cast<int>(loc.line())};
}

// A frame step of the exec phase: status -1 fails at the module's source path, line 1.
inline void step(int status, const std::source_location loc = std::source_location::current()) {
  if (status < 0) fail(kFrameStep, loc);
}

// A frame step run from a table row: the row's own line is the native line.
inline void step_at(int status, int c_line) {
  if (status < 0) throw Failure{kFrameStep.source, kFrameStep.py_line, c_line};
}

// A frame step that makes one process-wide static: stores the new reference
// (releasing the old value); a null result fails the step.
inline void step_static(PyObject*& slot, PyObject* owned,
                        const std::source_location loc = std::source_location::current()) {
  set_static(slot, owned);
  if (!owned) fail(kFrameStep, loc);
}

// A new reference, or a failure at w.
inline Ref own(PyObject* p, Where w, const std::source_location loc = std::source_location::current()) {
  if (!p) fail(w, loc);
  return Ref::steal(p);
}

// A status (0 or -1), or a failure at w.
inline void ok(int status, Where w, const std::source_location loc = std::source_location::current()) {
  if (status < 0) fail(w, loc);
}

// Fails at w when cond holds; the caller has set the exception.
inline void fail_if(bool cond, Where w, const std::source_location loc = std::source_location::current()) {
  if (cond) fail(w, loc);
}

}  // namespace extframe
