// The exec slot's wrapper around a module's steps: what each way out of the
// steps leaves behind, for the interpreter and for the next attempt.
#include <Python.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "extframe/base/ref.hpp"
#include "extframe/module/exec_steps.hpp"
#include "extframe/module/export.hpp"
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
    EXTFRAME_STEP(extframe::Done::failure());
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
  // A step that fails after the module was recorded.
  const int failed = extframe::exec_phase(m, [m] {
    extframe::record_module(m);
    PyErr_SetString(PyExc_LookupError, "late");
    EXTFRAME_STEP(extframe::Done::failure());
    return extframe::success;
  });
  EXPECT_EQ(failed, -1);
  EXPECT_EQ(take_error(), "LookupError: late");
  EXPECT_EQ(extframe::module_ref, nullptr);

  const int retried = extframe::exec_phase(m, [m] {
    extframe::record_module(m);
    return extframe::success;
  });
  EXPECT_EQ(retried, 0) << take_error();
  EXPECT_EQ(extframe::module_ref, m);
  EXPECT_EQ(take_error(), "");
}

// The module table's entry that register_module made is taken back out when a
// later step fails. Should the removal raise (a key of the table compares
// raising with the module's name), that error comes out with the import's
// error as its context, but for the import's error raised again, which is
// no context of its own.
TEST_F(ExecPhase, FailedRemovalOfTheTableEntryComesOutWithTheImportsErrorAsContext) {
  for (const bool again : {false, true}) {
    SCOPED_TRACE(again ? "the import's error raised again" : "an error of its own");
    const Ref ns = pycheck::names({{"AGAIN", again ? Py_True : Py_False}});
    ASSERT_TRUE(ns) << take_error();
    ASSERT_EQ(pycheck::exec((std::string(pycheck::kColliding) +
                             "import sys\n"
                             "first = LookupError('import')\n"
                             "second = first if AGAIN else ValueError('removal')\n"
                             "key = Colliding('" + extframe::this_module.dotted + "', -1, second)\n"
                             "sys.modules[key] = None\n").c_str(), ns.get()),
              "");
    Ref module = Ref::steal(PyModule_New("exec_phase_probe"));
    ASSERT_TRUE(module) << take_error();
    PyObject* m = module.get();
    PyObject* first = PyDict_GetItemString(ns.get(), "first");
    PyObject* globals = ns.get();
    const int failed = extframe::exec_phase(m, [m, first, globals] {
      extframe::record_module(m);
      EXTFRAME_STEP(extframe::register_module());
      // Armed once the entry is in: the next comparison, the removal's, raises.
      if (!pycheck::eval("setattr(key, 'after', 0)", globals)) return extframe::failure_at(extframe::kFrameStep, 0);
      PyErr_SetObject(PyExc_LookupError, first);
      EXTFRAME_STEP(extframe::Done::failure());
      return extframe::success;
    });
    EXPECT_EQ(failed, -1);
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    const Ref t = Ref::steal(type), v = Ref::steal(value), b = Ref::steal(tb);
    EXPECT_EQ(v.get(), PyDict_GetItemString(ns.get(), "second"));
    const Ref context = Ref::steal(v ? PyException_GetContext(v.get()) : nullptr);
    EXPECT_EQ(context.get(), again ? nullptr : first);
    EXPECT_EQ(extframe::module_ref, nullptr);
    EXPECT_EQ(pycheck::exec("key.after = -1\n"
                            "del sys.modules[key]\n"
                            "sys.modules.pop(key[:-1], None)\n",
                            ns.get()),
              "");
  }
}

