#include "extframe/errors/cline.hpp"

#include <cstdint>

#include "extframe/base/failure.hpp"
#include "extframe/base/names.hpp"
#include "extframe/base/ref.hpp"
#include "extframe/base/state.hpp"
#include "extframe/capi/compat.hpp"
#include "extframe/capi/module_ops.hpp"

namespace {

// The last value found for the switch, borrowed, and the version tag of the
// dict it was found in: one tag comparison while the dict is unchanged (the
// dict holds the value while its tag stays). Where the line has no usable tag
// (0) every read looks up afresh.
PyObject* switch_value = nullptr;
std::uint64_t switch_dict_version = 0;

// The switch's value; absent when ext_runtime has no such attribute (or a
// lookup through its attribute hook failed, which is cleared); failed when
// the lookup in its dict raised, whose error the caller discards.
extframe::Lookup read_switch(PyObject* runtime) {
  using extframe::Lookup;
  using extframe::Ref;
  PyObject** dictptr = _PyObject_GetDictPtr(runtime);
  if (dictptr && *dictptr) {
    const Ref dict = Ref::borrow(*dictptr);
    const std::uint64_t version = extframe::compat::dict_version(dict.get());
    if (version == 0 || version != switch_dict_version) {
      // A str-subclass key's __eq__ can run inside the lookup and change the
      // dict: the tag recorded is the one after the lookup, and a failed
      // lookup is not recorded.
      const Lookup found = extframe::compat::dict_get_known_hash(dict.get(), extframe::str_cline_in_traceback);
      if (found.failed()) {
        switch_dict_version = 0;
        return Lookup::failure();
      }
      switch_value = found.get();
      switch_dict_version = extframe::compat::dict_version(dict.get());
    }
    return switch_value ? Lookup::found(Ref::borrow(switch_value)) : Lookup::absent();
  }
  Ref attr = Ref::steal(extframe::compat::get_attr(runtime, extframe::str_cline_in_traceback));
  if (!attr) {
    PyErr_Clear();
    return Lookup::absent();
  }
  return Lookup::found(Ref::borrow(PyObject_IsTrue(attr.get()) > 0 ? Py_True : Py_False));
}

}  // namespace

// Where the pending error cannot be set aside safely (deep in the stack the
// process ends there), the switch is read with the error pending, by calls
// that run no code of the user's: a walk of ext_runtime's dict comparing
// only its exact str keys (a lookup would compare a str subclass's too, by
// its __eq__), the truth of a value of a built-in type (a value of a class of
// the user's reads as off, and so does a runtime that is no module), and a
// missing switch stored as False into that dict when all its keys are exact
// str.
static int cline_with_error_pending(int c_line) {
  const extframe::Ref runtime = extframe::Ref::borrow(extframe::runtime_module);
  // PyPy's module table keeps whatever object sys.modules holds under the
  // name, where CPython's puts a new module in place of one that is no
  // module: asking such an object for a module's dict would raise over the
  // pending error.
  if (!PyModule_Check(runtime.get())) return 0;
  PyObject* dict = PyModule_GetDict(runtime.get());
  if (!dict) return 0;
  PyObject* v = nullptr;
  bool plain_keys = true;
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  // Nothing runs between the steps, so the walk is the dict's own.
  while (!v && PyDict_Next(dict, &pos, &key, &value)) {
    if (!PyUnicode_CheckExact(key))
      plain_keys = false;
    else if (PyUnicode_Compare(key, extframe::str_cline_in_traceback) == 0)
      v = value;
  }
  if (!v) {
    if (plain_keys) (void)PyDict_SetItem(dict, extframe::str_cline_in_traceback, Py_False);
    return 0;
  }
  if (PyType_HasFeature(Py_TYPE(v), Py_TPFLAGS_HEAPTYPE)) return 0;
  return PyObject_IsTrue(v) > 0 ? c_line : 0;
}

int extframe::cline_for_traceback(int c_line) {
  // Before ext_runtime (or the switch's name) exists the suffix is always on.
  if (!extframe::runtime_module || !extframe::str_cline_in_traceback) return c_line;
  if (!extframe::compat::error_fetch_is_stack_safe) return cline_with_error_pending(c_line);
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  // Both held: the switch's truth test and the store below run arbitrary code.
  const extframe::Ref runtime = extframe::Ref::borrow(extframe::runtime_module);
  const extframe::Lookup found = read_switch(runtime.get());
  PyObject* v = found.get();
  bool on;
  if (!v) {
    on = false;
    // A lookup that failed says nothing about the switch: nothing is stored.
    if (found.is_absent()) (void)PyObject_SetAttr(runtime.get(), extframe::str_cline_in_traceback, Py_False);
  } else if (v == Py_False) {
    on = false;
  } else if (v == Py_True) {
    on = true;
  } else {
    on = PyObject_IsTrue(v) > 0;
  }
  // Whatever reading the switch raised is discarded.
  PyErr_Clear();
  PyErr_Restore(type, value, tb);
  return on ? c_line : 0;
}
