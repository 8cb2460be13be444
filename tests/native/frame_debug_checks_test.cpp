// The debug checks of the failure vocabulary fire in both directions and
// name the place at fault: a failure made with no error pending, and a
// success that leaves one pending at an entry point or the exec phase. The
// faulty functions exist only here. Built only where the checks are compiled
// in (tests/CMakeLists.txt); without them these faults pass unseen.
#include <Python.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "extframe/base/ref.hpp"
#include "extframe/errors/entry.hpp"
#include "extframe/module/exec_steps.hpp"
#include "frame_fixture.hpp"
#include "pycheck.hpp"

// Runs the faulty functions in death tests and matches what the dying process prints against the
// expected place and message. A function's expected line comes from a constant just above it,
// computed from __LINE__, and kFaults joins function, line and message into one test parameter.
// Some faults end the process where the failure is made; others get as far as entry_status,
// entry_object or exec_phase and are found there on the way out. The suite first sets up the
// frame's process-wide state.
static_assert(extframe::kDebugChecks, "built only where the debug checks are compiled in");

namespace {

using extframe::Done;
using extframe::Ref;
using extframe::Status;
using extframe::success;

// Each faulty function, the line its message names and the message.
struct Fault {
  const char* name;
  void (*run)();
  int line;
  // Goes into a regular expression unescaped, so it must stay free of pattern characters.
  const char* what;
};

// The offset counts source lines from here down to the EXTFRAME_FAIL, comments and blank lines
// included, so adding or removing one between the two means changing it. The other line constants
// work the same way.
constexpr int kStatusLine = __LINE__ + 2;
Status fails_without_error() {
  EXTFRAME_FAIL(extframe::at(3));
}

constexpr int kDoneLine = __LINE__ + 1;
Done done_without_error() { return Done::failure(); }

constexpr int kNewLine = __LINE__ + 1;
extframe::New new_without_error() { return extframe::New::steal(nullptr); }

constexpr int kLookupLine = __LINE__ + 1;
extframe::Lookup lookup_without_error() { return extframe::Lookup::failure(); }

// The process ends inside done_without_error(), so the table expects kDoneLine and not the line of
// the EXTFRAME_DONE here.
Status fails_through_a_routine() {
  EXTFRAME_DONE(done_without_error(), extframe::at(4));
  return success;
}

// Points at the EXTFRAME_FAIL that made the Status, though the fault shows only later in
// entry_status: the message has to name where the failure came from, not where it was noticed.
constexpr int kClearedLine = __LINE__ + 3;
Status fails_with_error() {
  PyErr_SetString(PyExc_LookupError, "made");
  EXTFRAME_FAIL(extframe::at(5));
}

// The check found the error, and something cleared it on the way out.
void failure_loses_its_error() {
  (void)extframe::entry_status("cleared", [] {
    const Status s = fails_with_error();
    PyErr_Clear();
    return s;
  });
}

constexpr int kObjectLine = __LINE__ + 2;
void object_entry_succeeds_with_error() {
  const Ref got = Ref::steal(extframe::entry_object("stray", [](Ref& result) {
    // With a result in place, the pending error is the one thing wrong with this success.
    result = Ref::borrow(Py_None);
    PyErr_SetString(PyExc_LookupError, "stray");
    return success;
  }));
}

constexpr int kStatusEntryLine = __LINE__ + 2;
void status_entry_succeeds_with_error() {
  (void)extframe::entry_status("stray", [] {
    PyErr_SetString(PyExc_LookupError, "stray");
    return success;
  });
}

constexpr int kNoResultLine = __LINE__ + 2;
void object_entry_succeeds_without_result() {
  const Ref got = Ref::steal(extframe::entry_object("empty", [](Ref&) { return success; }));
}

Ref probe_module() { return Ref::steal(PyModule_New("debug_checks_probe")); }

constexpr int kExecLine = __LINE__ + 3;
void exec_succeeds_with_error() {
  Ref module = probe_module();
  (void)extframe::exec_phase(module.get(), [m = module.get()] {
    // Recorded so that the stray error is reported and not a missing module.
    extframe::record_module(m);
    PyErr_SetString(PyExc_LookupError, "stray");
    return success;
  });
}

constexpr int kUnrecordedLine = __LINE__ + 3;
void exec_succeeds_without_module() {
  Ref module = probe_module();
  (void)extframe::exec_phase(module.get(), [] { return success; });
}

const Fault kFaults[] = {
    {"StatusMadeWithoutError", [] { (void)fails_without_error(); }, kStatusLine,
     "a failed Status without an error set"},
    {"DoneMadeWithoutError", [] { (void)fails_through_a_routine(); }, kDoneLine,
     "a failed Done without an error set"},
    {"NewMadeWithoutError", [] { (void)new_without_error(); }, kNewLine, "a failed New without an error set"},
    {"LookupMadeWithoutError", [] { (void)lookup_without_error(); }, kLookupLine,
     "a failed Lookup without an error set"},
    {"FailureLosesItsError", failure_loses_its_error, kClearedLine,
     "an entry point failed without an error set"},
    {"ObjectEntrySucceedsWithError", object_entry_succeeds_with_error, kObjectLine,
     "an entry point succeeded with an error set"},
    {"StatusEntrySucceedsWithError", status_entry_succeeds_with_error, kStatusEntryLine,
     "an entry point succeeded with an error set"},
    {"ObjectEntrySucceedsWithoutResult", object_entry_succeeds_without_result, kNoResultLine,
     "an entry point succeeded without a result"},
    {"ExecPhaseSucceedsWithError", exec_succeeds_with_error, kExecLine,
     "the exec phase succeeded with an error set"},
    {"ExecPhaseSucceedsWithoutModule", exec_succeeds_without_module, kUnrecordedLine,
     "the exec phase succeeded without recording its module"},
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class DebugCheckDeathTest : public testing::TestWithParam<Fault> {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(frame_fixture::init(), 0) << pycheck::take_error(); }
};

TEST_P(DebugCheckDeathTest, EndsTheProcessNamingThePlace) {
  const Fault& f = GetParam();
  // The dot of the file name is escaped to match literally, and the colons on both sides of the
  // number keep a longer or shorter line number from matching.
  const std::string want = "frame_debug_checks_test\\.cpp:" + std::to_string(f.line) + ": " + f.what;
  EXPECT_DEATH(f.run(), want);
}

INSTANTIATE_TEST_SUITE_P(Faults, DebugCheckDeathTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault>& i) { return std::string(i.param.name); });

}  // namespace
