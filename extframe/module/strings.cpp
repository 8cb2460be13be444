#include "extframe/module/strings.hpp"

#include "extframe/base/module_info.hpp"
#include "extframe/base/names.hpp"
#include "extframe/base/ref.hpp"
#include "extframe/types/reduce.hpp"

namespace extframe {
namespace {

Done fill(PyObject*& slot, PyObject* made) {
  // A later attempt after a failed import fills the slots again.
  set_static(slot, made);
  // Hashing now stores the hash in the string, ready for every dict use.
  return made && PyObject_Hash(made) != -1 ? Done::ok() : Done::failure();
}

Done fill_table(const StringTabEntry* t) {
  for (; t->slot; ++t) {
    PyObject* o = t->interned ? PyUnicode_InternFromString(t->text)
                              : PyUnicode_FromStringAndSize(t->text, t->size - 1);
    if (fill(*t->slot, o).failed()) return Done::failure();
  }
  return Done::ok();
}

}  // namespace

Done init_strings() {
  if (fill_table(frame_strings).failed()) return Done::failure();
  if (reduce_strings && fill_table(reduce_strings).failed()) return Done::failure();
  if (fill(str_function_source, PyUnicode_FromFormat("%s", this_module.function_source)).failed())
    return Done::failure();
  return fill_table(this_module.strings);
}

}  // namespace extframe
