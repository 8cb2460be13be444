// How a failure travels, in the frame and in every module built on it.
//
// There are no C++ exceptions: the modules are built without them and link
// no C++ runtime. Every function of ours that can fail says so in its return
// type, and each of these types is [[nodiscard]] (the build makes ignoring
// one an error), so no caller drops a failure unseen:
//
//   Done     a frame routine's outcome: done, or failed with the error set;
//   New      a frame routine's new reference, or failed with the error set;
//   Lookup   an optional lookup: found (a new reference), absent (no error
//            set) or failed (the error set), one value rather than an int
//            and an out-parameter;
//   Status   success, or a failure with its position: the source file and
//            line its traceback entry reports, and the native line, the line
//            of the failing check in the C++ source.
//
// Frame routines know no position: they return Done, New or Lookup. The
// position is given where a module's code (or an exec body's frame step)
// checks one, by one of these macros, each one line, that record the line
// they are written on (__LINE__) and return the failure as a Status:
//
//   EXTFRAME_CAPI_NEW(Ref x, PyTuple_New(2), at(12)); // a C API new reference: null fails at line 12
//   EXTFRAME_CAPI_INT(PyObject_SetAttr(...), at(13)); // a C API int: -1 fails at line 13
//   EXTFRAME_DONE(set_defaults(f, d), at(14));        // a frame Done
//   EXTFRAME_NEW(Ref g, get_builtin(n), at(15));      // a frame New: g takes its reference
//   EXTFRAME_FAIL_IF(n < 0, at(16));                  // fails when n < 0; the error is already set
//   EXTFRAME_FAIL(at(17));                            // fails; the error is already set
//   EXTFRAME_STATUS(body_step());                     // a Status: its failure passes on as it is
//   EXTFRAME_STEP(frame_step());                      // a frame Done that fails as a frame step of
//                                                     // the exec phase: line 1 of the module's
//                                                     // source path (in the exec body, or a body
//                                                     // step that runs frame steps)
//   return extframe::success;
//
// Leaving through any of them releases the function's Refs, as every return
// does. The interpreter's own conventions (null, -1, an error set) stay at
// the calls into its C API and in the slots it calls. Only an entry-point
// adapter (errors/entry.hpp, and exec_phase in module/exec_steps.hpp) turns a
// failed Status into the traceback entry and the interpreter's failure value,
// through the one report of errors/entry.hpp. Keep each check on one line:
// compilers differ in the line they give __LINE__ in a macro call that spans
// several.
//
// Debug checks: in a build against a debug interpreter (Py_DEBUG), a build
// without NDEBUG (CMAKE_BUILD_TYPE=Debug) and the sanitizer build
// (EXTFRAME_DEBUG_CHECKS), the process ends (Py_FatalError) with a message
// that starts with the source file and line of the place at fault:
//   - a failure of any of these types made with no error pending: the call
//     that made it (a check macro's line for a Status);
//   - a failed Status that reaches its entry point with no error pending:
//     the check that made it;
//   - an entry point or exec phase about to return success with an error
//     pending, which the interpreter would otherwise report far away as its
//     own SystemError, or as a stray error at some later call: the call of
//     the adapter (errors/entry.hpp, exec_phase in module/exec_steps.hpp).
#pragma once
#include <Python.h>

#include <utility>

#include "extframe/base/facts.hpp"
#include "extframe/base/ref.hpp"

#if defined(Py_DEBUG) || !defined(NDEBUG) || defined(EXTFRAME_DEBUG_CHECKS)
#define EXTFRAME_CHECKS_ON 1
#else
#define EXTFRAME_CHECKS_ON 0
#endif

namespace extframe {

// Whether the debug checks are compiled in.
inline constexpr bool kDebugChecks = EXTFRAME_CHECKS_ON != 0;

// A place in the C++ source, for the message of a debug check: by default
// the call whose argument it is, as the compiler's builtins give it there.
// Empty, and free to pass, in a build without the checks.
class Site {
 public:
#if EXTFRAME_CHECKS_ON
  constexpr Site(const char* file = __builtin_FILE(), int line = __builtin_LINE()) : file_(file), line_(line) {}
  const char* file() const { return file_; }
  int line() const { return line_; }

