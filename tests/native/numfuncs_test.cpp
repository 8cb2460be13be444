// The numeric module as a native consumer sees it: both functions fetched
// through the consumer header and called through their pointers, every refusal
// of the header with its chained cause, calls from threads that do not hold
// the interpreter's lock, and the exec slot run a second time.
#include <Python.h>
#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <latch>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "extframe/base/ref.hpp"
#include "pycheck.hpp"
#include "velmor/kestin/Math/numfuncs.hpp"

namespace {

using extframe::Ref;
using pycheck::take_error;
using velmor::numfuncs::Api;
using velmor::numfuncs::import_api;

constexpr char kModule[] = "velmor.kestin.Math.numfuncs";
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct SignCase {
  double x;
  double want;
};

struct SumCase {
  double s;
  double e;
  double want;
};

const SignCase kSignCases[] = {
    {3.5, 1.0},
    {1e-320, 1.0},  // subnormal
    {std::numeric_limits<double>::denorm_min(), 1.0},
    {std::numeric_limits<double>::max(), 1.0},
    {kInf, 1.0},
    {-2.0, -1.0},
    {-std::numeric_limits<double>::denorm_min(), -1.0},
    {-kInf, -1.0},
    {0.0, 0.0},
    {-0.0, 0.0},
    {kNaN, 0.0},
    {-kNaN, 0.0},
    {std::numeric_limits<double>::signaling_NaN(), 0.0},
};

const SumCase kSumCases[] = {
    {1, 10, 55.0},
    {3, 3, 3.0},
    {-5, 5, 0.0},
    {1, 0, 0.0},
    {0, -1, -0.0},
    {5, 3, -4.0},
    {10, 1, -44.0},
    {0.5, 2.5, 4.5},
    {1e308, 1e308, kInf},
    // s + e rounded once to double is 1 + 2^-52; rounded to x87's 64 bits
    // first it is 1 + 2^-53, a tie between two doubles, which goes to 1.0.
    {1.0, 0x1p-53 + 0x1p-65, 0x1.0000000000001p-54},
    {-1e308, 1e308, kNaN},
    {kNaN, 1, kNaN},
};

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Bit-exact, so that the sign of a zero counts; any NaN matches a NaN.
bool same(double got, double want) {
  return std::isnan(want) ? std::isnan(got) : bits(got) == bits(want);
}

std::string hex(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a (0x%016" PRIx64 ")", x, bits(x));
  return buf;
}

Api fetch_api() {
  Api api{};
  if (import_api(&api) < 0) ADD_FAILURE() << "import_api failed: " << take_error();
  return api;
}

Ref real_module() {
  Ref m = Ref::steal(PyImport_ImportModule(kModule));
  if (!m) ADD_FAILURE() << take_error();
  return m;
}

// References held on a module, its __pyx_capi__ and the table's values: a
// fetch that leaks or over-releases any of them changes the sum.
Py_ssize_t held(PyObject* module) {
  if (!PyModule_Check(module)) return 0;
  Py_ssize_t n = Py_REFCNT(module);
  PyObject* capi = PyDict_GetItemString(PyModule_GetDict(module), "__pyx_capi__");
  if (capi) {
    n += Py_REFCNT(capi);
    if (PyDict_Check(capi)) {
      Py_ssize_t pos = 0;
      PyObject *key, *value;
      while (PyDict_Next(capi, &pos, &key, &value)) n += Py_REFCNT(key) + Py_REFCNT(value);
    }
  }
  return n;
}

TEST(NumfuncsCall, FetchLeavesNoReferenceBehind) {
  Ref module = real_module();
  ASSERT_TRUE(module);
  fetch_api();
  const Py_ssize_t before = held(module.get());
  for (int i = 0; i < 100; ++i) fetch_api();
  EXPECT_EQ(held(module.get()), before);
}

TEST(NumfuncsCall, SignThroughPointer) {
  const Api api = fetch_api();
  ASSERT_NE(api.sign, nullptr);
  for (const auto& c : kSignCases) {
    const double got = api.sign(c.x);
    EXPECT_TRUE(same(got, c.want)) << "sign(" << hex(c.x) << ") = " << hex(got) << ", want " << hex(c.want);
  }
  EXPECT_FALSE(PyErr_Occurred());
}

TEST(NumfuncsCall, ConsecutiveIntSumThroughPointer) {
  const Api api = fetch_api();
  ASSERT_NE(api.consecutive_int_sum, nullptr);
  for (const auto& c : kSumCases) {
    const double got = api.consecutive_int_sum(c.s, c.e);
    EXPECT_TRUE(same(got, c.want)) << "consecutive_int_sum(" << c.s << ", " << c.e << ") = " << hex(got)
                                   << ", want " << hex(c.want);
  }
  EXPECT_FALSE(PyErr_Occurred());
}

// Each capsule opens only under its own signature, and hands out the pointer
// the header fetched.
TEST(NumfuncsCapsule, OpensOnlyUnderItsOwnSignature) {
  const Api api = fetch_api();
  Ref module = real_module();
  ASSERT_TRUE(module);
  Ref capi = Ref::steal(PyObject_GetAttrString(module.get(), "__pyx_capi__"));
  ASSERT_TRUE(capi) << take_error();
  struct Row {
    const char* name;
    const char* own;
    const char* other;
    void* fetched;
  } const rows[] = {
      {"sign", "double (double)", "double (double, double)", reinterpret_cast<void*>(api.sign)},
      {"consecutive_int_sum", "double (double, double)", "double (double)",
       reinterpret_cast<void*>(api.consecutive_int_sum)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PyObject* capsule = PyDict_GetItemString(capi.get(), r.name);
    ASSERT_NE(capsule, nullptr);
    EXPECT_EQ(PyCapsule_GetPointer(capsule, r.own), r.fetched);
    EXPECT_EQ(PyCapsule_GetPointer(capsule, r.other), nullptr);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_ValueError));
    PyErr_Clear();
  }
}

