// The code-object cache of traceback entries as a data structure: bisection,
// order, replacement, growth, and reports of different functions that share a
// key; then the traceback entries made on top of it (add_traceback).
#include <Python.h>
#include <frameobject.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "extframe/base/ref.hpp"
#include "extframe/capi/compat.hpp"
#include "extframe/errors/code_cache.hpp"
#include "extframe/errors/traceback.hpp"
#include "frame_fixture.hpp"

using extframe::Ref;

namespace {

constexpr char kFile[] = "cache_test.py";
constexpr char kOtherFile[] = "other_test.py";
constexpr char kF[] = "f";
constexpr char kG[] = "g";
// The same text as kF at another address: reports are compared by text.
constexpr char kFAgain[] = {'f', '\0'};

PyCodeObject* as_code(const Ref& r) { return reinterpret_cast<PyCodeObject*>(r.get()); }

Ref new_code(const char* name, int line = 1) {
  return Ref::steal(reinterpret_cast<PyObject*>(PyCode_NewEmpty(kFile, name, line)));
}

std::vector<int> keys() {
  const extframe::CodeCache& c = extframe::code_cache;
  std::vector<int> out;
  for (int i = 0; i < c.count; ++i) out.push_back(c.entries[i].code_line);
  return out;
}

// Code object found for a report, compared by identity; the new reference
// find returns is dropped again.
PyCodeObject* found(int key, const char* funcname, const char* filename = kFile) {
  return reinterpret_cast<PyCodeObject*>(extframe::find_cached_code(key, funcname, filename, 1).get());
}

class CodeCache : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(frame_fixture::init(), 0); }
  // Each case owns the process-wide cache: start and leave it empty.
  void SetUp() override { reset(); }
  void TearDown() override {
    reset();
    EXPECT_FALSE(PyErr_Occurred());
    PyErr_Clear();
  }
  static void reset() {
    extframe::CodeCache& c = extframe::code_cache;
    for (int i = 0; i < c.count; ++i) Py_DECREF(c.entries[i].code_object);
    PyMem_Free(c.entries);
    c = {0, 0, nullptr};
  }
  // A code object per key, owned by the test and inserted under (key, kF).
  void insert_keys(const std::vector<int>& ks) {
    for (int k : ks) {
      codes_.push_back(new_code(kF, k));
      extframe::insert_cached_code(k, as_code(codes_.back()), kF, kFile, 1);
    }
  }
  std::vector<Ref> codes_;
};

struct BisectCase {
  std::vector<int> keys;
  int key;
  int position;
};

std::ostream& operator<<(std::ostream& os, const BisectCase& c) {
  os << "[";
  for (int k : c.keys) os << k << " ";
  return os << "] key " << c.key;
}

class Bisect : public testing::TestWithParam<BisectCase> {};

std::vector<extframe::CodeCacheEntry> entries_of(const std::vector<int>& ks) {
  std::vector<extframe::CodeCacheEntry> es;
  for (int k : ks) es.push_back({nullptr, k, kF, kFile});
  return es;
}

TEST_P(Bisect, FirstPositionNotBelowTheKey) {
  auto es = entries_of(GetParam().keys);
  EXPECT_EQ(extframe::bisect_code_cache(es.data(), static_cast<int>(es.size()), GetParam().key),
            GetParam().position);
}

INSTANTIATE_TEST_SUITE_P(Table, Bisect, testing::Values(
    BisectCase{{5}, 4, 0}, BisectCase{{5}, 5, 0}, BisectCase{{5}, 6, 1},
    BisectCase{{-9, -3, 2, 8}, -10, 0}, BisectCase{{-9, -3, 2, 8}, -9, 0},
    BisectCase{{-9, -3, 2, 8}, -4, 1}, BisectCase{{-9, -3, 2, 8}, 1, 2},
    BisectCase{{-9, -3, 2, 8}, 8, 3}, BisectCase{{-9, -3, 2, 8}, 9, 4},
    // A run of one key: its first entry.
    BisectCase{{3, 3, 3}, 3, 0}, BisectCase{{1, 4, 4, 4, 7}, 4, 1}, BisectCase{{1, 4, 4, 4, 7}, 5, 4},
    BisectCase{{1, 1, 4, 4}, 4, 2}, BisectCase{{1, 1, 4, 4}, 2, 2}));

