#include "extframe/state.hpp"

namespace extframe {

compat::InterpreterIdentity recorded_interpreter = {nullptr, nullptr};
PyObject* module_ref = nullptr;
PyObject* module_dict = nullptr;
PyObject* builtins_module = nullptr;
PyObject* runtime_module = nullptr;
PyObject* empty_tuple = nullptr;
PyObject* empty_bytes = nullptr;

}  // namespace extframe

PyObject* __pyx_n_s_cline_in_traceback = nullptr;
PyObject* __pyx_n_s_main = nullptr;
PyObject* __pyx_n_s_name = nullptr;
PyObject* __pyx_n_s_test = nullptr;
