#include "extframe/version.hpp"

#include <cstdio>

#include "extframe/module_info.hpp"

int extframe::check_binary_version() {
  // The whole major.minor on both sides: 3.10 and 3.11 differ past the first
  // digit of their minor number. The runtime text always starts with them.
  int major = 0, minor = 0;
  std::sscanf(Py_GetVersion(), "%d.%d", &major, &minor);
  if (major != PY_MAJOR_VERSION || minor != PY_MINOR_VERSION) {
    char message[200];
    PyOS_snprintf(message, sizeof(message),
                  "compiletime version %d.%d of module '%.100s' does not match runtime version %d.%d",
                  PY_MAJOR_VERSION, PY_MINOR_VERSION, extframe::this_module.dotted, major, minor);
    return PyErr_WarnEx(nullptr, message, 1);
  }
  return 0;
}