// Every sorted array of up to six keys from -2..2, every key from -3..3.
TEST(BisectAll, AgreesWithLowerBound) {
  for (int n = 1; n <= 6; ++n) {
    std::vector<int> ks(n, -2);
    while (true) {
      auto es = entries_of(ks);
      for (int key = -3; key <= 3; ++key) {
        const int expected = static_cast<int>(std::lower_bound(ks.begin(), ks.end(), key) - ks.begin());
        ASSERT_EQ(extframe::bisect_code_cache(es.data(), n, key), expected)
            << BisectCase{ks, key, expected};
      }
      // Next non-decreasing sequence.
      int i = n - 1;
      while (i >= 0 && ks[i] == 2) --i;
      if (i < 0) break;
      ++ks[i];
      std::fill(ks.begin() + i + 1, ks.end(), ks[i]);
    }
  }
}

TEST_F(CodeCache, KeysStayAscendingWithSuffixedKeysFirst) {
  const std::vector<int> ks = {5, -7, 3, -2, 9, 1, -20};
  insert_keys(ks);
  EXPECT_EQ(keys(), (std::vector<int>{-20, -7, -2, 1, 3, 5, 9}));
  for (size_t i = 0; i < ks.size(); ++i) EXPECT_EQ(found(ks[i], kF), as_code(codes_[i])) << ks[i];
}

