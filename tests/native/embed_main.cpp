// Entry point of the native test binaries: one embedded 3.6 interpreter with
// the built package tree on sys.path.
#include <Python.h>
#include <gtest/gtest.h>

#include <string>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  Py_SetPythonHome(Py_DecodeLocale(VELMOR_PY36_HOME, nullptr));
  Py_Initialize();
  PyObject* path = PySys_GetObject("path");
  PyObject* pkg = PyUnicode_FromString(VELMOR_PKG);
  PyList_Insert(path, 0, pkg);
  Py_DECREF(pkg);
  const int rc = RUN_ALL_TESTS();
  // No Py_Finalize: the modules' statics live until the process ends by design.
  return rc;
}
