#include "extframe/types/static_type.hpp"

namespace extframe {

Done ready_static_type(PyTypeObject* type) {
  if (PyType_Ready(type) == 0) return Done::ok();
  // Lookups cached under the type's version would name entries of the dict
  // it forgets.
  PyType_Modified(type);
  type->tp_dict = nullptr;
  type->tp_bases = nullptr;
  type->tp_mro = nullptr;
  return Done::failure();
}

}  // namespace extframe
