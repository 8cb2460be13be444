// A program that embeds the interpreter, ends it with Py_FinalizeEx and starts
// it again, three times over. The modules' statics hold objects of the
// interpreter that initialised them, and finalisation empties the namespace
// of a module it leaves alive: every later interpreter of the process must be
// refused at the create step rather than given that dead module. So is one
// after a first import that failed: that import's exec phase left objects
// of its interpreter in the statics, which a later exec phase would release
// in an interpreter they do not belong to.
//
// Each test is a process of its own (CMake runs this program once a test,
// with --gtest_filter): the statics under test live as long as the process.
#include <Python.h>
#include <gtest/gtest.h>

#include <string>

#include "embedded.hpp"
#include "extframe/base/ref.hpp"
#include "pycheck.hpp"
#include "velmor/kestin/Math/numfuncs.hpp"

namespace {

using extframe::Ref;
using pycheck::take_error;

constexpr char kRefused[] =
    "ImportError: Interpreter change detected - this module can only be loaded into one "
    "interpreter per process.";

// Imports both modules and uses them; "ok" or what went wrong, one line a
// module. A failed first import is made by a module spec whose
// submodule_search_locations (read by the create step) plants a key in the
// module table that hashes as the module's name and raises when compared:
// the exec phase's lookup of its own entry then fails after the module was
// recorded, the path that leaves the most statics behind.
constexpr char kUse[] = R"(
import importlib, importlib.util, sys

def months_use(m):
    if m.Months.March is not m.March or int(m.March) != 3 or m.Months(12) is not m.December:
        return 'dead: %r %r' % (m.Months, m.March)
    return 'ok'

def numfuncs_use(m):
    capi = m.__pyx_capi__
    if not isinstance(capi, dict) or sorted(capi) != ['consecutive_int_sum', 'sign']:
        return 'dead: %r' % (capi,)
    return 'ok'

class Planted(str):
    __hash__ = str.__hash__
    def __eq__(self, other):
        raise LookupError('planted')

def failing_spec(name):
    found = importlib.util.find_spec(name)
    class Spec(type(found)):
        planted = False
        @property
        def submodule_search_locations(self):
            if not Spec.planted:
                Spec.planted = True
                sys.modules[Planted(self.name)] = None
            return None
        @submodule_search_locations.setter
        def submodule_search_locations(self, value):
            pass
    return Spec(found.name, found.loader, origin=found.origin)

def attempt(name, use, fail):
    try:
        if fail:
            spec = failing_spec(name)
            module = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)
            return 'imported despite the planted key'
        return use(importlib.import_module(name))
    except BaseException as e:
        return '%s: %s' % (type(e).__name__, e)
    finally:
        for key in [k for k in sys.modules if type(k) is Planted]:
            dict.__delitem__(sys.modules, key)

result = '\n'.join([attempt('velmor.tradingday.Enums.Months', months_use, fail),
                    attempt('velmor.kestin.Math.numfuncs', numfuncs_use, fail)])
)";

struct Outcome {
  std::string months;
  std::string numfuncs;
  std::string header;  // the consumer header's import: "ok" or its error
};

// One cycle in a started interpreter: fail makes both imports fail.
Outcome use_both(bool fail) {
  Outcome out;
  Ref ns = Ref::steal(PyDict_New());
  if (!ns || PyDict_SetItemString(ns.get(), "__builtins__", PyImport_AddModule("builtins")) < 0 ||
      PyDict_SetItemString(ns.get(), "fail", fail ? Py_True : Py_False) < 0) {
    out.months = take_error();
    return out;
  }
  Ref ran = Ref::steal(PyRun_String(kUse, Py_file_input, ns.get(), ns.get()));
  PyObject* result = ran ? PyDict_GetItemString(ns.get(), "result") : nullptr;
  if (!result) {
    out.months = "the snippet failed: " + take_error();
    return out;
  }
  const std::string text = pycheck::str_of(result);
  const auto cut = text.find('\n');
  out.months = text.substr(0, cut);
  out.numfuncs = cut == std::string::npos ? "" : text.substr(cut + 1);
  if (fail) return out;
  velmor::numfuncs::Api api;
  if (velmor::numfuncs::import_api(&api) < 0)
    out.header = take_error();
  else
    out.header = api.consecutive_int_sum(1.0, 10.0) == 55.0 ? "ok" : "wrong sum";
  return out;
}

// The cycles of one process: start, use, finalise.
void run_cycles(bool first_fails) {
  constexpr int kCycles = 3;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle + 1));
    start_embedded_interpreter();
    const bool fail = first_fails && cycle == 0;
    const Outcome got = use_both(fail);
    if (fail) {
      EXPECT_EQ(got.months, "LookupError: planted");
      EXPECT_EQ(got.numfuncs, "LookupError: planted");
    } else if (cycle == 0) {
      EXPECT_EQ(got.months, "ok");
      EXPECT_EQ(got.numfuncs, "ok");
      EXPECT_EQ(got.header, "ok");
    } else {
      EXPECT_EQ(got.months, kRefused);
      EXPECT_EQ(got.numfuncs, kRefused);
      EXPECT_EQ(got.header, "ImportError: velmor.kestin.Math.numfuncs could not be imported");
    }
    ASSERT_EQ(Py_FinalizeEx(), 0);
  }
}

TEST(Reinitialised, TheFirstInterpreterKeepsTheModulesAndLaterOnesAreRefused) { run_cycles(false); }

TEST(Reinitialised, AFailedFirstImportRefusesTheNextInterpretersToo) { run_cycles(true); }

}  // namespace