// The export table's store into a namespace that fails (a key there compares
// raising with __pyx_capi__, armed by the export's own lookup of that name)
// fails the export with that error and leaves no table.
TEST_F(ExecPhase, ExportWhoseTableCannotBeStoredFails) {
  const Ref ns = pycheck::names({});
  ASSERT_TRUE(ns) << take_error();
  ASSERT_EQ(pycheck::exec((std::string(pycheck::kColliding) +
                           "import types\n"
                           "key = Colliding('__pyx_capi__', -1, ValueError('collision'))\n"
                           "class Module(types.ModuleType):\n"
                           "    def __getattribute__(self, name):\n"
                           "        try:\n"
                           "            return super().__getattribute__(name)\n"
                           "        finally:\n"
                           "            if name == '__pyx_capi__':\n"
                           "                key.after = 0\n"
                           "m = Module('exec_phase_probe')\n"
                           "m.__dict__[key] = None\n").c_str(), ns.get()),
            "");
  extframe::record_module(PyDict_GetItemString(ns.get(), "m"));
  EXPECT_EQ(pycheck::rc(extframe::export_function("f", extframe::erase_function(&frame_fixture::init),
                                                  "int (void)")),
            -1);
  EXPECT_EQ(take_error(), "ValueError: collision");
  EXPECT_EQ(pycheck::exec("key.after = -1\nassert '__pyx_capi__' not in m.__dict__\n", ns.get()), "");
}

// A failure made with no error pending is a fault of ours. Where the debug
// checks are compiled in it ends the process at the place that made it;
// elsewhere the one report turns it into SystemError, before the module is
// recorded as after.
TEST_F(ExecPhase, FailureWithoutAnErrorIsCaught) {
  Ref module = Ref::steal(PyModule_New("exec_phase_probe"));
  ASSERT_TRUE(module) << take_error();
  PyObject* m = module.get();
  const auto unrecorded = [] { return extframe::failure_at(extframe::kFrameStep, 7); };
  const auto recorded = [m] {
    extframe::record_module(m);
    return extframe::failure_at(extframe::kFrameStep, 7);
  };
  if constexpr (extframe::kDebugChecks) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH((void)extframe::exec_phase(m, unrecorded), "a failed Status without an error set");
    EXPECT_DEATH((void)extframe::Done::failure(), "a failed Done without an error set");
    EXPECT_DEATH((void)extframe::New::failure(), "a failed New without an error set");
    EXPECT_DEATH((void)extframe::Lookup::failure(), "a failed Lookup without an error set");
    // An entry point's body that hands back a failure made elsewhere.
    const extframe::Status made = [] {
      PyErr_SetString(PyExc_LookupError, "set");
      return extframe::failure_at(extframe::kFrameStep, 7);
    }();
    PyErr_Clear();
    EXPECT_DEATH((void)extframe::exec_phase(m, [made] { return made; }),
                 "an entry point failed without an error set");
  } else {
    for (const auto& steps : {std::function<extframe::Status()>(unrecorded), std::function<extframe::Status()>(recorded)}) {
      EXPECT_EQ(extframe::exec_phase(m, steps), -1);
      EXPECT_EQ(take_error(), "SystemError: error return without exception set");
      EXPECT_EQ(extframe::module_ref, nullptr);
    }
  }
}

// Steps that succeed without recording the module leave nothing to succeed
// with, a fault of ours too: a debug check ends the process; elsewhere the
// import fails as a frame step, with the failure exit's own ImportError.
TEST_F(ExecPhase, SuccessWithoutARecordedModuleFails) {
  Ref module = Ref::steal(PyModule_New("exec_phase_probe"));
  ASSERT_TRUE(module) << take_error();
  const auto unrecorded = [] { return extframe::success; };
  if constexpr (extframe::kDebugChecks) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH((void)extframe::exec_phase(module.get(), unrecorded),
                 "the exec phase succeeded without recording its module");
  } else {
    EXPECT_EQ(extframe::exec_phase(module.get(), unrecorded), -1);
    EXPECT_EQ(take_error(), std::string("ImportError: ") + extframe::this_module.init_func);
    EXPECT_EQ(extframe::module_ref, nullptr);
    // The refusal left no exec running: the next attempt runs.
    EXPECT_EQ(extframe::exec_phase(module.get(), [m = module.get()] {
      extframe::record_module(m);
      return extframe::success;
    }), 0) << take_error();
  }
}

}  // namespace