// --- Refusals of the header --------------------------------------------------

double sentinel_sign(double) { return 7.0; }
double sentinel_sum(double, double) { return 7.0; }

PyObject* capsule_named(const char* name) {
  return PyCapsule_New(reinterpret_cast<void*>(&sentinel_sign), name, nullptr);
}

// A module object that stands in for the numeric module, with the given
// __pyx_capi__ (none when null).
Ref module_with(Ref capi) {
  Ref m = Ref::steal(PyModule_New(kModule));
  if (m && capi && PyObject_SetAttrString(m.get(), "__pyx_capi__", capi.get()) < 0) return Ref();
  return m;
}

// A stand-in table: the real capsules for the entries that are not replaced.
// Steals sign and sum.
Ref table(PyObject* real, PyObject* sign, PyObject* sum) {
  Ref s = Ref::steal(sign), c = Ref::steal(sum);
  Ref real_capi = Ref::steal(PyObject_GetAttrString(real, "__pyx_capi__"));
  Ref d = Ref::steal(PyDict_New());
  if (!real_capi || !d) return Ref();
  if (!s) s = Ref::borrow(PyDict_GetItemString(real_capi.get(), "sign"));
  if (!c) c = Ref::borrow(PyDict_GetItemString(real_capi.get(), "consecutive_int_sum"));
  if (!s || !c || PyDict_SetItemString(d.get(), "sign", s.get()) < 0 ||
      PyDict_SetItemString(d.get(), "consecutive_int_sum", c.get()) < 0)
    return Ref();
  return d;
}

struct Refusal {
  const char* label;
  Ref (*make)(PyObject* real);  // what sys.modules holds under the module's name
  const char* message;
  PyObject** cause;  // type of the chained cause; null for none
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.label; }

