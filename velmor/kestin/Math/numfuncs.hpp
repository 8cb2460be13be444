// Consumer API of velmor.kestin.Math.numfuncs for other native modules, in C++.
//
// Needs: C++11 or later, a GCC-compatible compiler, and the interpreter's
// <Python.h> on the include path (the consumer's own: it is built for its
// interpreter). C consumers include numfuncs.h, which this header wraps: the
// checks, messages and chained causes below are that header's.
//
// One call fetches both functions and checks each against the signature this
// header was built for, so a module compiled against another version of the
// numeric module refuses to load instead of calling through a pointer of the
// wrong type:
//
//   velmor::numfuncs::Api api;
//   if (velmor::numfuncs::import_api(&api) < 0) return -1;  // ImportError set
//   double y = api.consecutive_int_sum(1.0, 10.0);           // 55.0
//
// import_api() must be called with the interpreter's lock held (an exec slot is
// the natural place). The fetched pointers need neither the lock nor any
// interpreter state and stay valid for the life of the process: keep them in a
// static and call them from any thread.
//
// Failure: import_api() returns -1 with an ImportError whose `name` is the
// module's dotted name and whose text says which step failed ("sign" stands
// for whichever function failed, "double (double)" for its expected signature):
//
//   velmor.kestin.Math.numfuncs could not be imported
//   velmor.kestin.Math.numfuncs has no __pyx_capi__
//   velmor.kestin.Math.numfuncs.__pyx_capi__ is 'list', not a dict
//   velmor.kestin.Math.numfuncs.__pyx_capi__ has no entry 'sign'
//   velmor.kestin.Math.numfuncs.sign is 'int', not a capsule of signature 'double (double)'
//   velmor.kestin.Math.numfuncs.sign has no signature, expected 'double (double)'
//   velmor.kestin.Math.numfuncs.sign has signature 'double (float)', expected 'double (double)'
//
// Only what says "this numeric module cannot serve me" becomes that
// ImportError: the import raising ImportError (the module is not there), the
// lookup of __pyx_capi__ raising AttributeError, the subscript raising
// KeyError, a refused capsule. The error the failing step raised (the
// import's own ImportError, the AttributeError, the KeyError, the capsule's
// ValueError) is chained as __cause__ and __context__. The not-a-dict case has
// no such error and chains nothing. Anything else raised on the way (by the
// module's own import, by a hook of the module or the table, by a key's
// comparison) reaches the caller as itself, unchained: KeyboardInterrupt,
// SystemExit, MemoryError, RecursionError, any other error, and never
// renamed even when its class also derives from one of the three above. If
// building the ImportError itself runs out of memory, the MemoryError is what
// the caller gets. On failure *out is left untouched.
//
// Under the limited API (Py_LIMITED_API, 3.6 and later) the type names in the
// two messages that show one are the type's __name__, which is the same text
// for the interpreter's own types and for classes made in Python code; a type
// whose lookup of __name__ fails makes that failure the caller's error.
//
// Everything here is inline with hidden visibility: each consumer library gets
// its own private copy, exports nothing, and no C++ exception leaves the call.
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
// (see above), *out untouched.
inline int import_api(Api* out) noexcept { return velmor_numfuncs_import(out); }

}  // namespace numfuncs
}  // namespace velmor

#pragma GCC visibility pop
