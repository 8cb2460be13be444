#include "extframe/module/export.hpp"

#include "extframe/base/module_info.hpp"
#include "extframe/base/names.hpp"
#include "extframe/base/ref.hpp"
#include "extframe/base/state.hpp"
#include "extframe/capi/compat.hpp"

extframe::Done extframe::export_function(const char* name, void (*f)(void), const char* sig) {
  using extframe::Done;
  using extframe::Lookup;
  using extframe::Ref;
  const Ref module = Ref::borrow(extframe::module_ref);
  // The first export finds no table: looked up so that the miss builds no
  // AttributeError only to drop it.
  Lookup found = extframe::compat::get_optional_attr(module.get(), extframe::str_pyx_capi);
  // Only absence makes a new table: on any other failure a fresh table would
  // silently replace the one holding the functions exported so far.
  if (found.failed()) return Done::failure();
  Ref table = found.take();
  if (!table) {
    table = Ref::steal(PyDict_New());
    if (!table) return Done::failure();
    // Into the namespace, as adding the object to the module would do.
    // Held: the store can run the __eq__ of a str-subclass key there.
    const Ref moddict = Ref::borrow(PyModule_GetDict(module.get()));
    if (!moddict || PyDict_SetItem(moddict.get(), extframe::str_pyx_capi, table.get()) < 0)
      return Done::failure();
  } else if (!PyDict_Check(table.get())) {
    // Someone else's object: not ours to replace, and no table to add to.
    PyErr_Format(PyExc_TypeError, "%s.__pyx_capi__ is '%.200s', not a dict", extframe::this_module.dotted,
                 Py_TYPE(table.get())->tp_name);
    return Done::failure();
  }
  Ref capsule = Ref::steal(PyCapsule_New(reinterpret_cast<void*>(f), sig, nullptr));
  if (!capsule) return Done::failure();
  // Interned, as the store by text would make its key.
  const Ref key = Ref::steal(PyUnicode_InternFromString(name));
  return Done::of_int(key ? PyDict_SetItem(table.get(), key.get(), capsule.get()) : -1);
}
