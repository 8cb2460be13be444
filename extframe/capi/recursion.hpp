// One level of native recursion, counted against the interpreter's limit, for
// native code that reaches itself again without an interpreter call between.
#pragma once
#include <Python.h>

namespace extframe {

class RecursionScope {
 public:
  // where ends the RecursionError message, e.g. " in __getitem__".
  explicit RecursionScope(const char* where) : entered_(Py_EnterRecursiveCall(where) == 0) {}
  RecursionScope(const RecursionScope&) = delete;
  RecursionScope& operator=(const RecursionScope&) = delete;
  ~RecursionScope() {
    if (entered_) Py_LeaveRecursiveCall();
  }
  // False with RecursionError set when the limit is reached.
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

}  // namespace extframe
