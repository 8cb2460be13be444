#include "extframe/version.hpp"

#include "extframe/module_info.hpp"

int __Pyx_check_binary_version() {
  char ctversion[4], rtversion[4];
  PyOS_snprintf(ctversion, 4, "%d.%d", PY_MAJOR_VERSION, PY_MINOR_VERSION);
  PyOS_snprintf(rtversion, 4, "%s", Py_GetVersion());
  // Only the major digit and the first digit of the minor number are compared.
  if (ctversion[0] != rtversion[0] || ctversion[2] != rtversion[2]) {
    char message[200];
    PyOS_snprintf(message, sizeof(message),
                  "compiletime version %s of module '%.100s' does not match runtime version %s",
                  ctversion, extframe::this_module.dotted, rtversion);
    return PyErr_WarnEx(nullptr, message, 1);
  }
  return 0;
}