const Refusal kRefusals[] = {
    {"not_importable", [](PyObject*) { return Ref::borrow(Py_None); },
     "velmor.kestin.Math.numfuncs could not be imported", &PyExc_ImportError},
    {"no_table", [](PyObject*) { return module_with(Ref()); },
     "velmor.kestin.Math.numfuncs has no __pyx_capi__", &PyExc_AttributeError},
    {"table_not_dict", [](PyObject*) { return module_with(Ref::steal(PyList_New(0))); },
     "velmor.kestin.Math.numfuncs.__pyx_capi__ is 'list', not a dict", nullptr},
    {"no_sign", [](PyObject*) { return module_with(Ref::steal(PyDict_New())); },
     "velmor.kestin.Math.numfuncs.__pyx_capi__ has no entry 'sign'", &PyExc_KeyError},
    {"no_sum",
     [](PyObject* real) {
       Ref t = table(real, nullptr, nullptr);
       if (t && PyDict_DelItemString(t.get(), "consecutive_int_sum") < 0) return Ref();
       return module_with(std::move(t));
     },
     "velmor.kestin.Math.numfuncs.__pyx_capi__ has no entry 'consecutive_int_sum'", &PyExc_KeyError},
    {"sign_not_capsule", [](PyObject* real) { return module_with(table(real, PyLong_FromLong(42), nullptr)); },
     "velmor.kestin.Math.numfuncs.sign is 'int', not a capsule of signature 'double (double)'",
     &PyExc_ValueError},
    {"sign_other_signature",
     [](PyObject* real) { return module_with(table(real, capsule_named("double (float)"), nullptr)); },
     "velmor.kestin.Math.numfuncs.sign has signature 'double (float)', expected 'double (double)'",
     &PyExc_ValueError},
    {"sign_unnamed", [](PyObject* real) { return module_with(table(real, capsule_named(nullptr), nullptr)); },
     "velmor.kestin.Math.numfuncs.sign has no signature, expected 'double (double)'", &PyExc_ValueError},
    {"sign_signature_not_utf8",
     [](PyObject* real) { return module_with(table(real, capsule_named("double (\xff)"), nullptr)); },
     "velmor.kestin.Math.numfuncs.sign has signature 'double (\\xff)', expected 'double (double)'",
     &PyExc_ValueError},
    {"sum_other_signature",
     [](PyObject* real) { return module_with(table(real, nullptr, capsule_named("double (double)"))); },
     "velmor.kestin.Math.numfuncs.consecutive_int_sum has signature 'double (double)', expected "
     "'double (double, double)'",
     &PyExc_ValueError},
};

// Puts a stand-in under the module's name in sys.modules for one test and
// puts the real module back afterwards.
class NumfuncsRefusal : public testing::TestWithParam<Refusal> {
 protected:
  void SetUp() override {
    real_ = real_module();
    ASSERT_TRUE(real_);
    Ref fake = GetParam().make(real_.get());
    ASSERT_TRUE(fake) << take_error();
    ASSERT_EQ(PyDict_SetItemString(PyImport_GetModuleDict(), kModule, fake.get()), 0);
  }
  void TearDown() override {
    if (real_) {
      ASSERT_EQ(PyDict_SetItemString(PyImport_GetModuleDict(), kModule, real_.get()), 0);
    }
    EXPECT_NE(fetch_api().sign, nullptr) << "the real module is not back";
  }
  Ref real_;
};

TEST_P(NumfuncsRefusal, RaisesImportErrorNamingTheStep) {
  const Refusal& r = GetParam();
  Api out{&sentinel_sign, &sentinel_sum};
  ASSERT_EQ(import_api(&out), -1);
  EXPECT_EQ(out.sign, &sentinel_sign);
  EXPECT_EQ(out.consecutive_int_sum, &sentinel_sum);

  PyObject *t, *v, *tb;
  PyErr_Fetch(&t, &v, &tb);
  ASSERT_NE(t, nullptr) << "no error set";
  PyErr_NormalizeException(&t, &v, &tb);
  Ref type = Ref::steal(t), exc = Ref::steal(v), trace = Ref::steal(tb);
  EXPECT_EQ(type.get(), PyExc_ImportError);

  Ref text = Ref::steal(PyObject_Str(exc.get()));
  ASSERT_TRUE(text);
  EXPECT_STREQ(PyUnicode_AsUTF8(text.get()), r.message);
  Ref name = Ref::steal(PyObject_GetAttrString(exc.get(), "name"));
  ASSERT_TRUE(name);
  EXPECT_STREQ(PyUnicode_AsUTF8(name.get()), kModule);

  Ref cause = Ref::steal(PyException_GetCause(exc.get()));
  Ref context = Ref::steal(PyException_GetContext(exc.get()));
  if (r.cause) {
    ASSERT_TRUE(cause) << "no __cause__";
    EXPECT_TRUE(PyErr_GivenExceptionMatches(cause.get(), *r.cause)) << Py_TYPE(cause.get())->tp_name;
    EXPECT_EQ(context.get(), cause.get());
  } else {
    EXPECT_FALSE(cause);
    EXPECT_FALSE(context);
  }
  EXPECT_FALSE(PyErr_Occurred());
}

