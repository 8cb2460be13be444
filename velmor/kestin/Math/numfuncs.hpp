// Consumer API of velmor.kestin.Math.numfuncs for other native modules, in C++.
//
// Needs: C++11 or later, a GCC-compatible compiler, and the interpreter's
// <Python.h> on the include path (the consumer's own: it is built for its
// interpreter). C consumers include numfuncs.h, which this header wraps.
//
// The C++ names of numfuncs.h's API; what the call checks, its messages and
// the errors it chains are that header's (its opening comment):
//
//   velmor::numfuncs::Api api;
//   if (velmor::numfuncs::import_api(&api) < 0) return -1;  // ImportError set
//   double y = api.consecutive_int_sum(1.0, 10.0);           // 55.0
//
// Everything here is inline with hidden visibility, as there, and no C++
// exception leaves the call.
#pragma once
#if !defined(__cplusplus) || __cplusplus < 201103L
#error "velmor/kestin/Math/numfuncs.hpp needs C++11 or later; C consumers include numfuncs.h"
#endif

#include "numfuncs.h"

#pragma GCC visibility push(hidden)

namespace velmor {
namespace numfuncs {

#if __cplusplus >= 201703L
inline constexpr char module_name[] = VELMOR_NUMFUNCS_MODULE_NAME;
inline constexpr char sign_signature[] = VELMOR_NUMFUNCS_SIGN_SIGNATURE;
inline constexpr char consecutive_int_sum_signature[] = VELMOR_NUMFUNCS_CONSECUTIVE_INT_SUM_SIGNATURE;
#else
// One copy per translation unit before C++17; nothing inline refers to them.
constexpr char module_name[] = VELMOR_NUMFUNCS_MODULE_NAME;
constexpr char sign_signature[] = VELMOR_NUMFUNCS_SIGN_SIGNATURE;
constexpr char consecutive_int_sum_signature[] = VELMOR_NUMFUNCS_CONSECUTIVE_INT_SUM_SIGNATURE;
#endif

// The fetched functions: `sign` and `consecutive_int_sum`.
using Api = velmor_numfuncs_api;

// Fetches both functions into *out: 0 on success; -1 with an ImportError set
// (numfuncs.h says which), *out untouched.
inline int import_api(Api* out) noexcept { return velmor_numfuncs_import(out); }

}  // namespace numfuncs
}  // namespace velmor

#pragma GCC visibility pop