 private:
  const char* file_;
  int line_;
#else
  constexpr Site(const char* = nullptr, int = 0) {}
#endif
};

// Ends the process with "FILE:LINE: what" for the site.
inline void debug_fatal(Site at, const char* what) {
#if EXTFRAME_CHECKS_ON
  char message[512];
  PyOS_snprintf(message, sizeof message, "%s:%d: %s", at.file(), at.line(), what);
  Py_FatalError(message);
#else
  (void)at;
  (void)what;
#endif
}

// A debug check that a failure carries an error: ends the process, naming
// what was made without one and where, when none is pending. Returns
// nothing: it has no failure of its own to give.
inline void expect_error_pending(const char* what, Site at = Site()) {
  if constexpr (kDebugChecks) {
    if (!PyErr_Occurred()) debug_fatal(at, what);
  }
}

// The other direction: a success must leave no error pending.
inline void expect_no_error_pending(const char* what, Site at = Site()) {
  if constexpr (kDebugChecks) {
    if (PyErr_Occurred()) debug_fatal(at, what);
  }
}

// A frame routine's outcome: done, or failed with the interpreter's error set.
class [[nodiscard]] Done {
 public:
  static Done ok() { return Done(true); }
  static Done failure(Site at = Site()) {
    expect_error_pending("a failed Done without an error set", at);
    return Done(false);
  }
  // A C API int: -1 (any negative) failed with the error set, else done.
  static Done of_int(int rc, Site at = Site()) { return rc < 0 ? failure(at) : ok(); }
  bool failed() const { return !ok_; }

 private:
  explicit Done(bool ok) : ok_(ok) {}
  bool ok_;
};

// A frame routine's new reference, or a failure with the error set.
class [[nodiscard]] New {
 public:
  // Takes over a C API new reference: null is a failure with the error set.
  static New steal(PyObject* p, Site at = Site()) {
    if (!p) expect_error_pending("a failed New without an error set", at);
    return New(Ref::steal(p));
  }
  static New of(Ref r, Site at = Site()) { return steal(r.release(), at); }
  static New failure(Site at = Site()) { return steal(nullptr, at); }
  bool failed() const { return !ref_; }
  PyObject* get() const { return ref_.get(); }
  // The reference; the value is left failed.
  Ref take() { return std::move(ref_); }

 private:
  explicit New(Ref r) : ref_(std::move(r)) {}
  Ref ref_;
};

// An optional lookup: found with a new reference, absent (no error set), or
// failed with the error set.
class [[nodiscard]] Lookup {
 public:
  static Lookup found(Ref r) { return Lookup(std::move(r), false); }
  static Lookup absent() { return Lookup(Ref(), false); }
  static Lookup failure(Site at = Site()) {
    expect_error_pending("a failed Lookup without an error set", at);
    return Lookup(Ref(), true);
  }
  // A C API new reference, absent when null with no error set.
  static Lookup of(PyObject* p, Site at = Site()) {
    return p || !PyErr_Occurred() ? found(Ref::steal(p)) : failure(at);
  }
  bool is_found() const { return static_cast<bool>(ref_); }
  bool is_absent() const { return !ref_ && !failed_; }
  bool failed() const { return failed_; }
  PyObject* get() const { return ref_.get(); }
  // The reference (empty unless found).
  Ref take() { return std::move(ref_); }

