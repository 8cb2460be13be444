#include "extframe/module/version.hpp"

#include "extframe/base/module_info.hpp"

namespace {

// The decimal number at *p, moving p past it; 0 when there is none. By hand:
// the C library's scanners are renamed symbols in newer releases, which would
// raise the oldest C library the modules load with.
int read_number(const char*& p) {
  int n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) n = n * 10 + (*p - '0');
  return n;
}

}  // namespace

extframe::Done extframe::check_binary_version() {
  // The whole major.minor on both sides: 3.10 and 3.11 differ past the first
  // digit of their minor number. The runtime text always starts with them.
  const char* p = Py_GetVersion();
  const int major = read_number(p);
  const int minor = *p == '.' ? read_number(++p) : 0;
  if (major != PY_MAJOR_VERSION || minor != PY_MINOR_VERSION) {
    // No category: a RuntimeWarning. The longest message fits the 199
    // characters the warning was once formatted into.
    return Done::of_int(PyErr_WarnFormat(
        nullptr, 1, "compiletime version %d.%d of module '%.100s' does not match runtime version %d.%d",
        PY_MAJOR_VERSION, PY_MINOR_VERSION, extframe::this_module.dotted, major, minor));
  }
  return Done::ok();
}
