#include "extframe/errors/traceback.hpp"

#include "extframe/base/module_info.hpp"
#include "extframe/base/ref.hpp"
#include "extframe/base/state.hpp"
#include "extframe/capi/compat.hpp"
#include "extframe/errors/cline.hpp"
#include "extframe/errors/code_cache.hpp"

// A new code object for a traceback entry. Call with no error pending.
static extframe::New traceback_code(const char* funcname, int c_line, int py_line, const char* filename) {
  using extframe::New;
  using extframe::Ref;
  Ref file = Ref::steal(PyUnicode_FromFormat("%s", filename));
  if (!file) return New::failure();
  Ref name = Ref::steal(c_line ? PyUnicode_FromFormat("%s (%s:%d)", funcname,
                                                      extframe::this_module.native_src, c_line)
                               : PyUnicode_FromFormat("%s", funcname));
  if (!name) return New::failure();
  return extframe::compat::new_code(0, 0, 0, extframe::empty_tuple, file.get(), name.get(), py_line);
}

namespace {

// The exception being reported, held while its entry is made with no error
// pending: nothing that making the entry raises can take its place. Where the
// error cannot be set aside safely it stays pending throughout, and then a
// failure to make the entry is what the caller gets.
class Reported {
 public:
  Reported() {
    if (extframe::compat::error_fetch_is_stack_safe) PyErr_Fetch(&type_, &value_, &tb_);
  }
  Reported(const Reported&) = delete;
  Reported& operator=(const Reported&) = delete;
  ~Reported() {
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(tb_);
  }
  // Pending again, as it was; still held for pending_again().
  void pending() {
    if (!extframe::compat::error_fetch_is_stack_safe) return;
    Py_XINCREF(type_);
    Py_XINCREF(value_);
    Py_XINCREF(tb_);
    PyErr_Restore(type_, value_, tb_);
  }
  // Drops whatever replaced it and makes it pending again.
  void pending_again() {
    if (!extframe::compat::error_fetch_is_stack_safe) return;
    const bool no_memory = PyErr_ExceptionMatches(PyExc_MemoryError);
    PyErr_Clear();
    if (no_memory) drop_spent_memory_errors();
    pending();
  }

 private:
  // With no memory for the entry, a MemoryError being reported lets go of
  // the bare MemoryErrors right below it in its context chain: each is the
  // failed traceback step of a frame below, raised while the one before it
  // was reported, and says only that memory ran out again. Up to 3.11 the
  // interpreter keeps 16 MemoryError instances and cannot make a 17th once
  // memory is gone: held on, they leave the frames above with none to raise
  // and the process ends. The first exception of another kind (what was
  // being handled when memory ran out) stays the context, with its own chain.
  void drop_spent_memory_errors() {
    using extframe::compat::is_bare_memory_error;
    if (!value_ || !PyExceptionInstance_Check(value_) || !is_bare_memory_error(value_)) return;
    // Borrowed throughout: value_ holds the chain, and the walk runs nothing.
    PyObject* below = context_of(value_);
    if (!below || !is_bare_memory_error(below)) return;
    // A chain made by C code can loop; the interpreter's never does.
    PyObject* slow = below;
    bool slow_moves = false;
    while (below && is_bare_memory_error(below)) {
      below = context_of(below);
      if (slow_moves) slow = context_of(slow);
      slow_moves = !slow_moves;
      if (below == slow) return;
    }
    Py_XINCREF(below);
    PyException_SetContext(value_, below);  // takes over below
  }
  static PyObject* context_of(PyObject* exc) {
    PyObject* context = PyException_GetContext(exc);
    Py_XDECREF(context);
    return context;
  }

  PyObject *type_ = nullptr, *value_ = nullptr, *tb_ = nullptr;
};

}  // namespace

void extframe::add_traceback(const char* funcname, int c_line, int py_line, const char* filename) {
  using extframe::New;
  using extframe::Ref;
  Reported reported;
  PyThreadState* tstate = extframe::compat::current_thread_state();
  if (c_line) c_line = extframe::cline_for_traceback(c_line);
  const int key = c_line ? -c_line : py_line;
  Ref code_ref = extframe::find_cached_code(key, funcname, filename, py_line).take();
  if (!code_ref) {
    New made = traceback_code(funcname, c_line, py_line, filename);
    if (made.failed()) return reported.pending_again();
    code_ref = made.take();
    extframe::insert_cached_code(key, reinterpret_cast<PyCodeObject*>(code_ref.get()), funcname, filename,
                                 py_line);
  }
  PyCodeObject* const code = reinterpret_cast<PyCodeObject*>(code_ref.get());
  // Held: making the frame looks __builtins__ up in the namespace, where a
  // str-subclass key's __eq__ can run.
  const Ref globals = Ref::borrow(extframe::module_dict);
  New made_frame = extframe::compat::new_frame(tstate, code, globals.get(), py_line);
  if (made_frame.failed()) return reported.pending_again();
  const Ref frame = made_frame.take();
  reported.pending();
  // On failure the interpreter makes its MemoryError the exception, with the
  // reported one only as its context.
  if (PyTraceBack_Here(reinterpret_cast<PyFrameObject*>(frame.get())) < 0) reported.pending_again();
}
