// How a failure travels, in the frame and in every module built on it.
//
// There are no C++ exceptions: the modules are built without them and link
// no C++ runtime. A function that can fail returns a Status, and a failed
// Status says where it failed: the source file and line its traceback entry
// reports, and the native line, the line of the failing check in the C++
// source. The checks are small macros, each one line, that record the line
// they are written on (__LINE__) and return the failure from the function
// they are in:
//
//   EXTFRAME_OWN(Ref x, make(), at(12));  // x takes make()'s new reference; null fails at line 12
//   EXTFRAME_OK(store(), at(13));         // a status: -1 fails at line 13
//   EXTFRAME_FAIL_IF(n < 0, at(14));      // fails when n < 0; the error is already set
//   EXTFRAME_FAIL(at(15));                // fails; the error is already set
//   EXTFRAME_STEP(frame_step());          // a frame step (0, or -1): line 1 of the module's source path
//   EXTFRAME_RUN(body_step());            // a function returning Status: its failure passes on as it is
//   return extframe::success;
//
// Leaving through any of them releases the function's Refs, as every return
// does. Status is [[nodiscard]], and the build makes ignoring one an error:
// no caller drops a failure unseen. Only the guard at the entry point the
// interpreter called (errors/entry.hpp, exec_phase in module/exec_steps.hpp) turns a failure
// into the traceback entry and the interpreter's failure value; everything
// below it returns a Status, or the interpreter's own null or -1 with the
// error set. Keep each check on one line: compilers differ in the line they
// give __LINE__ in a macro call that spans several.
#pragma once
#include <Python.h>

#include <utility>

#include "extframe/base/ref.hpp"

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

// Success, or the position of a failure: where it reports and its native
// line. Every native line is 1 or more, so c_line 0 is success.
struct [[nodiscard]] Status {
  Source source;
  int py_line;
  int c_line;
  constexpr bool failed() const { return c_line != 0; }
};

inline constexpr Status success{Source::module, 0, 0};

// A failure at w with c_line as its native line: the checks below give their
// own line; a step run from a table row gives the row's.
constexpr Status failure_at(Where w, int c_line) { return Status{w.source, w.py_line, c_line}; }

}  // namespace extframe

#define EXTFRAME_FAIL(where) return ::extframe::failure_at((where), __LINE__)

#define EXTFRAME_FAIL_IF(cond, where) \
  do {                                \
    if (cond) EXTFRAME_FAIL(where);   \
  } while (0)

#define EXTFRAME_OK(status, where) EXTFRAME_FAIL_IF((status) < 0, where)

#define EXTFRAME_STEP(status) EXTFRAME_OK(status, ::extframe::kFrameStep)

#define EXTFRAME_RUN(body_step)                              \
  do {                                                       \
    const ::extframe::Status extframe_status_ = (body_step); \
    if (extframe_status_.failed()) return extframe_status_;  \
  } while (0)

// lhs is a declaration (`Ref x`) or a Ref already declared; the new reference
// waits in a handle of its own until it is known not to be null.
#define EXTFRAME_OWNED_NAME_(line) extframe_owned_##line
#define EXTFRAME_OWNED_NAME(line) EXTFRAME_OWNED_NAME_(line)
#define EXTFRAME_OWN(lhs, expr, where)                                                       \
  ::extframe::Ref EXTFRAME_OWNED_NAME(__LINE__) = ::extframe::Ref::steal(expr);              \
  EXTFRAME_FAIL_IF(!EXTFRAME_OWNED_NAME(__LINE__), where);                                   \
  lhs = std::move(EXTFRAME_OWNED_NAME(__LINE__))