 private:
  Lookup(Ref r, bool failed) : ref_(std::move(r)), failed_(failed) {}
  Ref ref_;
  bool failed_;
};

// The source file a failure reports: the module's own source path
// (this_module.src_path: the frame steps of the exec phase) or the source name
// of the module's own code, its body and its functions
// (this_module.function_source).
enum class Source { module, module_code };

// The source file and line a failure reports.
struct Where {
  Source source;
  int py_line;
};

inline constexpr Where kFrameStep{Source::module, 1};
constexpr Where at(int py_line) { return Where{Source::module_code, py_line}; }

// Success, or the position of a failure: where it reports and its native
// line. Every native line is 1 or more, so c_line 0 is success. Made only as
// success or by failure_at, whose check it cannot skip.
class [[nodiscard]] Status {
 public:
  static constexpr Status ok() { return Status(Source::module, 0, 0, Site(nullptr, 0)); }
  constexpr bool failed() const { return c_line_ != 0; }
  Source source() const { return source_; }
  int py_line() const { return py_line_; }
  int c_line() const { return c_line_; }
  // The check that made the failure (empty without the debug checks).
  Site site() const { return site_; }

 private:
  friend Status failure_at(Where w, int c_line, Site at);
  constexpr Status(Source source, int py_line, int c_line, Site site)
      : source_(source), py_line_(py_line), c_line_(c_line), site_(site) {}
  Source source_;
  int py_line_;
  int c_line_;
  [[no_unique_address]] Site site_;
};

inline constexpr Status success = Status::ok();

// A failure at w with c_line as its native line (the line of the check, or
// of the table row, that made it); the error is already set.
inline Status failure_at(Where w, int c_line, Site at = Site()) {
  expect_error_pending("a failed Status without an error set", at);
  return Status(w.source, w.py_line, c_line, at);
}

}  // namespace extframe

// Fails at where with this line as the native line, recording it as the check macro's.
#define EXTFRAME_FAIL_IF_AS_(cond, where, kind, name)                                      \
  do {                                                                                     \
    if (cond) {                                                                            \
      EXTFRAME_FACT(kind, name);                                                           \
      return ::extframe::failure_at((where), __LINE__, ::extframe::Site(__FILE__, __LINE__)); \
    }                                                                                      \
  } while (0)

#define EXTFRAME_FAIL(where) EXTFRAME_FAIL_IF_AS_(true, where, "check", "FAIL")

#define EXTFRAME_FAIL_IF(cond, where) EXTFRAME_FAIL_IF_AS_(cond, where, "check", "FAIL_IF")

#define EXTFRAME_CAPI_INT(capi_int, where) EXTFRAME_FAIL_IF_AS_((capi_int) < 0, where, "check", "CAPI_INT")

#define EXTFRAME_DONE(done, where) \
  EXTFRAME_FAIL_IF_AS_(::extframe::Done(done).failed(), where, "check", "DONE")

#define EXTFRAME_STEP(done) \
  EXTFRAME_FAIL_IF_AS_(::extframe::Done(done).failed(), ::extframe::kFrameStep, "step", #done)

#define EXTFRAME_STATUS(status)                                 \
  do {                                                       \
    const ::extframe::Status extframe_status_ = (status);    \
    if (extframe_status_.failed()) return extframe_status_;  \
  } while (0)

// lhs is a declaration (`Ref x`) or a Ref already declared; the new reference
// waits in a handle of its own until it is known not to be null.
#define EXTFRAME_OWNED_NAME_(line) extframe_owned_##line
#define EXTFRAME_OWNED_NAME(line) EXTFRAME_OWNED_NAME_(line)
#define EXTFRAME_CAPI_NEW(lhs, capi_new, where)                                                   \
  ::extframe::Ref EXTFRAME_OWNED_NAME(__LINE__) = ::extframe::Ref::steal(capi_new);          \
  EXTFRAME_FAIL_IF_AS_(!EXTFRAME_OWNED_NAME(__LINE__), where, "check", "CAPI_NEW");               \
  lhs = std::move(EXTFRAME_OWNED_NAME(__LINE__))
#define EXTFRAME_NEW(lhs, frame_new, where)                                                 \
  ::extframe::New EXTFRAME_OWNED_NAME(__LINE__) = (frame_new);                               \
  EXTFRAME_FAIL_IF_AS_(EXTFRAME_OWNED_NAME(__LINE__).failed(), where, "check", "NEW");      \
  lhs = EXTFRAME_OWNED_NAME(__LINE__).take()