TEST_P(NumfuncsRefusal, LeavesNoReferenceBehind) {
  PyObject* stand_in = PyDict_GetItemString(PyImport_GetModuleDict(), kModule);
  ASSERT_NE(stand_in, nullptr);
  const Py_ssize_t before = held(stand_in);
  for (int i = 0; i < 100; ++i) {
    Api out;
    ASSERT_EQ(import_api(&out), -1);
    PyErr_Clear();
  }
  EXPECT_EQ(held(stand_in), before);
}

// --- Allocation failures ----------------------------------------------------

// Fails the Nth allocation of the interpreter's object and memory domains from
// the moment it is armed; frees always go through.
class FailNth {
 public:
  explicit FailNth(long n) {
    countdown_ = n;
    hit_ = false;
    for (auto d : {PYMEM_DOMAIN_MEM, PYMEM_DOMAIN_OBJ}) {
      PyMemAllocatorEx& o = orig_[d];
      PyMem_GetAllocator(d, &o);
      PyMemAllocatorEx mine = {&o, &fail_malloc, &fail_calloc, &fail_realloc, &pass_free};
      PyMem_SetAllocator(d, &mine);
    }
  }
  ~FailNth() {
    for (auto d : {PYMEM_DOMAIN_MEM, PYMEM_DOMAIN_OBJ}) PyMem_SetAllocator(d, &orig_[d]);
  }
  FailNth(const FailNth&) = delete;
  FailNth& operator=(const FailNth&) = delete;
  // Whether the armed allocation came up (and failed).
  static bool hit() { return hit_; }

 private:
  static bool fail_now() {
    if (countdown_ <= 0 || --countdown_ > 0) return false;
    hit_ = true;
    return true;
  }
  // Every call goes to the wrapped allocator with that allocator's own
  // context: a debug build's context names the domain, and it checks it.
  static void* fail_malloc(void* ctx, size_t n) {
    auto* o = static_cast<PyMemAllocatorEx*>(ctx);
    return fail_now() ? nullptr : o->malloc(o->ctx, n);
  }
  static void* fail_calloc(void* ctx, size_t n, size_t size) {
    auto* o = static_cast<PyMemAllocatorEx*>(ctx);
    return fail_now() ? nullptr : o->calloc(o->ctx, n, size);
  }
  static void* fail_realloc(void* ctx, void* p, size_t n) {
    auto* o = static_cast<PyMemAllocatorEx*>(ctx);
    return fail_now() ? nullptr : o->realloc(o->ctx, p, n);
  }
  static void pass_free(void* ctx, void* p) {
    auto* o = static_cast<PyMemAllocatorEx*>(ctx);
    o->free(o->ctx, p);
  }
  static inline PyMemAllocatorEx orig_[PYMEM_DOMAIN_OBJ + 1];
  static inline long countdown_;
  static inline bool hit_;
};

// Fails the first, second, ... allocation of import_api until one run
// completes without meeting its failure. Every run must end as the header
// promises: 0 with *out filled, or -1 with an error set and *out untouched.
// Returns the outcome of the last, undisturbed run.
int sweep_allocation_failures() {
  for (long n = 1; n < 10000; ++n) {
    Api out{&sentinel_sign, &sentinel_sum};
    int rc;
    bool hit;
    {
      FailNth fail(n);
      rc = import_api(&out);
      hit = FailNth::hit();
    }
    SCOPED_TRACE("allocation " + std::to_string(n));
    if (rc == 0) {
      EXPECT_FALSE(PyErr_Occurred());
      EXPECT_NE(out.sign, &sentinel_sign);
      EXPECT_NE(out.consecutive_int_sum, &sentinel_sum);
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_TRUE(PyErr_Occurred());
      EXPECT_EQ(out.sign, &sentinel_sign);
      EXPECT_EQ(out.consecutive_int_sum, &sentinel_sum);
    }
    PyErr_Clear();
    if (!hit) return rc;
  }
  ADD_FAILURE() << "import_api never ran without meeting an allocation failure";
  return -1;
}