TEST_F(CodeCache, SameReportReplacesItsEntryAndReleasesTheOldCode) {
  insert_keys({2, 6});
  Ref old_code = new_code(kF), new_code_ = new_code(kF);
  const Py_ssize_t old_refs = Py_REFCNT(old_code.get()), new_refs = Py_REFCNT(new_code_.get());
  extframe::insert_cached_code(4, as_code(old_code), kF, kFile, 1);
  EXPECT_EQ(Py_REFCNT(old_code.get()), old_refs + 1);
  extframe::insert_cached_code(4, as_code(new_code_), kFAgain, kFile, 1);
  EXPECT_EQ(keys(), (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(Py_REFCNT(old_code.get()), old_refs);
  EXPECT_EQ(Py_REFCNT(new_code_.get()), new_refs + 1);
  EXPECT_EQ(found(4, kF), as_code(new_code_));
}

TEST_F(CodeCache, GrowsByOneBlockAtTheSixtyFifthKey) {
  // 65 distinct keys of both signs (never 0), inserted in no order.
  std::vector<int> ks, order;
  for (int i = 0; i < 65; ++i) ks.push_back(i < 32 ? (i - 32) * 5 : (i - 31) * 3);
  for (int i = 0; i < 65; ++i) order.push_back(ks[(i * 29) % 65]);

  insert_keys(std::vector<int>(order.begin(), order.begin() + 64));
  EXPECT_EQ(extframe::code_cache.max_count, 64);
  EXPECT_EQ(extframe::code_cache.count, 64);
  insert_keys({order[64]});
  EXPECT_EQ(extframe::code_cache.max_count, 128);
  EXPECT_EQ(keys(), ks);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(found(order[i], kF), as_code(codes_[i])) << order[i];
}

TEST_F(CodeCache, ReportsOfOneKeyFromOtherFunctionsOrFilesKeepTheirOwnCode) {
  insert_keys({6, 8});
  Ref f = new_code(kF), g = new_code(kG), other = new_code(kF), g2 = new_code(kG);
  extframe::insert_cached_code(7, as_code(f), kF, kFile, 1);
  EXPECT_EQ(found(7, kG), nullptr);
  extframe::insert_cached_code(7, as_code(g), kG, kFile, 1);
  extframe::insert_cached_code(7, as_code(other), kF, kOtherFile, 1);
  // Adjacent, in insertion order, between the neighbouring keys.
  EXPECT_EQ(keys(), (std::vector<int>{6, 7, 7, 7, 8}));
  EXPECT_EQ(extframe::code_cache.entries[1].code_object, as_code(f));
  EXPECT_EQ(extframe::code_cache.entries[2].code_object, as_code(g));
  EXPECT_EQ(extframe::code_cache.entries[3].code_object, as_code(other));
  EXPECT_EQ(found(7, kF), as_code(f));
  EXPECT_EQ(found(7, kG), as_code(g));
  EXPECT_EQ(found(7, kF, kOtherFile), as_code(other));
  EXPECT_EQ(found(7, kG, kOtherFile), nullptr);
  // Replacing inside the run keeps its order.
  extframe::insert_cached_code(7, as_code(g2), kG, kFile, 1);
  EXPECT_EQ(extframe::code_cache.count, 5);
  EXPECT_EQ(extframe::code_cache.entries[2].code_object, as_code(g2));
  EXPECT_EQ(found(7, kF), as_code(f));
}

TEST_F(CodeCache, KeyZeroAndTheEmptyCacheFindNothing) {
  EXPECT_EQ(found(5, kF), nullptr);
  Ref code = new_code(kF);
  extframe::insert_cached_code(0, as_code(code), kF, kFile, 1);
  EXPECT_EQ(extframe::code_cache.entries, nullptr);
  insert_keys({-1, 1});
  EXPECT_EQ(found(0, kF), nullptr);
  EXPECT_EQ(extframe::code_cache.count, 2);
}

// ---------------------------------------------------------------------------
// Traceback entries (add_traceback) over the cache.

struct Entry {
  std::string name;
  std::string file;
  int line;
  PyCodeObject* code;
  bool module_globals;
};

// The entries of the pending exception's traceback, outermost first; the
// exception is cleared, its traceback kept alive in *keep.
std::vector<Entry> take_entries(Ref* keep) {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  Py_XDECREF(type);
  Py_XDECREF(value);
  *keep = Ref::steal(tb);
  std::vector<Entry> out;
  for (auto* t = reinterpret_cast<PyTracebackObject*>(tb); t; t = t->tb_next) {
    Ref code_ref = Ref::steal(reinterpret_cast<PyObject*>(extframe::compat::frame_code(t->tb_frame)));
    Ref globals = Ref::steal(extframe::compat::frame_globals(t->tb_frame));
    PyCodeObject* code = as_code(code_ref);
    // The attribute, not the field: from 3.11 the field is filled on first read.
    Ref line = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(t), "tb_lineno"));
    out.push_back({PyUnicode_AsUTF8(code->co_name), PyUnicode_AsUTF8(code->co_filename),
                   line ? static_cast<int>(PyLong_AsLong(line.get())) : -1, code,
                   globals.get() == extframe::module_dict});
  }
  return out;
}

struct TwoFunctions {
  int c_line;  // runtime support unset: a native line always shows
  int key;
  const char* f_name;
  const char* g_name;
};

std::ostream& operator<<(std::ostream& os, const TwoFunctions& p) {
  return os << "c_line " << p.c_line << ", key " << p.key;
}

class SameLineTwoFunctions : public CodeCache, public testing::WithParamInterface<TwoFunctions> {};

TEST_P(SameLineTwoFunctions, EachKeepsItsOwnNameAndReusesItsCode) {
  const TwoFunctions& p = GetParam();
  ASSERT_EQ(extframe::runtime_module, nullptr);
  std::vector<Ref> keep(2);
  std::vector<std::vector<Entry>> rounds;
  for (Ref& k : keep) {
    PyErr_SetString(PyExc_RuntimeError, "boom");
    extframe::add_traceback(kF, p.c_line, 7, kFile);
    extframe::add_traceback(kG, p.c_line, 7, kFile);
    rounds.push_back(take_entries(&k));
  }
  for (const auto& entries : rounds) {
    ASSERT_EQ(entries.size(), 2u);
    // The later report is the outer entry.
    EXPECT_EQ(entries[0].name, p.g_name);
    EXPECT_EQ(entries[1].name, p.f_name);
    for (const Entry& e : entries) {
      EXPECT_EQ(e.file, kFile);
      EXPECT_EQ(e.line, 7);
      EXPECT_TRUE(e.module_globals);
    }
  }
  EXPECT_NE(rounds[0][0].code, rounds[0][1].code);
  EXPECT_EQ(rounds[1][0].code, rounds[0][0].code);
  EXPECT_EQ(rounds[1][1].code, rounds[0][1].code);
  EXPECT_EQ(keys(), (std::vector<int>{p.key, p.key}));
}

