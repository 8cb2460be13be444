/*
 * Process-wide state shared by the create and exec phases; a null module_ref means no module is
 * recorded yet.
 */
#include "extframe/state.hpp"

namespace extframe {

compat::InterpreterIdentity recorded_interpreter = {nullptr, nullptr};
PyObject* module_ref = nullptr;
bool exec_running = false;
// Set only when register_module itself adds the entry, so exec_failure leaves an earlier one
// alone.
bool module_inserted = false;
void* module_state = nullptr;
PyObject* module_dict = nullptr;
PyObject* builtins_module = nullptr;
PyObject* runtime_module = nullptr;
PyObject* empty_tuple = nullptr;
PyObject* empty_bytes = nullptr;

PyObject* str_cline_in_traceback = nullptr;
PyObject* str_dunder_main = nullptr;
PyObject* str_dunder_name = nullptr;
PyObject* str_dunder_test = nullptr;
PyObject* str_function_source = nullptr;

}  // namespace extframe
