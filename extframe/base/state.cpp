/*
 * Storage only: every variable starts null or false here.
 */
#include "extframe/base/state.hpp"

namespace extframe {

PyObject* module_ref = nullptr;
bool exec_running = false;
bool module_inserted = false;
void* module_state = nullptr;
PyObject* module_dict = nullptr;
PyObject* builtins_module = nullptr;
PyObject* runtime_module = nullptr;
// compat::new_code passes this on unchecked, so fill it first.
PyObject* empty_tuple = nullptr;
PyObject* empty_bytes = nullptr;

}  // namespace extframe
