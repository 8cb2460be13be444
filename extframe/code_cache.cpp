/*
 * Keeps code objects for traceback entries in one growing array sorted by code_line, so that a
 * repeated report reuses its code object. Several reports can share a code_line and then sit side
 * by side as a run: the bisection finds the start of the run, and a scan compares function, file
 * and Python line. The cache owns a reference to each code object but stores only the pointers of
 * the names, which must outlive it.
 */
#include "extframe/code_cache.hpp"

#include <cstring>

__Pyx_CodeObjectCache __pyx_code_cache = {0, 0, nullptr};

namespace {

constexpr int kGrowth = 64;

bool same_report(const __Pyx_CodeObjectCacheEntry& e, const char* funcname, const char* filename,
                 int py_line) {
  return e.py_line == py_line && (e.funcname == funcname || std::strcmp(e.funcname, funcname) == 0) &&
         (e.filename == filename || std::strcmp(e.filename, filename) == 0);
}

// Position of the entry for this report, or the end of the run of its key.
int find_in_run(int pos, int code_line, const char* funcname, const char* filename, int py_line,
                bool* found) {
  const __Pyx_CodeObjectCache& c = __pyx_code_cache;
  for (; pos < c.count && c.entries[pos].code_line == code_line; ++pos) {
    if (same_report(c.entries[pos], funcname, filename, py_line)) {
      *found = true;
      return pos;
    }
  }
  *found = false;
  return pos;
}

}  // namespace

int __pyx_bisect_code_objects(__Pyx_CodeObjectCacheEntry* entries, int count, int code_line) {
  int start = 0, end = count - 1;
  if (code_line > entries[end].code_line) return count;
  while (start < end) {
    const int mid = start + (end - start) / 2;
    if (entries[mid].code_line < code_line)
      start = mid + 1;
    else
      end = mid;
  }
  return start;
}

PyCodeObject* __pyx_find_code_object(int code_line, const char* funcname, const char* filename,
                                     int py_line) {
  const __Pyx_CodeObjectCache& c = __pyx_code_cache;
  if (code_line == 0 || !c.entries) return nullptr;
  bool found;
  const int pos = find_in_run(__pyx_bisect_code_objects(c.entries, c.count, code_line), code_line,
                              funcname, filename, py_line, &found);
  if (!found) return nullptr;
  PyCodeObject* code = c.entries[pos].code_object;
  Py_INCREF(code);
  return code;
}

void __pyx_insert_code_object(int code_line, PyCodeObject* code_object, const char* funcname,
                              const char* filename, int py_line) {
  __Pyx_CodeObjectCache& c = __pyx_code_cache;
  if (code_line == 0) return;
  const __Pyx_CodeObjectCacheEntry entry{code_object, code_line, funcname, filename, py_line};
  if (!c.entries) {
    auto* entries = static_cast<__Pyx_CodeObjectCacheEntry*>(
        PyMem_Malloc(kGrowth * sizeof(__Pyx_CodeObjectCacheEntry)));
    // Failing to allocate only leaves the report uncached; PyMem_Malloc sets no error.
    if (!entries) return;
    c.entries = entries;
    c.max_count = kGrowth;
    c.count = 1;
    c.entries[0] = entry;
    Py_INCREF(code_object);
    return;
  }
  bool found;
  const int pos = find_in_run(__pyx_bisect_code_objects(c.entries, c.count, code_line), code_line,
                              funcname, filename, py_line, &found);
  if (found) {
    // The same report was cached while this one built its code object.
    PyCodeObject* old = c.entries[pos].code_object;
    // The new reference is taken before the old one is dropped, since both may be the same object.
    Py_INCREF(code_object);
    c.entries[pos].code_object = code_object;
    Py_DECREF(old);
    return;
  }
  if (c.count == c.max_count) {
    const int new_max = c.max_count + kGrowth;
    auto* entries = static_cast<__Pyx_CodeObjectCacheEntry*>(
        PyMem_Realloc(c.entries, static_cast<size_t>(new_max) * sizeof(__Pyx_CodeObjectCacheEntry)));
    // A failed realloc leaves the old block valid, so the cache stays as it was.
    if (!entries) return;
    c.entries = entries;
    c.max_count = new_max;
  }
  // A new report goes at the end of its run: adding another 20 to 10, 20, 30 gives pos 2 and moves
  // only 30.
  std::memmove(&c.entries[pos + 1], &c.entries[pos],
               static_cast<size_t>(c.count - pos) * sizeof(__Pyx_CodeObjectCacheEntry));
  c.entries[pos] = entry;
  ++c.count;
  Py_INCREF(code_object);
}