INSTANTIATE_TEST_SUITE_P(Keys, SameLineTwoFunctions, testing::Values(
    TwoFunctions{0, 7, "f", "g"},
    TwoFunctions{12, -12, "f (frame_test.cpp:12)", "g (frame_test.cpp:12)"}));

// One native statement that fails for several source lines (a helper called
// from two steps, a loop over a table) has one suffixed key: each line still
// gets its own code object, so the traceback shows the line that failed.
TEST_F(CodeCache, SameNativeLineForTwoSourceLinesShowsEach) {
  ASSERT_EQ(extframe::runtime_module, nullptr);
  Ref keep[2];
  std::vector<Entry> rounds[2];
  const int lines[2] = {10, 45};
  for (int i = 0; i < 2; ++i) {
    PyErr_SetString(PyExc_RuntimeError, "boom");
    extframe::add_traceback(kF, 12, lines[i], kFile);
    rounds[i] = take_entries(&keep[i]);
    ASSERT_EQ(rounds[i].size(), 1u);
    EXPECT_EQ(rounds[i][0].line, lines[i]);
    EXPECT_EQ(rounds[i][0].name, "f (frame_test.cpp:12)");
  }
  EXPECT_NE(rounds[0][0].code, rounds[1][0].code);
  EXPECT_EQ(keys(), (std::vector<int>{-12, -12}));
}

// Fails the MEM domain's request for exactly `size` bytes while armed.
struct FailingMem {
  static inline PyMemAllocatorEx base;
  static inline size_t size = 0;
  static void* malloc(void* ctx, size_t n) { return n == size ? nullptr : base.malloc(ctx, n); }
  static void* realloc(void* ctx, void* p, size_t n) { return n == size ? nullptr : base.realloc(ctx, p, n); }
  explicit FailingMem(size_t n) {
    PyMem_GetAllocator(PYMEM_DOMAIN_MEM, &base);
    PyMemAllocatorEx hook = base;
    hook.malloc = malloc;
    hook.realloc = realloc;
    size = n;
    PyMem_SetAllocator(PYMEM_DOMAIN_MEM, &hook);
  }
  ~FailingMem() { PyMem_SetAllocator(PYMEM_DOMAIN_MEM, &base); }
};

class CacheArrayFailure : public CodeCache, public testing::WithParamInterface<int> {};

TEST_P(CacheArrayFailure, EntryIsStillAddedAndTheCacheStaysAsItWas) {
  const int cached = GetParam();  // 0: the first array fails; 64: its growth fails
  std::vector<int> ks;
  for (int i = 1; i <= cached; ++i) ks.push_back(i);
  insert_keys(ks);
  const auto* entries = extframe::code_cache.entries;
  Ref tb;
  {
    FailingMem fail((cached + 64) * sizeof(extframe::CodeCacheEntry));
    PyErr_SetString(PyExc_RuntimeError, "boom");
    extframe::add_traceback(kF, 0, 500, kFile);
  }
  // The allocator's failure sets no error: the pending exception is the report's.
  ASSERT_TRUE(PyErr_ExceptionMatches(PyExc_RuntimeError));
  const std::vector<Entry> got = take_entries(&tb);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, kF);
  EXPECT_EQ(got[0].line, 500);
  EXPECT_EQ(extframe::code_cache.entries, entries);
  EXPECT_EQ(extframe::code_cache.max_count, cached);
  EXPECT_EQ(keys(), ks);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CacheArrayFailure, testing::Values(0, 64));

}  // namespace
