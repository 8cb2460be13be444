// velmor.kestin.Math.numfuncs: sign and consecutive_int_sum for other native
// modules of the package, published only as capsules in __pyx_capi__.
// The file reads in the order the import runs it.
#include <Python.h>

#include <cfloat>
#include <type_traits>

// Each operation must round once, to double (cmake/VelmorTargets.cmake):
// arithmetic in a wider format rounds twice and gives other results.
#if FLT_EVAL_METHOD != 0
#error "double arithmetic with excess precision: on 32-bit x86 build with -msse2 -mfpmath=sse"
#endif

#include "extframe/module/exec_steps.hpp"
#include "extframe/module/export.hpp"
// The consumers' header names the module and the capsules' signatures: the
// producer takes them from there, so the two cannot disagree.
#include "numfuncs.h"

// The two functions are internal to the library: only their capsules reach them.
static double sign(double x) {
  // Ordered comparisons: NaN and both zeros fall through to +0.0.
  if (x > 0.0) return 1.0;
  if (x < 0.0) return -1.0;
  return 0.0;
}

// Five operations, each rounded before the next (built without contraction).
static double consecutive_int_sum(double s, double e) {
  const double d = e - s;
  const double a = s + e;
  const double n = d + 1.0;
  const double p = a * n;
  return p * 0.5;
}

static_assert(std::is_same<decltype(&sign), decltype(velmor_numfuncs_api::sign)>::value,
              "sign is not the function the consumers' header fetches");
static_assert(std::is_same<decltype(&consecutive_int_sum), decltype(velmor_numfuncs_api::consecutive_int_sum)>::value,
              "consecutive_int_sum is not the function the consumers' header fetches");

extern "C" {
__attribute__((visibility("default"))) int __pyx_module_is_main_velmor__kestin__Math__numfuncs = 0;
}

// The module has no strings of its own: the frame makes the ones it uses.
static const extframe::StringTabEntry module_strings[] = {EXTFRAME_STR_END};

EXTFRAME_MODULE_INFO(numfuncs, VELMOR_NUMFUNCS_MODULE_NAME, "velmor/kestin/Math/numfuncs", "stringsource",
                     module_strings, __pyx_module_is_main_velmor__kestin__Math__numfuncs);

// The export table, in publication order, one row a line.
static extframe::Status export_functions() {
  EXTFRAME_EXPORT_ROW(sign, VELMOR_NUMFUNCS_SIGN_SIGNATURE);
  EXTFRAME_EXPORT_ROW(consecutive_int_sum, VELMOR_NUMFUNCS_CONSECUTIVE_INT_SUM_SIGNATURE);
  return extframe::success;
}

static int exec_numfuncs(PyObject* module) {
  using namespace extframe;
  return exec_phase(module, [module] {
    EXTFRAME_STEP(check_binary_version());
    EXTFRAME_STEP(create_empty_tuple());
    EXTFRAME_STEP(create_empty_bytes());
    record_module(module);  // cannot fail
    EXTFRAME_STEP(take_module_dict());
    EXTFRAME_STEP(take_builtins());
    EXTFRAME_STEP(take_runtime());
    EXTFRAME_STEP(set_builtins_attr());
    EXTFRAME_STEP(init_strings());
    EXTFRAME_STEP(name_main_if_flagged());
    EXTFRAME_STEP(register_module());
    EXTFRAME_STATUS(export_functions());
    EXTFRAME_STEP(set_test_dict());
    return success;
  });
}

EXTFRAME_MODULE(numfuncs, exec_numfuncs)
