#include <cstdint>

#include "extframe/compat.hpp"
#include "extframe/lookup.hpp"
#include "extframe/ref.hpp"
#include "extframe/state.hpp"
#include "extframe/traceback.hpp"

namespace {

// The last value found for the switch, borrowed, and the version tag of the
// dict it was found in: one tag comparison while the dict is unchanged. Where
// the line has no usable tag (0) every read looks up afresh.
PyObject* switch_value = nullptr;
std::uint64_t switch_dict_version = 0;

// The switch's value, or null when ext_runtime has no such attribute. May
// leave an error pending; the caller discards it.
PyObject* read_switch() {
  PyObject** dictptr = _PyObject_GetDictPtr(extframe::runtime_module);
  if (dictptr && *dictptr) {
    const std::uint64_t version = extframe::compat::dict_version(*dictptr);
    if (version == 0)
      return extframe::compat::dict_get_known_hash(*dictptr, __pyx_n_s_cline_in_traceback);
    if (version != switch_dict_version) {
      switch_value = extframe::compat::dict_get_known_hash(*dictptr, __pyx_n_s_cline_in_traceback);
      switch_dict_version = version;
    }
    return switch_value;
  }
  extframe::Ref attr =
      extframe::Ref::steal(__Pyx_PyObject_GetAttrStr(extframe::runtime_module, __pyx_n_s_cline_in_traceback));
  if (!attr) {
    PyErr_Clear();
    return nullptr;
  }
  return PyObject_Not(attr.get()) == 0 ? Py_True : Py_False;
}

}  // namespace

int __Pyx_CLineForTraceback(PyThreadState*, int c_line) {
  // Before ext_runtime (or the switch's name) exists the suffix is always on.
  if (!extframe::runtime_module || !__pyx_n_s_cline_in_traceback) return c_line;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyObject* v = read_switch();
  bool on;
  if (!v) {
    on = false;
    PyObject_SetAttr(extframe::runtime_module, __pyx_n_s_cline_in_traceback, Py_False);
  } else if (v == Py_False) {
    on = false;
  } else if (v == Py_True) {
    on = true;
  } else {
    on = PyObject_Not(v) == 0;
  }
  // Whatever reading the switch raised is discarded.
  PyErr_Clear();
  PyErr_Restore(type, value, tb);
  return on ? c_line : 0;
}
