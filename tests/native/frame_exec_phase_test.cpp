// The exec slot's wrapper around a module's steps: what each way out of the
// steps leaves behind, for the interpreter and for the next attempt.
#include <Python.h>
#include <gtest/gtest.h>

#include <new>

#include "extframe/exec_steps.hpp"
#include "extframe/ref.hpp"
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

TEST_F(ExecPhase, AllocationFailureOfAStepIsMemoryErrorAndTheNextAttemptRuns) {
  Ref module = Ref::steal(PyModule_New("exec_phase_probe"));
  ASSERT_TRUE(module) << take_error();
  PyObject* m = module.get();
  // A step's C++ code running out of memory after the module was recorded.
  const int failed = extframe::exec_phase(m, [m] {
    extframe::record_module(m);
    throw std::bad_alloc();
  });
  EXPECT_EQ(failed, -1);
  EXPECT_EQ(take_error(), "MemoryError: ");
  EXPECT_EQ(extframe::module_ref, nullptr);

  // And before anything was recorded.
  EXPECT_EQ(extframe::exec_phase(m, [] { throw std::bad_alloc(); }), -1);
  EXPECT_EQ(take_error(), "MemoryError: ");

  const int retried = extframe::exec_phase(m, [m] { extframe::record_module(m); });
  EXPECT_EQ(retried, 0) << take_error();
  EXPECT_EQ(extframe::module_ref, m);
  EXPECT_EQ(take_error(), "");
}

}  // namespace
