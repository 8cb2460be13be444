// Owning handle for one strong reference to an interpreter object.
#pragma once
#include <Python.h>

#include <utility>

namespace extframe {

class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller owns (a new reference).
  static Ref steal(PyObject* p) noexcept { return Ref(p); }
  // Takes a reference of its own to an object the caller only borrows.
  static Ref borrow(PyObject* p) noexcept {
    Py_XINCREF(p);
    return Ref(p);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    // Take the new value before releasing the old: releasing can run
    // arbitrary code that might look at this handle.
    PyObject* old = std::exchange(p_, std::exchange(o.p_, nullptr));
    Py_XDECREF(old);
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const noexcept { return p_; }
  // Hands the reference over to the caller; the handle is left empty.
  PyObject* release() noexcept { return std::exchange(p_, nullptr); }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // Releases the reference now (the handle is left empty before the release runs).
  void reset() noexcept { Py_XDECREF(std::exchange(p_, nullptr)); }

 private:
  explicit Ref(PyObject* p) noexcept : p_(p) {}
  PyObject* p_ = nullptr;
};

// Stores a new reference into a process-wide static, releasing the value it
// held before (after the store, so a finaliser sees the static updated).
inline void set_static(PyObject*& slot, PyObject* owned) {
  PyObject* old = slot;
  slot = owned;
  Py_XDECREF(old);
}

}  // namespace extframe
