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

// The facts table. Each check below that places a failure, and each frame
// step, writes one record of where it is into the section .extframe_facts of
// the library: a section the loader never maps, so the records cost no code,
// no relocation and no memory at run time. The tests read the native lines
// they expect from there rather than from the sources. Each record is one
// NUL-terminated ASCII string of tab-separated fields:
//   step<TAB>FILE<TAB>LINE<TAB>CALL    a frame step of an exec body; CALL is
//                                      the call as written (no double quote)
//   check<TAB>FILE<TAB>LINE<TAB>MACRO  a check placing a failure; MACRO is its
//                                      name without EXTFRAME_ (OWN, FAIL_IF)
//   row<TAB>FILE<TAB>LINE<TAB>NAME     a table row whose line a failure reports
//   name<TAB>KEY<TAB>VALUE             a name the tests need (the registry's)
// FILE is __FILE__ as the compiler saw it and LINE the native line a failure
// there reports. A record sits in the function that holds the check: a
// function the compiler copies (inlining, a template) writes it once a copy,
// and one it drops writes none, so a reader takes the set of records.
#define EXTFRAME_FACT_TEXT_(x) #x
#define EXTFRAME_FACT_TEXT(x) EXTFRAME_FACT_TEXT_(x)
#define EXTFRAME_FACT_RECORD_(text) \
  __asm__(".pushsection .extframe_facts,\"\",@progbits\n\t.asciz \"" text "\"\n\t.popsection")
// A record of this line: kind and last field are string literals.
#define EXTFRAME_FACT(kind, last) \
  EXTFRAME_FACT_RECORD_(kind "\\t" __FILE__ "\\t" EXTFRAME_FACT_TEXT(__LINE__) "\\t" last)
// A record of a name, at namespace scope.
#define EXTFRAME_NAME_FACT(key, value) EXTFRAME_FACT_RECORD_("name\\t" key "\\t" value)

// Fails at where with this line as the native line, recording it as the check macro's.
#define EXTFRAME_FAIL_AS_(where, macro)                     \
  do {                                                      \
    EXTFRAME_FACT("check", macro);                          \
    return ::extframe::failure_at((where), __LINE__);       \
  } while (0)
#define EXTFRAME_FAIL_IF_AS_(cond, where, kind, macro)              \
  do {                                                              \
    if (cond) {                                                     \
      EXTFRAME_FACT(kind, macro);                                   \
      return ::extframe::failure_at((where), __LINE__);             \
    }                                                               \
  } while (0)

#define EXTFRAME_FAIL(where) EXTFRAME_FAIL_AS_(where, "FAIL")

#define EXTFRAME_FAIL_IF(cond, where) EXTFRAME_FAIL_IF_AS_(cond, where, "check", "FAIL_IF")

#define EXTFRAME_OK(status, where) EXTFRAME_FAIL_IF_AS_((status) < 0, where, "check", "OK")

#define EXTFRAME_STEP(status) EXTFRAME_FAIL_IF_AS_((status) < 0, ::extframe::kFrameStep, "step", #status)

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
  EXTFRAME_FAIL_IF_AS_(!EXTFRAME_OWNED_NAME(__LINE__), where, "check", "OWN");               \
  lhs = std::move(EXTFRAME_OWNED_NAME(__LINE__))
