// The exec slot's wrapper around a module's steps: what each way out of the
// steps leaves behind, for the interpreter and for the next attempt.
#include <Python.h>
#include <gtest/gtest.h>

#include "extframe/base/ref.hpp"
#include "extframe/module/exec_steps.hpp"
#include "frame_fixture.hpp"
#include "pycheck.hpp"

using extframe::Ref;
using pycheck::take_error;

namespace {

class ExecPhase : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(frame_fixture::init(), 0) << take_error(); }
  void TearDown() override { Py_CLEAR(extframe::module_ref); }
};

TEST_F(ExecPhase, FailedStepBeforeTheModuleIsRecordedKeepsItsErrorAndAddsNoEntry) {
  Ref module = Ref::steal(PyModule_New("exec_phase_probe"));
  ASSERT_TRUE(module) << take_error();
  const int failed = extframe::exec_phase(module.get(), [] {
    PyErr_SetString(PyExc_LookupError, "early");
    EXTFRAME_STEP(-1);
    return extframe::success;
  });
  EXPECT_EQ(failed, -1);
  EXPECT_EQ(take_error(), "LookupError: early");
  EXPECT_EQ(extframe::module_ref, nullptr);
}

TEST_F(ExecPhase, FailedStepForgetsTheModuleAndTheNextAttemptRuns) {
  Ref module = Ref::steal(PyModule_New("exec_phase_probe"));
  ASSERT_TRUE(module) << take_error();
  PyObject* m = module.get();
  // A step that fails after the module was recorded, and one that returns
  // its failure without setting an error.
  const int failed = extframe::exec_phase(m, [m] {
    extframe::record_module(m);
    PyErr_SetString(PyExc_LookupError, "late");
    EXTFRAME_STEP(-1);
    return extframe::success;
  });
  EXPECT_EQ(failed, -1);
  EXPECT_EQ(take_error(), "LookupError: late");
  EXPECT_EQ(extframe::module_ref, nullptr);

  EXPECT_EQ(extframe::exec_phase(m, [] { return extframe::failure_at(extframe::kFrameStep, 7); }), -1);
  EXPECT_EQ(take_error(), "ImportError: " + std::string(extframe::this_module.init_func));

  const int retried = extframe::exec_phase(m, [m] {
    extframe::record_module(m);
    return extframe::success;
  });
  EXPECT_EQ(retried, 0) << take_error();
  EXPECT_EQ(extframe::module_ref, m);
  EXPECT_EQ(take_error(), "");
}

}  // namespace