TEST(NumfuncsAllocation, FetchSurvivesEachFailure) {
  ASSERT_TRUE(real_module());
  EXPECT_EQ(sweep_allocation_failures(), 0);
  EXPECT_NE(fetch_api().sign, nullptr);
}

TEST_P(NumfuncsRefusal, SurvivesEachAllocationFailure) { EXPECT_EQ(sweep_allocation_failures(), -1); }

INSTANTIATE_TEST_SUITE_P(Steps, NumfuncsRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& i) { return std::string(i.param.label); });

// --- Threads -----------------------------------------------------------------

// The pointers need no interpreter state: threads that never hold the lock
// call both functions at once while the main thread has released it.
TEST(NumfuncsThreads, CallWithoutTheInterpreterLock) {
  const Api api = fetch_api();
  ASSERT_NE(api.sign, nullptr);
  ASSERT_NE(api.consecutive_int_sum, nullptr);
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::vector<int> wrong(kThreads, 0);
  std::latch start(kThreads);

  PyThreadState* saved = PyEval_SaveThread();
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round) {
          for (const auto& c : kSignCases) wrong[t] += !same(api.sign(c.x), c.want);
          for (const auto& c : kSumCases) wrong[t] += !same(api.consecutive_int_sum(c.s, c.e), c.want);
        }
      });
  }
  PyEval_RestoreThread(saved);

  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// --- The exec slot run again -------------------------------------------------

using ExecFn = int (*)(PyObject*);

ExecFn exec_slot(PyObject* module) {
  PyModuleDef* def = PyModule_GetDef(module);
  if (!def || !def->m_slots) return nullptr;
  for (PyModuleDef_Slot* s = def->m_slots; s->slot; ++s)
    if (s->slot == Py_mod_exec) return reinterpret_cast<ExecFn>(s->value);
  return nullptr;
}

TEST(NumfuncsExec, SecondModuleObjectIsRefused) {
  Ref module = real_module();
  ASSERT_TRUE(module);
  Ref capi_before = Ref::steal(PyObject_GetAttrString(module.get(), "__pyx_capi__"));
  ASSERT_TRUE(capi_before);
  const ExecFn exec = exec_slot(module.get());
  ASSERT_NE(exec, nullptr);

  Ref other = Ref::steal(PyModule_New("x"));
  ASSERT_TRUE(other);
  EXPECT_EQ(exec(other.get()), -1);
  ASSERT_TRUE(PyErr_ExceptionMatches(PyExc_RuntimeError));
  PyObject *t, *v, *tb;
  PyErr_Fetch(&t, &v, &tb);
  PyErr_NormalizeException(&t, &v, &tb);
  Ref type = Ref::steal(t), exc = Ref::steal(v), trace = Ref::steal(tb);
  Ref text = Ref::steal(PyObject_Str(exc.get()));
  EXPECT_STREQ(PyUnicode_AsUTF8(text.get()),
               "Module 'numfuncs' has already been imported. Re-initialisation is not supported.");

  // The second object got nothing; the first is untouched and still serves.
  EXPECT_FALSE(PyObject_HasAttrString(other.get(), "__pyx_capi__"));
  EXPECT_EQ(PyDict_GetItemString(PyImport_GetModuleDict(), kModule), module.get());
  Ref capi_after = Ref::steal(PyObject_GetAttrString(module.get(), "__pyx_capi__"));
  EXPECT_EQ(capi_after.get(), capi_before.get());
  EXPECT_EQ(PyDict_Size(capi_after.get()), 2);
  const Api api = fetch_api();
  ASSERT_NE(api.consecutive_int_sum, nullptr);
  EXPECT_EQ(api.consecutive_int_sum(1, 10), 55.0);
}

TEST(NumfuncsExec, RecordedModuleItselfSucceeds) {
  Ref module = real_module();
  ASSERT_TRUE(module);
  const ExecFn exec = exec_slot(module.get());
  ASSERT_NE(exec, nullptr);
  EXPECT_EQ(exec(module.get()), 0);
  EXPECT_FALSE(PyErr_Occurred());
  EXPECT_NE(fetch_api().sign, nullptr);
}

}  // namespace
