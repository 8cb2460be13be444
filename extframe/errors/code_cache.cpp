#include "extframe/errors/code_cache.hpp"

#include <cstring>

#include "extframe/base/ref.hpp"

extframe::CodeCache extframe::code_cache = {0, 0, nullptr};

namespace {

constexpr int kGrowth = 64;

bool same_report(const extframe::CodeCacheEntry& e, const char* funcname, const char* filename,
                 int py_line) {
  // Equal pointers settle the usual case without strcmp; equal text at another address still
  // matches.
  return e.py_line == py_line && (e.funcname == funcname || std::strcmp(e.funcname, funcname) == 0) &&
         (e.filename == filename || std::strcmp(e.filename, filename) == 0);
}

// Position of the entry for this report, or the end of the run of its key.
// Where a search of the run of one key's entries ended: at the entry of the
// report (found), or past the run.
struct RunSearch {
  int pos;
  bool found;
};

RunSearch find_in_run(int pos, int code_line, const char* funcname, const char* filename, int py_line) {
  const extframe::CodeCache& c = extframe::code_cache;
  for (; pos < c.count && c.entries[pos].code_line == code_line; ++pos) {
    if (same_report(c.entries[pos], funcname, filename, py_line)) return RunSearch{pos, true};
  }
  return RunSearch{pos, false};
}

}  // namespace

int extframe::bisect_code_cache(extframe::CodeCacheEntry* entries, int count, int code_line) {
  int start = 0, end = count - 1;
  // Past this test the answer lies within start..end. With keys 10, 20, 20, 30 and code_line 20,
  // mid 1 moves end to 1, mid 0 moves start to 1, and 1 is the first 20.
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

extframe::Lookup extframe::find_cached_code(int code_line, const char* funcname, const char* filename,
                                            int py_line) {
  const extframe::CodeCache& c = extframe::code_cache;
  if (code_line == 0 || !c.entries) return Lookup::absent();
  const RunSearch at = find_in_run(extframe::bisect_code_cache(c.entries, c.count, code_line), code_line,
                                   funcname, filename, py_line);
  if (!at.found) return Lookup::absent();
  return Lookup::found(Ref::borrow(reinterpret_cast<PyObject*>(c.entries[at.pos].code_object)));
}

void extframe::insert_cached_code(int code_line, PyCodeObject* code_object, const char* funcname,
                              const char* filename, int py_line) {
  extframe::CodeCache& c = extframe::code_cache;
  if (code_line == 0) return;
  const extframe::CodeCacheEntry entry{code_object, code_line, funcname, filename, py_line};
  if (!c.entries) {
    auto* entries = static_cast<extframe::CodeCacheEntry*>(
        PyMem_Realloc(nullptr, kGrowth * sizeof(extframe::CodeCacheEntry)));
    if (!entries) return;
    c.entries = entries;
    c.max_count = kGrowth;
    c.count = 1;
    c.entries[0] = entry;
    Py_INCREF(code_object);
    return;
  }
  const RunSearch at = find_in_run(extframe::bisect_code_cache(c.entries, c.count, code_line), code_line,
                                   funcname, filename, py_line);
  if (at.found) {
    // The same report was cached while this one built its code object.
    PyCodeObject* old = c.entries[at.pos].code_object;
    Py_INCREF(code_object);
    c.entries[at.pos].code_object = code_object;
    Py_DECREF(old);
    return;
  }
  if (c.count == c.max_count) {
    const int new_max = c.max_count + kGrowth;
    auto* entries = static_cast<extframe::CodeCacheEntry*>(
        PyMem_Realloc(c.entries, static_cast<size_t>(new_max) * sizeof(extframe::CodeCacheEntry)));
    if (!entries) return;
    c.entries = entries;
    c.max_count = new_max;
  }
  // The new entry carried up through the tail: a shift the compiler does not
  // turn into the C library's memmove, one symbol fewer to bind at load.
  extframe::CodeCacheEntry carried = entry;
  for (int i = at.pos; i < c.count; ++i) {
    const extframe::CodeCacheEntry next = c.entries[i];
    c.entries[i] = carried;
    carried = next;
  }
  c.entries[c.count] = carried;
  ++c.count;
  Py_INCREF(code_object);
}
