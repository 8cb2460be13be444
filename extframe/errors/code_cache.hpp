// The per-module cache of traceback code objects: an array sorted by key,
// searched by bisection, grown by 64 entries at a time and never freed.
// Several entries may share a key when they come from different reports: a
// cached code object is reused only for a report with the same key, function
// name, file name and source line, so a traceback never names another
// function or line (one native statement can fail for several source lines).
#pragma once
#include <Python.h>

#include "extframe/base/failure.hpp"

namespace extframe {

struct CodeCacheEntry {
  PyCodeObject* code_object;  // strong reference owned by the cache
  int code_line;              // the key
  const char* funcname;       // static text the code object was built for
  const char* filename;       // static text the code object was built for
  int py_line;                // the source line the code object was built for
};

struct CodeCache {
  int count;
  int max_count;
  CodeCacheEntry* entries;
};

extern CodeCache code_cache;

// First position whose key is not less than code_line (count when none); count >= 1.
int bisect_code_cache(CodeCacheEntry* entries, int count, int code_line);
// The cached code object for this report (found: a new reference), or
// absent; never a failure.
Lookup find_cached_code(int code_line, const char* funcname, const char* filename, int py_line);
// Adds the code object, or replaces the entry of the same report. An
// allocation failure leaves the cache as it was and sets no error.
void insert_cached_code(int code_line, PyCodeObject* code_object, const char* funcname,
                              const char* filename, int py_line);

}  // namespace extframe
