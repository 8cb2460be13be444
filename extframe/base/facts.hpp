// The facts table: the records of where failures are placed.
#pragma once

// Each check macro of base/failure.hpp that places a failure, and each frame
// step, writes one record of where it is into the section .extframe_facts of
// the library: a section the loader never maps, so the records cost no code,
// no relocation and no memory at run time. The tests read the native lines
// they expect from there rather than from the sources. Each record is one
// NUL-terminated ASCII string of tab-separated fields:
//   step<TAB>FILE<TAB>LINE<TAB>CALL    a frame step of an exec body, or of a
//                                      body step (STEP): a failure that
//                                      reports the module's source path;
//                                      CALL is the call as written (no
//                                      double quote)
//   check<TAB>FILE<TAB>LINE<TAB>MACRO  a check placing a failure; MACRO is its
//                                      name without EXTFRAME_ (CAPI_NEW, FAIL_IF)
//   row<TAB>FILE<TAB>LINE<TAB>NAME     a table row whose line a failure reports
//   name<TAB>KEY<TAB>VALUE             a name the tests need (the registry's)
//   pyline<TAB>KEY<TAB>LINE            a Python line a module's failures
//                                      report, under a key of the module's
//   entry<TAB>KEY<TAB>NAME             a module function's name in its
//                                      traceback entries
// FILE is __FILE__ as the compiler saw it and LINE the native line a failure
// there reports. A record sits in the function that holds the check: a
// function the compiler copies (inlining, a template) writes it once a copy,
// and one it drops writes none, so a reader takes the set of records.
#define EXTFRAME_FACT_TEXT_(x) #x
#define EXTFRAME_FACT_TEXT(x) EXTFRAME_FACT_TEXT_(x)
// The section type is written %progbits: on ARM @ starts a comment.
#define EXTFRAME_FACT_RECORD_(text) \
  __asm__(".pushsection .extframe_facts,\"\",%progbits\n\t.asciz \"" text "\"\n\t.popsection")
// A record of this line: kind and last field are string literals.
#define EXTFRAME_FACT(kind, last) \
  EXTFRAME_FACT_RECORD_(kind "\\t" __FILE__ "\\t" EXTFRAME_FACT_TEXT(__LINE__) "\\t" last)
// A record of a name, at namespace scope.
#define EXTFRAME_NAME_FACT(key, value) EXTFRAME_FACT_RECORD_("name\\t" key "\\t" value)
// A constexpr int var holding the Python line `line` (a literal), recorded
// under key; at namespace or block scope.
#define EXTFRAME_PY_LINE(var, key, line) \
  constexpr int var = line;              \
  EXTFRAME_FACT_RECORD_("pyline\\t" key "\\t" #line)
// A function's entry name (a string literal, no double quote) as the static
// char array var, recorded under key; at namespace scope.
#define EXTFRAME_ENTRY_NAME(var, key, name) \
  static const char var[] = name;           \
  EXTFRAME_FACT_RECORD_("entry\\t" key "\\t" name)
