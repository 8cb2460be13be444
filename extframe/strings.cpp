#include "extframe/strings.hpp"

#include "extframe/export.hpp"
#include "extframe/module_info.hpp"
#include "extframe/reduce.hpp"
#include "extframe/ref.hpp"
#include "extframe/state.hpp"

namespace extframe {
namespace {

// Every name the frame's own code looks up, whichever of its parts a module uses.
StringTabEntry frame_strings[] = {
    EXTFRAME_STR(str_cline_in_traceback, "cline_in_traceback", true),
    EXTFRAME_STR(str_dunder_main, "__main__", true),
    EXTFRAME_STR(str_dunder_name, "__name__", true),
    EXTFRAME_STR(str_dunder_test, "__test__", true),
    EXTFRAME_STR(str_dunder_getstate, "__getstate__", true),
    EXTFRAME_STR(str_dunder_reduce_ex, "__reduce_ex__", true),
    EXTFRAME_STR(str_dunder_reduce, "__reduce__", true),
    EXTFRAME_STR(str_reduce_ext, "__reduce_ext__", true),
    EXTFRAME_STR(str_dunder_setstate, "__setstate__", true),
    EXTFRAME_STR(str_setstate_ext, "__setstate_ext__", true),
    EXTFRAME_STR(str_pyx_capi, "__pyx_capi__", true),
    EXTFRAME_STR_END,
};

int fill(PyObject*& slot, PyObject* made) {
  // A later attempt after a failed import fills the slots again.
  set_static(slot, made);
  // Hashing now stores the hash in the string, ready for every dict use.
  return !made || PyObject_Hash(made) == -1 ? -1 : 0;
}

int fill_table(const StringTabEntry* t) {
  for (; t->slot; ++t) {
    PyObject* o = t->interned ? PyUnicode_InternFromString(t->text)
                              : PyUnicode_FromStringAndSize(t->text, t->size - 1);
    if (fill(*t->slot, o) < 0) return -1;
  }
  return 0;
}

}  // namespace

int init_strings() {
  if (fill_table(frame_strings) < 0) return -1;
  if (fill(str_function_source, PyUnicode_FromString(this_module.function_source)) < 0) return -1;
  return fill_table(this_module.strings);
}

}  // namespace extframe
